/*
 * Copies, prints and compares TransactionError values for signer.cpp, which reaches that type only
 * through these helpers.
 */
#include "signer_transaction_error.hpp"

#include "tarvo_transaction_error/transaction_error.hpp"

namespace tarvo_sdk::detail {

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
  // Returned by get_signing_keypair_positions when a message has fewer account keys than required
  // signatures.
  return SignerError::transaction(tarvo_transaction_error::TransactionError::InvalidAccountIndex);
}

}  // namespace tarvo_sdk::detail
