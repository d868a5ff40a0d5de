/*
 * Checks how TransactionError values are read from JSON text, built in code, displayed and
 * compared. A table of every kind drives the display and debug checks, and a compile-time
 * assertion ties it to the kind count. Each read goes through every context in kModes, and the
 * refusal table gives the expected message per mode. Later tests read errors as elements of an
 * enclosing list of optionals, and look kinds up by numeric index or by raw name bytes outside
 * JSON text.
 */
#include <tarvo_transaction_error/transaction_error.hpp>

#include <string>

#include <gtest/gtest.h>

#include "error_reading.hpp"

namespace tarvo_transaction_error {
namespace {

using error_reading::KindCase;
using error_reading::kModes;
using json_record::ReadContext;
using tarvo_instruction::error::InstructionError;

// Called as read_text(json, context), so one test body can run the same text under each read mode.
constexpr auto read_text = &error_reading::read_parsed<TransactionError>;

// Every kind, in index order, with its display text and debug form.
const KindCase kKinds[] = {
    {R"("AccountInUse")", "Account in use", "AccountInUse"},
    {R"("AccountLoadedTwice")", "Account loaded twice", "AccountLoadedTwice"},
    {R"("AccountNotFound")", "Attempt to debit an account but found no record of a prior credit.", "AccountNotFound"},
    {R"("ProgramAccountNotFound")", "Attempt to load a program that does not exist", "ProgramAccountNotFound"},
    {R"("InsufficientFundsForFee")", "Insufficient funds for fee", "InsufficientFundsForFee"},
    {R"("InvalidAccountForFee")", "This account may not be used to pay transaction fees", "InvalidAccountForFee"},
    {R"("AlreadyProcessed")", "This transaction has already been processed", "AlreadyProcessed"},
    {R"("BlockhashNotFound")", "Blockhash not found", "BlockhashNotFound"},
    {R"({"InstructionError": [0, {"Custom": 6001}]})", "Error processing Instruction 0: custom program error: 0x1771",
     "InstructionError(0, Custom(6001))"},
    {R"("CallChainTooDeep")", "Loader call chain is too deep", "CallChainTooDeep"},
    {R"("MissingSignatureForFee")", "Transaction requires a fee but has no signature present", "MissingSignatureForFee"},
    {R"("InvalidAccountIndex")", "Transaction contains an invalid account reference", "InvalidAccountIndex"},
    {R"("SignatureFailure")", "Transaction did not pass signature verification", "SignatureFailure"},
    {R"("InvalidProgramForExecution")", "This program may not be used for executing instructions", "InvalidProgramForExecution"},
    {R"("SanitizeFailure")", "Transaction failed to sanitize accounts offsets correctly", "SanitizeFailure"},
    {R"("ClusterMaintenance")", "Transactions are currently disabled due to cluster maintenance", "ClusterMaintenance"},
    {R"("AccountBorrowOutstanding")", "Transaction processing left an account with an outstanding borrowed reference", "AccountBorrowOutstanding"},
    {R"("WouldExceedMaxBlockCostLimit")", "Transaction would exceed max Block Cost Limit", "WouldExceedMaxBlockCostLimit"},
    {R"("UnsupportedVersion")", "Transaction version is unsupported", "UnsupportedVersion"},
    {R"("InvalidWritableAccount")", "Transaction loads a writable account that cannot be written", "InvalidWritableAccount"},
    {R"("WouldExceedMaxAccountCostLimit")", "Transaction would exceed max account limit within the block", "WouldExceedMaxAccountCostLimit"},
    {R"("WouldExceedAccountDataBlockLimit")", "Transaction would exceed account data limit within the block", "WouldExceedAccountDataBlockLimit"},
    {R"("TooManyAccountLocks")", "Transaction locked too many accounts", "TooManyAccountLocks"},
    {R"("InvalidRentPayingAccount")", "Transaction leaves an account with a lower balance than rent-exempt minimum", "InvalidRentPayingAccount"},
    {R"("WouldExceedMaxVoteCostLimit")", "Transaction would exceed max Vote Cost Limit", "WouldExceedMaxVoteCostLimit"},
    {R"("WouldExceedAccountDataTotalLimit")", "Transaction would exceed total account data limit", "WouldExceedAccountDataTotalLimit"},
    {R"({"DuplicateInstruction": 2})", "Transaction contains a duplicate instruction (2) that is not allowed", "DuplicateInstruction(2)"},
    {R"({"InsufficientFundsForRent": {"account_index": 3, "note": "x"}})",
     "Transaction results in an account (3) with insufficient funds for rent", "InsufficientFundsForRent { account_index: 3 }"},
    {R"("MaxLoadedAccountsDataSizeExceeded")", "Transaction exceeded max loaded accounts data size cap", "MaxLoadedAccountsDataSizeExceeded"},
    {R"("InvalidLoadedAccountsDataSizeLimit")", "LoadedAccountsDataSizeLimit set for transaction must be greater than 0.", "InvalidLoadedAccountsDataSizeLimit"},
    {R"("ResanitizationNeeded")", "ResanitizationNeeded", "ResanitizationNeeded"},
    {R"({"ProgramExecutionTemporarilyRestricted": {"account_index": 9}})",
     "Execution of the program referenced by account at index 9 is temporarily restricted.",
     "ProgramExecutionTemporarilyRestricted { account_index: 9 }"},
    {R"("UnbalancedTransaction")", "Sum of account balances before and after transaction do not match", "UnbalancedTransaction"},
    {R"("ProgramCacheHitMaxLimit")", "Program cache hit max limit", "ProgramCacheHitMaxLimit"},
    {R"("InvalidOpenIdSignature")", "Invalid OpenID signature", "InvalidOpenIdSignature"},
    {R"("InvalidOpenIdZKSignature")", "Invalid OpenID ZK signature", "InvalidOpenIdZKSignature"},
    {R"("SessionKeyExpired")", "Signature session expired", "SessionKeyExpired"},
    {R"("UnsupportedProgramUpdateInBatchedTransaction")",
     "Transaction either changed program or allocated more data which is not allowed in batched transaction",
     "UnsupportedProgramUpdateInBatchedTransaction"},
};

TEST(TransactionError, EveryKindTextAndDebugForm) {
  // Checked at compile time: adding a kind without a row here stops the build rather than leaving
  // a kind untested.
  static_assert(std::size(kKinds) == TRANSACTION_ERROR_KIND_COUNT);
  // The runtime name list must agree with the same count, since it feeds both the per-kind check
  // and the expected-names text of unknown-variant refusals.
  ASSERT_EQ(transaction_error_names().size(), TRANSACTION_ERROR_KIND_COUNT);
  error_reading::expect_every_kind<TransactionError>(kKinds, transaction_error_names());
}

TEST(TransactionError, BuiltValuesMatchReadOnes) {
  struct Case {
    const char* json;
    TransactionError expected;
  };
  // Unit kinds are accepted both as a bare string and as a one-key map with a null payload.
  // Payloads sit at their upper bounds (255 for the instruction index and the duplicate index) and
  // at zero, and InstructionError covers a unit inner error, a numeric Custom and a
  // string-carrying BorshIoError.
  const Case cases[] = {
      {R"("AccountInUse")", TransactionError::AccountInUse},
      {R"({"AccountInUse": null})", TransactionError::AccountInUse},
      {R"({"InstructionError": [255, "InvalidArgument"]})",
       TransactionError::instruction_error(255, InstructionError::InvalidArgument)},
      {R"({"InstructionError": [1, {"Custom": 3}]})", TransactionError::instruction_error(1, InstructionError::custom(3))},
      {R"({"InstructionError": [0, {"BorshIoError": "bad"}]})",
       TransactionError::instruction_error(0, InstructionError::borsh_io_error("bad"))},
      {R"({"DuplicateInstruction": 255})", TransactionError::duplicate_instruction(255)},
      {R"({"InsufficientFundsForRent": {"account_index": 0}})", TransactionError::insufficient_funds_for_rent(0)},
      {R"({"ProgramExecutionTemporarilyRestricted": {"account_index": 5}})",
       TransactionError::program_execution_temporarily_restricted(5)},
  };
  for (const auto& c : cases) {
    // Every case must give the same value in every mode, so no mode may read a built value
    // differently.
    for (auto ctx : kModes) {
      auto e = read_text(c.json, ctx);
      ASSERT_TRUE(e) << c.json << ": " << e.error().message();
      EXPECT_EQ(*e, c.expected) << c.json;
    }
  }
  // The custom code appears in hex in the display text: 3 prints as 0x3, as 6001 prints as 0x1771
  // in the kind table.
  EXPECT_EQ(TransactionError::instruction_error(1, InstructionError::custom(3)).message(),
            "Error processing Instruction 1: custom program error: 0x3");
  // Equality compares payloads as well as kinds, so two DuplicateInstruction values with different
  // indexes differ.
  EXPECT_NE(TransactionError::duplicate_instruction(1), TransactionError::duplicate_instruction(2));
}

// The backquoted list of every kind name that unknown-variant refusals append after "expected".
std::string all_names() { return json_record::expected_names(transaction_error_names()); }

TEST(TransactionError, ReaderRefusalsInBothModes) {
  using Case = error_reading::RefusalCase;
  // Shared message fragments, so each long variant name is spelled once.
  const std::string tuple = "tuple variant TransactionError::InstructionError";
  const std::string rent = "struct variant TransactionError::InsufficientFundsForRent";
  const std::string restricted = "struct variant TransactionError::ProgramExecutionTemporarilyRestricted";
  const std::string single = "invalid value: map, expected map with a single key";
  // Builds a case whose two modes expect the same message; cases written out in full differ by
  // mode, and an empty message marks the mode that accepts the text, as the reads after the table
  // confirm for the repeated account_index and the one-element sequence.
  auto both = [](const char* json, std::string m) { return Case{json, m, m}; };
  // Names are matched exactly, so a lowercase first letter or "Zk" for "ZK" is an unknown variant.
  // Several inputs split by mode: an empty array reads as null in one mode and as length 0 in the
  // other, and duplicate keys are refused only in the mode whose message is not empty. With [300,
  // "Nope", 1] the out-of-range index is reported before the unknown inner kind or the extra
  // element, so the index is checked first.
  const Case cases[] = {
      both(R"({"AccountInUse": 5})", "invalid type: integer `5`, expected unit"),
      {R"({"AccountInUse": {}})", "invalid type: map, expected unit", ""},
      both(R"({"AccountInUse": {"a": 1}})", "invalid type: map, expected unit"),
      both(R"("accountInUse")", "unknown variant `accountInUse`, expected " + all_names()),
      both(R"("InvalidOpenIdZkSignature")", "unknown variant `InvalidOpenIdZkSignature`, expected " + all_names()),
      both(R"({})", single),
      both(R"({"AccountInUse": null, "BlockhashNotFound": null})", single),
      {R"({"AccountInUse": null, "AccountInUse": null})", "", single},
      both(R"(7)", "invalid type: integer `7`, expected string or map"),
      both(R"(true)", "invalid type: boolean `true`, expected string or map"),
      both(R"(null)", "invalid type: null, expected string or map"),
      both(R"([])", "invalid type: sequence, expected string or map"),
      both(R"(1.5)", "invalid type: floating point `1.5`, expected string or map"),
      // InstructionError pair
      both(R"("InstructionError")", "invalid type: unit variant, expected tuple variant"),
      both(R"({"InstructionError": 0})", "invalid type: integer `0`, expected tuple variant"),
      both(R"({"InstructionError": {"a": 0}})", "invalid type: map, expected tuple variant"),
      {R"({"InstructionError": []})", "invalid type: null, expected " + tuple,
       "invalid length 0, expected " + tuple + " with 2 elements"},
      both(R"({"InstructionError": [0]})", "invalid length 1, expected " + tuple + " with 2 elements"),
      {R"({"InstructionError": [0, "InvalidArgument", 1]})", "invalid length 3, expected fewer elements in array",
       "invalid length 3, expected 2 elements in sequence"},
      both(R"({"InstructionError": [256, "InvalidArgument"]})", "invalid value: integer `256`, expected u8"),
      both(R"({"InstructionError": [-1, "InvalidArgument"]})", "invalid value: integer `-1`, expected u8"),
      both(R"({"InstructionError": ["0", "InvalidArgument"]})", "invalid type: string \"0\", expected u8"),
      both(R"({"InstructionError": [300, "Nope", 1]})", "invalid value: integer `300`, expected u8"),
      both(R"({"InstructionError": [0, {"Custom": -1}]})", "invalid value: integer `-1`, expected u32"),
      both(R"({"InstructionError": [0, 5]})", "invalid type: integer `5`, expected string or map"),
      {R"({"InstructionError": [0, {"Custom": 1, "Custom": 2}]})", "", single},
      // DuplicateInstruction
      both(R"("DuplicateInstruction")", "invalid type: unit variant, expected newtype variant"),
      both(R"({"DuplicateInstruction": 256})", "invalid value: integer `256`, expected u8"),
      both(R"({"DuplicateInstruction": null})", "invalid type: null, expected u8"),
      // account_index kinds
      both(R"("InsufficientFundsForRent")", "invalid type: unit variant, expected struct variant"),
      both(R"("ProgramExecutionTemporarilyRestricted")", "invalid type: unit variant, expected struct variant"),
      both(R"({"InsufficientFundsForRent": 3})", "invalid type: integer `3`, expected struct variant"),
      both(R"({"InsufficientFundsForRent": null})", "invalid type: null, expected struct variant"),
      {R"({"InsufficientFundsForRent": [3]})", "invalid type: sequence, expected struct variant", ""},
      {R"({"InsufficientFundsForRent": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected " + rent + " with 1 element"},
      {R"({"ProgramExecutionTemporarilyRestricted": []})", "invalid type: sequence, expected struct variant",
       "invalid length 0, expected " + restricted + " with 1 element"},
      {R"({"InsufficientFundsForRent": [3, 4]})", "invalid type: sequence, expected struct variant",
       "invalid length 2, expected 1 element in sequence"},
      both(R"({"InsufficientFundsForRent": {}})", "missing field `account_index`"),
      both(R"({"InsufficientFundsForRent": {"accountIndex": 1}})", "missing field `account_index`"),
      {R"({"InsufficientFundsForRent": {"account_index": 1, "account_index": 2}})", "",
       "duplicate field `account_index`"},
      both(R"({"InsufficientFundsForRent": {"account_index": 256}})", "invalid value: integer `256`, expected u8"),
      both(R"({"InsufficientFundsForRent": {"account_index": 1.0}})",
           "invalid type: floating point `1.0`, expected u8"),
  };
  // Runs every case through each mode and compares the refusal text.
  error_reading::expect_refusals<TransactionError>(cases);
  // The list keeps index order with ", " between names, so the last kind ends it.
  EXPECT_TRUE(all_names().ends_with(", `UnsupportedProgramUpdateInBatchedTransaction`"));

  // a repeated account_index in a parsed value keeps the later one
  auto twice = read_text(R"({"InsufficientFundsForRent": {"account_index": 1, "account_index": 2}})",
                         ReadContext::parsed_value());
  // This is the mode with an empty message for the repeated account_index, so it accepts.
  ASSERT_TRUE(twice);
  // Of the two account_index entries, the later value 2 is kept.
  EXPECT_EQ(twice->account_index(), 2);
  // The other mode takes the struct variant as a one-element sequence, which the parsed-value mode
  // refuses in the table.
  auto one = read_text(R"({"InsufficientFundsForRent": [3]})", ReadContext::buffered());
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, TransactionError::insufficient_funds_for_rent(3));
}

TEST(TransactionError, ReadAsRecordField) {
  // an enclosing optional takes null as "no error"
  auto v = json_record::parse(R"([null, {"InstructionError": [2, {"Custom": 1}]}])");
  ASSERT_TRUE(v);
  // A null element becomes an empty optional instead of reaching the TransactionError reader,
  // which refuses a bare null.
  auto list = json_record::read<std::vector<std::optional<TransactionError>>>(*v);
  ASSERT_TRUE(list) << list.error().message();
  EXPECT_FALSE((*list)[0]);
  // The debug form prints the nested Custom code in decimal, unlike the hex of the display text.
  EXPECT_EQ((*list)[1]->debug(), "InstructionError(2, Custom(1))");
}

TEST(TransactionError, IdentifiersOutsideJsonText) {
  // Index 37 is the last of the 38 kinds.
  EXPECT_EQ(transaction_error_kind_from_index(37).value(),
            TransactionErrorKind::UnsupportedProgramUpdateInBatchedTransaction);
  // One past the end is refused, and the message states the valid range with the kind count as its
  // bound.
  EXPECT_EQ(transaction_error_kind_from_index(38).error().message(),
            "invalid value: integer `38`, expected variant index 0 <= i < 38");
  // The name is passed as raw bytes with no terminator, the same text as the JSON string form.
  const std::uint8_t name[] = {'A', 'c', 'c', 'o', 'u', 'n', 't', 'I', 'n', 'U', 's', 'e'};
  EXPECT_EQ(transaction_error_kind_from_bytes(name).value(), TransactionErrorKind::AccountInUse);
  const std::uint8_t bad[] = {0xe2, 0x82, 'A'};  // truncated sequence, then A
  // The name is not refused for its encoding: the truncated sequence shows up as the three-byte
  // UTF-8 replacement character, A is kept, and the result is an ordinary unknown-variant refusal
  // listing every name.
  EXPECT_EQ(transaction_error_kind_from_bytes(bad).error().message(),
            "unknown variant `\xEF\xBF\xBD" "A`, expected " + all_names());
}

}  // namespace
}  // namespace tarvo_transaction_error
