/*
 * Describes the status meta of a landed transaction and the records nested in it. Each record is
 * paired with a json_description that names its JSON keys in field order for json_record's record
 * reader. The meta reuses the instruction records for its inner instructions and the token amount
 * record inside each token balance. Two parts go through their own readers, named explicitly in
 * the descriptions: the status object through TransactionStatusCodec and the return data's [text,
 * encoding] pair through ReturnDataPair. Several fields are OptionSerializer values, which have a
 * skip state as well as a value.
 */
#pragma once
// The status meta of a landed transaction as a node writes it: error and status, fee,
// balances, inner instructions, log lines, token balances, rewards, return data and
// compute units; with the records nested in it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/system/result.hpp>
#include <json_record/read.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>

#include "tarvo_account_decoder_client_types/token.hpp"
#include "tarvo_transaction_status_client_types/instruction.hpp"

namespace tarvo_sdk::reward_type {

enum class RewardType : std::uint8_t { Fee, Rent, Staking, Voting };

/// "Fee", "Rent", "Staking", "Voting".
std::string_view to_string(RewardType type) noexcept;

// Names and enumerators are paired by position, so the two lists must change together.
inline auto json_description(json_record::tag_t<RewardType>) {
  return json_record::enumeration<RewardType>(
      "RewardType", {"Fee", "Rent", "Staking", "Voting"},
      {RewardType::Fee, RewardType::Rent, RewardType::Staking, RewardType::Voting});
}

}  // namespace tarvo_sdk::reward_type

namespace tarvo_transaction_status_client_types {

using tarvo_transaction_error::TransactionError;
using tarvo_sdk::reward_type::RewardType;
// Lets the records below name json_record's OptionSerializer without its namespace.
template <class T>
using OptionSerializer = json_record::OptionSerializer<T>;

// One entry of preTokenBalances or postTokenBalances; account_index is 8-bit, so it covers key
// positions 0 to 255.
struct UiTransactionTokenBalance {
  std::uint8_t account_index = 0;
  std::string mint;
  tarvo_account_decoder_client_types::token::UiTokenAmount ui_token_amount;
  // owner and program_id start in OptionSerializer's skip state rather than holding an empty text.
  OptionSerializer<std::string> owner = OptionSerializer<std::string>::skip();
  OptionSerializer<std::string> program_id = OptionSerializer<std::string>::skip();
  friend bool operator==(const UiTransactionTokenBalance&, const UiTransactionTokenBalance&) = default;
};

inline auto json_description(json_record::tag_t<UiTransactionTokenBalance>) {
  using json_record::field;
  using T = UiTransactionTokenBalance;
  return json_record::record<T>("UiTransactionTokenBalance",
                                field("accountIndex", &T::account_index), field("mint", &T::mint),
                                field("uiTokenAmount", &T::ui_token_amount),
                                field("owner", &T::owner), field("programId", &T::program_id));
}

// One entry of a meta's rewards list.
struct Reward {
  std::string pubkey;
  // Signed, so a negative amount reads; post_balance beside it is unsigned.
  std::int64_t lamports = 0;
  std::uint64_t post_balance = 0;
  // Both optional, so a reward may come without a type or a commission.
  std::optional<RewardType> reward_type;
  std::optional<std::uint8_t> commission;
  friend bool operator==(const Reward&, const Reward&) = default;
};

inline auto json_description(json_record::tag_t<Reward>) {
  using json_record::field;
  return json_record::record<Reward>(
      "Reward", field("pubkey", &Reward::pubkey), field("lamports", &Reward::lamports),
      field("postBalance", &Reward::post_balance), field("rewardType", &Reward::reward_type),
      field("commission", &Reward::commission));
}

// base64 is the only name this enumeration knows, so return data in any other encoding does not
// read.
enum class UiReturnDataEncoding : std::uint8_t { Base64 };

inline auto json_description(json_record::tag_t<UiReturnDataEncoding>) {
  return json_record::enumeration<UiReturnDataEncoding>("UiReturnDataEncoding", {"base64"},
                                                        {UiReturnDataEncoding::Base64});
}

/// The [text, encoding] pair of return data.
struct ReturnDataPair {
  // Reads the two-element data pair into its text and encoding; UiTransactionReturnData's
  // description names this reader for its data field.
  static json_record::Result<std::pair<std::string, UiReturnDataEncoding>> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

struct UiTransactionReturnData {
  std::string program_id;
  // Decoding the text to bytes is left to whoever uses the record.
  std::pair<std::string, UiReturnDataEncoding> data;  // base64 text, kept undecoded
  friend bool operator==(const UiTransactionReturnData&, const UiTransactionReturnData&) = default;
};

inline auto json_description(json_record::tag_t<UiTransactionReturnData>) {
  using json_record::field;
  using T = UiTransactionReturnData;
  return json_record::record<T>("UiTransactionReturnData", field("programId", &T::program_id),
                                field<ReturnDataPair>("data", &T::data));
}

/// {"Ok": null} or {"Err": error}.
using TransactionStatus = boost::system::result<void, TransactionError>;

// Named by the status field of the meta's description, since TransactionStatus has no description
// of its own.
struct TransactionStatusCodec {
  static json_record::Result<TransactionStatus> read(const json_record::Value& value,
                                                     json_record::ReadContext ctx);
};

// err and status are read from separate keys, so nothing here checks that they agree.
struct UiTransactionStatusMeta {
  std::optional<TransactionError> err;
  TransactionStatus status;
  std::uint64_t fee = 0;
  std::vector<std::uint64_t> pre_balances;
  std::vector<std::uint64_t> post_balances;
  // This field and the four lists after it are marked defaulted in the description, so a meta
  // lacking their keys still reads and leaves them at none.
  OptionSerializer<std::vector<UiInnerInstructions>> inner_instructions;
  OptionSerializer<std::vector<std::string>> log_messages;
  OptionSerializer<std::vector<UiTransactionTokenBalance>> pre_token_balances;
  OptionSerializer<std::vector<UiTransactionTokenBalance>> post_token_balances;
  OptionSerializer<std::vector<Reward>> rewards;
  // Unlike the five lists above, returnData is not marked defaulted; it starts in the skip state.
  OptionSerializer<UiTransactionReturnData> return_data = OptionSerializer<UiTransactionReturnData>::skip();
  // A plain number like fee, not optional.
  std::uint64_t compute_units_consumed = 0;
};

// The twelve keys in field order; status_meta_key_position numbers them 0 to 11 in this same
// order.
inline auto json_description(json_record::tag_t<UiTransactionStatusMeta>) {
  using json_record::field;
  using T = UiTransactionStatusMeta;
  // The five lists default to none when their key is absent; return data to skip.
  return json_record::record<T>(
      "UiTransactionStatusMeta", field("err", &T::err),
      field<TransactionStatusCodec>("status", &T::status), field("fee", &T::fee),
      field("preBalances", &T::pre_balances), field("postBalances", &T::post_balances),
      field("innerInstructions", &T::inner_instructions).defaulted(),
      field("logMessages", &T::log_messages).defaulted(),
      field("preTokenBalances", &T::pre_token_balances).defaulted(),
      field("postTokenBalances", &T::post_token_balances).defaulted(),
      field("rewards", &T::rewards).defaulted(), field("returnData", &T::return_data),
      field("computeUnitsConsumed", &T::compute_units_consumed));
}

}  // namespace tarvo_transaction_status_client_types

namespace tarvo_transaction_status_client_types {

/// The field position (0 to 11) of a status meta key, compared exactly; 12 for any other
/// key, which the reader skips.
std::size_t status_meta_key_position(std::string_view key) noexcept;
// Twelve fields are described, so 12 is the first position past the last field; it must grow if a
// field is added.
inline constexpr std::size_t kIgnoredStatusMetaKey = 12;

/// `UiTransactionReturnData { program_id: "…", data: ("…", Base64) }`.
std::string debug_string(const UiTransactionReturnData& data);

}  // namespace tarvo_transaction_status_client_types
