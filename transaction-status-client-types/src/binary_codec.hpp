#pragma once
// Decoders for the binary text forms in which a node sends account data. Each returns
// no bytes for input that does not decode; none of them reads past its input or grows
// its output beyond the stated bounds.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvo_account_decoder_client_types::detail {

using Bytes = std::vector<std::uint8_t>;

/// Longest base58 text decoded (base58 decoding is quadratic in the text's length).
inline constexpr std::size_t kMaxBase58TextLength = 16 * 1024;
/// Largest account data, and so the largest decompressed output: 10 MiB.
inline constexpr std::size_t kMaxAccountDataLength = 10 * 1024 * 1024;

/// Bitcoin-alphabet base58; leading '1's are zero bytes.
std::optional<Bytes> decode_base58(std::string_view text);
/// Standard base64 with padding; the length must be a multiple of four, padding
/// canonical, and the unused bits of the last group zero.
std::optional<Bytes> decode_base64(std::string_view text);

enum class ZstdFailure { Corrupt, TooLarge };
struct ZstdResult {
  std::optional<Bytes> bytes;
  ZstdFailure failure = ZstdFailure::Corrupt;
};
/// Decompresses one zstd stream (one or more frames) read to its end, refusing output
/// beyond `limit` bytes and input that ends inside a frame or carries trailing bytes.
ZstdResult decompress_zstd(const Bytes& compressed, std::size_t limit = kMaxAccountDataLength);

}  // namespace tarvo_account_decoder_client_types::detail
