#pragma once
// Why one instruction of a Tarvo transaction failed, as the chain reports it.
//
//   auto v = json_record::parse(R"({"Custom": 6001})");
//   auto e = tarvo_instruction::error::read_instruction_error(*v, {});
//   e->message();  // "custom program error: 0x1771"
//   e->debug();    // "Custom(6001)"

#include <json_record/read.hpp>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace tarvo_instruction::error {

// The 54 kinds, in the chain's order; the position is the kind's index.
enum class InstructionErrorKind : std::uint8_t {
  GenericError,
  InvalidArgument,
  InvalidInstructionData,
  InvalidAccountData,
  AccountDataTooSmall,
  InsufficientFunds,
  IncorrectProgramId,
  MissingRequiredSignature,
  AccountAlreadyInitialized,
  UninitializedAccount,
  UnbalancedInstruction,
  ModifiedProgramId,
  ExternalAccountLamportSpend,
  ExternalAccountDataModified,
  ReadonlyLamportChange,
  ReadonlyDataModified,
  DuplicateAccountIndex,
  ExecutableModified,
  RentEpochModified,
  NotEnoughAccountKeys,
  AccountDataSizeChanged,
  AccountNotExecutable,
  AccountBorrowFailed,
  AccountBorrowOutstanding,
  DuplicateAccountOutOfSync,
  Custom,  // carries the program's 32-bit error code
  InvalidError,
  ExecutableDataModified,
  ExecutableLamportChange,
  ExecutableAccountNotRentExempt,
  UnsupportedProgramId,
  CallDepth,
  MissingAccount,
  ReentrancyNotAllowed,
  MaxSeedLengthExceeded,
  InvalidSeeds,
  InvalidRealloc,
  ComputationalBudgetExceeded,
  PrivilegeEscalation,
  ProgramEnvironmentSetupFailure,
  ProgramFailedToComplete,
  ProgramFailedToCompile,
  Immutable,
  IncorrectAuthority,
  BorshIoError,  // carries a text
  AccountNotRentExempt,
  InvalidAccountOwner,
  ArithmeticOverflow,
  UnsupportedSysvar,
  IllegalOwner,
  MaxAccountsDataAllocationsExceeded,
  MaxAccountsExceeded,
  MaxInstructionTraceLengthExceeded,
  BuiltinProgramsMustConsumeComputeUnits,
};

inline constexpr std::size_t INSTRUCTION_ERROR_KIND_COUNT = 54;

// The kind names in order (also the list quoted for an unknown name).
std::span<const std::string_view> instruction_error_names() noexcept;
std::string_view name(InstructionErrorKind kind) noexcept;

class InstructionError {
 public:
  // The kinds are also reachable as InstructionError::InvalidArgument and so on.
  using enum InstructionErrorKind;

  // A kind without data; Custom gives code 0 and BorshIoError an empty text.
  InstructionError(InstructionErrorKind kind = InstructionErrorKind::GenericError) noexcept : kind_(kind) {}
  static InstructionError custom(std::uint32_t code) noexcept;
  static InstructionError borsh_io_error(std::string text);

  InstructionErrorKind kind() const noexcept { return kind_; }
  std::size_t index() const noexcept { return static_cast<std::size_t>(kind_); }
  std::string_view name() const noexcept { return error::name(kind_); }
  std::uint32_t custom_code() const noexcept { return code_; }   // Custom only
  const std::string& text() const noexcept { return text_; }     // BorshIoError only

  // Display text: "invalid program argument", "custom program error: 0x1771", ...
  std::string message() const;
  // Debug form: "InvalidArgument", "Custom(6001)", "BorshIoError(\"x\")".
  std::string debug() const;

  friend bool operator==(const InstructionError&, const InstructionError&) = default;

 private:
  InstructionErrorKind kind_;
  std::uint32_t code_ = 0;
  std::string text_;
};

// Writes the display text.
std::ostream& operator<<(std::ostream& os, const InstructionError& e);

// JSON reader (externally tagged): "InvalidArgument", {"Custom": 1}, {"BorshIoError": "x"}.
// ctx.mode selects the parsed-value or the buffered reader.
json_record::Result<InstructionError> read_instruction_error(const json_record::Value& v,
                                                             json_record::ReadContext ctx);

// Kind identifiers that JSON text never yields: an index (0..53) or the name's bytes.
json_record::Result<InstructionErrorKind> instruction_error_kind_from_index(std::uint64_t index);
json_record::Result<InstructionErrorKind> instruction_error_kind_from_bytes(std::span<const std::uint8_t> bytes);

}  // namespace tarvo_instruction::error

namespace tarvo_instruction {
using error::InstructionError;
}

template <>
struct json_record::Codec<tarvo_instruction::error::InstructionError> {
  static json_record::Result<tarvo_instruction::error::InstructionError> read(const json_record::Value& v,
                                                                              json_record::ReadContext ctx) {
    return tarvo_instruction::error::read_instruction_error(v, ctx);
  }
};
