// Signing, writing and reading a request transaction of four instructions (two compute
// budget calls, an associated-token-account creation and a ten-account program call).
#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace {

using tarvo_instruction::AccountMeta;
using tarvo_instruction::Instruction;
using tarvo_pubkey::Pubkey;

// Derives a repeatable key from the hash of a label, so the same label, such as "mint", gives the
// same account in every instruction and benchmark.
Pubkey key_of(std::string_view label) { return Pubkey(tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(label)).to_bytes()); }

// Builds once the transaction the benchmarks share: four instructions compiled into one message
// with the keeper's key, then signed by user and keeper.
struct Fixture {
  // Fixed seeds give the same two key pairs on every run, so timings compare between runs.
  tarvo_sdk::Keypair keeper = tarvo_sdk::Keypair::from_seed(std::array<std::uint8_t, 32>{1});
  tarvo_sdk::Keypair user = tarvo_sdk::Keypair::from_seed(std::array<std::uint8_t, 32>{2});
  tarvo_hash::Hash blockhash = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("blockhash"));
  tarvo_sdk::Transaction tx;

  Fixture() {
    const Pubkey compute_budget = Pubkey::from_str_const("ComputeBudget111111111111111111111111111111");
    const Pubkey ata = Pubkey::from_str_const("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
    const Pubkey token = Pubkey::from_str_const("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
    const Pubkey system;
    const Pubkey bridge = key_of("bridge");
    std::vector<std::uint8_t> request(180, 0x5A);
    request[0] = 0;
    // The keeper is a writable signer in both account-taking instructions, while the user signs
    // only in the last, so the message needs two signatures.
    const std::vector<Instruction> instructions = {
        Instruction::new_with_bytes(compute_budget, {2, 0xe0, 0x93, 0x04, 0x00}, {}),
        Instruction::new_with_bytes(compute_budget, {3, 1, 0, 0, 0, 0, 0, 0, 0}, {}),
        Instruction::new_with_bytes(ata, {1},
                                    {AccountMeta::writable(keeper.pubkey(), true),
                                     AccountMeta::writable(key_of("user token account"), false),
                                     AccountMeta::readonly(user.pubkey(), false), AccountMeta::readonly(key_of("mint"), false),
                                     AccountMeta::readonly(system, false), AccountMeta::readonly(token, false)}),
        Instruction::new_with_bytes(
            bridge, request,
            {AccountMeta::writable(keeper.pubkey(), true), AccountMeta::writable(user.pubkey(), true),
             AccountMeta::writable(key_of("request"), false), AccountMeta::readonly(key_of("unified mint"), false),
             AccountMeta::writable(key_of("mint"), false), AccountMeta::writable(key_of("user token account"), false),
             AccountMeta::writable(key_of("request token account"), false),
             AccountMeta::readonly(key_of("operator"), false), AccountMeta::readonly(token, false),
             AccountMeta::readonly(system, false)}),
    };
    // value() throws if the instructions do not compile, so a fixture that cannot be built stops
    // the benchmark.
    auto message = tarvo_program::message::Message::new_(instructions, keeper.pubkey()).value();
    // The same blockhash is passed to each signing call below.
    message.recentBlockhash = blockhash;
    tx = tarvo_sdk::Transaction::new_unsigned(std::move(message));
    (void)tx.try_partial_sign({user, keeper}, blockhash);
  }
};

void BM_SignKeeper(benchmark::State& state) {
  Fixture f;
  // Only the keeper signs inside the loop; the fixture has already placed both signatures.
  for (auto _ : state) {
    auto r = f.tx.try_partial_sign({f.keeper}, f.blockhash);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SignKeeper);

void BM_WriteTransaction(benchmark::State& state) {
  Fixture f;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto wire = tarvo_sdk::write_tarvo_transaction_bytes(f.tx);
    bytes = wire->size();
    benchmark::DoNotOptimize(wire);
  }
  // The counter reports the size of the last written transaction, the same on every pass.
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteTransaction);

void BM_ReadTransaction(benchmark::State& state) {
  Fixture f;
  // Writing happens once before the loop, so only reading is timed; value() throws if the write
  // fails.
  const auto wire = tarvo_sdk::write_tarvo_transaction_bytes(f.tx).value();
  for (auto _ : state) {
    auto tx = tarvo_sdk::read_tarvo_transaction_bytes(wire);
    benchmark::DoNotOptimize(tx);
  }
}
BENCHMARK(BM_ReadTransaction);

void BM_CompileMessage(benchmark::State& state) {
  Fixture f;
  // Recompiling from instructions is what building a request transaction costs.
  std::vector<Instruction> instructions;
  // Rebuilds instructions from the compiled message, each index read back into its key through
  // accountKeys and the program through programIdIndex, before the loop so only Message::new_ is
  // timed.
  for (const auto& ix : f.tx.message.instructions) {
    std::vector<AccountMeta> accounts;
    for (auto i : ix.accounts) {
      accounts.push_back({f.tx.message.accountKeys[i], f.tx.message.is_signer(i), true});
    }
    instructions.push_back(Instruction::new_with_bytes(f.tx.message.accountKeys[ix.programIdIndex], ix.data, accounts));
  }
  for (auto _ : state) {
    auto m = tarvo_program::message::Message::new_(instructions, f.keeper.pubkey());
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_CompileMessage);

void BM_FindProgramAddress(benchmark::State& state) {
  const Pubkey ata = Pubkey::from_str_const("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
  const Pubkey token = Pubkey::from_str_const("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
  const Pubkey wallet = key_of("wallet");
  const Pubkey mint = key_of("mint");
  for (auto _ : state) {
    // Times deriving an address from the wallet, token and mint keys as seeds under the ata
    // program key, in that order.
    auto r = Pubkey::find_program_address({wallet.as_bytes(), token.as_bytes(), mint.as_bytes()}, ata);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_FindProgramAddress);

}  // namespace
