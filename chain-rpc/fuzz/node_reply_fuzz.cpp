// Reads arbitrary bytes as a node's result with each chain reader: no reply may crash,
// hang or read out of bounds, and every accepted one keeps the readers' bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <json_record/value.hpp>

#include "chain_rpc/evm.hpp"
#include "chain_rpc/solana.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json_record::parse(text);
  if (!value) return 0;

  if (auto tx = chain_rpc::solana::read_confirmed_transaction(*value)) {
    if (!tx->json_encoded && (!tx->signatures.empty() || !tx->account_keys.empty())) std::abort();
  }
  (void)chain_rpc::evm::read_transaction(*value);
  if (auto receipt = chain_rpc::evm::read_receipt(*value)) {
    if (receipt->status && *receipt->status > 1) std::abort();
    for (const auto& log : receipt->logs) {
      if (log.topics.size() > chain_rpc::evm::kMaxTopics) std::abort();
    }
  }
  (void)chain_rpc::evm::parse_b256(text);
  return 0;
}
