/*
 * Checks a withdrawal body's account, token and receiver for the chosen chain and may rewrite the
 * token. Some chain ids are known but refused as unsupported, while 101, 900, 8453 and 42161 get a
 * token check and then a receiver check. Only after both pass is the Solana USDC mint replaced by
 * the chain's own USDC mint. It borrows the Sui coin-type check from the swap request code.
 */
#include "models/withdrawal/request.hpp"

#include "helpers/text_result.hpp"
#include "models/address_checks.hpp"
#include "models/swap/request.hpp"
#include "omnichain_ledger_common/chain_id.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "sui_types/base_types.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace models::withdrawal::request {

namespace {

using Outcome = boost::system::result<void, std::string>;
namespace mint = omnichain_ledger_common::mint;

using helpers::text_result::failure;

// Tokens sent to an address the chain cannot use are lost, so the receiver is checked by
// the form of its chain.
Outcome check_destination(std::uint32_t chain_id, const std::string& destination) {
  // validate only calls this for 101, 900, 8453 and 42161, so the default branch is reached only
  // by the two EVM chains.
  switch (chain_id) {
    case 101:
      if (!sui_types::base_types::SuiAddress::parse(destination)) {
        return failure("Invalid sui address for param destination_address: " + destination);
      }
      return {};
    case 900:
      if (!tarvo_pubkey::Pubkey::from_str(destination)) {
        return failure("Invalid solana address for param destination_address: " + destination);
      }
      return {};
    default:
      if (!address_checks::is_evm_address_with_valid_casing(destination)) {
        return failure("Invalid EVM address for param destination_address: " + destination);
      }
      return {};
  }
}

}  // namespace

Outcome RequestWithdrawalBody::validate() {
  if (mint_origin_address == address_checks::kSuiShortCoinType) {
    mint_origin_address = std::string(address_checks::kSuiFullCoinType);
  }
  // The parsed key is dropped; a failure includes the parser's message.
  if (auto account = tarvo_pubkey::Pubkey::from_str(tarvo_account_address); !account) {
    return failure("Failed to parse tarvo account address to pubkey: " + std::string(tarvo_pubkey::message(account.error())));
  }
  // This is computed after the Sui short-form rewrite. The Solana USDC mint skips the per-chain
  // token form check on 101, 8453 and 42161.
  const bool solana_usdc = mint_origin_address == mint::SOLANA_USDC;
  switch (chain_id) {
    // These chain ids are refused by name, before any token or receiver check, using the chain's
    // debug name in the message.
    case 1:
    case 10:
    case 56:
    case 137:
    case 43114: {
      const auto chain = omnichain_ledger_common::chain_id::from_u32(chain_id);
      return failure("Chain: " + std::string(omnichain_ledger_common::chain_id::debug_name(*chain)) + " is not supported yet");
    }
    case 101:
      if (!solana_usdc && !swap::request::is_valid_sui_coin_type(mint_origin_address)) {
        return failure("Invalid sui token address: " + mint_origin_address);
      }
      break;
    // On chain 900 the token is not checked at all; only the receiver is.
    case 900:
      break;
    case 8453:
    case 42161:
      if (!solana_usdc && !address_checks::is_checksummed_evm_address(mint_origin_address)) {
        return failure("EVM Chain token mint checksum failed for token: " + mint_origin_address);
      }
      break;
    default:
      return failure("Invalid chain id provided: " + std::to_string(chain_id));
  }
  // The receiver is checked after the token, so a body with a bad token and a bad receiver reports
  // the token first.
  if (auto destination = check_destination(chain_id, destination_address); !destination) return destination;
  // The rewrite happens only after every check has passed; on chain 900 the Solana USDC mint stays
  // as it is.
  if (solana_usdc) {
    switch (chain_id) {
      case 101: mint_origin_address = std::string(mint::SUI_USDC); break;
      case 8453: mint_origin_address = std::string(mint::BASE_USDC); break;
      case 42161: mint_origin_address = std::string(mint::ARBITRUM_USDC); break;
      default: break;
    }
  }
  return {};
}

}  // namespace models::withdrawal::request
