#pragma once
// Sui keys and signatures: the "suiprivkey" Bech32 text, addresses derived from public
// keys, signing under the transaction intent, and serialized signatures.
//
// - Private-key text: Bech32 (BIP 173 checksum) with the human-readable part
//   "suiprivkey"; its data is the scheme flag (0 Ed25519, 1 secp256k1, 2 secp256r1) and
//   the 32-byte private key.
// - Address: BLAKE2b-256 of the flag and the public key (32 bytes for Ed25519, 33-byte
//   compressed points for the two ECDSA curves).
// - Transaction signing: the message is the intent [0, 0, 0] followed by the BCS of the
//   transaction data; Ed25519 signs its BLAKE2b-256 digest, the ECDSA schemes sign
//   SHA-256 of that digest (64-byte r ‖ s, s in the lower half of the order).
// - Serialized signature: flag ‖ signature ‖ public key, in standard base64 on the wire.
//
// Private keys live only inside `SuiKeyPair` and are wiped when it goes.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/system/result.hpp>

#include "sui_types/base_types.hpp"
#include "sui_types/transaction.hpp"

namespace sui_types::crypto {

enum class SignatureScheme : std::uint8_t { ED25519 = 0, Secp256k1 = 1, Secp256r1 = 2 };

inline constexpr std::string_view kPrivateKeyPrefix = "suiprivkey";
inline constexpr std::size_t kPrivateKeyLength = 32;
inline constexpr std::size_t kSignatureLength = 64;

template <class T>
using Result = boost::system::result<T, std::string>;

/// Length of the scheme's public key: 32 or 33.
std::size_t public_key_length(SignatureScheme scheme) noexcept;

/// A signature as Sui serializes it: flag, 64 signature bytes, public key.
struct Signature {
  SignatureScheme scheme = SignatureScheme::ED25519;
  std::array<std::uint8_t, kSignatureLength> signature{};
  std::vector<std::uint8_t> public_key;

  std::vector<std::uint8_t> to_bytes() const;
  std::string to_base64() const;
  /// Reads flag ‖ signature ‖ public key of one of the three schemes, with the exact length.
  static Result<Signature> from_bytes(std::span<const std::uint8_t> bytes);
  /// Decodes standard base64, then reads the bytes.
  static Result<Signature> from_base64(std::string_view text);

  /// Whether the signature is valid for `message` under its scheme (the message itself for
  /// Ed25519, its SHA-256 for the ECDSA schemes).
  bool verify(std::span<const std::uint8_t> message) const;
  /// The address of the public key.
  base_types::SuiAddress signer() const;

  friend bool operator==(const Signature&, const Signature&) = default;
};

class SuiKeyPair {
 public:
  /// Reads the "suiprivkey" text; an unknown flag, another length, a wrong prefix or
  /// checksum, or a private key that is not valid for its curve is an error. Error texts
  /// never hold the key.
  static Result<SuiKeyPair> decode(std::string_view text);
  /// The key pair of a 32-byte private key of the scheme.
  static Result<SuiKeyPair> from_private_key(SignatureScheme scheme, std::span<const std::uint8_t> private_key);

  SuiKeyPair(const SuiKeyPair& other);
  SuiKeyPair& operator=(const SuiKeyPair& other);
  ~SuiKeyPair();

  SignatureScheme scheme() const noexcept { return scheme_; }
  std::span<const std::uint8_t> public_key() const noexcept { return {public_key_.data(), public_key_length(scheme_)}; }
  base_types::SuiAddress address() const;
  /// The "suiprivkey" text: a secret.
  std::string encode() const;

  /// Signs `message` under the scheme (Ed25519 over the message, ECDSA over its SHA-256).
  Result<Signature> sign(std::span<const std::uint8_t> message) const;

 private:
  SuiKeyPair() = default;
  SignatureScheme scheme_ = SignatureScheme::ED25519;
  std::array<std::uint8_t, kPrivateKeyLength> private_key_{};
  std::array<std::uint8_t, 33> public_key_{};
};

/// [0, 0, 0] (transaction data, version 0, application Sui) followed by the BCS bytes.
std::vector<std::uint8_t> transaction_intent_message(std::span<const std::uint8_t> transaction_bcs);
/// BLAKE2b-256 of the intent message: what is signed.
std::array<std::uint8_t, 32> transaction_signing_digest(std::span<const std::uint8_t> transaction_bcs);

/// Signs transaction data under the transaction intent.
Result<Signature> sign_transaction(const SuiKeyPair& key, const transaction::TransactionData& data);
/// Whether `signature` signs the transaction data bytes under the transaction intent.
bool verify_transaction(const Signature& signature, std::span<const std::uint8_t> transaction_bcs);

namespace bech32 {
/// Bech32 text of `hrp` and the 8-bit data.
std::string encode(std::string_view hrp, std::span<const std::uint8_t> data);
struct Decoded {
  std::string hrp;
  std::vector<std::uint8_t> data;
};
/// Reads Bech32 (not Bech32m) text; all lower or all upper case.
Result<Decoded> decode(std::string_view text);
}  // namespace bech32

}  // namespace sui_types::crypto
