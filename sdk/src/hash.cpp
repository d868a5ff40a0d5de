/*
 * Parses a `Hash` from Base58 text or raw bytes, and formats it back as Base58. Failures fall into
 * two kinds with fixed messages. Taking `value()` from a failed result throws them as
 * `std::invalid_argument`.
 */
#include "tarvo_hash/hash.hpp"

#include <ostream>
#include <stdexcept>

#include "bs58/bs58.hpp"

namespace tarvo_hash {

std::string_view message(ParseHashError error) noexcept {
  return error == ParseHashError::WrongSize ? "String is the wrong size" : "Invalid Base58 string";
}

void throw_exception_from_error(ParseHashError e, const boost::source_location&) {
  throw std::invalid_argument(std::string(message(e)));
}

boost::system::result<Hash, ParseHashError> Hash::from_str(std::string_view text) noexcept {
  // Text longer than `MAX_BASE58_LEN` is rejected as WrongSize without decoding it.
  if (text.size() > MAX_BASE58_LEN) return ParseHashError::WrongSize;
  std::array<std::uint8_t, HASH_BYTES> bytes{};
  auto len = bs58::decode_into(text, bytes);
  // Any failure from `decode_into` is reported as Invalid.
  if (!len) return ParseHashError::Invalid;
  // Text that decodes cleanly to fewer bytes is WrongSize, not Invalid.
  if (*len != HASH_BYTES) return ParseHashError::WrongSize;
  return Hash(bytes);
}

boost::system::result<Hash, ParseHashError> Hash::try_from(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() != HASH_BYTES) return ParseHashError::WrongSize;
  std::array<std::uint8_t, HASH_BYTES> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return Hash(out);
}

std::string Hash::to_string() const {
  char buf[MAX_BASE58_LEN];
  // `encode_into` returns 0 if the digits overflow `buf`, which would give an empty string.
  return std::string(buf, bs58::encode_into(bytes_, buf));
}

std::ostream& operator<<(std::ostream& os, const Hash& hash) { return os << hash.to_string(); }

}  // namespace tarvo_hash
