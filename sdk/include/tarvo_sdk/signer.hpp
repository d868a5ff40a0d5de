#pragma once
// The signing interface and its errors.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_signature/signature.hpp"

namespace tarvo_transaction_error {
class TransactionError;
}

namespace tarvo_sdk {

enum class PresignerError { VerificationFailure };

/// "pre-generated signature cannot verify data"
std::string_view message(PresignerError error) noexcept;

enum class SignerErrorKind {
  KeypairPubkeyMismatch,
  NotEnoughSigners,
  TransactionError,
  Custom,
  PresignerError,
  Connection,
  InvalidInput,
  NoDeviceFound,
  Protocol,
  UserCancel,
  TooManySigners,
};

/// The kind's name ("KeypairPubkeyMismatch").
std::string_view to_string(SignerErrorKind kind) noexcept;

/// An error of signing. `TransactionError` carries the chain's transaction error,
/// `PresignerError` its kind, `Custom`, `Connection`, `InvalidInput`, `Protocol` and
/// `UserCancel` a text.
class SignerError {
 public:
  SignerError(SignerErrorKind kind = SignerErrorKind::Custom) noexcept : kind_(kind) {}  // NOLINT: implicit for kinds without data
  static SignerError with_text(SignerErrorKind kind, std::string text) {
    SignerError out(kind);
    out.text_ = std::move(text);
    return out;
  }
  static SignerError presigner(PresignerError e) {
    SignerError out(SignerErrorKind::PresignerError);
    out.presigner_ = e;
    return out;
  }
  /// The `TransactionError` kind carrying `error`.
  static SignerError transaction(const tarvo_transaction_error::TransactionError& error);

  SignerErrorKind kind() const noexcept { return kind_; }
  /// The carried text of the kinds with a text.
  const std::string& text() const noexcept { return text_; }
  /// The carried transaction error of the `TransactionError` kind (else null).
  const tarvo_transaction_error::TransactionError* transaction_error() const noexcept { return transaction_.get(); }
  PresignerError presigner_error() const noexcept { return presigner_; }

  /// "keypair-pubkey mismatch", "custom error: {}", "transaction error", ...
  std::string message() const;
  /// The underlying cause, if any: the message of the carried transaction error or
  /// presigner error.
  std::string source_message() const;

  friend bool operator==(const SignerError& a, const SignerError& b) noexcept;

 private:
  SignerErrorKind kind_;
  std::string text_;
  PresignerError presigner_ = PresignerError::VerificationFailure;
  std::shared_ptr<const tarvo_transaction_error::TransactionError> transaction_;
};

[[noreturn]] void throw_exception_from_error(const SignerError& e, const boost::source_location& loc);

/// Something that signs: `pubkey()` and `try_sign_message(bytes)`.
template <class S>
concept Signer = requires(const S& s, std::span<const std::uint8_t> message) {
  { s.pubkey() } -> std::convertible_to<tarvo_pubkey::Pubkey>;
  { s.try_sign_message(message) } -> std::same_as<boost::system::result<tarvo_signature::TypedSignature, SignerError>>;
};

/// A non-owning handle on any `Signer`, for passing lists of signers of mixed types.
class SignerRef {
 public:
  template <Signer S>
    requires(!std::is_same_v<std::remove_cvref_t<S>, SignerRef>)
  SignerRef(const S& signer) noexcept  // NOLINT: implicit, so that `{keypair}` is a list of signers
      : object_(&signer),
        pubkey_([](const void* o) -> tarvo_pubkey::Pubkey { return static_cast<const S*>(o)->pubkey(); }),
        sign_([](const void* o, std::span<const std::uint8_t> m) {
          return static_cast<const S*>(o)->try_sign_message(m);
        }) {}

  tarvo_pubkey::Pubkey pubkey() const { return pubkey_(object_); }
  boost::system::result<tarvo_signature::TypedSignature, SignerError> try_sign_message(
      std::span<const std::uint8_t> message) const {
    return sign_(object_, message);
  }

 private:
  const void* object_;
  tarvo_pubkey::Pubkey (*pubkey_)(const void*);
  boost::system::result<tarvo_signature::TypedSignature, SignerError> (*sign_)(const void*,
                                                                             std::span<const std::uint8_t>);
};

}  // namespace tarvo_sdk
