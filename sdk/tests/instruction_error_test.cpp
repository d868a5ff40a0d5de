/*
 * Tests reading InstructionError from JSON in both reading modes of error_reading. The tests check
 * each kind's index, display message, debug form and name, then the kinds that carry data, the
 * exact refusal messages, and lookup of a kind by index or by name bytes. A kind without data is a
 * JSON string; a kind with data is a map with a single key naming it. The list of all names built
 * by expected_names appears in every unknown-variant message.
 */
#include <tarvo_instruction/error.hpp>

#include <string>

#include <gtest/gtest.h>

#include "error_reading.hpp"

namespace tarvo_instruction::error {
namespace {

using error_reading::KindCase;
using error_reading::kModes;
using json_record::ReadContext;

// Pointer to the read_parsed instance for InstructionError, so the cases below call it like a
// plain function with a text and a mode.
constexpr auto read_text = &error_reading::read_parsed<InstructionError>;

// Every kind, in index order, with its display text and debug form.
const KindCase kKinds[] = {
    {R"("GenericError")", "generic instruction error", "GenericError"},
    {R"("InvalidArgument")", "invalid program argument", "InvalidArgument"},
    {R"("InvalidInstructionData")", "invalid instruction data", "InvalidInstructionData"},
    {R"("InvalidAccountData")", "invalid account data for instruction", "InvalidAccountData"},
    {R"("AccountDataTooSmall")", "account data too small for instruction", "AccountDataTooSmall"},
    {R"("InsufficientFunds")", "insufficient funds for instruction", "InsufficientFunds"},
    {R"("IncorrectProgramId")", "incorrect program id for instruction", "IncorrectProgramId"},
    {R"("MissingRequiredSignature")", "missing required signature for instruction", "MissingRequiredSignature"},
    {R"("AccountAlreadyInitialized")", "instruction requires an uninitialized account", "AccountAlreadyInitialized"},
    {R"("UninitializedAccount")", "instruction requires an initialized account", "UninitializedAccount"},
    {R"("UnbalancedInstruction")", "sum of account balances before and after instruction do not match", "UnbalancedInstruction"},
    {R"("ModifiedProgramId")", "instruction illegally modified the program id of an account", "ModifiedProgramId"},
    {R"("ExternalAccountLamportSpend")", "instruction spent from the balance of an account it does not own", "ExternalAccountLamportSpend"},
    {R"("ExternalAccountDataModified")", "instruction modified data of an account it does not own", "ExternalAccountDataModified"},
    {R"("ReadonlyLamportChange")", "instruction changed the balance of a read-only account", "ReadonlyLamportChange"},
    {R"("ReadonlyDataModified")", "instruction modified data of a read-only account", "ReadonlyDataModified"},
    {R"("DuplicateAccountIndex")", "instruction contains duplicate accounts", "DuplicateAccountIndex"},
    {R"("ExecutableModified")", "instruction changed executable bit of an account", "ExecutableModified"},
    {R"("RentEpochModified")", "instruction modified rent epoch of an account", "RentEpochModified"},
    {R"("NotEnoughAccountKeys")", "insufficient account keys for instruction", "NotEnoughAccountKeys"},
    {R"("AccountDataSizeChanged")", "program other than the account's owner changed the size of the account data", "AccountDataSizeChanged"},
    {R"("AccountNotExecutable")", "instruction expected an executable account", "AccountNotExecutable"},
    {R"("AccountBorrowFailed")", "instruction tries to borrow reference for an account which is already borrowed", "AccountBorrowFailed"},
    {R"("AccountBorrowOutstanding")", "instruction left account with an outstanding borrowed reference", "AccountBorrowOutstanding"},
    {R"("DuplicateAccountOutOfSync")", "instruction modifications of multiply-passed account differ", "DuplicateAccountOutOfSync"},
    {R"({"Custom": 6001})", "custom program error: 0x1771", "Custom(6001)"},
    {R"("InvalidError")", "program returned invalid error code", "InvalidError"},
    {R"("ExecutableDataModified")", "instruction changed executable accounts data", "ExecutableDataModified"},
    {R"("ExecutableLamportChange")", "instruction changed the balance of an executable account", "ExecutableLamportChange"},
    {R"("ExecutableAccountNotRentExempt")", "executable accounts must be rent exempt", "ExecutableAccountNotRentExempt"},
    {R"("UnsupportedProgramId")", "Unsupported program id", "UnsupportedProgramId"},
    {R"("CallDepth")", "Cross-program invocation call depth too deep", "CallDepth"},
    {R"("MissingAccount")", "An account required by the instruction is missing", "MissingAccount"},
    {R"("ReentrancyNotAllowed")", "Cross-program invocation reentrancy not allowed for this instruction", "ReentrancyNotAllowed"},
    {R"("MaxSeedLengthExceeded")", "Length of the seed is too long for address generation", "MaxSeedLengthExceeded"},
    {R"("InvalidSeeds")", "Provided seeds do not result in a valid address", "InvalidSeeds"},
    {R"("InvalidRealloc")", "Failed to reallocate account data", "InvalidRealloc"},
    {R"("ComputationalBudgetExceeded")", "Computational budget exceeded", "ComputationalBudgetExceeded"},
    {R"("PrivilegeEscalation")", "Cross-program invocation with unauthorized signer or writable account", "PrivilegeEscalation"},
    {R"("ProgramEnvironmentSetupFailure")", "Failed to create program execution environment", "ProgramEnvironmentSetupFailure"},
    {R"("ProgramFailedToComplete")", "Program failed to complete", "ProgramFailedToComplete"},
    {R"("ProgramFailedToCompile")", "Program failed to compile", "ProgramFailedToCompile"},
    {R"("Immutable")", "Account is immutable", "Immutable"},
    {R"("IncorrectAuthority")", "Incorrect authority provided", "IncorrectAuthority"},
    {R"({"BorshIoError": "x"})", "Failed to serialize or deserialize account data: x", R"(BorshIoError("x"))"},
    {R"("AccountNotRentExempt")", "An account does not have enough lamports to be rent-exempt", "AccountNotRentExempt"},
    {R"("InvalidAccountOwner")", "Invalid account owner", "InvalidAccountOwner"},
    {R"("ArithmeticOverflow")", "Program arithmetic overflowed", "ArithmeticOverflow"},
    {R"("UnsupportedSysvar")", "Unsupported sysvar", "UnsupportedSysvar"},
    {R"("IllegalOwner")", "Provided owner is not allowed", "IllegalOwner"},
    {R"("MaxAccountsDataAllocationsExceeded")", "Accounts data allocations exceeded the maximum allowed per transaction", "MaxAccountsDataAllocationsExceeded"},
    {R"("MaxAccountsExceeded")", "Max accounts exceeded", "MaxAccountsExceeded"},
    {R"("MaxInstructionTraceLengthExceeded")", "Max instruction trace length exceeded", "MaxInstructionTraceLengthExceeded"},
    {R"("BuiltinProgramsMustConsumeComputeUnits")", "Builtin programs must consume compute units", "BuiltinProgramsMustConsumeComputeUnits"},
};

TEST(InstructionError, EveryKindTextAndDebugForm) {
  // The table must hold exactly one entry per kind, and the name list must match, because
  // expect_every_kind pairs the i-th entry with index i and the i-th name.
  static_assert(std::size(kKinds) == INSTRUCTION_ERROR_KIND_COUNT);
  ASSERT_EQ(instruction_error_names().size(), INSTRUCTION_ERROR_KIND_COUNT);
  error_reading::expect_every_kind<InstructionError>(kKinds, instruction_error_names());
}

TEST(InstructionError, DataCarryingKinds) {
  struct Case {
    const char* json;
    const char* message;
    const char* debug;
  };
  // Custom's message prints the code in hex and its debug form in decimal: 0 gives 0x0, and
  // 4294967295, the largest u32, gives 0xffffffff. InvalidArgument takes null as its unit payload.
  // BorshIoError's message holds the decoded text, with a real quote, backslash and newline, while
  // its debug form escapes them again.
  const Case cases[] = {
      {R"({"Custom": 0})", "custom program error: 0x0", "Custom(0)"},
      {R"({"Custom": 4294967295})", "custom program error: 0xffffffff", "Custom(4294967295)"},
      {R"({"InvalidArgument": null})", "invalid program argument", "InvalidArgument"},
      {R"({"BorshIoError": "a \"q\"\\\n"})", "Failed to serialize or deserialize account data: a \"q\"\\\n",
       R"(BorshIoError("a \"q\"\\\n"))"},
  };
  for (const auto& c : cases) {
    for (auto ctx : kModes) {
      auto e = read_text(c.json, ctx);
      ASSERT_TRUE(e) << c.json << ": " << e.error().message();
      EXPECT_EQ(e->message(), c.message);
      EXPECT_EQ(e->debug(), c.debug);
    }
  }
  // Custom values compare by their code as well as their kind.
  EXPECT_EQ(InstructionError::custom(3), InstructionError::custom(3));
  EXPECT_NE(InstructionError::custom(3), InstructionError::custom(4));
  // A kind can also be built straight from its enumerator, without reading any JSON.
  EXPECT_EQ(InstructionError(InstructionError::InvalidSeeds).message(),
            "Provided seeds do not result in a valid address");
}

// Built from instruction_error_names, so the listed names follow that list's order.
std::string all_names() { return json_record::expected_names(instruction_error_names()); }

TEST(InstructionError, ReaderRefusals) {
  using Case = error_reading::RefusalCase;
  // Names are matched case-sensitively, so a lowercase first letter makes the variant unknown,
  // whether it comes as a string or as a map key.
  const std::string unknown = "unknown variant `invalidArgument`, expected " + all_names();
  // The modes differ twice: a map with Custom twice is read from the parsed value but refused from
  // buffered text as not a single-key map, and InvalidArgument with an empty map is refused from
  // the parsed value but read from buffered text. Otherwise both modes agree: payload kinds named
  // as bare strings lack their payload, 4294967296 is one past the u32 maximum, and a Custom code
  // given as a negative number, a string, 1.0 or null is refused rather than converted.
  const Case cases[] = {
      {R"("invalidArgument")", unknown, unknown},
      {R"({"invalidArgument": null})", unknown, unknown},
      {R"(5)", "invalid type: integer `5`, expected string or map", "invalid type: integer `5`, expected string or map"},
      {R"(null)", "invalid type: null, expected string or map", "invalid type: null, expected string or map"},
      {R"([])", "invalid type: sequence, expected string or map", "invalid type: sequence, expected string or map"},
      {R"({})", "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
      {R"({"Custom": 1, "GenericError": null})", "invalid value: map, expected map with a single key",
       "invalid value: map, expected map with a single key"},
      {R"({"Custom": 1, "Custom": 2})", "", "invalid value: map, expected map with a single key"},
      {R"({"InvalidArgument": 1})", "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
      {R"({"InvalidArgument": {}})", "invalid type: map, expected unit", ""},
      {R"({"InvalidArgument": []})", "invalid type: sequence, expected unit", "invalid type: sequence, expected unit"},
      {R"("Custom")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"("BorshIoError")", "invalid type: unit variant, expected newtype variant",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"Custom": 4294967296})", "invalid value: integer `4294967296`, expected u32",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"Custom": -1})", "invalid value: integer `-1`, expected u32", "invalid value: integer `-1`, expected u32"},
      {R"({"Custom": "1"})", "invalid type: string \"1\", expected u32", "invalid type: string \"1\", expected u32"},
      {R"({"Custom": 1.0})", "invalid type: floating point `1.0`, expected u32",
       "invalid type: floating point `1.0`, expected u32"},
      {R"({"Custom": null})", "invalid type: null, expected u32", "invalid type: null, expected u32"},
      {R"({"BorshIoError": 5})", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string"},
  };
  error_reading::expect_refusals<InstructionError>(cases);
  // one key twice: the parsed value holds the later value
  auto twice = read_text(R"({"Custom": 1, "Custom": 2})", ReadContext::parsed_value());
  ASSERT_TRUE(twice);
  // The kept code is 2, the second of the two.
  EXPECT_EQ(twice->custom_code(), 2u);
  // The names run in index order from GenericError to BuiltinProgramsMustConsumeComputeUnits, each
  // in backticks after "one of".
  EXPECT_TRUE(unknown.ends_with("`BuiltinProgramsMustConsumeComputeUnits`"));
  EXPECT_TRUE(unknown.starts_with("unknown variant `invalidArgument`, expected one of `GenericError`, "));
}

TEST(InstructionError, IdentifiersOutsideJsonText) {
  // 53 is the last of the 54 indices and 25 is Custom, matching the table's order; 54 is out of
  // range, and the message gives the valid bound.
  EXPECT_EQ(instruction_error_kind_from_index(53).value(), InstructionErrorKind::BuiltinProgramsMustConsumeComputeUnits);
  EXPECT_EQ(instruction_error_kind_from_index(25).value(), InstructionErrorKind::Custom);
  EXPECT_EQ(instruction_error_kind_from_index(54).error().message(),
            "invalid value: integer `54`, expected variant index 0 <= i < 54");
  const std::uint8_t name[] = {'C', 'u', 's', 't', 'o', 'm'};
  // instruction_error_kind_from_bytes finds a kind by its name given as raw bytes.
  EXPECT_EQ(instruction_error_kind_from_bytes(name).value(), InstructionErrorKind::Custom);
  const std::uint8_t bad[] = {'C', 0xff, 'x'};
  // 0xff is not valid UTF-8, so the message shows the name with that byte replaced by the
  // replacement character U+FFFD, bytes EF BF BD, and then lists all the names.
  EXPECT_EQ(instruction_error_kind_from_bytes(bad).error().message(),
            "unknown variant `C\xEF\xBF\xBDx`, expected " + all_names());
}

}  // namespace
}  // namespace tarvo_instruction::error
