#pragma once
// One verified external deposit, as a chain's verifier makes it and the Tarvo repository
// submits it. It never travels as JSON.
#include <cstdint>
#include <string>

#include <tarvo_cross_chain_primitives/types/u256.hpp>

namespace models::tarvo_deposit_tx {

struct TarvoCrossChainDepositRequest {
  /// The external chain the deposit was made on.
  std::uint32_t chain_id = 0;
  /// The external transaction, in the form that chain's verifier writes it.
  std::string tx_hash;
  /// Base58 text of the Tarvo key of the user who owns the receiving deposit address.
  std::string user;
  /// The deposited token, in the form that chain's verifier writes it.
  std::string mint;
  /// In the token's base units.
  tarvo_cross_chain_primitives::U256 amount;

  friend bool operator==(const TarvoCrossChainDepositRequest&, const TarvoCrossChainDepositRequest&) = default;
};

}  // namespace models::tarvo_deposit_tx
