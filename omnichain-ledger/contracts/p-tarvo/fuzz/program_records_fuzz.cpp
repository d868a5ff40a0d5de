// Feeds arbitrary bytes to the readers of user-signed instruction data and of program
// accounts. A record that reads must write back to bytes that read to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "p_bridge/instructions/request_swap.hpp"
#include "p_bridge/instructions/request_withdrawal.hpp"
#include "p_bridge/state/pda/chain_config.hpp"
#include "p_deposit_addresses/state/deposit_addresses_account.hpp"
#include "p_minter/instructions/builder.hpp"
#include "p_minter/state/pda/unified_mint_map.hpp"
#include "p_minter/state/pda/whitelisted_deposit_mint.hpp"
#include "tarvo_sdk/compute_budget.hpp"

namespace {

// Skips data the reader refuses. A record that reads must encode and read back equal, and any
// break aborts so the fuzzer reports a crash.
template <class Record>
void round_trip(std::span<const std::uint8_t> data) {
  auto record = Record::deserialize_reader(data);
  if (!record) return;
  auto bytes = record->try_to_vec();
  if (!bytes) std::abort();
  auto again = Record::deserialize_reader(*bytes);
  // Compares records rather than bytes, since the reader leaves bytes after the record unread and
  // the input may hold extra ones.
  if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  // The first byte picks the target and the rest is the data, so empty input returns before raw[0]
  // is read.
  if (size == 0) return 0;
  const std::span<const std::uint8_t> data(raw + 1, size - 1);
  // Five targets. For example, a first byte of 7 gives 7 % 5 = 2, InitMint, while 4, 9, 14 and so
  // on reach the account readers.
  switch (raw[0] % 5) {
    case 0: round_trip<p_bridge::instructions::request_swap::RequestSwap>(data); break;
    case 1: round_trip<p_bridge::instructions::request_withdrawal::RequestWithdrawal>(data); break;
    case 2: round_trip<p_minter::InitMint>(data); break;
    case 3: {
      auto ix = tarvo_sdk::compute_budget::read_compute_budget_instruction(data);
      if (ix) {
        auto again = tarvo_sdk::compute_budget::read_compute_budget_instruction(ix->serialize());
        if (!again || !(*again == *ix)) std::abort();
      }
      break;
    }
    // The account readers are only run to surface crashes; their results are dropped.
    default:
      (void)p_bridge::state::pda::chain_config::ChainConfig::from_account_data(data);
      (void)p_minter::state::pda::unified_mint_map::UnifiedMintMap::from_account_data(data);
      (void)p_minter::state::pda::whitelisted_deposit_mint::WhitelistedDepositMint::from_account_data(data);
      (void)p_deposit_addresses::state::DepositAddressesAccount::from_account_data(data);
      break;
  }
  return 0;
}
