/*
 * Maps ChainId values to debug names and display texts with fixed switches, and numbers back to
 * ids by scanning kKnownChains. Which chains are served is a separate fixed check.
 */
#include "omnichain_ledger_common/chain_id.hpp"

namespace omnichain_ledger_common::chain_id {

std::string_view debug_name(ChainId id) {
  switch (id) {
    case ChainId::NotSupported: return "NotSupported";
    case ChainId::Ethereum: return "Ethereum";
    case ChainId::Optimism: return "Optimism";
    case ChainId::Bsc: return "Bsc";
    case ChainId::Sui: return "Sui";
    case ChainId::Polygon: return "Polygon";
    case ChainId::Solana: return "Solana";
    case ChainId::Base: return "Base";
    case ChainId::Arbitrum: return "Arbitrum";
    case ChainId::Avalanche: return "Avalanche";
  }
  // A value cast from a number outside the enumerators matches no case and falls through to
  // "NotSupported".
  return "NotSupported";
}

Result<std::string_view> to_string(ChainId id) {
  switch (id) {
    case ChainId::Ethereum: return std::string_view("ethereum");
    case ChainId::Optimism: return std::string_view("optimism");
    case ChainId::Bsc: return std::string_view("bsc");
    case ChainId::Sui: return std::string_view("sui");
    case ChainId::Polygon: return std::string_view("polygon");
    case ChainId::Solana: return std::string_view("solana");
    case ChainId::Base: return std::string_view("base");
    case ChainId::Arbitrum: return std::string_view("arbitrum");
    case ChainId::Avalanche: return std::string_view("avalanche");
    // NotSupported breaks out of the switch, so it shares the failure path with values that match
    // no case.
    case ChainId::NotSupported: break;
  }
  return Error{ErrorKind::UnsupportedChain, std::string(kUnsupportedChainId)};
}

std::optional<ChainId> from_u32(std::uint32_t number) {
  // The scan compares full u32 values against the nine known chains. NotSupported is not in the
  // list, so 0 gives nothing, and 107697 (42161 + 65536) does not alias Arbitrum.
  for (ChainId id : kKnownChains)
    if (to_u32(id) == number) return id;
  return std::nullopt;
}

bool is_served(ChainId id) {
  // The served set is fixed at four chains, independent of kKnownChains.
  return id == ChainId::Sui || id == ChainId::Solana || id == ChainId::Base || id == ChainId::Arbitrum;
}

}  // namespace omnichain_ledger_common::chain_id
