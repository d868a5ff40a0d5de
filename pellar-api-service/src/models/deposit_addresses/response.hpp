#pragma once
// The reply of both deposit-address endpoints, and a user's three deposit addresses.
#include <cstdint>
#include <string>
#include <vector>

#include "json_record/json_record.hpp"
#include "models/deposit_addresses/status_info.hpp"

namespace models::deposit_addresses {

struct ChainStatus {
  std::uint32_t chain_id = 0;
  std::string chain_name;
  StatusInfo status;

  friend bool operator==(const ChainStatus&, const ChainStatus&) = default;
};

struct DepositAddressWithStatus {
  std::string address;
  /// In the order the endpoint gives them; may be empty.
  std::vector<ChainStatus> statuses;

  friend bool operator==(const DepositAddressWithStatus&, const DepositAddressWithStatus&) = default;
};

struct MultichainDepositAddressesWithStatusResponse {
  DepositAddressWithStatus evm;  ///< for Base and Arbitrum
  DepositAddressWithStatus svm;  ///< for Solana
  DepositAddressWithStatus sui;

  friend bool operator==(const MultichainDepositAddressesWithStatusResponse&,
                         const MultichainDepositAddressesWithStatusResponse&) = default;
};

/// A user's deposit addresses as the Tarvo service finds or creates them; turned into the
/// reply above, never written as JSON itself.
struct UserDepositAddressesResponse {
  std::string evm_address;  ///< EIP-55 text, "0x" and 40 hexadecimal digits
  std::string svm_address;  ///< base58
  std::string sui_address;  ///< the sweep account id, "0x" and 64 lower-case digits

  friend bool operator==(const UserDepositAddressesResponse&, const UserDepositAddressesResponse&) = default;
};

inline auto json_description(json_record::tag_t<ChainStatus>) {
  using json_record::field;
  using R = ChainStatus;
  return json_record::record<R>("ChainStatus", field("chainId", &R::chain_id), field("chainName", &R::chain_name),
                                field("status", &R::status));
}

inline auto json_description(json_record::tag_t<DepositAddressWithStatus>) {
  using json_record::field;
  using R = DepositAddressWithStatus;
  return json_record::record<R>("DepositAddressWithStatus", field("address", &R::address),
                                field("statuses", &R::statuses));
}

inline auto json_description(json_record::tag_t<MultichainDepositAddressesWithStatusResponse>) {
  using json_record::field;
  using R = MultichainDepositAddressesWithStatusResponse;
  return json_record::record<R>("MultichainDepositAddressesWithStatusResponse", field("evm", &R::evm),
                                field("svm", &R::svm), field("sui", &R::sui));
}

}  // namespace models::deposit_addresses
