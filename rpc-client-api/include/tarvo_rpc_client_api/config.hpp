#pragma once
// Parameter objects of RPC calls, written with camelCase keys in a fixed order. An
// unset member is written as null, except an unset commitment, whose key is left out;
// a commitment is written at the level of the object that holds it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json_record/value.hpp>
#include <tarvo_account_decoder_client_types/ui_account.hpp>
#include <tarvo_transaction_status_client_types/encoding.hpp>

#include "tarvo_rpc_client_api/filter.hpp"

namespace tarvo_rpc_client_api {

using tarvo_account_decoder_client_types::UiAccountEncoding;
using tarvo_transaction_status_client_types::UiTransactionEncoding;

enum class CommitmentLevel : std::uint8_t { Processed, Confirmed, Finalized };

/// "processed", "confirmed", "finalized".
std::string_view to_string(CommitmentLevel level) noexcept;

struct CommitmentConfig {
  CommitmentLevel commitment = CommitmentLevel::Finalized;

  static CommitmentConfig processed() { return {CommitmentLevel::Processed}; }
  static CommitmentConfig confirmed() { return {CommitmentLevel::Confirmed}; }
  static CommitmentConfig finalized() { return {CommitmentLevel::Finalized}; }
  friend bool operator==(const CommitmentConfig&, const CommitmentConfig&) = default;
};

struct UiDataSliceConfig {
  std::size_t offset = 0;
  std::size_t length = 0;
  friend bool operator==(const UiDataSliceConfig&, const UiDataSliceConfig&) = default;
};

/// Parameters of "getAccountInfo".
struct RpcAccountReadConfig {
  std::optional<UiAccountEncoding> encoding;
  std::optional<UiDataSliceConfig> data_slice;
  std::optional<CommitmentConfig> commitment;
  std::optional<std::uint64_t> min_context_slot;
};

struct RpcSimulateTransactionAccountsConfig {
  std::optional<UiAccountEncoding> encoding;
  std::vector<std::string> addresses;  // base58 keys
};

/// Parameters of "simulateTransaction".
struct RpcSimulateTransactionConfig {
  bool sig_verify = false;
  bool replace_recent_blockhash = false;
  std::optional<CommitmentConfig> commitment;
  std::optional<UiTransactionEncoding> encoding;
  std::optional<RpcSimulateTransactionAccountsConfig> accounts;
  std::optional<std::uint64_t> min_context_slot;
  bool inner_instructions = false;
};

/// Parameters of "sendTransaction".
struct RpcSendTransactionConfig {
  bool skip_preflight = false;
  std::optional<CommitmentLevel> preflight_commitment;
  std::optional<UiTransactionEncoding> encoding;
  std::optional<std::size_t> max_retries;
  std::optional<std::uint64_t> min_context_slot;
};

/// Parameters of "getProgramAccounts"; the account read members are written at this level.
struct RpcProgramAccountsConfig {
  std::optional<std::vector<RpcFilterType>> filters;
  RpcAccountReadConfig account_config;
  std::optional<bool> with_context;
  std::optional<bool> sort_results;
};

/// Parameters of "getTransaction".
struct RpcTransactionFetchConfig {
  std::optional<UiTransactionEncoding> encoding;
  std::optional<CommitmentConfig> commitment;
  std::optional<std::uint8_t> max_supported_transaction_version;
};

/// {"commitment": level}.
json_record::Value write_commitment_config_json(const CommitmentConfig& config);
/// {"offset": n, "length": n}.
json_record::Value write_data_slice_config_json(const UiDataSliceConfig& config);
/// "encoding", "dataSlice", "commitment" (left out when unset), "minContextSlot".
json_record::Value write_account_read_config_json(const RpcAccountReadConfig& config);
/// "sigVerify", "replaceRecentBlockhash", "commitment" (left out when unset), "encoding",
/// "accounts", "minContextSlot", "innerInstructions".
json_record::Value write_simulate_transaction_config_json(const RpcSimulateTransactionConfig& config);
/// "skipPreflight", "preflightCommitment", "encoding", "maxRetries", "minContextSlot".
json_record::Value write_send_transaction_config_json(const RpcSendTransactionConfig& config);
/// "filters", "encoding", "dataSlice", "commitment" (left out when unset), "minContextSlot",
/// "withContext", "sortResults".
json_record::Value write_program_accounts_config_json(const RpcProgramAccountsConfig& config);
/// "encoding", "commitment" (left out when unset), "maxSupportedTransactionVersion".
json_record::Value write_transaction_fetch_config_json(const RpcTransactionFetchConfig& config);

}  // namespace tarvo_rpc_client_api
