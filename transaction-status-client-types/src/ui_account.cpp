/*
 * Gives account encodings their text and debug names, turns account-data errors into messages, and
 * decodes UiAccountData into raw bytes. The decoder picks a method from the data's form: base58
 * for the legacy string, and base58, base64 or base64 followed by zstd for the Binary tuple, using
 * the helpers in binary_codec.hpp. JSON readers build UiAccountData and UiAccount, and the
 * debug_string overloads print them in the same `Name { ... }` style as the instruction types.
 */
#include "tarvo_account_decoder_client_types/ui_account.hpp"

#include <fmt/format.h>

#include "binary_codec.hpp"
#include "tarvo_transaction_status_client_types/debug_text.hpp"

namespace tarvo_account_decoder_client_types {

using json_record::Error;
using json_record::Result;
using json_record::Value;

// Gives the names written in JSON, while debug_name below gives the enumerator-style names;
// Base64Zstd becomes "base64+zstd" here and "Base64Zstd" there.
std::string_view to_string(UiAccountEncoding encoding) noexcept {
  switch (encoding) {
    case UiAccountEncoding::Binary: return "binary";
    case UiAccountEncoding::Base58: return "base58";
    case UiAccountEncoding::Base64: return "base64";
    case UiAccountEncoding::JsonParsed: return "jsonParsed";
    case UiAccountEncoding::Base64Zstd: return "base64+zstd";
  }
  return "binary";
}

std::string_view debug_name(UiAccountEncoding encoding) noexcept {
  switch (encoding) {
    case UiAccountEncoding::Binary: return "Binary";
    case UiAccountEncoding::Base58: return "Base58";
    case UiAccountEncoding::Base64: return "Base64";
    case UiAccountEncoding::JsonParsed: return "JsonParsed";
    case UiAccountEncoding::Base64Zstd: return "Base64Zstd";
  }
  return "Binary";
}

std::string_view AccountDataError::message() const noexcept {
  switch (kind) {
    case Kind::InvalidBase58: return "Failed to decode account data due to: invalid base58 text";
    case Kind::InvalidBase64: return "Failed to decode account data due to: invalid base64 text";
    case Kind::InvalidZstd:
      return "Failed to decode account data due to: data is not a complete zstd stream";
    case Kind::TooLarge:
      // The number equals kMaxAccountDataLength (10 * 1024 * 1024), which try_decode applies
      // through the default limit of decompress_zstd. This text does not follow changes to that
      // constant.
      return "Failed to decode account data due to: decompressed data exceeds 10485760 bytes";
  }
  // Reached only for a kind outside the listed enumerators.
  return "Failed to decode account data";
}

namespace {
using Decoded = boost::system::result<std::optional<std::vector<std::uint8_t>>, AccountDataError>;

// Shared by the legacy string and the Binary Base58 form. Text longer than kMaxBase58TextLength
// (16 KiB) also ends up as InvalidBase58, because decode_base58 refuses it before decoding.
Decoded base58(const std::string& text) {
  auto bytes = detail::decode_base58(text);
  if (!bytes) return AccountDataError{AccountDataError::Kind::InvalidBase58};
  return std::optional(std::move(*bytes));
}
}  // namespace

// Has three outcomes: an AccountDataError, an engaged optional holding the bytes, or an empty
// optional for forms that carry no binary payload.
Decoded UiAccountData::try_decode() const {
  if (const auto* legacy = std::get_if<LegacyBinary>(&value)) return base58(legacy->text);
  const auto* binary = std::get_if<Binary>(&value);
  // Neither the legacy string nor the Binary tuple means parsed JSON data, which gives success
  // with no bytes.
  if (binary == nullptr) return std::optional<std::vector<std::uint8_t>>{};
  switch (binary->encoding) {
    case UiAccountEncoding::Base58:
      return base58(binary->text);
    case UiAccountEncoding::Base64: {
      auto bytes = detail::decode_base64(binary->text);
      if (!bytes) return AccountDataError{AccountDataError::Kind::InvalidBase64};
      return std::optional(std::move(*bytes));
    }
    case UiAccountEncoding::Base64Zstd: {
      auto compressed = detail::decode_base64(binary->text);
      if (!compressed) return AccountDataError{AccountDataError::Kind::InvalidBase64};
      // Uses the default limit of kMaxAccountDataLength.
      auto decompressed = detail::decompress_zstd(*compressed);
      // A TooLarge failure, from either the size the frame announces or the output as it grows,
      // maps to TooLarge. Every other failure, including a corrupt or truncated stream or a
      // failure to create the decompression context, keeps the default Corrupt and maps to
      // InvalidZstd.
      if (!decompressed.bytes) {
        return AccountDataError{decompressed.failure == detail::ZstdFailure::TooLarge
                                    ? AccountDataError::Kind::TooLarge
                                    : AccountDataError::Kind::InvalidZstd};
      }
      return std::optional(std::move(*decompressed.bytes));
    }
    // A Binary tuple tagged "binary" or "jsonParsed" is not decoded and yields an empty optional,
    // not an error.
    case UiAccountEncoding::Binary:
    case UiAccountEncoding::JsonParsed:
      break;
  }
  return std::optional<std::vector<std::uint8_t>>{};
}

// Folds errors into std::nullopt. A caller therefore cannot tell a decoding failure from a form
// with no binary payload; try_decode keeps that difference.
std::optional<std::vector<std::uint8_t>> UiAccountData::decode() const {
  auto decoded = try_decode();
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// Accepts only an array of exactly two elements, the text and then its UiAccountEncoding; both
// reads and finish() must succeed.
Result<UiAccountData::Binary> read_ui_account_data_binary(const Value& value, ReadContext ctx) {
  if (!value.is_array()) {
    return Error::invalid_type(json_record::describe(value), "tuple variant UiAccountData::Binary");
  }
  json_record::SeqAccess seq(value.items(), "tuple variant UiAccountData::Binary with 2 elements", 2,
                             ctx);
  auto text = seq.next<std::string>();
  if (!text) return text.error();
  auto encoding = seq.next<UiAccountEncoding>();
  if (!encoding) return encoding.error();
  if (auto done = seq.finish(); !done) return done.error();
  return UiAccountData::Binary{std::move(*text), *encoding};
}

// Passes the caller's context to the generic UiAccount reader unchanged.
Result<UiAccount> read_ui_account(const Value& value, ReadContext ctx) {
  return json_record::read<UiAccount>(value, ctx);
}

std::string debug_string(const ParsedAccount& account) {
  return fmt::format("ParsedAccount {{ program: {}, parsed: {}, space: {} }}",
                     json_record::debug_quote(account.program),
                     tarvo_transaction_status_client_types::debug_text::json(account.parsed), account.space);
}

// The legacy and parsed forms are checked first, and any other value is taken as the Binary tuple,
// whose encoding is printed with debug_name.
std::string debug_string(const UiAccountData& data) {
  if (const auto* legacy = std::get_if<UiAccountData::LegacyBinary>(&data.value)) {
    return fmt::format("LegacyBinary({})", json_record::debug_quote(legacy->text));
  }
  if (const auto* parsed = std::get_if<ParsedAccount>(&data.value)) {
    return fmt::format("Json({})", debug_string(*parsed));
  }
  const auto& binary = std::get<UiAccountData::Binary>(data.value);
  return fmt::format("Binary({}, {})", json_record::debug_quote(binary.text),
                     debug_name(binary.encoding));
}

// Only space is optional; rent_epoch and the other plain fields are printed directly.
std::string debug_string(const UiAccount& account) {
  return fmt::format(
      "UiAccount {{ lamports: {}, data: {}, owner: {}, executable: {}, rent_epoch: {}, space: {} }}",
      account.lamports, debug_string(account.data), json_record::debug_quote(account.owner),
      account.executable, account.rent_epoch, tarvo_transaction_status_client_types::debug_text::option(account.space));
}

}  // namespace tarvo_account_decoder_client_types

namespace adct = tarvo_account_decoder_client_types;

// A bare string becomes LegacyBinary without being checked as base58; the text is decoded only
// later, by try_decode. Objects are offered to ParsedAccount before the two-element Binary tuple
// reader.
json_record::Result<adct::UiAccountData> json_record::Codec<adct::UiAccountData>::read(
    const Value& value, ReadContext ctx) {
  return json_record::untagged<adct::UiAccountData>(
      "UiAccountData", value, ctx,
      [](const Value& v, ReadContext) -> Result<adct::UiAccountData> {
        if (!v.is_string()) return Error::invalid_type(json_record::describe(v), "a string");
        return adct::UiAccountData{adct::UiAccountData::LegacyBinary{v.as_string()}};
      },
      [](const Value& v, ReadContext inner) -> Result<adct::UiAccountData> {
        auto parsed = json_record::read<adct::ParsedAccount>(v, inner);
        if (!parsed) return parsed.error();
        return adct::UiAccountData{std::move(*parsed)};
      },
      [](const Value& v, ReadContext inner) -> Result<adct::UiAccountData> {
        auto binary = adct::read_ui_account_data_binary(v, inner);
        if (!binary) return binary.error();
        return adct::UiAccountData{std::move(*binary)};
      });
}
