/*
 * Maps each RpcRequestKind to its JSON-RPC method name and its debug name through two tables
 * indexed by the kind's numeric value, and builds JSON-RPC 2.0 request objects. A Custom request
 * carries its own method text in place of a table entry. Entry i in each table belongs to the kind
 * whose value is i, so a new kind needs entries at that same position in both tables.
 */
#include "tarvo_rpc_client_api/request.hpp"

#include <array>

#include <json_record/error.hpp>

namespace tarvo_rpc_client_api::request {
namespace {

// Index 0 is empty because method() returns custom_method_ for Custom before it looks here. If the
// table has fewer initializers than kRequestKindCount, the remaining entries become empty views
// and the code still compiles.
constexpr std::array<std::string_view, kRequestKindCount> kMethodNames = {
    "",
    "deregisterNode",
    "getAccountInfo",
    "getBalance",
    "getBlock",
    "getBlockHeight",
    "getBlockProduction",
    "getBlocks",
    "getBlocksWithLimit",
    "getBlockTime",
    "getClusterNodes",
    "getEpochInfo",
    "getEpochSchedule",
    "getFeeForMessage",
    "getFirstAvailableBlock",
    "getGenesisHash",
    "getHealth",
    "getIdentity",
    "getInflationGovernor",
    "getInflationRate",
    "getInflationReward",
    "getLargestAccounts",
    "getLatestBlockhash",
    "getLeaderSchedule",
    "getMaxRetransmitSlot",
    "getMaxShredInsertSlot",
    "getMinimumBalanceForRentExemption",
    "getMultipleAccounts",
    "getProgramAccounts",
    "getRecentPerformanceSamples",
    "getRecentPrioritizationFees",
    "getHighestSnapshotSlot",
    "getSignaturesForAddress",
    "getSignatureStatuses",
    "getSlot",
    "getSlotLeader",
    "getSlotLeaders",
    "getStorageTurn",
    "getStorageTurnRate",
    "getSlotsPerSegment",
    "getStakeMinimumDelegation",
    "getStoragePubkeysForSlot",
    "getSupply",
    "getTokenAccountBalance",
    "getTokenAccountsByDelegate",
    "getTokenAccountsByOwner",
    "getTokenLargestAccounts",
    "getTokenSupply",
    "getTransaction",
    "getTransactionCount",
    "getVersion",
    "getVoteAccounts",
    "isBlockhashValid",
    "minimumLedgerSlot",
    "registerNode",
    "requestAirdrop",
    "sendTransaction",
    "simulateTransaction",
    "signVote",
    "submitCrossChainDeposit",
    "submitCrossChainCompleteSwap",
    "submitCrossChainCompleteWithdrawal",
    "submitCrossChainClaim",
    "submitCrossChainMessage",
    "SignCrossChainSwap",
    "SignCrossChainWithdrawal",
    "getCrossChainMessageSignatures",
    "signCrossChainInvalidation",
    "getCrossChainSwapSignatures",
    "getCrossChainWithdrawalSignatures",
    "getInvalidateSignatures",
    "getBlsMerkleRootSignatures",
    "getBlsMerkleRoot",
    "getBlsMerkleProof",
    "getCrossChainInfo",
    "getEpochValidators"
};

// These names are returned by debug() for every kind except Custom, which builds its own text.
constexpr std::array<std::string_view, kRequestKindCount> kKindNames = {
    "Custom",
    "DeregisterNode",
    "GetAccountInfo",
    "GetBalance",
    "GetBlock",
    "GetBlockHeight",
    "GetBlockProduction",
    "GetBlocks",
    "GetBlocksWithLimit",
    "GetBlockTime",
    "GetClusterNodes",
    "GetEpochInfo",
    "GetEpochSchedule",
    "GetFeeForMessage",
    "GetFirstAvailableBlock",
    "GetGenesisHash",
    "GetHealth",
    "GetIdentity",
    "GetInflationGovernor",
    "GetInflationRate",
    "GetInflationReward",
    "GetLargestAccounts",
    "GetLatestBlockhash",
    "GetLeaderSchedule",
    "GetMaxRetransmitSlot",
    "GetMaxShredInsertSlot",
    "GetMinimumBalanceForRentExemption",
    "GetMultipleAccounts",
    "GetProgramAccounts",
    "GetRecentPerformanceSamples",
    "GetRecentPrioritizationFees",
    "GetHighestSnapshotSlot",
    "GetSignaturesForAddress",
    "GetSignatureStatuses",
    "GetSlot",
    "GetSlotLeader",
    "GetSlotLeaders",
    "GetStorageTurn",
    "GetStorageTurnRate",
    "GetSlotsPerSegment",
    "GetStakeMinimumDelegation",
    "GetStoragePubkeysForSlot",
    "GetSupply",
    "GetTokenAccountBalance",
    "GetTokenAccountsByDelegate",
    "GetTokenAccountsByOwner",
    "GetTokenLargestAccounts",
    "GetTokenSupply",
    "GetTransaction",
    "GetTransactionCount",
    "GetVersion",
    "GetVoteAccounts",
    "IsBlockhashValid",
    "MinimumLedgerSlot",
    "RegisterNode",
    "RequestAirdrop",
    "SendTransaction",
    "SimulateTransaction",
    "SignVote",
    "SubmitCrossChainDeposit",
    "SubmitCrossChainCompleteSwap",
    "SubmitCrossChainCompleteWithdrawal",
    "SubmitCrossChainClaim",
    "SubmitCrossChainMessage",
    "SignCrossChainSwap",
    "SignCrossChainWithdrawal",
    "GetCrossChainMessageSignatures",
    "SignCrossChainInvalidation",
    "GetCrossChainSwapSignatures",
    "GetCrossChainWithdrawalSignatures",
    "GetInvalidateSignatures",
    "GetBlsMerkleRootSignatures",
    "GetBlsMerkleRoot",
    "GetBlsMerkleProof",
    "GetCrossChainInfo",
    "GetEpochValidators",
};

}  // namespace

// The method text is stored as given; it is not checked against the table names.
RpcRequest RpcRequest::custom(std::string method) {
  RpcRequest request(RpcRequestKind::Custom);
  request.custom_method_ = std::move(method);
  return request;
}

// For Custom, the view points into this request's own string, so it lasts only while the request
// lives and is not changed.
std::string_view RpcRequest::method() const noexcept {
  if (kind_ == RpcRequestKind::Custom) return custom_method_;
  return method_name(kind_);
}

std::string RpcRequest::debug() const {
  if (kind_ == RpcRequestKind::Custom) return "Custom { method: " + json_record::debug_quote(custom_method_) + " }";
  return std::string(kind_name(kind_));
}

// The members are written in the order jsonrpc, id, method, params, and reserve(4) matches that
// count. Id 7 for getSlot with params [] gives
// {"jsonrpc":"2.0","id":7,"method":"getSlot","params":[]}. The method is copied into a
// std::string, so the result does not depend on this request.
json_record::Value RpcRequest::build_request_json(std::uint64_t id, json_record::Value params) const {
  std::vector<json_record::Member> members;
  members.reserve(4);
  members.push_back({"jsonrpc", json_record::Value("2.0")});
  members.push_back({"id", json_record::Value::from_uint64(id)});
  members.push_back({"method", json_record::Value(std::string(method()))});
  members.push_back({"params", std::move(params)});
  return json_record::Value::object(std::move(members));
}

std::string_view method_name(RpcRequestKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  // A kind whose numeric value is beyond the table gives an empty view rather than reading past
  // the array.
  return index < kMethodNames.size() ? kMethodNames[index] : std::string_view();
}

std::string_view kind_name(RpcRequestKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : std::string_view();
}

}  // namespace tarvo_rpc_client_api::request
