// The Solana deposit verification of a transaction touching 64 deposit addresses, each
// with a lamport and a token deposit: checks on the worker pool against checks in sequence.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "services/deposit_verification/solana_deposits.hpp"

namespace {

using namespace services::deposit_verification;

Pubkey key(std::uint8_t fill, std::uint8_t second) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  bytes[1] = second;
  return Pubkey(bytes);
}

WhitelistedDepositMint entry(std::uint64_t minimum) {
  WhitelistedDepositMint e;
  e.data[0] = WhitelistedDepositMint::KIND;
  e.data[136] = static_cast<std::uint8_t>(minimum & 0xff);
  e.data[137] = static_cast<std::uint8_t>(minimum >> 8);
  return e;
}

struct World {
  World() {
    const std::string usdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
    whitelist.insert_or_assign(std::string(kNativeSolMint), entry(1000));
    whitelist.insert_or_assign(usdc, entry(1000));
    transaction.json_encoded = true;
    transaction.signatures = {"5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW"};
    chain_rpc::solana::TransactionStatusMeta meta;
    for (std::uint8_t i = 0; i < 64; ++i) {
      const Pubkey address = key(9, i);
      deposits.insert_or_assign(address, key(7, i));
      transaction.account_keys.push_back(address.to_string());
      meta.pre_balances.push_back(100);
      meta.post_balances.push_back(100 + 5000 + i);
      meta.pre_token_balances.push_back({i, usdc, address.to_string(), "10"});
      meta.post_token_balances.push_back({static_cast<std::uint8_t>(63 - i), usdc, key(9, 63 - i).to_string(),
                                          std::to_string(20000 + i)});
    }
    transaction.meta = std::move(meta);
  }
  chain_rpc::solana::ConfirmedTransaction transaction;
  SolanaDepositAccounts deposits;
  WhitelistedMints whitelist;
  UnifiedMints unified;
};

void verify(benchmark::State& state, Execution execution) {
  static World world;
  for (auto _ : state) {
    auto deposits =
        verify_solana_deposit_request(world.transaction, world.deposits, world.whitelist, world.unified, execution);
    if (!deposits || deposits->size() != 128) state.SkipWithError("unexpected verification result");
    benchmark::DoNotOptimize(deposits);
  }
}

void BM_SolanaVerification64AccountsParallel(benchmark::State& state) { verify(state, Execution::parallel); }
void BM_SolanaVerification64AccountsSequential(benchmark::State& state) { verify(state, Execution::sequential); }

BENCHMARK(BM_SolanaVerification64AccountsParallel);
BENCHMARK(BM_SolanaVerification64AccountsSequential);

}  // namespace
