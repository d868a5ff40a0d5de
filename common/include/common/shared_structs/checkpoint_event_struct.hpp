#pragma once
// Checkpoint events: one step of an intent's trace, shaped like a tracing span, with the
// fixed name lists shared by the system's services. Written only, never read back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json_record/value.hpp"

namespace common::shared_structs::checkpoint_event_struct {

enum class EventPayloadPublishingSource : std::uint8_t { IntentEngine = 0, DepositIndexer = 1, TarvoProgramIndexer = 2 };
/// "IntentEngine", "DepositIndexer", "TarvoProgramIndexer".
std::string_view name(EventPayloadPublishingSource source);

enum class EventIntent : std::uint8_t { Swap = 0, Withdrawal = 1, Claim = 2, Sweep = 3 };
/// The JSON form: "Swap", "Withdrawal", "Claim", "Sweep".
std::string_view name(EventIntent intent);
/// The text form used inside span ids: "swap", "withdrawal", "claim", "sweep".
std::string to_string(EventIntent intent);

enum class MicroserviceName : std::uint8_t {
  PellarApiService = 0,
  BaseStrategyService,
  ArbitrumStrategyService,
  SuiStrategyService,
  SolanaStrategyService,
  ArbitrumPollerService,
  BasePollerService,
  SuiPollerService,
  SolanaPollerService,
  DepositIndexerService,
  TarvoProgramIndexer,
};
/// "pellar-api-service", "base-strategy-service", ... "tarvo-program-indexer".
std::string to_string(MicroserviceName service);

enum class EventName : std::uint8_t {
  ExecuteSwapOnExternalChain = 0,
  ExecuteWithdrawalOnExternalChain,
  ExecuteInvalidationOnExternalChain,
  WithdrawalRequested,
  SendWithdrawalRequestToTarvo,
  SendSwapRequestToTarvo,
  SendClaimRequestToQueue,
  ClaimValidation,
  SwapRequested,
  ClaimRequested,
  GetQuote,
  GetBlsSignature,
  GetMerkleRoot,
  CraftInitiateDeferredRequestTransaction,
  CraftWithdrawalTransaction,
  CraftInvalidateRequestTransaction,
  CraftCreateOrAppendMerkleProofHashesBufferTransaction,
  CraftSwapTransaction,
  SendTransaction,
  SimulateJitoBundle,
  FannedOutJitoBundleSubmission,
  FannedOutSolanaTransactionSubmission,
  JitoBundleIdSubmissionVerification,
  SendTarvoTransaction,
  GetTarvoPdaAccountData,
  GetTarvoMintAccountData,
  SendWithdrawalJob,
  CheckAndCompleteRequest,
  CheckTransactionStatus,
  FillCompleteData,
  SendCompleteDataToTarvo,
  RequeuePollerMessage,
  DeserializingRequestAccountData,
  VerifyIfTokenHasTransferTaxExtension,
  GettingTransactionFromExternalChain,
  CheckingTransactionStatusOnExternalChain,
  GetRequestDataFromTarvo,
  DepositSighted,
  SweepRequested,
  SendSweepRequestToQueue,
  ExecuteSweepOnExternalChain,
  CraftSweepTransaction,
  GetLatestTarvoBlockhash,
  SimulateTarvoTransaction,
  GetTransactionStatusFromTarvo,
  DepositCompleted,
};
inline constexpr std::size_t kEventNameCount = 46;
/// The step's fixed text, for example "Swap Requested" or "Claim validation".
std::string to_string(EventName name);

struct MinimalIntentEngineEventAttributes {
  std::string request_account_address;
  EventIntent intent = EventIntent::Swap;
  std::string done_by;
  std::uint32_t employee_id = 0;
  std::optional<std::string> tarvo_tx_hash;
  std::optional<std::string> external_chain_tx_hash;
  std::uint32_t external_chain_id = 0;

  /// A JSON object with the keys in field order; absent texts as null.
  json_record::Value serialize() const;
};

struct GenericOtelEventPayload {
  EventPayloadPublishingSource event_payload_publishing_source = EventPayloadPublishingSource::IntentEngine;
  std::string span_id;
  std::optional<std::string> parent_span_id;
  std::int64_t started_at_ms = 0;
  std::int64_t ended_at_ms = 0;
  std::string name;
  std::optional<std::string> error;
  bool is_trace_terminating = false;
  std::optional<json_record::Value> attributes;

  /// One compact JSON object, keys in field order, absent members as null.
  std::string serialize() const;
};

}  // namespace common::shared_structs::checkpoint_event_struct
