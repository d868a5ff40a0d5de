/*
 * Wraps OpenSSL's SHA-256 and SHA-512 in an incremental Hasher and in one-shot helpers. Hasher
 * builds its SHA256_CTX in place inside its own byte storage and feeds every hash or hashv call
 * into it. result() finishes the digest and restarts the state, so the same object can hash again.
 */
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

#include <openssl/sha.h>

#include <new>

namespace tarvo_sha256_hasher {

// The low-level SHA256_* calls are deprecated in OpenSSL 3 in favour of EVP, but EVP
// allocates a context per digest; the plain state keeps hashing allocation-free in the
// program-address search.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static_assert(sizeof(SHA256_CTX) <= 128 && alignof(SHA256_CTX) <= 8);

namespace {
// std::launder is needed to reach the object placed in the storage through a pointer derived from
// the raw bytes.
SHA256_CTX* ctx_of(unsigned char* storage) noexcept { return std::launder(reinterpret_cast<SHA256_CTX*>(storage)); }
}  // namespace

Hasher::Hasher() noexcept { SHA256_Init(new (state_) SHA256_CTX); }

void Hasher::hash(ByteSpan bytes) { SHA256_Update(ctx_of(state_), bytes.data(), bytes.size()); }

void Hasher::hashv(std::span<const ByteSpan> parts) {
  for (const ByteSpan& part : parts) hash(part);
}

tarvo_hash::Hash Hasher::result() {
  std::array<std::uint8_t, 32> out{};
  SHA256_Final(out.data(), ctx_of(state_));
  // Re-initialising after Final makes the next hash call start a fresh digest instead of using a
  // finished state.
  SHA256_Init(ctx_of(state_));
  return tarvo_hash::Hash(out);
}

tarvo_hash::Hash hash(ByteSpan bytes) {
  std::array<std::uint8_t, 32> out{};
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(out.data(), &ctx);
  return tarvo_hash::Hash(out);
}

// Gives the same digest as feeding each part to one Hasher in order; for example, parts "ab" and
// "c" hash exactly like "abc".
tarvo_hash::Hash hashv(std::span<const ByteSpan> parts) {
  std::array<std::uint8_t, 32> out{};
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  for (const ByteSpan& part : parts) SHA256_Update(&ctx, part.data(), part.size());
  SHA256_Final(out.data(), &ctx);
  return tarvo_hash::Hash(out);
}

std::array<std::uint8_t, 64> sha512(ByteSpan bytes) {
  std::array<std::uint8_t, 64> out{};
  SHA512_CTX ctx;
  SHA512_Init(&ctx);
  SHA512_Update(&ctx, bytes.data(), bytes.size());
  SHA512_Final(out.data(), &ctx);
  return out;
}

#pragma GCC diagnostic pop

}  // namespace tarvo_sha256_hasher
