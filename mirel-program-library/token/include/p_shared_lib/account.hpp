#pragma once
// The on-chain form of a 256-bit amount: 32 bytes, two 128-bit little-endian halves with the
// low half first, which is the whole number in little-endian byte order.
#include <array>
#include <cstdint>
#include <span>

#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace p_shared_lib::account {

struct AlignedU256 {
  std::array<std::uint8_t, 32> bytes{};

  static AlignedU256 from_bytes(std::span<const std::uint8_t, 32> le);
  static AlignedU256 from_u256(const tarvo_cross_chain_primitives::U256& value);
  tarvo_cross_chain_primitives::U256 to_u256() const;

  friend bool operator==(const AlignedU256&, const AlignedU256&) = default;
};

}  // namespace p_shared_lib::account
