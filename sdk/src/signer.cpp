/*
 * Gives signing errors their names, messages and equality. A SignerError holds a kind, optional
 * text, a presigner error and, for transaction failures, a shared copy of a TransactionError
 * reached only through the detail helpers. message() gives the error's own text, and
 * source_message() gives the text of the error it wraps.
 */
#include "tarvo_sdk/signer.hpp"

#include <stdexcept>

#include "signer_transaction_error.hpp"

namespace tarvo_sdk {

std::string_view message(PresignerError) noexcept { return "pre-generated signature cannot verify data"; }

std::string_view to_string(SignerErrorKind kind) noexcept {
  switch (kind) {
    case SignerErrorKind::KeypairPubkeyMismatch: return "KeypairPubkeyMismatch";
    case SignerErrorKind::NotEnoughSigners: return "NotEnoughSigners";
    case SignerErrorKind::TransactionError: return "TransactionError";
    case SignerErrorKind::Custom: return "Custom";
    case SignerErrorKind::PresignerError: return "PresignerError";
    case SignerErrorKind::Connection: return "Connection";
    case SignerErrorKind::InvalidInput: return "InvalidInput";
    case SignerErrorKind::NoDeviceFound: return "NoDeviceFound";
    case SignerErrorKind::Protocol: return "Protocol";
    case SignerErrorKind::UserCancel: return "UserCancel";
    case SignerErrorKind::TooManySigners: return "TooManySigners";
  }
  return {};
}

std::string SignerError::message() const {
  switch (kind_) {
    case SignerErrorKind::KeypairPubkeyMismatch: return "keypair-pubkey mismatch";
    case SignerErrorKind::NotEnoughSigners: return "not enough signers";
    case SignerErrorKind::TransactionError: return "transaction error";
    // In message(), only Custom, Connection, InvalidInput, Protocol and UserCancel use text_.
    // Protocol and UserCancel return it bare, so an empty text gives an empty message.
    case SignerErrorKind::Custom: return "custom error: " + text_;
    case SignerErrorKind::PresignerError: return "presigner error";
    case SignerErrorKind::Connection: return "connection error: " + text_;
    case SignerErrorKind::InvalidInput: return "invalid input: " + text_;
    case SignerErrorKind::NoDeviceFound: return "no device found";
    case SignerErrorKind::Protocol: return text_;
    case SignerErrorKind::UserCancel: return text_;
    case SignerErrorKind::TooManySigners: return "too many signers";
  }
  return {};
}

std::string SignerError::source_message() const {
  // Empty for every kind except PresignerError and a TransactionError that holds an error.
  if (kind_ == SignerErrorKind::PresignerError) return std::string(tarvo_sdk::message(presigner_));
  if (kind_ == SignerErrorKind::TransactionError && transaction_) return detail::transaction_error_text(*transaction_);
  return {};
}

SignerError SignerError::transaction(const tarvo_transaction_error::TransactionError& error) {
  SignerError out(SignerErrorKind::TransactionError);
  // The copy sits behind a shared pointer to const, so copies of this SignerError share one
  // unchanging TransactionError.
  out.transaction_ = detail::copy_transaction_error(error);
  return out;
}

bool operator==(const SignerError& a, const SignerError& b) noexcept {
  if (a.kind_ != b.kind_ || a.text_ != b.text_) return false;
  // presigner_ counts only for PresignerError, so a leftover value in other kinds doesn't affect
  // equality. Transaction errors compare by presence first, then by value.
  if (a.kind_ == SignerErrorKind::PresignerError && a.presigner_ != b.presigner_) return false;
  if (static_cast<bool>(a.transaction_) != static_cast<bool>(b.transaction_)) return false;
  return !a.transaction_ || detail::transaction_errors_equal(*a.transaction_, *b.transaction_);
}

void throw_exception_from_error(const SignerError& e, const boost::source_location&) {
  throw std::runtime_error(e.message());
}

}  // namespace tarvo_sdk
