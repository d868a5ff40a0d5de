#pragma once
// Why a Tarvo node refused or failed one transaction.
//
//   auto v = json_record::parse(R"({"InstructionError": [0, {"Custom": 6001}]})");
//   auto e = tarvo_transaction_error::read_transaction_error(*v, {});
//   e->message();  // "Error processing Instruction 0: custom program error: 0x1771"
//   e->debug();    // "InstructionError(0, Custom(6001))"
//
// As a field of a JSON record it reads through json_record::Codec<TransactionError>,
// with the reading mode of the enclosing reader.

#include <tarvo_instruction/error.hpp>

#include <json_record/read.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tarvo_transaction_error {

using tarvo_instruction::error::InstructionError;

// The 38 kinds, in the chain's order; the position is the kind's index.
enum class TransactionErrorKind : std::uint8_t {
  AccountInUse,
  AccountLoadedTwice,
  AccountNotFound,
  ProgramAccountNotFound,
  InsufficientFundsForFee,
  InvalidAccountForFee,
  AlreadyProcessed,
  BlockhashNotFound,
  InstructionError,  // instruction position and an InstructionError
  CallChainTooDeep,
  MissingSignatureForFee,
  InvalidAccountIndex,
  SignatureFailure,
  InvalidProgramForExecution,
  SanitizeFailure,
  ClusterMaintenance,
  AccountBorrowOutstanding,
  WouldExceedMaxBlockCostLimit,
  UnsupportedVersion,
  InvalidWritableAccount,
  WouldExceedMaxAccountCostLimit,
  WouldExceedAccountDataBlockLimit,
  TooManyAccountLocks,
  InvalidRentPayingAccount,
  WouldExceedMaxVoteCostLimit,
  WouldExceedAccountDataTotalLimit,
  DuplicateInstruction,  // instruction position
  InsufficientFundsForRent,  // account_index
  MaxLoadedAccountsDataSizeExceeded,
  InvalidLoadedAccountsDataSizeLimit,
  ResanitizationNeeded,
  ProgramExecutionTemporarilyRestricted,  // account_index
  UnbalancedTransaction,
  ProgramCacheHitMaxLimit,
  InvalidOpenIdSignature,
  InvalidOpenIdZKSignature,
  SessionKeyExpired,
  UnsupportedProgramUpdateInBatchedTransaction,
};

inline constexpr std::size_t TRANSACTION_ERROR_KIND_COUNT = 38;

// The kind names in order (also the list quoted for an unknown name).
std::span<const std::string_view> transaction_error_names() noexcept;
std::string_view name(TransactionErrorKind kind) noexcept;

class TransactionError {
 public:
  // The kinds are also reachable as TransactionError::AccountInUse and so on.
  using enum TransactionErrorKind;

  // A kind without data (a kind with data gets position/index 0 and GenericError).
  TransactionError(TransactionErrorKind kind = TransactionErrorKind::AccountInUse) noexcept : kind_(kind) {}
  static TransactionError instruction_error(std::uint8_t instruction_index,
                                            tarvo_instruction::error::InstructionError error);
  static TransactionError duplicate_instruction(std::uint8_t instruction_index) noexcept;
  static TransactionError insufficient_funds_for_rent(std::uint8_t account_index) noexcept;
  static TransactionError program_execution_temporarily_restricted(std::uint8_t account_index) noexcept;

  TransactionErrorKind kind() const noexcept { return kind_; }
  std::size_t index() const noexcept { return static_cast<std::size_t>(kind_); }
  std::string_view name() const noexcept { return tarvo_transaction_error::name(kind_); }

  // InstructionError and DuplicateInstruction: the instruction's position.
  std::uint8_t instruction_index() const noexcept { return number_; }
  // InsufficientFundsForRent and ProgramExecutionTemporarilyRestricted.
  std::uint8_t account_index() const noexcept { return number_; }
  // InstructionError only.
  const tarvo_instruction::error::InstructionError& instruction_error() const noexcept {
    return instruction_error_;
  }

  // Display text: "Account in use", "Error processing Instruction 0: ...", ...
  std::string message() const;
  // Debug form: "AccountInUse", "InstructionError(0, Custom(1))",
  // "DuplicateInstruction(2)", "InsufficientFundsForRent { account_index: 3 }".
  std::string debug() const;

  friend bool operator==(const TransactionError&, const TransactionError&) = default;

 private:
  TransactionErrorKind kind_;
  std::uint8_t number_ = 0;
  tarvo_instruction::error::InstructionError instruction_error_;
};

// Writes the display text.
std::ostream& operator<<(std::ostream& os, const TransactionError& e);

// JSON reader (externally tagged): "AccountInUse", {"InstructionError": [2, {"Custom": 1}]},
// {"DuplicateInstruction": 3}, {"InsufficientFundsForRent": {"account_index": 4}}.
// ctx.mode selects the parsed-value reader (Mode::value) or the buffered reader.
json_record::Result<TransactionError> read_transaction_error(const json_record::Value& v,
                                                             json_record::ReadContext ctx);

// Kind identifiers that JSON text never yields: an index (0..37) or the name's bytes.
json_record::Result<TransactionErrorKind> transaction_error_kind_from_index(std::uint64_t index);
json_record::Result<TransactionErrorKind> transaction_error_kind_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace tarvo_transaction_error

template <>
struct json_record::Codec<tarvo_transaction_error::TransactionError> {
  static json_record::Result<tarvo_transaction_error::TransactionError> read(const json_record::Value& v,
                                                                             json_record::ReadContext ctx) {
    return tarvo_transaction_error::read_transaction_error(v, ctx);
  }
};
