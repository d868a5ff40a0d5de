#pragma once
// The external chains by their public chain numbers. The service serves Sui, Solana, Base
// and Arbitrum; the others are known by name only. Elsewhere a chain id travels as a u32.
#include <cstdint>
#include <optional>
#include <string_view>

#include "omnichain_ledger_common/error.hpp"

namespace omnichain_ledger_common::chain_id {

enum class ChainId : std::uint16_t {
  NotSupported = 0,
  Ethereum = 1,
  Optimism = 10,
  Bsc = 56,
  Sui = 101,
  Polygon = 137,
  Solana = 900,
  Base = 8453,
  Arbitrum = 42161,
  Avalanche = 43114,
};

inline constexpr std::string_view kUnsupportedChainId = "Unsupported chain ID";

/// The nine known chains, `NotSupported` excluded.
inline constexpr ChainId kKnownChains[] = {ChainId::Ethereum, ChainId::Optimism, ChainId::Bsc,
                                           ChainId::Sui,      ChainId::Polygon,  ChainId::Solana,
                                           ChainId::Base,     ChainId::Arbitrum, ChainId::Avalanche};

constexpr std::uint32_t to_u32(ChainId id) { return static_cast<std::uint32_t>(id); }

/// The variant name ("Arbitrum", "NotSupported"), used inside error texts.
std::string_view debug_name(ChainId id);

/// The display text ("arbitrum"); `NotSupported` has none and fails with
/// "Unsupported chain ID".
Result<std::string_view> to_string(ChainId id);

/// Accepts exactly the nine chain numbers; 0 and every other number give nothing.
std::optional<ChainId> from_u32(std::uint32_t number);

/// True for the chains that the service serves: 101, 900, 8453, 42161.
bool is_served(ChainId id);

}  // namespace omnichain_ledger_common::chain_id

namespace omnichain_ledger_common {
using chain_id::ChainId;
}
