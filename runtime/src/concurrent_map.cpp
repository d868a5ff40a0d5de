#include "pellar_runtime/concurrent_map.hpp"

#include <stdexcept>

#include <sodium.h>

namespace pellar_runtime {
namespace {

void ensure_sodium() {
  // sodium_init is idempotent and thread-safe; it fails only when no entropy source can be
  // opened, and then no key (of this map or of any signature) could be drawn at all.
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium failed to initialise");
}

}  // namespace

ShortHasher::ShortHasher() {
  static_assert(kKeyBytes == crypto_shorthash_KEYBYTES);
  ensure_sodium();
  crypto_shorthash_keygen(key_.data());
}

std::uint64_t ShortHasher::operator()(std::span<const std::byte> bytes) const noexcept {
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), key_.data());
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof value; ++i) value |= static_cast<std::uint64_t>(out[i]) << (8 * i);
  return value;
}

}  // namespace pellar_runtime
