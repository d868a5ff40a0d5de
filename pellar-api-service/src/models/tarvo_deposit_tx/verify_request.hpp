#pragma once
// The body of POST "/verify-deposit" and its validator.
#include <cstdint>
#include <string>

#include <boost/system/result.hpp>

#include "json_record/json_record.hpp"

namespace models::tarvo_deposit_tx {

struct VerifyTarvoDepositTxRequest {
  /// The deposit transaction on the external chain: a Sui digest, a Solana signature or an
  /// EVM transaction hash.
  std::string transaction_id;
  std::uint32_t chain_id = 0;

  /// Whether "transactionId" has the form of a transaction of "chainId"; the failure is
  /// one message. Changes nothing.
  boost::system::result<void, std::string> validate() const;
};

inline auto json_description(json_record::tag_t<VerifyTarvoDepositTxRequest>) {
  using json_record::field;
  using R = VerifyTarvoDepositTxRequest;
  return json_record::record<R>("VerifyTarvoDepositTxRequest", field("transactionId", &R::transaction_id),
                                field("chainId", &R::chain_id));
}

}  // namespace models::tarvo_deposit_tx
