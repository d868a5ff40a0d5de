#pragma once
// An Ed25519 key pair (RFC 8032). Byte form: the 32-byte secret key, then the 32-byte
// public key. The secret half is wiped when the value is destroyed and is never written
// to logs: there is no text or stream form that shows it.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/signer.hpp"
#include "tarvo_signature/signature.hpp"

namespace tarvo_sdk {

inline constexpr std::size_t KEYPAIR_BYTES = 64;

/// Why bytes or text do not form a key pair.
struct KeypairError {
  std::string text;
  const std::string& message() const noexcept { return text; }
  friend bool operator==(const KeypairError&, const KeypairError&) = default;
};

[[noreturn]] void throw_exception_from_error(const KeypairError& e, const boost::source_location& loc);

class Keypair {
 public:
  Keypair(const Keypair& other) noexcept;
  Keypair& operator=(const Keypair& other) noexcept;
  ~Keypair();

  /// 64 bytes: secret key, then the public key that must decompress to a curve point and
  /// match the one derived from the secret.
  static boost::system::result<Keypair, KeypairError> from_bytes(std::span<const std::uint8_t> bytes);
  /// Base58 text of the 64 bytes.
  static boost::system::result<Keypair, KeypairError> from_base58_string(std::string_view text);
  /// The key pair of a 32-byte secret key (RFC 8032 seed).
  static Keypair from_seed(std::span<const std::uint8_t, 32> seed);
  /// A fresh random key pair.
  static Keypair generate();

  tarvo_pubkey::Pubkey pubkey() const noexcept { return pubkey_; }

  /// The Ed25519 signature of `message` as a typed signature; never fails.
  boost::system::result<tarvo_signature::TypedSignature, SignerError> try_sign_message(
      std::span<const std::uint8_t> message) const;
  tarvo_signature::Signature sign_message(std::span<const std::uint8_t> message) const;

  /// The 64-byte form, secret half included: for storing the key, never for logging.
  std::array<std::uint8_t, KEYPAIR_BYTES> to_bytes() const;
  /// Base58 of `to_bytes()`: as secret as the key itself.
  std::string to_base58_string() const;

 private:
  Keypair() noexcept = default;
  // libsodium's secret key: the 32-byte seed followed by the public key.
  std::array<std::uint8_t, KEYPAIR_BYTES> secret_{};
  tarvo_pubkey::Pubkey pubkey_;
};

/// Checks an Ed25519 signature of `message` under `pubkey`.
bool verify_signature(const tarvo_pubkey::Pubkey& pubkey, std::span<const std::uint8_t> message,
                      const tarvo_signature::Signature& signature) noexcept;

}  // namespace tarvo_sdk
