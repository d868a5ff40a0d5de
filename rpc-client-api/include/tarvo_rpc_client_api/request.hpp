#pragma once
// The kinds of JSON-RPC request that the Tarvo RPC client can send, with their method
// names. `Custom` carries a method name of its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <json_record/value.hpp>

namespace tarvo_rpc_client_api::request {

/// The 76 request kinds, numbered 0 to 75 in this order.
enum class RpcRequestKind : std::uint8_t {
  Custom,  // 0
  DeregisterNode,  // 1
  GetAccountInfo,  // 2
  GetBalance,  // 3
  GetBlock,  // 4
  GetBlockHeight,  // 5
  GetBlockProduction,  // 6
  GetBlocks,  // 7
  GetBlocksWithLimit,  // 8
  GetBlockTime,  // 9
  GetClusterNodes,  // 10
  GetEpochInfo,  // 11
  GetEpochSchedule,  // 12
  GetFeeForMessage,  // 13
  GetFirstAvailableBlock,  // 14
  GetGenesisHash,  // 15
  GetHealth,  // 16
  GetIdentity,  // 17
  GetInflationGovernor,  // 18
  GetInflationRate,  // 19
  GetInflationReward,  // 20
  GetLargestAccounts,  // 21
  GetLatestBlockhash,  // 22
  GetLeaderSchedule,  // 23
  GetMaxRetransmitSlot,  // 24
  GetMaxShredInsertSlot,  // 25
  GetMinimumBalanceForRentExemption,  // 26
  GetMultipleAccounts,  // 27
  GetProgramAccounts,  // 28
  GetRecentPerformanceSamples,  // 29
  GetRecentPrioritizationFees,  // 30
  GetHighestSnapshotSlot,  // 31
  GetSignaturesForAddress,  // 32
  GetSignatureStatuses,  // 33
  GetSlot,  // 34
  GetSlotLeader,  // 35
  GetSlotLeaders,  // 36
  GetStorageTurn,  // 37
  GetStorageTurnRate,  // 38
  GetSlotsPerSegment,  // 39
  GetStakeMinimumDelegation,  // 40
  GetStoragePubkeysForSlot,  // 41
  GetSupply,  // 42
  GetTokenAccountBalance,  // 43
  GetTokenAccountsByDelegate,  // 44
  GetTokenAccountsByOwner,  // 45
  GetTokenLargestAccounts,  // 46
  GetTokenSupply,  // 47
  GetTransaction,  // 48
  GetTransactionCount,  // 49
  GetVersion,  // 50
  GetVoteAccounts,  // 51
  IsBlockhashValid,  // 52
  MinimumLedgerSlot,  // 53
  RegisterNode,  // 54
  RequestAirdrop,  // 55
  SendTransaction,  // 56
  SimulateTransaction,  // 57
  SignVote,  // 58
  SubmitCrossChainDeposit,  // 59
  SubmitCrossChainCompleteSwap,  // 60
  SubmitCrossChainCompleteWithdrawal,  // 61
  SubmitCrossChainClaim,  // 62
  SubmitCrossChainMessage,  // 63
  SignCrossChainSwap,  // 64
  SignCrossChainWithdrawal,  // 65
  GetCrossChainMessageSignatures,  // 66
  SignCrossChainInvalidation,  // 67
  GetCrossChainSwapSignatures,  // 68
  GetCrossChainWithdrawalSignatures,  // 69
  GetInvalidateSignatures,  // 70
  GetBlsMerkleRootSignatures,  // 71
  GetBlsMerkleRoot,  // 72
  GetBlsMerkleProof,  // 73
  GetCrossChainInfo,  // 74
  GetEpochValidators,  // 75
};

inline constexpr std::size_t kRequestKindCount = 76;

class RpcRequest {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a kind without data is a request.
  constexpr RpcRequest(RpcRequestKind kind) noexcept : kind_(kind) {}
  /// A request kind sent with `method` as its method name.
  static RpcRequest custom(std::string method);

  RpcRequestKind kind() const noexcept { return kind_; }
  /// Position of the kind, 0 to 75.
  std::size_t number() const noexcept { return static_cast<std::size_t>(kind_); }
  /// The JSON-RPC method name (the carried text for `Custom`).
  std::string_view method() const noexcept;
  /// The kind's name ("GetAccountInfo"), or `Custom { method: "..." }`.
  std::string debug() const;

  /// The JSON-RPC request object {"jsonrpc":"2.0","id":id,"method":...,"params":params},
  /// keys in this order, params unchanged.
  json_record::Value build_request_json(std::uint64_t id, json_record::Value params) const;

  friend bool operator==(const RpcRequest&, const RpcRequest&) = default;

 private:
  RpcRequestKind kind_;
  std::string custom_method_;
};

/// The method name of a kind without data ("getAccountInfo"); empty for `Custom`.
std::string_view method_name(RpcRequestKind kind) noexcept;
/// The kind's name ("GetAccountInfo", "Custom").
std::string_view kind_name(RpcRequestKind kind) noexcept;

}  // namespace tarvo_rpc_client_api::request
