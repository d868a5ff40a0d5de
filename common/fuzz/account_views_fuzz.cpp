// Feeds arbitrary bytes to every account reader of the shared library: the request views,
// the token metadata reader and the padded-text reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/helpers/tarvo_helper.hpp"
#include "common/shared_structs/bridge_program_pda.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  namespace pda = common::shared_structs::bridge_program_pda;
  namespace th = common::helpers::tarvo_helper;
  if (auto v = pda::BridgeSwapRequestPda::from_program_account(bytes)) (void)v->to_json();
  if (auto v = pda::BridgeWithdrawalRequestPda::from_program_account(bytes)) (void)v->to_json();
  auto metadata = th::deserialize_token_metadata(bytes, "fuzz");
  common::shared_structs::token::TokenMetadata empty;
  if (auto v = pda::BridgeDepositRequestPda::from_program_account(bytes, size, metadata ? *metadata : empty)) {
    (void)v->to_json();
  }
  (void)th::bytes_to_string_without_padding(bytes);
  return 0;
}
