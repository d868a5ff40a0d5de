/*
 * Derives the text under which a token is whitelisted from the unified-mint map, and reads a
 * whitelist entry's minimum deposit.
 */
#include "services/deposit_verification/deposit_rules.hpp"

#include <common/helpers/tarvo_helper.hpp>
#include <p_minter/instructions/builder.hpp>
#include <tarvo_sha256_hasher/sha256_hasher.hpp>

namespace services::deposit_verification {

Result<std::string> canonical_mint(std::string_view token, std::uint32_t chain_id, const UnifiedMints& unified_mints) {
  // The token text is hashed, and the unified-mint address is derived from the chain id and that
  // digest; the map is keyed by the address text. With no entry, the token text is returned
  // unchanged; with one, its origin token field is decoded without padding.
  const auto digest = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(token));
  const auto address = p_minter::pda::unified_mint_address(p_minter::ID, chain_id, digest.as_bytes());
  if (!address) return {boost::system::in_place_error, address.error().message};
  const auto account = unified_mints.get(address->to_string());
  if (!account) return {boost::system::in_place_value, std::string(token)};
  auto text = common::helpers::tarvo_helper::bytes_to_string_without_padding(account->origin_token_address());
  if (!text) return {boost::system::in_place_error, text.error().message};
  return {boost::system::in_place_value, std::move(*text)};
}

U256 minimum_deposit(const WhitelistedDepositMint& entry) { return entry.minimum_deposit().to_u256(); }

}  // namespace services::deposit_verification
