#pragma once
// Text views of the bridge program's request accounts: keys as base58, 256-bit amounts as
// decimal text, fixed-width text fields without their zero padding, statuses by name.
// Each constructor checks that the data is long enough for the fields it reads.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/result.hpp>

#include "common/helpers/tarvo_helper.hpp"
#include "common/shared_structs/token.hpp"
#include "json_record/value.hpp"

namespace common::shared_structs::bridge_program_pda {

using common::helpers::tarvo_helper::TarvoHelperError;

struct BridgeSwapRequestPda {
  static constexpr std::size_t LEN = 592;

  std::string status;
  std::string user;
  std::uint32_t external_chain_id = 0;
  std::string ext_chain_swap_or_claim_tx_hash;
  std::int64_t valid_till = 0;
  std::int64_t created_at = 0;
  std::string request_id;
  std::string payer;
  std::string input_amount;
  std::string input_fee_amount;
  std::string nett_input_amount;
  std::string output_fee_amount;
  std::string nett_output_amount;
  std::string target_token_address;
  bool is_buy = false;
  std::string minimum_output_amount;
  std::uint16_t slippage_bps = 0;

  /// Fails with "Invalid String" when a text field is not UTF-8, and on data shorter than
  /// the account or a status byte without a name.
  static boost::system::result<BridgeSwapRequestPda, TarvoHelperError> from_program_account(
      std::span<const std::uint8_t> data);
  /// The JSON object of the 17 fields, in field order.
  json_record::Value to_json() const;
};

struct BridgeWithdrawalRequestPda {
  static constexpr std::size_t LEN = 672;

  std::string status;
  std::string user;
  std::uint32_t external_chain_id = 0;
  std::string ext_chain_withdraw_or_claim_tx_hash;
  std::int64_t valid_till = 0;
  std::int64_t created_at = 0;
  std::string request_id;
  std::string payer;
  std::string unified_mint_map;
  std::string mint;
  std::string external_token_address;
  std::string destination_address;
  std::string amount;
  std::string fee;
  std::string nett_amount;

  static boost::system::result<BridgeWithdrawalRequestPda, TarvoHelperError> from_program_account(
      std::span<const std::uint8_t> data);
  /// The JSON object of the 15 fields, in field order.
  json_record::Value to_json() const;
};

struct BridgeDepositRequestPda {
  static constexpr std::size_t LEN = 504;

  std::string tarvo_user;
  std::string tarvo_mint;
  std::string amount;
  std::string user_deposit_address;
  std::uint64_t user_deposit_addresses_idx = 0;
  std::uint32_t tx_chain_id = 0;
  std::string sweep_status;
  std::string ext_chain_deposit_tx_id;
  std::string ext_chain_sweep_tx_id;
  std::int64_t created_at = 0;
  std::string name;
  std::string symbol;
  std::uint8_t decimals = 0;
  std::vector<std::pair<std::string, std::string>> additional_metadata;
  /// The metadata's origin chain id as decimal text.
  std::string origin_chain_id;
  std::string origin_chain_mint;

  static boost::system::result<BridgeDepositRequestPda, TarvoHelperError> from_program_account(
      std::span<const std::uint8_t> data, std::uint64_t user_deposit_addresses_idx,
      const common::shared_structs::token::TokenMetadata& metadata);
  /// The JSON object of the 16 fields, in field order.
  json_record::Value to_json() const;
};

}  // namespace common::shared_structs::bridge_program_pda
