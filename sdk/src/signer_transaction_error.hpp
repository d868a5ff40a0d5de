#pragma once
// The few operations that signing errors need of the chain's transaction error.
#include <memory>
#include <string>

#include "tarvo_sdk/signer.hpp"

namespace tarvo_sdk::detail {

std::shared_ptr<const tarvo_transaction_error::TransactionError> copy_transaction_error(
    const tarvo_transaction_error::TransactionError& error);
std::string transaction_error_text(const tarvo_transaction_error::TransactionError& error);
bool transaction_errors_equal(const tarvo_transaction_error::TransactionError& a,
                              const tarvo_transaction_error::TransactionError& b);
/// The `TransactionError` kind `InvalidAccountIndex`, as a signing error.
SignerError invalid_account_index();

}  // namespace tarvo_sdk::detail
