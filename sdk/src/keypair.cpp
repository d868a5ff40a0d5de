/*
 * Manages Ed25519 keypairs through libsodium. `secret_` holds libsodium's secret key, the 32-byte
 * seed followed by the public key, and `pubkey_` holds that public key. Keys always come from a
 * seed through `from_seed`, whether the seed is random, taken from 64 raw bytes or from Base58
 * text. Every keypair wipes `secret_` when destroyed, and temporary copies of secret material are
 * wiped after use. Signing and verification are detached Ed25519 calls.
 */
#include "tarvo_sdk/keypair.hpp"

#include <sodium.h>

#include <stdexcept>

#include "bs58/bs58.hpp"

namespace tarvo_sdk {
namespace {

// The function-local static runs `sodium_init` once, even across threads. A failed result is kept,
// so every later call throws again.
void ensure_sodium() {
  static const int ready = sodium_init();
  if (ready < 0) throw std::runtime_error("libsodium failed to initialise");
}

}  // namespace

void throw_exception_from_error(const KeypairError& e, const boost::source_location&) {
  throw std::invalid_argument(e.text);
}

// Each copy holds its own secret, which its own destructor wipes.
Keypair::Keypair(const Keypair& other) noexcept : secret_(other.secret_), pubkey_(other.pubkey_) {}

Keypair& Keypair::operator=(const Keypair& other) noexcept {
  secret_ = other.secret_;
  pubkey_ = other.pubkey_;
  return *this;
}

Keypair::~Keypair() { sodium_memzero(secret_.data(), secret_.size()); }

Keypair Keypair::from_seed(std::span<const std::uint8_t, 32> seed) {
  ensure_sodium();
  Keypair out;
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  // libsodium writes the seed and then the public key into `secret_`, and the public key
  // separately into `pk`.
  crypto_sign_seed_keypair(pk.data(), out.secret_.data(), seed.data());
  out.pubkey_ = tarvo_pubkey::Pubkey(pk);
  return out;
}

Keypair Keypair::generate() {
  ensure_sodium();
  std::array<std::uint8_t, 32> seed{};
  randombytes_buf(seed.data(), seed.size());
  Keypair out = from_seed(seed);
  // The seed lives on in `out.secret_`, so this stack copy is wiped.
  sodium_memzero(seed.data(), seed.size());
  return out;
}

boost::system::result<Keypair, KeypairError> Keypair::from_bytes(std::span<const std::uint8_t> bytes) {
  // The public half is everything after byte 32. An input with more than 32 bytes after the seed
  // fails the next check, which reports the size of that tail.
  if (bytes.size() < KEYPAIR_BYTES) return KeypairError{"candidate keypair byte array is too short"};
  const auto public_part = bytes.subspan(32);
  if (public_part.size() != 32) {
    return KeypairError{"signature error: Ed25519 public key must be 32 bytes, got " +
                        std::to_string(public_part.size())};
  }
  // The first 32 bytes are used as the seed, and the stored public half is then compared with the
  // one derived from it.
  Keypair out = from_seed(std::span<const std::uint8_t, 32>(bytes.data(), 32));
  if (std::equal(public_part.begin(), public_part.end(), out.pubkey_.to_bytes().begin())) {
    // A public key derived from a secret is always a valid curve point, so the point test
    // (whose error comes first) is needed only when the halves do not match.
    return out;
  }
  // When the halves differ, a public half that is not a curve point is reported before the
  // mismatch.
  if (!tarvo_pubkey::bytes_are_curve_point(std::span<const std::uint8_t, 32>(public_part.data(), 32))) {
    return KeypairError{"signature error: Ed25519 public key is not a valid curve point"};
  }
  return KeypairError{"keypair bytes do not specify same pubkey as derived from their secret key"};
}

boost::system::result<Keypair, KeypairError> Keypair::from_base58_string(std::string_view text) {
  auto bytes = bs58::decode(text);
  if (!bytes) return KeypairError{bytes.error().message()};
  auto out = from_bytes(*bytes);
  // The decoded bytes hold the seed, so they are wiped whether or not `from_bytes` succeeded.
  sodium_memzero(bytes->data(), bytes->size());
  return out;
}

tarvo_signature::Signature Keypair::sign_message(std::span<const std::uint8_t> message) const {
  std::array<std::uint8_t, tarvo_signature::SIGNATURE_BYTES> sig{};
  // The signature is over the whole message with the full secret key, and its length is not
  // written back.
  crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), secret_.data());
  return tarvo_signature::Signature(sig);
}

boost::system::result<tarvo_signature::TypedSignature, SignerError> Keypair::try_sign_message(
    std::span<const std::uint8_t> message) const {
  // Signing with a keypair always yields an Ed25519 signature, so this never returns an error.
  return tarvo_signature::TypedSignature::from_ed25519(sign_message(message));
}

std::array<std::uint8_t, KEYPAIR_BYTES> Keypair::to_bytes() const { return secret_; }

std::string Keypair::to_base58_string() const {
  auto bytes = to_bytes();
  std::string out = bs58::encode(bytes);
  // The byte copy from `to_bytes` is wiped once the text is built.
  sodium_memzero(bytes.data(), bytes.size());
  return out;
}

bool verify_signature(const tarvo_pubkey::Pubkey& pubkey, std::span<const std::uint8_t> message,
                      const tarvo_signature::Signature& signature) noexcept {
  // Unlike `ensure_sodium`, a failed init is reported as an unverified signature rather than an
  // exception.
  if (sodium_init() < 0) return false;
  // libsodium returns 0 only when the signature matches both the key and the message.
  return crypto_sign_verify_detached(signature.to_bytes().data(), message.data(), message.size(), pubkey.data()) == 0;
}

}  // namespace tarvo_sdk
