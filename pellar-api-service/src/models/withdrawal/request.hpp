#pragma once
// The body of POST "/request-withdrawal" and its validator.
#include <cstdint>
#include <string>

#include <boost/system/result.hpp>

#include "json_record/json_record.hpp"

namespace models::withdrawal::request {

struct RequestWithdrawalBody {
  /// The user's Tarvo account (base58), who signs and whose tokens are withdrawn.
  std::string tarvo_account_address;
  /// The receiver on the external chain.
  std::string destination_address;
  /// The token by its address on the external chain; the Solana USDC mint stands for USDC
  /// on every served chain. `validate` may rewrite it.
  std::string mint_origin_address;
  /// Decimal text of an unsigned 256-bit amount (parsed when the transaction is built).
  std::string amount;
  std::uint32_t chain_id = 0;

  /// Checks the form of the body in a fixed order and returns the first failure's text.
  /// Rewrites "mintOriginAddress": the Sui short coin type first (whatever the chain), and
  /// at the end the Solana USDC mint to the chain's own USDC. A rewrite stays in the body
  /// whether or not the rest passes.
  boost::system::result<void, std::string> validate();
};

inline auto json_description(json_record::tag_t<RequestWithdrawalBody>) {
  using json_record::field;
  using R = RequestWithdrawalBody;
  return json_record::record<R>("RequestWithdrawalBody", field("tarvoAccountAddress", &R::tarvo_account_address),
                                field("destinationAddress", &R::destination_address),
                                field("mintOriginAddress", &R::mint_origin_address), field("amount", &R::amount),
                                field("chainId", &R::chain_id));
}

}  // namespace models::withdrawal::request

namespace models::withdrawal {
using request::RequestWithdrawalBody;
}
