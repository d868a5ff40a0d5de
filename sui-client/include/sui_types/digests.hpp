#pragma once
// 32-byte digests of Sui transactions and objects. Text form: base58 (Bitcoin alphabet),
// at most 44 characters, decoding to exactly 32 bytes.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace sui_types::digests {

inline constexpr std::size_t kDigestLength = 32;
using DigestBytes = std::array<std::uint8_t, kDigestLength>;

class Digest {
 public:
  constexpr Digest() noexcept = default;
  constexpr explicit Digest(const DigestBytes& bytes) noexcept : bytes_(bytes) {}

  /// Parses base58 text of exactly 32 bytes. Failures: the base58 decoder's message for
  /// the first bad character, else "Invalid digest length. Expected 32 bytes".
  static boost::system::result<Digest, std::string> parse(std::string_view text);

  const DigestBytes& bytes() const noexcept { return bytes_; }
  /// The base58 text.
  std::string to_string() const;

  friend constexpr auto operator<=>(const Digest&, const Digest&) = default;

 private:
  DigestBytes bytes_{};
};

/// The digest of a transaction's data: BLAKE2b-256 of "TransactionData::" and its BCS.
using TransactionDigest = Digest;
/// The digest of an object's contents.
using ObjectDigest = Digest;

}  // namespace sui_types::digests
