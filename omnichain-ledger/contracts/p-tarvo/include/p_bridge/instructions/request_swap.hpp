#pragma once
// The bridge's swap request record (instruction tag 0) and the swap fee rule.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <boost/system/result.hpp>

#include "borsh/borsh.hpp"
#include "p_shared_lib/account.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"

namespace p_bridge::instructions::request_swap {

/// Which side the user pays with.
enum class SwapDirection : std::uint8_t {
  /// Pays with the target token's mint (sells it).
  Sell = 0,
  /// Pays with the Tarvo mint of USDC (buys the target token).
  Buy = 1,
};

struct RequestSwap {
  /// The bytes of the request id text, which also seeds the swap request account.
  std::vector<std::uint8_t> request_id;
  SwapDirection swap_direction = SwapDirection::Sell;
  std::uint32_t chain_id = 0;
  /// SHA-256 of the input token's address text on the external chain.
  std::array<std::uint8_t, 32> hashed_input_address{};
  std::string target_token_address;
  p_shared_lib::account::AlignedU256 input_amount;
  std::uint16_t slippage_bps = 0;
  p_shared_lib::account::AlignedU256 minimum_output_amount;

  borsh::Result<void> serialize(borsh::Writer& w) const;
  borsh::Result<std::vector<std::uint8_t>> try_to_vec() const;
  /// Reads the record from the front of `data` (the instruction data after the tag); bytes
  /// after it are not examined.
  static borsh::Result<RequestSwap> deserialize_reader(std::span<const std::uint8_t> data);

  friend bool operator==(const RequestSwap&, const RequestSwap&) = default;
};

enum class FeeError {
  Overflow,  // amount x fee basis points exceeds 2^256 - 1
};

std::string_view message(FeeError e) noexcept;
[[noreturn]] void throw_exception_from_error(FeeError e, const boost::source_location& loc);

/// floor(amount x fee_bps / 10000), raised to `minimum_fee` when that is larger. The
/// product is checked: one past 2^256 - 1 fails with `Overflow`.
boost::system::result<tarvo_cross_chain_primitives::U256, FeeError> compute_fee_amount(
    const tarvo_cross_chain_primitives::U256& amount, const tarvo_cross_chain_primitives::U256& fee_bps,
    const tarvo_cross_chain_primitives::U256& minimum_fee);

}  // namespace p_bridge::instructions::request_swap
