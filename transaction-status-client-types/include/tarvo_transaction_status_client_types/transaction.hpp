/*
 * Holds the getTransaction result as plain records, each paired with a json_description that gives
 * its JSON keys in field order, plus Codec readers for the values that are choices between shapes
 * rather than records. The outer record carries the slot and block time beside
 * EncodedTransactionWithStatusMeta. Its transaction is an EncodedTransaction: a bare text, a
 * [text, encoding] pair, a JSON transaction whose message is itself one of four message records,
 * or an accounts list. The status meta and instruction records come from their own headers.
 * read_confirmed_transaction_json is the entry point: it takes slot and blockTime itself and reads
 * the remaining keys as the inner record.
 */
#pragma once
// A fetched transaction as a node writes it for "getTransaction": the slot, block time,
// the transaction in one of its four JSON shapes, its status meta, version and the batch
// members; every key, signature and blockhash stays the text the node sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <json_record/read.hpp>

#include "tarvo_transaction_status_client_types/encoding.hpp"
#include "tarvo_transaction_status_client_types/instruction.hpp"
#include "tarvo_transaction_status_client_types/message_header.hpp"
#include "tarvo_transaction_status_client_types/status_meta.hpp"

namespace tarvo_transaction_status_client_types {

enum class ParsedAccountSource : std::uint8_t { Transaction, LookupTable };

// Reads "transaction" and "lookupTable", paired by position with the two enumerators.
inline auto json_description(json_record::tag_t<ParsedAccountSource>) {
  return json_record::enumeration<ParsedAccountSource>(
      "ParsedAccountSource", {"transaction", "lookupTable"},
      {ParsedAccountSource::Transaction, ParsedAccountSource::LookupTable});
}

/// One account key of a parsed message (not the account decoder's parsed data).
struct ParsedAccount {
  std::string pubkey;
  bool writable = false;
  bool signer = false;
  // Optional, so a key written without a source is accepted.
  std::optional<ParsedAccountSource> source;
  friend bool operator==(const ParsedAccount&, const ParsedAccount&) = default;
};

// The record name in errors is "ParsedAccount", the same name the account decoder's ParsedAccount
// uses, so an error text alone does not say which of the two failed.
inline auto json_description(json_record::tag_t<ParsedAccount>) {
  using json_record::field;
  using T = ParsedAccount;
  return json_record::record<T>("ParsedAccount", field("pubkey", &T::pubkey),
                                field("writable", &T::writable), field("signer", &T::signer),
                                field("source", &T::source));
}

// Raw legacy message: instructions point into account_keys by index, and the header counts are
// 8-bit.
struct UiRawLegacyMessage {
  MessageHeader header;
  std::vector<std::string> account_keys;
  std::string recent_blockhash;
  std::vector<UiCompiledInstruction> instructions;
  friend bool operator==(const UiRawLegacyMessage&, const UiRawLegacyMessage&) = default;
};

inline auto json_description(json_record::tag_t<UiRawLegacyMessage>) {
  using json_record::field;
  using T = UiRawLegacyMessage;
  return json_record::record<T>("UiRawLegacyMessage", field("header", &T::header),
                                field("accountKeys", &T::account_keys),
                                field("recentBlockhash", &T::recent_blockhash),
                                field("instructions", &T::instructions));
}

// Parsed legacy message: it has no header, and each key carries its own writable and signer flags.
struct UiParsedLegacyMessage {
  std::vector<ParsedAccount> account_keys;
  std::string recent_blockhash;
  std::vector<UiInstruction> instructions;
  friend bool operator==(const UiParsedLegacyMessage&, const UiParsedLegacyMessage&) = default;
};

inline auto json_description(json_record::tag_t<UiParsedLegacyMessage>) {
  using json_record::field;
  using T = UiParsedLegacyMessage;
  return json_record::record<T>("UiParsedLegacyMessage", field("accountKeys", &T::account_keys),
                                field("recentBlockhash", &T::recent_blockhash),
                                field("instructions", &T::instructions));
}

/// One step of a raw batch.
struct UiCompiledBatchStep {
  std::string source;
  MessageHeader header;
  // 32-bit per step, while the batch's compute_unit_price is 64-bit.
  std::uint32_t compute_unit_limit = 0;
  std::string recent_blockhash;
  // 16-bit, unlike the 8-bit inner_signer_indexes and the 8-bit account indexes of the compiled
  // instructions.
  std::vector<std::uint16_t> account_indexes;
  std::vector<std::uint8_t> inner_signer_indexes;
  std::vector<UiCompiledInstruction> instructions;
  friend bool operator==(const UiCompiledBatchStep&, const UiCompiledBatchStep&) = default;
};

inline auto json_description(json_record::tag_t<UiCompiledBatchStep>) {
  using json_record::field;
  using T = UiCompiledBatchStep;
  return json_record::record<T>(
      "UiCompiledBatchStep", field("source", &T::source), field("header", &T::header),
      field("computeUnitLimit", &T::compute_unit_limit),
      field("recentBlockhash", &T::recent_blockhash), field("accountIndexes", &T::account_indexes),
      field("innerSignerIndexes", &T::inner_signer_indexes),
      field("instructions", &T::instructions));
}

/// One step of a parsed batch.
struct UiParsedBatchStep {
  // Parsed step: keys are written out with their flags and signers are named, in place of the raw
  // step's header and index lists.
  std::string source;
  std::uint32_t compute_unit_limit = 0;
  std::string recent_blockhash;
  std::vector<ParsedAccount> account_keys;
  std::vector<std::string> step_signers;
  std::vector<UiInstruction> instructions;
  friend bool operator==(const UiParsedBatchStep&, const UiParsedBatchStep&) = default;
};

inline auto json_description(json_record::tag_t<UiParsedBatchStep>) {
  using json_record::field;
  using T = UiParsedBatchStep;
  return json_record::record<T>(
      "UiParsedBatchStep", field("source", &T::source),
      field("computeUnitLimit", &T::compute_unit_limit),
      field("recentBlockhash", &T::recent_blockhash), field("accountKeys", &T::account_keys),
      field("stepSigners", &T::step_signers), field("instructions", &T::instructions));
}

// Raw batch: its header has 16-bit counts (MessageHeaderLarge), while each step keeps an 8-bit
// MessageHeader.
struct UiRawBatchedTransactionMessages {
  MessageHeaderLarge header;
  std::string recent_blockhash;
  std::uint64_t compute_unit_price = 0;
  std::vector<std::uint16_t> batch_signer_indexes;
  std::vector<std::string> account_keys;
  std::vector<UiCompiledBatchStep> steps;
  friend bool operator==(const UiRawBatchedTransactionMessages&,
                         const UiRawBatchedTransactionMessages&) = default;
};

// Keys in field order; steps are read with the raw step description above.
inline auto json_description(json_record::tag_t<UiRawBatchedTransactionMessages>) {
  using json_record::field;
  using T = UiRawBatchedTransactionMessages;
  return json_record::record<T>(
      "UiRawBatchedTransactionMessages", field("header", &T::header),
      field("recentBlockhash", &T::recent_blockhash),
      field("computeUnitPrice", &T::compute_unit_price),
      field("batchSignerIndexes", &T::batch_signer_indexes),
      field("accountKeys", &T::account_keys), field("steps", &T::steps));
}

// Parsed batch: signers and keys are written out, and there is no header.
struct UiParsedBatchedTransactionMessages {
  std::string recent_blockhash;
  std::uint64_t compute_unit_price = 0;
  std::vector<std::string> batch_signers;
  std::vector<ParsedAccount> account_keys;
  std::vector<UiParsedBatchStep> steps;
  friend bool operator==(const UiParsedBatchedTransactionMessages&,
                         const UiParsedBatchedTransactionMessages&) = default;
};

inline auto json_description(json_record::tag_t<UiParsedBatchedTransactionMessages>) {
  using json_record::field;
  using T = UiParsedBatchedTransactionMessages;
  return json_record::record<T>(
      "UiParsedBatchedTransactionMessages", field("recentBlockhash", &T::recent_blockhash),
      field("computeUnitPrice", &T::compute_unit_price),
      field("batchSigners", &T::batch_signers), field("accountKeys", &T::account_keys),
      field("steps", &T::steps));
}

/// Parsed legacy, raw legacy, parsed batch, raw batch: the first that reads.
struct UiMessage {
  // Alternative order matters for reading: a value that reads as an earlier record is never tried
  // against a later one, so reordering these changes which shape an ambiguous message becomes.
  std::variant<UiParsedLegacyMessage, UiRawLegacyMessage, UiParsedBatchedTransactionMessages,
               UiRawBatchedTransactionMessages>
      value;
  friend bool operator==(const UiMessage&, const UiMessage&) = default;
};

}  // namespace tarvo_transaction_status_client_types

template <>
struct json_record::Codec<tarvo_transaction_status_client_types::UiMessage> {
  static json_record::Result<tarvo_transaction_status_client_types::UiMessage> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

namespace tarvo_transaction_status_client_types {

// A JSON transaction: signatures as text and the message in one of the UiMessage shapes.
struct UiTransaction {
  std::vector<std::string> signatures;
  UiMessage message;
  friend bool operator==(const UiTransaction&, const UiTransaction&) = default;
};

inline auto json_description(json_record::tag_t<UiTransaction>) {
  using json_record::field;
  using T = UiTransaction;
  return json_record::record<T>("UiTransaction", field("signatures", &T::signatures),
                                field("message", &T::message));
}

// The accounts-list shape: signatures with parsed keys, and no message or instructions.
struct UiAccountsList {
  std::vector<std::string> signatures;
  std::vector<ParsedAccount> account_keys;
  friend bool operator==(const UiAccountsList&, const UiAccountsList&) = default;
};

inline auto json_description(json_record::tag_t<UiAccountsList>) {
  using json_record::field;
  using T = UiAccountsList;
  return json_record::record<T>("UiAccountsList", field("signatures", &T::signatures),
                                field("accountKeys", &T::account_keys));
}

/// A text, [text, encoding], a JSON transaction or an accounts list: the first that reads.
struct EncodedTransaction {
  // A bare text, whose encoding is not given alongside it.
  struct LegacyBinary {
    std::string text;
    friend bool operator==(const LegacyBinary&, const LegacyBinary&) = default;
  };
  // The pair form; its encoding field reads only "base58" or "base64", and Base58 is also the
  // default before reading.
  struct Binary {
    std::string text;
    TransactionBinaryEncoding encoding = TransactionBinaryEncoding::Base58;
    friend bool operator==(const Binary&, const Binary&) = default;
  };
  // Tried in this order: a JSON string can only fit LegacyBinary and an array only Binary, while
  // an object is tried as UiTransaction before UiAccountsList.
  std::variant<LegacyBinary, Binary, UiTransaction, UiAccountsList> value;
  friend bool operator==(const EncodedTransaction&, const EncodedTransaction&) = default;
};

/// Reads the `Binary` shape alone: [text, "base58" | "base64"].
json_record::Result<EncodedTransaction::Binary> read_encoded_transaction_binary(
    const json_record::Value& value, json_record::ReadContext ctx = json_record::ReadContext::buffered());

/// "legacy" or an unsigned 8-bit number.
class TransactionVersion {
 public:
  // The constructors are private, so these two factories are the only way to build a version, and
  // a version is always either legacy or a number.
  static TransactionVersion legacy() { return TransactionVersion(); }
  static TransactionVersion number(std::uint8_t n) { return TransactionVersion(n); }
  // Legacy is an empty number_, so legacy and version 0 stay distinct.
  bool is_legacy() const noexcept { return !number_.has_value(); }
  /// The version number; none for legacy.
  std::optional<std::uint8_t> version() const noexcept { return number_; }
  friend bool operator==(const TransactionVersion&, const TransactionVersion&) = default;

 private:
  TransactionVersion() = default;
  explicit TransactionVersion(std::uint8_t n) : number_(n) {}
  // Empty for legacy; any value from 0 to 255 for a numbered version.
  std::optional<std::uint8_t> number_;
};

// Links a transaction to a batch: the batch's signature as text and the step's position in it.
struct EncodedBatchStepReference {
  std::string batch_transaction_signature;
  // 32-bit, wider than the 8-bit or 16-bit indexes used inside messages.
  std::uint32_t batch_step_index = 0;
  friend bool operator==(const EncodedBatchStepReference&, const EncodedBatchStepReference&) = default;
};

inline auto json_description(json_record::tag_t<EncodedBatchStepReference>) {
  using json_record::field;
  using T = EncodedBatchStepReference;
  return json_record::record<T>("EncodedBatchStepReference",
                                field("batchTransactionSignature", &T::batch_transaction_signature),
                                field("batchStepIndex", &T::batch_step_index));
}

}  // namespace tarvo_transaction_status_client_types

template <>
struct json_record::Codec<tarvo_transaction_status_client_types::EncodedTransaction> {
  static json_record::Result<tarvo_transaction_status_client_types::EncodedTransaction> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

template <>
struct json_record::Codec<tarvo_transaction_status_client_types::TransactionVersion> {
  static json_record::Result<tarvo_transaction_status_client_types::TransactionVersion> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

namespace tarvo_transaction_status_client_types {

/// The five keys that stand beside "slot" and "blockTime" in a getTransaction result.
struct EncodedTransactionWithStatusMeta {
  EncodedTransaction transaction;
  // meta describes a single transaction, while batch_step_metas holds one status meta per entry,
  // each read with the same meta description.
  std::optional<UiTransactionStatusMeta> meta;
  std::optional<TransactionVersion> version;
  std::optional<std::vector<UiTransactionStatusMeta>> batch_step_metas;
  std::optional<EncodedBatchStepReference> batch_step_reference;
};

// Keys in field order; slot and blockTime are not among them, because the outer reader takes those
// before reading this record.
inline auto json_description(json_record::tag_t<EncodedTransactionWithStatusMeta>) {
  using json_record::field;
  using T = EncodedTransactionWithStatusMeta;
  return json_record::record<T>("EncodedTransactionWithStatusMeta",
                                field("transaction", &T::transaction), field("meta", &T::meta),
                                field("version", &T::version),
                                field("batchStepMetas", &T::batch_step_metas),
                                field("batchStepReference", &T::batch_step_reference));
}

/// The getTransaction result.
struct EncodedConfirmedTransactionWithStatusMeta {
  // Taken from "slot" by read_confirmed_transaction_json, not through a description.
  std::uint64_t slot = 0;
  // Built from every key of the result other than slot and blockTime.
  EncodedTransactionWithStatusMeta transaction;
  // Signed 64-bit and optional, taken from "blockTime" by the outer reader.
  std::optional<std::int64_t> block_time;
};

/// Reads a getTransaction result: an object whose "slot" and "blockTime" belong to the
/// outer record and whose other keys are buffered and read as the inner record. A key
/// given twice is refused. Anything but an object fails with the invalid-type text
/// naming "struct EncodedConfirmedTransactionWithStatusMeta".
json_record::Result<EncodedConfirmedTransactionWithStatusMeta> read_confirmed_transaction_json(
    const json_record::Value& result);
/// The same, taking the result over: the inner members are moved, not copied.
json_record::Result<EncodedConfirmedTransactionWithStatusMeta> read_confirmed_transaction_json(
    json_record::Value&& result);

}  // namespace tarvo_transaction_status_client_types
