#pragma once
// The queries of GET "/deposit-addresses" and GET "/multichain-receiver-deposit-addresses".
#include <cstdint>
#include <string>

#include <boost/system/result.hpp>

#include "json_record/json_record.hpp"

namespace models::deposit_addresses {

struct GetUserDepositAddressesRequest {
  /// The user's Tarvo account (base58); the endpoint parses it.
  std::string tarvo_account_address;
};

inline auto json_description(json_record::tag_t<GetUserDepositAddressesRequest>) {
  return json_record::record<GetUserDepositAddressesRequest>(
      "GetUserDepositAddressesRequest",
      json_record::field("tarvoAccountAddress", &GetUserDepositAddressesRequest::tarvo_account_address));
}

struct GetMultichainDepositAddressesRequest {
  /// The receiver's external chain.
  std::uint32_t chain_id = 0;
  /// The receiver's address on that chain.
  std::string destination_address;

  /// Whether the chain is served and the address has its form; the failure is one message
  /// carrying the text as received. Changes nothing.
  boost::system::result<void, std::string> validate() const;
};

inline auto json_description(json_record::tag_t<GetMultichainDepositAddressesRequest>) {
  using json_record::field;
  using R = GetMultichainDepositAddressesRequest;
  return json_record::record<R>("GetMultichainDepositAddressesRequest", field("chainId", &R::chain_id),
                                field("destinationAddress", &R::destination_address));
}

}  // namespace models::deposit_addresses
