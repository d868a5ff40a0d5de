#pragma once
// SHA-256 (FIPS 180-4) of byte strings, giving a `tarvo_hash::Hash`.
#include <cstdint>
#include <initializer_list>
#include <array>
#include <span>
#include <string_view>

#include "tarvo_hash/hash.hpp"

namespace tarvo_sha256_hasher {

using ByteSpan = std::span<const std::uint8_t>;

/// The bytes of a text, for passing texts where byte strings are expected.
inline ByteSpan bytes_of(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// A streaming SHA-256 state; feeding parts one by one gives the digest of their
/// concatenation.
class Hasher {
 public:
  Hasher() noexcept;

  void hash(ByteSpan bytes);
  void hashv(std::span<const ByteSpan> parts);
  void hashv(std::initializer_list<ByteSpan> parts) { hashv(std::span<const ByteSpan>(parts.begin(), parts.size())); }
  /// Finishes the digest. The state is consumed; feeding it again starts a new digest.
  tarvo_hash::Hash result();

 private:
  // The OpenSSL SHA-256 state, held inline so that hashing never allocates.
  alignas(8) unsigned char state_[128];
};

/// SHA-256 of one byte string.
tarvo_hash::Hash hash(ByteSpan bytes);
/// SHA-256 of the concatenation of `parts`, in order, with nothing between them.
tarvo_hash::Hash hashv(std::span<const ByteSpan> parts);
inline tarvo_hash::Hash hashv(std::initializer_list<ByteSpan> parts) {
  return hashv(std::span<const ByteSpan>(parts.begin(), parts.size()));
}

/// SHA-512 (FIPS 180-4) of one byte string.
std::array<std::uint8_t, 64> sha512(ByteSpan bytes);

}  // namespace tarvo_sha256_hasher
