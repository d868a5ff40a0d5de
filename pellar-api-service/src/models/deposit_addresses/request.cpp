/*
 * Validates a multichain deposit-address query by its chain id. Some known ids are refused as not
 * yet supported, and unknown ids fail. For Sui, Solana and the two EVM chains, the destination
 * address is checked with that chain's own parser or with the checksum check.
 */
#include "models/deposit_addresses/request.hpp"

#include "models/address_checks.hpp"
#include "sui_types/base_types.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace models::deposit_addresses {

boost::system::result<void, std::string> GetMultichainDepositAddressesRequest::validate() const {
  auto fail = [](std::string text) -> boost::system::result<void, std::string> {
    return {boost::system::in_place_error, std::move(text)};
  };
  // Ids 1, 10, 56, 137 and 43114 are refused with a "not yet supported" message; any id not listed
  // here gets the parse-failure message instead.
  switch (chain_id) {
    case 1:
    case 10:
    case 56:
    case 137:
    case 43114:
      return fail("Chain id: " + std::to_string(chain_id) + " is not yet supported");
    case 101:
      // The parsed address is dropped, because only whether parsing succeeded matters here.
      if (!sui_types::base_types::SuiAddress::parse(destination_address)) {
        return fail("Invalid sui address for param destination_address: " + destination_address);
      }
      return {};
    case 900:
      if (!tarvo_pubkey::Pubkey::from_str(destination_address)) {
        return fail("Invalid solana address for param destination_address: " + destination_address);
      }
      return {};
    case 8453:
    case 42161:
      // Deposits forwarded to text that is no address would be lost: the checksum alone
      // does not bound the length or the digits.
      if (!address_checks::is_checksummed_evm_address(destination_address)) {
        // Lower-case or upper-case text fails here even though it is well formed, because an exact
        // EIP-55 match is required.
        return fail("Invalid EVM checksummed address for param destination_address: " + destination_address);
      }
      return {};
    default:
      return fail("Failed to parse chain id: " + std::to_string(chain_id));
  }
}

}  // namespace models::deposit_addresses
