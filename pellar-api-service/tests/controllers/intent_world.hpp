/*
 * Builds an IntentExecutionService on two fake RPC nodes, one for sending and one for reading, and
 * a ManualClock, and keeps both queue receivers so tests can drain what the service enqueues. The
 * reading node answers getAccountInfo from the accounts map, which tests fill with put.
 * checkpoint_batches and intents drain their receivers until they are empty.
 */
#pragma once
// The intent execution service over a fake Tarvo node that answers account reads from a
// table of accounts (owner and data by address), with both queues' receivers kept here and
// a manual clock.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "common/shared_structs/checkpoint_event_struct.hpp"
#include "common/transaction_execution_struct.hpp"
#include "config.hpp"
#include "json_record/write.hpp"
#include "pellar_runtime/base64.hpp"
#include "queues.hpp"
#include "services/intent_execution_service.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace intent_world {

using tarvo_pubkey::Pubkey;

/// A fresh random address, so that runs never share a Redis counter.
inline Pubkey fresh_key() {
  // The generator is seeded once per process and shared by every call.
  static std::mt19937_64 random{std::random_device{}()};
  std::array<std::uint8_t, 32> bytes{};
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return Pubkey(bytes);
}

struct StoredAccount {
  Pubkey owner;
  std::vector<std::uint8_t> data;
};

inline std::string account_json(const StoredAccount& account) {
  // Lamports, executable and rentEpoch are fixed; data is sent as base64, and space is its length
  // in bytes.
  return R"({"lamports":1000,"data":[")" + pellar_runtime::base64_encode(std::span(account.data)) +
         R"(","base64"],"owner":")" + account.owner.to_string() + R"(","executable":false,"rentEpoch":0,"space":)" +
         std::to_string(account.data.size()) + "}";
}

class IntentWorld {
 public:
  IntentWorld() {
    auto checkpoints = queues::unbounded_channel<queues::CheckpointEventBatch>();
    auto intents = queues::unbounded_channel<queues::IntentExecutionItem>();
    // The receivers stay here, while the senders move into the service below.
    checkpoint_receiver.emplace(std::move(checkpoints.second));
    intent_receiver.emplace(std::move(intents.second));
    config::AppConfig config;
    config.sse_traces_base_url = "https://traces.example/base";
    auto tarvo = repositories::tarvo_repository::TarvoRepository::from_clients(
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(sending.url())),
        std::make_shared<tarvo_rpc_client::RpcClient>(tarvo_rpc_client::RpcClient::new_client(reading.url())),
        std::string(test_support::kKeeperKeypairBase58), "", clock);
    service.emplace(config, std::move(*tarvo), models::PromMetrics{}, std::move(intents.first),
                    std::move(checkpoints.first), clock);
    // The handler captures this, so the world must stay at one address while the node can call it.
    reading.set_handler("getAccountInfo", [this](const test_support::RpcCall& call) -> test_support::RpcAnswer {
      // The first parameter is taken as the address; a missing or non-string one throws from
      // Boost.JSON.
      const std::string address(call.params.as_array().at(0).as_string());
      auto found = accounts.find(address);
      // An unknown address is answered with "value":null; every answer reports slot 5.
      const std::string value = found == accounts.end() ? "null" : account_json(found->second);
      return boost::json::parse(R"({"context":{"slot":5},"value":)" + value + "}");
    });
  }

  void put(const Pubkey& address, Pubkey owner, std::vector<std::uint8_t> data) {
    // A second put at the same address replaces the stored account.
    accounts[address.to_string()] = StoredAccount{owner, std::move(data)};
  }

  /// Every batch of checkpoint events queued so far.
  std::vector<queues::CheckpointEventBatch> checkpoint_batches() {
    std::vector<queues::CheckpointEventBatch> out;
    // Looping until the size is 0 is needed because each receive takes at most kBatchLimit items.
    while (checkpoint_receiver->size() > 0) {
      for (auto& batch : test_support::run(checkpoint_receiver->receive_many(queues::kBatchLimit))) {
        out.push_back(std::move(batch));
      }
    }
    return out;
  }
  std::vector<queues::IntentExecutionItem> intents() {
    std::vector<queues::IntentExecutionItem> out;
    while (intent_receiver->size() > 0) {
      for (auto& item : test_support::run(intent_receiver->receive_many(queues::kBatchLimit))) {
        out.push_back(std::move(item));
      }
    }
    return out;
  }

  // These are declared before service, so they are built before it and destroyed after it.
  test_support::ManualClock clock;
  test_support::FakeRpcNode sending;
  test_support::FakeRpcNode reading;
  std::map<std::string, StoredAccount> accounts;
  std::optional<queues::CheckpointEventReceiver> checkpoint_receiver;
  std::optional<queues::IntentExecutionReceiver> intent_receiver;
  // Held in an optional so the constructor body can build it once the receivers and clients exist.
  std::optional<services::IntentExecutionService> service;
};

/// The attributes of an event as JSON text.
inline std::string attributes_text(const common::shared_structs::checkpoint_event_struct::GenericOtelEventPayload& e) {
  return e.attributes ? json_record::write_json(*e.attributes) : "null";
}

}  // namespace intent_world
