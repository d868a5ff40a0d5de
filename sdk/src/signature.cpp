/*
 * Turns signature, sanitize and crypto error values into text, and parses and prints 64-byte
 * signatures in Base58. Each error enum has a name form used by debug output. SignatureError also
 * has a readable message that adds whatever detail it holds: a Base58 decode error, a Base64 text,
 * a sanitize error or a crypto error. Signature parsing mirrors public key parsing and reports
 * length and decode failures as SignatureError values. signature_of_typed_bytes reduces a typed
 * signature to 64 bytes, either by dropping the Ed25519 type byte or by hashing the whole input
 * with SHA-512.
 */
#include "tarvo_signature/signature.hpp"

#include <ostream>
#include <stdexcept>

#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace tarvo_crypto {
std::string_view to_string(CryptoError error) noexcept {
  switch (error) {
    case CryptoError::InvalidSecretKey: return "InvalidSecretKey";
    case CryptoError::InvalidPubkey: return "InvalidPubkey";
    case CryptoError::InvalidMessage: return "InvalidMessage";
    case CryptoError::InvalidSignature: return "InvalidSignature";
    case CryptoError::InvalidRecoveryID: return "InvalidRecoveryID";
    case CryptoError::InvalidSignatureType: return "InvalidSignatureType";
    case CryptoError::InvalidSignatureLength: return "InvalidSignatureLength";
  }
  // A value outside the enumerators yields an empty view rather than a name.
  return {};
}
}  // namespace tarvo_crypto

namespace tarvo_sanitize {
// Lowercase phrases used in messages; sanitize_name below gives the enumerator spellings used in
// debug output.
std::string_view to_string(SanitizeError error) noexcept {
  switch (error) {
    case SanitizeError::IndexOutOfBounds: return "index out of bounds";
    case SanitizeError::ValueOutOfBounds: return "value out of bounds";
    case SanitizeError::InvalidValue: return "invalid value";
    case SanitizeError::TooManyValues: return "too many values";
    case SanitizeError::InvalidActionAccountsOrdering: return "invalid action accounts ordering";
  }
  return {};
}
}  // namespace tarvo_sanitize

namespace tarvo_signature {
namespace {

std::string_view sanitize_name(tarvo_sanitize::SanitizeError e) {
  switch (e) {
    case tarvo_sanitize::SanitizeError::IndexOutOfBounds: return "IndexOutOfBounds";
    case tarvo_sanitize::SanitizeError::ValueOutOfBounds: return "ValueOutOfBounds";
    case tarvo_sanitize::SanitizeError::InvalidValue: return "InvalidValue";
    case tarvo_sanitize::SanitizeError::TooManyValues: return "TooManyValues";
    case tarvo_sanitize::SanitizeError::InvalidActionAccountsOrdering: return "InvalidActionAccountsOrdering";
  }
  return {};
}

// Renders the decode error in a struct-like form; for example, an invalid character at index 5
// gives InvalidCharacter { character: <quoted character>, index: 5 }.
std::string base58_debug(const bs58::DecodeError& e) {
  switch (e.kind) {
    case bs58::DecodeErrorKind::BufferTooSmall:
      return "BufferTooSmall";
    case bs58::DecodeErrorKind::InvalidCharacter:
      return "InvalidCharacter { character: " + bs58::quote_char(e.character) + ", index: " + std::to_string(e.index) +
             " }";
    case bs58::DecodeErrorKind::NonAsciiCharacter:
      return "NonAsciiCharacter { index: " + std::to_string(e.index) + " }";
  }
  return {};
}

}  // namespace

std::string_view to_string(SignatureErrorKind kind) noexcept {
  switch (kind) {
    case SignatureErrorKind::InvalidSignatureType: return "InvalidSignatureType";
    case SignatureErrorKind::InvalidSignatureLength: return "InvalidSignatureLength";
    case SignatureErrorKind::InvalidSignature: return "InvalidSignature";
    case SignatureErrorKind::InvalidPubkey: return "InvalidPubkey";
    case SignatureErrorKind::InvalidFormat: return "InvalidFormat";
    case SignatureErrorKind::SessionKeyExpired: return "SessionKeyExpired";
    case SignatureErrorKind::SerializationError: return "SerializationError";
    case SignatureErrorKind::JsonParseError: return "JsonParseError";
    case SignatureErrorKind::Base58DecodeError: return "Base58DecodeError";
    case SignatureErrorKind::Base64DecodeError: return "Base64DecodeError";
    case SignatureErrorKind::SanitizeError: return "SanitizeError";
    case SignatureErrorKind::CryptoError: return "CryptoError";
  }
  return {};
}

// Kinds that carry detail read it with get_if. If detail_ holds a different alternative, the
// message stops after its prefix, for example "Base58 decode error: ".
std::string SignatureError::message() const {
  switch (kind_) {
    case SignatureErrorKind::InvalidSignatureType: return "Invalid signature type";
    case SignatureErrorKind::InvalidSignatureLength: return "Invalid typed signature length";
    case SignatureErrorKind::InvalidSignature: return "Invalid typed signature";
    case SignatureErrorKind::InvalidPubkey: return "Invalid public key for typed signature";
    case SignatureErrorKind::InvalidFormat: return "Invalid signature format";
    case SignatureErrorKind::SessionKeyExpired: return "Signature session expired";
    case SignatureErrorKind::SerializationError: return "Signature serialization failed";
    case SignatureErrorKind::JsonParseError: return "Signature JSON parsing failed";
    case SignatureErrorKind::Base58DecodeError: {
      const auto* e = std::get_if<bs58::DecodeError>(&detail_);
      return "Base58 decode error: " + (e ? e->message() : std::string());
    }
    case SignatureErrorKind::Base64DecodeError: {
      const auto* e = std::get_if<std::string>(&detail_);
      return "Base64 decode error: " + (e ? *e : std::string());
    }
    case SignatureErrorKind::SanitizeError: {
      const auto* e = std::get_if<tarvo_sanitize::SanitizeError>(&detail_);
      return "Sanitization error: " + (e ? std::string(tarvo_sanitize::to_string(*e)) : std::string());
    }
    case SignatureErrorKind::CryptoError: {
      const auto* e = std::get_if<tarvo_crypto::CryptoError>(&detail_);
      return "Crypto error: " + (e ? std::string(tarvo_crypto::to_string(*e)) : std::string());
    }
  }
  return {};
}

// Returns the kind's name, then the first detail alternative present in parentheses, for example
// SanitizeError(TooManyValues), or the bare name when there is none. The detail shown is chosen by
// what detail_ holds, not by kind_.
std::string SignatureError::debug() const {
  std::string out(to_string(kind_));
  if (const auto* e = std::get_if<bs58::DecodeError>(&detail_)) return out + "(" + base58_debug(*e) + ")";
  if (const auto* e = std::get_if<std::string>(&detail_)) return out + "(" + *e + ")";
  if (const auto* e = std::get_if<tarvo_sanitize::SanitizeError>(&detail_)) {
    return out + "(" + std::string(sanitize_name(*e)) + ")";
  }
  if (const auto* e = std::get_if<tarvo_crypto::CryptoError>(&detail_)) {
    return out + "(" + std::string(tarvo_crypto::to_string(*e)) + ")";
  }
  return out;
}

// Lets result::value() throw std::invalid_argument with the readable message.
void throw_exception_from_error(const SignatureError& e, const boost::source_location&) {
  throw std::invalid_argument(e.message());
}

boost::system::result<Signature, SignatureError> Signature::from_str(std::string_view text) {
  // Overlong text fails as InvalidSignatureLength before decoding. A decode failure keeps the bs58
  // error as detail, and a decode to other than SIGNATURE_BYTES bytes is a length error.
  if (text.size() > MAX_BASE58_LEN) return SignatureError(SignatureErrorKind::InvalidSignatureLength);
  std::array<std::uint8_t, SIGNATURE_BYTES> bytes{};
  auto len = bs58::decode_into(text, bytes);
  if (!len) return SignatureError::base58(len.error());
  if (*len != SIGNATURE_BYTES) return SignatureError(SignatureErrorKind::InvalidSignatureLength);
  return Signature(bytes);
}

std::size_t Signature::write_as_base58(std::span<char, MAX_BASE58_LEN> out) const noexcept {
  return bs58::encode_into(bytes_, out);
}

std::string Signature::to_string() const {
  std::array<char, MAX_BASE58_LEN> buf{};
  return std::string(buf.data(), write_as_base58(buf));
}

std::ostream& operator<<(std::ostream& os, const Signature& sig) { return os << sig.to_string(); }

Signature signature_of_typed_bytes(std::span<const std::uint8_t> typed) {
  std::array<std::uint8_t, SIGNATURE_BYTES> out{};
  // Only an input of exactly ED25519_TYPED_SIGNATURE_LEN whose first byte is the Ed25519 type
  // passes through: the type byte is dropped and the rest is copied. Anything else, including an
  // Ed25519-tagged input of the wrong length, becomes its SHA-512 digest, which fills all 64
  // bytes.
  if (typed.size() == ED25519_TYPED_SIGNATURE_LEN && typed[0] == ED25519_SIGNATURE_TYPE) {
    std::copy(typed.begin() + 1, typed.end(), out.begin());
  } else {
    out = tarvo_sha256_hasher::sha512(typed);
  }
  return Signature(out);
}

std::ostream& operator<<(std::ostream& os, const TypedSignature& sig) {
  // Prints the full typed bytes in Base58, type byte included, unlike the printing of a Signature.
  return os << bs58::encode(sig.bytes());
}

}  // namespace tarvo_signature
