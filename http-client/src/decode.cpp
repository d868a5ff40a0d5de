/*
 * Turns a response body encoded as gzip, x-gzip or deflate back into its plain bytes, refusing
 * results over a caller-given size. decode_body picks the decoder from the lower-cased encoding
 * name and hands the bytes to inflate_all. inflate_all runs zlib in fixed chunks and stops when
 * the stream ends, when the limit would be passed, or when no progress is possible.
 */
#include "decode.hpp"

#include <limits>

#include <zlib.h>

namespace http_client::detail {
namespace {

// window_bits: 15 + 32 detects a gzip or zlib header, -15 reads raw deflate data.
boost::system::result<std::string, DecodeError> inflate_all(std::string_view input, int window_bits,
                                                            std::size_t max_bytes) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return DecodeError{"cannot start the decompressor"};
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  char chunk[16384];
  int status = Z_OK;
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    const std::size_t produced = sizeof chunk - stream.avail_out;
    // The check runs before appending, so the output never grows past max_bytes. With a limit of
    // 20000, a first chunk of 16384 fits, but a second full chunk would bring the total to 32768
    // and fail.
    if (out.size() + produced > max_bytes) {
      inflateEnd(&stream);
      return DecodeError{"decoded body exceeds " + std::to_string(max_bytes) + " bytes"};
    }
    out.append(chunk, produced);
    if (status == Z_STREAM_END) break;
    // All input is consumed and nothing was produced, so the stream ended without its end marker.
    // Breaking here stops the loop from spinning, and the body is reported as truncated.
    if (stream.avail_in == 0 && produced == 0) {
      status = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return DecodeError{"corrupt or truncated compressed body"};
  return {boost::system::in_place_value, std::move(out)};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  return out;
}

}  // namespace

boost::system::result<std::string, DecodeError> decode_body(std::string_view encoding, std::string body,
                                                            std::size_t max_bytes) {
  const std::string name = lower(encoding);
  // An empty or identity encoding returns the body unchanged, and max_bytes is not applied to it.
  if (name.empty() || name == "identity") return {boost::system::in_place_value, std::move(body)};
  if (name == "gzip" || name == "x-gzip") {
    // zlib counts input in uInt, so a larger body cannot be described in avail_in.
    if (body.size() > static_cast<std::size_t>(std::numeric_limits<uInt>::max())) return DecodeError{"body too large"};
    return inflate_all(body, 15 + 16, max_bytes);
  }
  if (name == "deflate") {
    // "deflate" should be zlib-wrapped, but some servers send raw deflate data.
    auto wrapped = inflate_all(body, 15, max_bytes);
    // If the zlib-wrapped attempt fails for any reason, including the size limit, raw deflate is
    // tried on the same bytes and its outcome is returned.
    if (wrapped) return wrapped;
    return inflate_all(body, -15, max_bytes);
  }
  return DecodeError{"unsupported content encoding"};
}

}  // namespace http_client::detail
