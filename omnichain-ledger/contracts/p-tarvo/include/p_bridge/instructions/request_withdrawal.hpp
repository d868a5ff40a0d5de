#pragma once
// The bridge's withdrawal request record (instruction tag 5).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "borsh/borsh.hpp"
#include "p_shared_lib/account.hpp"

namespace p_bridge::instructions::request_withdrawal {

struct RequestWithdrawal {
  /// The bytes of the request id text, which also seeds the withdrawal request account.
  std::vector<std::uint8_t> request_id;
  std::uint32_t chain_id = 0;
  /// The chain the token comes from.
  std::uint32_t mint_chain_id = 0;
  std::string destination_address;
  std::string mint_external_token_address;
  /// SHA-256 of the token address text of the request.
  std::array<std::uint8_t, 32> hashed_mint_address{};
  p_shared_lib::account::AlignedU256 amount;
  /// The token's USD price the withdrawal fee was computed from; NaN cannot be written.
  double price = 0;

  borsh::Result<void> serialize(borsh::Writer& w) const;
  borsh::Result<std::vector<std::uint8_t>> try_to_vec() const;
  /// Reads the record from the front of `data`; bytes after it are not examined.
  static borsh::Result<RequestWithdrawal> deserialize_reader(std::span<const std::uint8_t> data);

  friend bool operator==(const RequestWithdrawal&, const RequestWithdrawal&) = default;
};

}  // namespace p_bridge::instructions::request_withdrawal
