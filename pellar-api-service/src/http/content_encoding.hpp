#pragma once
// Decoding of compressed request bodies (Content-Encoding gzip, deflate, br, zstd, or a
// comma-separated list of them applied in order). The decoded size is bounded while
// decoding, so a small body that inflates past the limit costs no more than the limit.
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace http_server {

struct DecodeFailure {
  enum class Kind {
    too_large,             ///< the decoded body would exceed the limit
    unsupported_encoding,  ///< an encoding this server does not decode
    corrupt,               ///< the body is not valid data of its encoding
  };
  Kind kind;
  std::string message;
};

/// Decodes `body` sent with the Content-Encoding `content_encoding` (empty or "identity"
/// means none) into at most `limit` bytes.
boost::system::result<std::string, DecodeFailure> decode_content(std::string_view content_encoding,
                                                                 std::string body, std::size_t limit);

}  // namespace http_server
