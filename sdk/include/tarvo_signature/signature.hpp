#pragma once
// Transaction signatures: the plain 64-byte `Signature` that identifies a transaction, and
// the chain's `TypedSignature` (a type byte, 0 for Ed25519, then the signature bytes).
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

#include "bs58/bs58.hpp"
#include "tarvo_crypto/crypto_error.hpp"
#include "tarvo_sanitize/sanitize_error.hpp"

namespace tarvo_signature {

inline constexpr std::size_t SIGNATURE_BYTES = 64;
inline constexpr std::size_t MAX_BASE58_LEN = 88;
/// Type byte of an Ed25519 typed signature.
inline constexpr std::uint8_t ED25519_SIGNATURE_TYPE = 0;
/// Length of an Ed25519 typed signature (type byte and 64 bytes).
inline constexpr std::size_t ED25519_TYPED_SIGNATURE_LEN = 65;

enum class SignatureErrorKind {
  InvalidSignatureType,
  InvalidSignatureLength,
  InvalidSignature,
  InvalidPubkey,
  InvalidFormat,
  SessionKeyExpired,
  SerializationError,
  JsonParseError,
  Base58DecodeError,
  Base64DecodeError,
  SanitizeError,
  CryptoError,
};

/// An error of signatures. `Base58DecodeError` carries the decoder's fault,
/// `Base64DecodeError` the base64 decoder's text, `SanitizeError` and `CryptoError` their
/// kinds.
class SignatureError {
 public:
  SignatureError(SignatureErrorKind kind = SignatureErrorKind::InvalidSignature) noexcept : kind_(kind) {}  // NOLINT: implicit
  static SignatureError base58(const bs58::DecodeError& e) {
    SignatureError out(SignatureErrorKind::Base58DecodeError);
    out.detail_ = e;
    return out;
  }
  static SignatureError base64(std::string text) {
    SignatureError out(SignatureErrorKind::Base64DecodeError);
    out.detail_ = std::move(text);
    return out;
  }
  static SignatureError sanitize(tarvo_sanitize::SanitizeError e) {
    SignatureError out(SignatureErrorKind::SanitizeError);
    out.detail_ = e;
    return out;
  }
  static SignatureError crypto(tarvo_crypto::CryptoError e) {
    SignatureError out(SignatureErrorKind::CryptoError);
    out.detail_ = e;
    return out;
  }

  SignatureErrorKind kind() const noexcept { return kind_; }
  const bs58::DecodeError* base58_error() const noexcept { return std::get_if<bs58::DecodeError>(&detail_); }

  /// The display text ("Invalid typed signature length", "Base58 decode error: ...").
  std::string message() const;
  /// The kind's name followed by its data, e.g. `Base58DecodeError(InvalidCharacter { character: '0', index: 3 })`.
  std::string debug() const;

  friend bool operator==(const SignatureError&, const SignatureError&) = default;

 private:
  SignatureErrorKind kind_;
  std::variant<std::monostate, bs58::DecodeError, std::string, tarvo_sanitize::SanitizeError, tarvo_crypto::CryptoError>
      detail_;
};

/// The kind's name ("InvalidSignatureLength").
std::string_view to_string(SignatureErrorKind kind) noexcept;
[[noreturn]] void throw_exception_from_error(const SignatureError& e, const boost::source_location& loc);

class Signature {
 public:
  constexpr Signature() noexcept = default;
  constexpr explicit Signature(const std::array<std::uint8_t, SIGNATURE_BYTES>& bytes) noexcept : bytes_(bytes) {}

  /// Parses base58 text: over 88 characters or another decoded length than 64 bytes is
  /// `InvalidSignatureLength`; a decoding fault is `Base58DecodeError` with the fault.
  static boost::system::result<Signature, SignatureError> from_str(std::string_view text);

  constexpr const std::array<std::uint8_t, SIGNATURE_BYTES>& to_bytes() const noexcept { return bytes_; }
  constexpr std::span<const std::uint8_t, SIGNATURE_BYTES> as_bytes() const noexcept { return bytes_; }

  std::size_t write_as_base58(std::span<char, MAX_BASE58_LEN> out) const noexcept;
  std::string to_string() const;

  friend constexpr bool operator==(const Signature&, const Signature&) noexcept = default;
  friend constexpr std::strong_ordering operator<=>(const Signature&, const Signature&) noexcept = default;

 private:
  std::array<std::uint8_t, SIGNATURE_BYTES> bytes_{};
};

std::ostream& operator<<(std::ostream& os, const Signature& sig);

/// A byte vector that holds up to `N` bytes inline and spills longer contents to the heap.
template <std::size_t N>
class SmallBytes {
 public:
  SmallBytes() noexcept = default;
  explicit SmallBytes(std::span<const std::uint8_t> bytes) { assign(bytes); }
  SmallBytes(const SmallBytes& other) { assign(other.view()); }
  SmallBytes& operator=(const SmallBytes& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  SmallBytes(SmallBytes&& other) noexcept { *this = std::move(other); }
  SmallBytes& operator=(SmallBytes&& other) noexcept {
    if (this != &other) {
      size_ = other.size_;
      heap_ = std::move(other.heap_);
      if (!heap_) std::copy_n(other.inline_.begin(), size_, inline_.begin());
      other.size_ = 0;
    }
    return *this;
  }

  void assign(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= N) {
      heap_.reset();
      std::copy(bytes.begin(), bytes.end(), inline_.begin());
    } else {
      auto fresh = std::make_unique<std::uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), fresh.get());
      heap_ = std::move(fresh);
    }
    size_ = bytes.size();
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  bool spilled() const noexcept { return heap_ != nullptr; }
  const std::uint8_t* data() const noexcept { return heap_ ? heap_.get() : inline_.data(); }
  std::span<const std::uint8_t> view() const noexcept { return {data(), size_}; }

  friend bool operator==(const SmallBytes& a, const SmallBytes& b) noexcept {
    return std::ranges::equal(a.view(), b.view());
  }

 private:
  std::array<std::uint8_t, N> inline_{};
  std::unique_ptr<std::uint8_t[]> heap_;
  std::size_t size_ = 0;
};

/// A typed signature over a byte container: the first byte is the signature type, the
/// rest the signature. Any byte string is a value, the empty one included.
template <class Container>
class TypedSignatureInner {
 public:
  /// 65 zero bytes: an Ed25519 slot not signed yet.
  TypedSignatureInner() { bytes_.assign(std::array<std::uint8_t, ED25519_TYPED_SIGNATURE_LEN>{}); }

  static TypedSignatureInner from_bytes(std::span<const std::uint8_t> bytes) {
    TypedSignatureInner out;
    out.bytes_.assign(bytes);
    return out;
  }

  /// Type byte 0 followed by the 64 signature bytes.
  static TypedSignatureInner from_ed25519(const Signature& signature) {
    std::array<std::uint8_t, ED25519_TYPED_SIGNATURE_LEN> bytes{};
    bytes[0] = ED25519_SIGNATURE_TYPE;
    std::copy(signature.to_bytes().begin(), signature.to_bytes().end(), bytes.begin() + 1);
    return from_bytes(bytes);
  }

  std::span<const std::uint8_t> bytes() const noexcept { return bytes_.view(); }
  std::size_t size() const noexcept { return bytes_.size(); }
  const Container& container() const noexcept { return bytes_; }

  /// Whether this is the default (65 zero bytes).
  bool is_default() const noexcept {
    return size() == ED25519_TYPED_SIGNATURE_LEN && std::ranges::all_of(bytes(), [](std::uint8_t b) { return b == 0; });
  }

  /// The transaction identifier: the 64 Ed25519 bytes of a 65-byte type-0 signature,
  /// otherwise the SHA-512 digest of the whole byte string.
  Signature get_signature() const;

  friend bool operator==(const TypedSignatureInner& a, const TypedSignatureInner& b) noexcept {
    return a.bytes_ == b.bytes_;
  }

 private:
  Container bytes_;
};

using TypedSignature = TypedSignatureInner<SmallBytes<ED25519_TYPED_SIGNATURE_LEN>>;

/// The identifier rule of `get_signature` for any typed byte string.
Signature signature_of_typed_bytes(std::span<const std::uint8_t> typed);

template <class Container>
Signature TypedSignatureInner<Container>::get_signature() const {
  return signature_of_typed_bytes(bytes());
}

std::ostream& operator<<(std::ostream& os, const TypedSignature& sig);

}  // namespace tarvo_signature
