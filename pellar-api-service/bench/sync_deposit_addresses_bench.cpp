// Decoding one deposit-addresses reply of 100,000 accounts into the three deposit maps: the
// oneTBB parallel pass against one account after another; and one whole cycle of the job
// (the getProgramAccounts call, its decoding and the pass) at 10,000 and 100,000 accounts
// against a node that writes a prepared reply from memory, with the process's peak
// resident memory during the cycle.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "background/sync_accounts.hpp"
#include "background/sync_deposit_addresses.hpp"
#include "pellar_runtime/base64.hpp"
#include "repositories/tarvo_repository.hpp"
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

// A node that answers every POST with one prepared reply: a thread on a loopback port
// reads the request and writes the whole prebuilt HTTP reply at once, then closes the
// connection. No JSON work and no copy of the reply happen here, so a cycle against it
// costs what the service does (read, decode, map update) and the kernel's loopback copy.
class PreparedReplyNode {
 public:
  explicit PreparedReplyNode(std::string wire) : wire_(std::move(wire)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the prepared-reply node cannot listen");
    }
    url_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this] { serve(); });
  }
  ~PreparedReplyNode() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
    thread_.join();
    ::close(listener_);
  }
  PreparedReplyNode(const PreparedReplyNode&) = delete;
  PreparedReplyNode& operator=(const PreparedReplyNode&) = delete;

  const std::string& url() const { return url_; }

 private:
  void serve() {
    while (!stopping_) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      if (read_request(connection)) {
        std::size_t sent = 0;
        while (sent < wire_.size()) {
          const ssize_t n = ::send(connection, wire_.data() + sent, wire_.size() - sent, MSG_NOSIGNAL);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
      }
      ::shutdown(connection, SHUT_WR);
      char drain[256];
      while (::recv(connection, drain, sizeof drain, 0) > 0) {
      }
      ::close(connection);
    }
  }

  // Reads one request (headers, then Content-Length bytes of body); false when the peer goes.
  static bool read_request(int connection) {
    std::string request;
    char buffer[4096];
    std::size_t header_end = std::string::npos;
    std::size_t body_length = 0;
    for (;;) {
      if (header_end != std::string::npos && request.size() >= header_end + 4 + body_length) return true;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      request.append(buffer, static_cast<std::size_t>(n));
      if (header_end == std::string::npos) {
        header_end = request.find("\r\n\r\n");
        if (header_end == std::string::npos) continue;
        std::string headers = request.substr(0, header_end);
        for (char& c : headers) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (const auto at = headers.find("content-length:"); at != std::string::npos) {
          body_length = std::stoul(headers.substr(at + 15));
        }
      }
    }
  }

  std::string wire_;
  std::string url_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The HTTP reply of a getProgramAccounts call over `count` deposit-addresses accounts, and
// the size of its JSON body.
std::pair<std::string, std::size_t> program_accounts_reply(std::size_t count) {
  std::string body = R"({"jsonrpc":"2.0","id":0,"result":[)";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) body += ",";
    body += R"({"pubkey":")" + address(i).to_string() + R"(","account":{"lamports":23886480,"data":[")" +
            pellar_runtime::base64_encode(account_data(i)) +
            R"(","base64"],"owner":"rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD","executable":false,"rentEpoch":18446744073709551615,"space":3304}})";
  }
  body += "]}";
  const std::size_t body_size = body.size();
  std::string wire = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body_size) + "\r\nConnection: close\r\n\r\n";
  wire.reserve(wire.size() + body_size);
  wire += body;
  return {std::move(wire), body_size};
}

// Resident memory before a cycle, with the allocator's free pages handed back first, so
// that a cycle reusing the last cycle's freed pages still counts them.
long settled_rss_kb() {
  ::malloc_trim(0);
  return status_kb("VmRSS");
}

// One cycle of the deposit-addresses job as `run_forever` runs it, against a node that
// answers from memory with state.range(0) accounts. The repository already holds every
// entry (each cycle after the first re-enters the same accounts); the first cycle, which
// also fills the maps, is measured apart. Counters: the reply's JSON size, the service's
// time per account, the peak resident memory of a cycle over the resident memory before it
// (VmHWM after clear_refs "5"), and that peak against the reply's size.
void BM_SyncCycle(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto [wire, body_size] = program_accounts_reply(count);
  PreparedReplyNode node(std::move(wire));
  auto repo = repository("http://127.0.0.1:9");
  const auto client = accounts::sync_client(node.url());
  accounts::SyncJob job{"Deposit addresses", tarvo_pubkey::Pubkey(), 0,
                        [repo](accounts::AccountList list) { return deposits::update_deposit_addresses(std::move(list), repo); }};
  accounts::CycleHealth health("Deposit addresses");

  long baseline = settled_rss_kb();
  reset_peak_rss();
  test_support::run(accounts::run_cycle(client, job, health));
  const long first_peak_kb = status_kb("VmHWM") - baseline;
  if (repo.evm_deposit_accounts.size() != count) {
    auto failed = test_support::run(client.get_program_accounts_with_config(tarvo_pubkey::Pubkey(), accounts::sync_query(0)));
    state.SkipWithError(failed ? "the pass missed accounts" : failed.error().text().c_str());
    return;
  }

  long peak_kb = 0;
  std::chrono::nanoseconds spent{0};
  for (auto _ : state) {
    state.PauseTiming();
    baseline = settled_rss_kb();
    reset_peak_rss();
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    test_support::run(accounts::run_cycle(client, job, health));
    spent += std::chrono::steady_clock::now() - started;
    state.PauseTiming();
    peak_kb = std::max(peak_kb, status_kb("VmHWM") - baseline);
    state.ResumeTiming();
  }
  const double reply_mb = static_cast<double>(body_size) / 1e6;
  const double us_per_account = std::chrono::duration<double, std::micro>(spent).count() /
                                static_cast<double>(state.iterations()) / static_cast<double>(count);
  state.counters["reply_MB"] = reply_mb;
  state.counters["us_per_account"] = us_per_account;
  state.counters["cycle_peak_MB"] = static_cast<double>(peak_kb) * 1024.0 / 1e6;
  state.counters["peak_per_reply"] = static_cast<double>(peak_kb) * 1024.0 / 1e6 / reply_mb;
  state.counters["first_cycle_peak_MB"] = static_cast<double>(first_peak_kb) * 1024.0 / 1e6;
}

// The getProgramAccounts call of a cycle alone (the reply read and converted to accounts),
// against the same node: what of a cycle is the call, and what the map update.
void BM_ProgramAccountsCall(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  auto [wire, body_size] = program_accounts_reply(count);
  PreparedReplyNode node(std::move(wire));
  const auto client = accounts::sync_client(node.url());
  for (auto _ : state) {
    auto list = test_support::run(client.get_program_accounts_with_config(tarvo_pubkey::Pubkey(), accounts::sync_query(0)));
    if (!list || list->size() != count) return state.SkipWithError("the call failed");
    state.PauseTiming();
    { auto dropped = std::move(*list); }
    state.ResumeTiming();
  }
  state.counters["reply_MB"] = static_cast<double>(body_size) / 1e6;
}

BENCHMARK(BM_DecodeParallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProgramAccountsCall)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SyncCycle)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
