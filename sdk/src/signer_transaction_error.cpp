#include "signer_transaction_error.hpp"

#if __has_include(<tarvo_transaction_error/transaction_error.hpp>)
#include <tarvo_transaction_error/transaction_error.hpp>
#define TARVO_SDK_HAS_TRANSACTION_ERROR 1
#endif

namespace tarvo_sdk::detail {

#ifdef TARVO_SDK_HAS_TRANSACTION_ERROR
std::shared_ptr<const tarvo_transaction_error::TransactionError> copy_transaction_error(
    const tarvo_transaction_error::TransactionError& error) {
  return std::make_shared<const tarvo_transaction_error::TransactionError>(error);
}
std::string transaction_error_text(const tarvo_transaction_error::TransactionError& error) {
  return error.message();
}
bool transaction_errors_equal(const tarvo_transaction_error::TransactionError& a,
                              const tarvo_transaction_error::TransactionError& b) {
  return a == b;
}
SignerError invalid_account_index() {
  return SignerError::transaction(tarvo_transaction_error::TransactionError::InvalidAccountIndex);
}
#else
std::shared_ptr<const tarvo_transaction_error::TransactionError> copy_transaction_error(
    const tarvo_transaction_error::TransactionError&) {
  return nullptr;
}
std::string transaction_error_text(const tarvo_transaction_error::TransactionError&) { return {}; }
bool transaction_errors_equal(const tarvo_transaction_error::TransactionError&,
                              const tarvo_transaction_error::TransactionError&) {
  return true;
}
SignerError invalid_account_index() { return SignerError(SignerErrorKind::TransactionError); }
#endif

}  // namespace tarvo_sdk::detail
