// Decodes arbitrary bytes as account data in each binary encoding: the base64+zstd form
// takes the bytes as a compressed stream. No input may crash, hang, or grow the output
// beyond the 10 MiB account limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tarvo_account_decoder_client_types/ui_account.hpp>

namespace adct = tarvo_account_decoder_client_types;

namespace {

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (std::size_t i = 0; i < size; i += 3) {
    const std::uint32_t group = (std::uint32_t{data[i]} << 16) |
                                (i + 1 < size ? std::uint32_t{data[i + 1]} << 8 : 0) |
                                (i + 2 < size ? std::uint32_t{data[i + 2]} : 0);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[group & 63] : '=';
  }
  return out;
}

void check(const adct::UiAccountData& data) {
  auto decoded = data.try_decode();
  if (decoded && decoded->has_value() && (*decoded)->size() > 10u * 1024 * 1024) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);
  const std::string encoded = base64(data, size);
  check({adct::UiAccountData::Binary{encoded, adct::UiAccountEncoding::Base64Zstd}});
  check({adct::UiAccountData::Binary{raw, adct::UiAccountEncoding::Base64}});
  check({adct::UiAccountData::Binary{raw, adct::UiAccountEncoding::Base58}});
  check({adct::UiAccountData::LegacyBinary{raw}});
  return 0;
}
