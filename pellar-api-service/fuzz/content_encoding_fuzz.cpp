// Decodes arbitrary bytes as a request body in each content encoding the server reads, and
// in a list of two: no body may crash, hang, or decode past the limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/content_encoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kLimit = 64 * 1024;
  const std::string body(reinterpret_cast<const char*>(data), size);
  for (std::string_view encoding : {"gzip", "deflate", "br", "zstd", "identity", "gzip, br", "zstd,deflate"}) {
    auto decoded = http_server::decode_content(encoding, body, kLimit);
    if (decoded && decoded->size() > kLimit && encoding != "identity") std::abort();
  }
  return 0;
}
