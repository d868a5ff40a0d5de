/*
 * Derives the Tarvo mint for a token. tarvo_mint_seed normalises the token text and chain.
 * get_tarvo_mint then passes "mint", the chain id as four little-endian bytes and the SHA-256 of
 * the seed text to find_program_address under the minter program.
 */
#include "omnichain_ledger_common/mint.hpp"

#include <array>

#include "omnichain_ledger_common/address.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace omnichain_ledger_common::mint {

Result<MintSeed> tarvo_mint_seed(std::string_view token_address, std::uint32_t chain_id) {
  std::string normalised;
  std::string_view n = token_address;
  // On Base and Arbitrum the text is parsed, then re-checksummed from its lower-case hex. Any
  // letter case, one prefix and skipped whitespace therefore all compare equal to the constants.
  if (chain_id == 8453 || chain_id == 42161) {
    auto parsed = address::parse_evm_address(token_address);
    if (!parsed) return parsed.error();
    auto checksummed = address::checksum_address(address::to_lower_hex(*parsed));
    if (!checksummed) return checksummed.error();
    normalised = std::move(*checksummed);
    n = normalised;
  }
  if (n == BASE_USDC || n == ARBITRUM_USDC || n == SUI_USDC) return MintSeed{SOLANA_USDC, 900};
  if (n == NATIVE_SOL) return MintSeed{WRAPPED_SOL, chain_id};
  // This returns the caller's text, because normalised is local and would dangle. The Solana USDC
  // text maps to chain 900 whatever chain is given.
  return MintSeed{token_address, token_address == SOLANA_USDC ? 900u : chain_id};
}

Result<tarvo_pubkey::Pubkey> get_tarvo_mint(std::string_view token_address, std::uint32_t chain_id) {
  auto seed = tarvo_mint_seed(token_address, chain_id);
  if (!seed) return seed.error();
  std::array<std::uint8_t, 4> chain_le{};
  // For example, 8453 = 0x2105 gives the bytes 05 21 00 00.
  for (int i = 0; i < 4; ++i) chain_le[i] = static_cast<std::uint8_t>(seed->chain_id >> (8 * i));
  const auto digest = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(seed->token_address));
  auto found = tarvo_pubkey::find_program_address(
      {tarvo_pubkey::seed_of("mint"), chain_le, digest.as_bytes()}, tarvo_program_ids::MINTER_PROGRAM_ID);
  // A failed lookup keeps only the text given by tarvo_pubkey::to_string.
  if (!found) return Error{ErrorKind::ProgramAddress, std::string(tarvo_pubkey::to_string(found.error()))};
  return found->first;
}

}  // namespace omnichain_ledger_common::mint
