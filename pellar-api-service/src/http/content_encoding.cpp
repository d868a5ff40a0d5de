/*
 * Undoes the Content-Encoding of a request body. decode_content splits the header into at most
 * four codings and undoes them from last to first, feeding each decoder the previous one's output.
 * gzip and deflate go through zlib's inflate; br and zstd go through their own streaming decoders.
 * Each decoder writes through a fixed 64 KiB chunk and appends only through append_bounded, so the
 * output stops growing as soon as it would pass the limit. Each failure is classed as too_large,
 * corrupt or unsupported for the caller to map to a status.
 */
#include "http/content_encoding.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>

#include "http/message.hpp"

namespace http_server {

namespace {

// Size of the scratch buffer each decoder writes into before copying out; it bounds the memory one
// step adds beyond the output itself.
constexpr std::size_t kChunk = 64 * 1024;

using Result = boost::system::result<std::string, DecodeFailure>;

DecodeFailure too_large(std::size_t limit) {
  return {DecodeFailure::Kind::too_large,
          "decoded body is larger than allowed (limit: " + std::to_string(limit) + " bytes)"};
}

DecodeFailure corrupt(std::string_view encoding, std::string_view detail) {
  return {DecodeFailure::Kind::corrupt, "invalid " + std::string(encoding) + " body: " + std::string(detail)};
}

// Appends up to `produced` bytes of `chunk` to `out`, refusing to pass `limit`.
bool append_bounded(std::string& out, const unsigned char* chunk, std::size_t produced, std::size_t limit) {
  // The check subtracts from the limit rather than adding to the size, so it cannot overflow;
  // out.size() stays within the limit because every append goes through here. With limit 100, 90
  // bytes held and 20 produced, 20 > 10, so the append is refused.
  if (produced > limit - out.size()) return false;
  out.append(reinterpret_cast<const char*>(chunk), produced);
  return true;
}

// gzip (window bits 16 + 15, with concatenated members) or deflate (zlib-wrapped, or raw
// deflate as some clients send it).
Result inflate_zlib(std::string_view encoding, const std::string& body, int window_bits, std::size_t limit) {
  z_stream stream{};
  if (inflateInit2(&stream, window_bits) != Z_OK) return corrupt(encoding, "decoder initialisation failed");
  // inflateEnd runs on every return path once initialisation has succeeded.
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&stream, inflateEnd);

  std::string out;
  std::vector<unsigned char> chunk(kChunk);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  bool ended = false;
  for (;;) {
    stream.next_out = chunk.data();
    stream.avail_out = static_cast<uInt>(chunk.size());
    int rc = inflate(&stream, Z_NO_FLUSH);
    // Produced bytes are appended and checked against the limit before rc is examined, so output
    // that comes with a stream end is still counted.
    std::size_t produced = chunk.size() - stream.avail_out;
    if (!append_bounded(out, chunk.data(), produced, limit)) return too_large(limit);
    if (rc == Z_STREAM_END) {
      ended = true;
      // The stream counts as complete only when it ended with no input left over.
      if (stream.avail_in == 0) break;
      // Another gzip member may follow; anything else after a deflate stream is garbage.
      if (window_bits != 16 + MAX_WBITS) return corrupt(encoding, "trailing data after the stream");
      // Resetting keeps the window-bits setting, so the next member is again read as gzip.
      if (inflateReset(&stream) != Z_OK) return corrupt(encoding, "decoder reset failed");
      ended = false;
      continue;
    }
    if (rc == Z_OK) {
      // A full output chunk may mean more output is pending, so the loop goes on. A partly filled
      // chunk with no input left means the data stopped before the stream end.
      if (stream.avail_in == 0 && stream.avail_out != 0) break;  // input ran out mid-stream
      continue;
    }
    // No progress is possible with the input exhausted; `ended` stays false and is reported as
    // truncated below.
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) break;
    return corrupt(encoding, stream.msg != nullptr ? stream.msg : "data error");
  }
  if (!ended) return corrupt(encoding, "truncated stream");
  return out;
}

Result decode_deflate(const std::string& body, std::size_t limit) {
  // RFC 9110 "deflate" is the zlib format; a two-byte zlib header has CM = 8 and a
  // header checksum divisible by 31. Otherwise take it as raw deflate.
  bool zlib_wrapped = body.size() >= 2 && (static_cast<unsigned char>(body[0]) & 0x0f) == 8 &&
                      ((static_cast<unsigned>(static_cast<unsigned char>(body[0])) << 8) |
                       static_cast<unsigned char>(body[1])) % 31 == 0;
  // Negative window bits make zlib read raw deflate with no header. Header 78 9C passes the check:
  // 0x78's low nibble is 8, and 0x789C = 30876 = 31 × 996.
  return inflate_zlib("deflate", body, zlib_wrapped ? MAX_WBITS : -MAX_WBITS, limit);
}

Result decode_brotli(const std::string& body, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return corrupt("br", "decoder initialisation failed");
  std::string out;
  std::vector<std::uint8_t> chunk(kChunk);
  std::size_t available_in = body.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(body.data());
  for (;;) {
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    BrotliDecoderResult rc =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Bytes produced are the chunk's capacity minus the output space left over.
    if (!append_bounded(out, chunk.data(), chunk.size() - available_out, limit)) return too_large(limit);
    if (rc == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return corrupt("br", "trailing data after the stream");
      return out;
    }
    // The chunk filled up; the loop drains it and calls again.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // All input was handed over at once, so a request for more means the stream was cut short.
    if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return corrupt("br", "truncated stream");
    return corrupt("br", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get())));
  }
}

Result decode_zstd(const std::string& body, std::size_t limit) {
  std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return corrupt("zstd", "decoder initialisation failed");
  // Bound the window a frame may ask for, so a hostile header cannot make us allocate much.
  ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 23);
  std::string out;
  std::vector<unsigned char> chunk(kChunk);
  ZSTD_inBuffer in{body.data(), body.size(), 0};
  std::size_t last = 0;
  for (;;) {
    ZSTD_outBuffer output{chunk.data(), chunk.size(), 0};
    // A return of 0 means a frame is fully decoded and flushed; any other non-error value means
    // work remains.
    last = ZSTD_decompressStream(ctx.get(), &output, &in);
    if (ZSTD_isError(last)) return corrupt("zstd", ZSTD_getErrorName(last));
    if (!append_bounded(out, chunk.data(), output.pos, limit)) return too_large(limit);
    // The loop may end only once all input is consumed; while input remains it keeps calling.
    if (in.pos == in.size) {
      if (last == 0) break;                     // the last frame is complete and flushed
      if (output.pos < output.size) break;      // no input left to make progress: truncated
    }
  }
  // Reached when a partial chunk came back with input gone but the frame incomplete.
  if (last != 0) return corrupt("zstd", "truncated stream");
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Result decode_content(std::string_view content_encoding, std::string body, std::size_t limit) {
  // Empty tokens, as from ",," or an empty header, are dropped, so an empty value leaves the body
  // as it is.
  std::vector<std::string_view> codings;
  while (true) {
    auto comma = content_encoding.find(',');
    auto token = trim(content_encoding.substr(0, comma));
    if (!token.empty()) codings.push_back(token);
    if (comma == std::string_view::npos) break;
    content_encoding.remove_prefix(comma + 1);
  }
  // More than four codings is refused before any decoding work.
  if (codings.size() > 4) return DecodeFailure{DecodeFailure::Kind::unsupported_encoding, "too many content codings"};

  // The last coding listed was applied last, so it is undone first.
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    Result decoded = std::string();
    if (iequals(*it, "identity")) {
      continue;
    } else if (iequals(*it, "gzip") || iequals(*it, "x-gzip")) {
      decoded = inflate_zlib("gzip", body, 16 + MAX_WBITS, limit);
    } else if (iequals(*it, "deflate")) {
      decoded = decode_deflate(body, limit);
    } else if (iequals(*it, "br")) {
      decoded = decode_brotli(body, limit);
    } else if (iequals(*it, "zstd")) {
      decoded = decode_zstd(body, limit);
    } else {
      return DecodeFailure{DecodeFailure::Kind::unsupported_encoding,
                           "unsupported content encoding: " + std::string(*it)};
    }
    if (!decoded) return decoded.error();
    // Each decoded body becomes the input of the next coding.
    body = std::move(*decoded);
  }
  // This catches an identity-only or empty encoding whose raw body already exceeds the limit,
  // since no decoder checked it.
  if (body.size() > limit) return too_large(limit);
  return body;
}

}  // namespace http_server
