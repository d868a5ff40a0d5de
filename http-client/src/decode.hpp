#pragma once
// Decoding of gzip and deflate response bodies, bounded in size.
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace http_client::detail {

struct DecodeError {
  std::string reason;
};

/// Decodes a body sent with Content-Encoding `encoding` ("gzip", "x-gzip", "deflate" or
/// "identity"); the error is a short reason.
boost::system::result<std::string, DecodeError> decode_body(std::string_view encoding, std::string body,
                                                            std::size_t max_bytes);

}  // namespace http_client::detail
