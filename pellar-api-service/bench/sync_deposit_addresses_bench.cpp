// Decoding one deposit-addresses reply of 100,000 accounts into the three deposit maps: the
// oneTBB parallel pass against one account after another; and one whole cycle of the job
// against the fake node (the getProgramAccounts call of 100,000 accounts, about 460 MB of
// JSON, then the pass), with the process's peak resident memory during the cycle.
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "background/sync_accounts.hpp"
#include "background/sync_deposit_addresses.hpp"
#include "pellar_runtime/base64.hpp"
#include "repositories/tarvo_repository.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/run.hpp"

namespace {

using repositories::tarvo_repository::TarvoRepository;
namespace deposits = background::sync_deposit_addresses;
namespace accounts = background::sync_accounts;

constexpr std::size_t kAccounts = 100'000;

std::vector<std::uint8_t> account_data(std::size_t i) {
  std::vector<std::uint8_t> data(3304, 0);
  for (std::size_t offset : {8u, 48u, 72u, 104u}) {
    data[offset] = 1;
    data[offset + 1] = i & 0xff;
    data[offset + 2] = (i >> 8) & 0xff;
    data[offset + 3] = (i >> 16) & 0xff;
  }
  return data;
}

tarvo_pubkey::Pubkey address(std::size_t i) {
  std::array<std::uint8_t, 32> bytes{};
  bytes[0] = 2;
  bytes[1] = i & 0xff;
  bytes[2] = (i >> 8) & 0xff;
  bytes[3] = (i >> 16) & 0xff;
  return tarvo_pubkey::Pubkey(bytes);
}

const accounts::AccountList& reply() {
  static const accounts::AccountList list = [] {
    accounts::AccountList out;
    out.reserve(kAccounts);
    for (std::size_t i = 0; i < kAccounts; ++i) {
      tarvo_rpc_client::Account account;
      account.data = account_data(i);
      out.emplace_back(address(i), std::move(account));
    }
    return out;
  }();
  return list;
}

TarvoRepository repository(const std::string& url) {
  auto client = std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(url));
  return *TarvoRepository::from_clients(client, client, std::string(test_support::kKeeperKeypairBase58),
                                        "https://explorer.example");
}

// Kilobytes from /proc/self/status ("VmHWM", "VmRSS").
long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_DecodeParallel(benchmark::State& state) {
  const auto& list = reply();
  for (auto _ : state) {
    auto repo = repository("http://127.0.0.1:9");
    deposits::decode_deposit_accounts(list, repo);
    benchmark::DoNotOptimize(repo.evm_deposit_accounts.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAccounts));
}

void BM_DecodeSequential(benchmark::State& state) {
  const auto& list = reply();
  for (auto _ : state) {
    auto repo = repository("http://127.0.0.1:9");
    deposits::decode_deposit_accounts_sequentially(list, repo);
    benchmark::DoNotOptimize(repo.evm_deposit_accounts.size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kAccounts));
}

void BM_WholeCycle(benchmark::State& state) {
  test_support::FakeRpcNode node;
  std::string body = R"({"jsonrpc":"2.0","id":0,"result":[)";
  for (std::size_t i = 0; i < kAccounts; ++i) {
    if (i) body += ",";
    body += R"({"pubkey":")" + address(i).to_string() + R"(","account":{"lamports":23886480,"data":[")" +
            pellar_runtime::base64_encode(account_data(i)) +
            R"(","base64"],"owner":"rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD","executable":false,"rentEpoch":18446744073709551615,"space":3304}})";
  }
  body += "]}";
  state.counters["reply_MB"] = static_cast<double>(body.size()) / 1e6;
  long peak_over_baseline_kb = 0;
  std::size_t entered = 0;
  for (auto _ : state) {
    state.PauseTiming();
    node.push_raw_body("getProgramAccounts", body);
    auto repo = repository(node.url());
    const auto client = accounts::sync_client(node.url());
    accounts::SyncJob job{"Deposit addresses", tarvo_pubkey::Pubkey(), 0,
                          [repo](accounts::AccountList list) { return deposits::update_deposit_addresses(std::move(list), repo); }};
    accounts::CycleHealth health("Deposit addresses");
    const long baseline = status_kb("VmRSS");
    reset_peak_rss();
    state.ResumeTiming();
    test_support::run(accounts::run_cycle(client, job, health));
    state.PauseTiming();
    peak_over_baseline_kb = std::max(peak_over_baseline_kb, status_kb("VmHWM") - baseline);
    entered = repo.evm_deposit_accounts.size();
    state.ResumeTiming();
  }
  if (entered != kAccounts) {
    const auto client = accounts::sync_client(node.url());
    node.push_raw_body("getProgramAccounts", body);
    auto failed = test_support::run(client.get_program_accounts_with_config(tarvo_pubkey::Pubkey(), accounts::sync_query(0)));
    state.SkipWithError(failed ? "the pass missed accounts" : failed.error().text().c_str());
  }
  state.counters["cycle_peak_MB_over_baseline"] = static_cast<double>(peak_over_baseline_kb) / 1024.0;
}

BENCHMARK(BM_DecodeParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
