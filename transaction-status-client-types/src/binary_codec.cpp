#include "binary_codec.hpp"

#include <array>
#include <memory>

#include <bs58/bs58.hpp>
#include <pellar_runtime/base64.hpp>
#include <zstd.h>

namespace tarvo_account_decoder_client_types::detail {
std::optional<Bytes> decode_base58(std::string_view text) {
  if (text.size() > kMaxBase58TextLength) return std::nullopt;
  auto bytes = bs58::decode(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<Bytes> decode_base64(std::string_view text) { return pellar_runtime::base64_decode(text); }

ZstdResult decompress_zstd(const Bytes& compressed, std::size_t limit) {
  ZstdResult result;
  // A frame that announces more than the limit is refused before anything is written.
  if (!compressed.empty()) {
    const unsigned long long announced =
        ZSTD_getFrameContentSize(compressed.data(), compressed.size());
    if (announced == ZSTD_CONTENTSIZE_ERROR) return result;
    if (announced != ZSTD_CONTENTSIZE_UNKNOWN && announced > limit) {
      result.failure = ZstdFailure::TooLarge;
      return result;
    }
  }
  struct DctxFree {
    void operator()(ZSTD_DCtx* ctx) const { ZSTD_freeDCtx(ctx); }
  };
  // One decompression context per thread, reset for every stream.
  thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> ctx(ZSTD_createDCtx());
  if (!ctx) return result;
  ZSTD_DCtx_reset(ctx.get(), ZSTD_reset_session_and_parameters);
  // Bound the window so that a hostile frame cannot make the decoder allocate more
  // than the output may hold.
  ZSTD_DCtx_setParameter(ctx.get(), ZSTD_d_windowLogMax, 24);

  Bytes out;
  std::array<std::uint8_t, 64 * 1024> chunk{};
  ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
  std::size_t pending = 0;  // non-zero while a frame is still open
  while (in.pos < in.size || pending != 0) {
    ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
    const std::size_t before = in.pos;
    pending = ZSTD_decompressStream(ctx.get(), &buffer, &in);
    if (ZSTD_isError(pending)) return result;
    if (out.size() + buffer.pos > limit) {
      result.failure = ZstdFailure::TooLarge;
      return result;
    }
    out.insert(out.end(), chunk.data(), chunk.data() + buffer.pos);
    // Input exhausted in the middle of a frame: no more progress can be made.
    if (pending != 0 && in.pos == before && buffer.pos == 0) {
      return result;
    }
  }
  result.bytes = std::move(out);
  return result;
}

}  // namespace tarvo_account_decoder_client_types::detail
