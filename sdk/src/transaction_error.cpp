/*
 * Describes every TransactionError kind through one table and uses it to print errors,
 * debug-format them and read them from JSON. kKinds is indexed by the TransactionErrorKind value.
 * Each entry gives the kind's name, the text around its number and which data it carries: none, an
 * instruction index with an instruction error, a position, or an account index. message(), debug()
 * and read_transaction_error all switch on that data shape, so a new kind needs a row in enum
 * order with the right shape. kNames is built from kKinds at compile time and drives lookup of
 * kinds by name, index or raw bytes.
 */
#include <tarvo_transaction_error/transaction_error.hpp>

#include <array>
#include <ostream>

namespace tarvo_transaction_error {
namespace {

using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

// The payload a kind carries; each shape has its own text, debug and JSON form.
enum class Data : std::uint8_t { none, instruction, position, account_index };

struct KindInfo {
  std::string_view name;
  // With data, the text around it: before + number + after (InstructionError adds
  // ": " and the instruction error's text after the position).
  std::string_view before;
  std::string_view after;
  // Selects which meaning number_ has for the kind and whether instruction_error_ is used.
  Data data;
};

// Row order must equal the enum order, since info() indexes by the enum value. For Data::none
// kinds, before is the whole message and after is empty.
constexpr std::array<KindInfo, TRANSACTION_ERROR_KIND_COUNT> kKinds{{
    {"AccountInUse", "Account in use", "", Data::none},
    {"AccountLoadedTwice", "Account loaded twice", "", Data::none},
    {"AccountNotFound", "Attempt to debit an account but found no record of a prior credit.", "", Data::none},
    {"ProgramAccountNotFound", "Attempt to load a program that does not exist", "", Data::none},
    {"InsufficientFundsForFee", "Insufficient funds for fee", "", Data::none},
    {"InvalidAccountForFee", "This account may not be used to pay transaction fees", "", Data::none},
    {"AlreadyProcessed", "This transaction has already been processed", "", Data::none},
    {"BlockhashNotFound", "Blockhash not found", "", Data::none},
    {"InstructionError", "Error processing Instruction ", ": ", Data::instruction},
    {"CallChainTooDeep", "Loader call chain is too deep", "", Data::none},
    {"MissingSignatureForFee", "Transaction requires a fee but has no signature present", "", Data::none},
    {"InvalidAccountIndex", "Transaction contains an invalid account reference", "", Data::none},
    {"SignatureFailure", "Transaction did not pass signature verification", "", Data::none},
    {"InvalidProgramForExecution", "This program may not be used for executing instructions", "", Data::none},
    {"SanitizeFailure", "Transaction failed to sanitize accounts offsets correctly", "", Data::none},
    {"ClusterMaintenance", "Transactions are currently disabled due to cluster maintenance", "", Data::none},
    {"AccountBorrowOutstanding", "Transaction processing left an account with an outstanding borrowed reference", "", Data::none},
    {"WouldExceedMaxBlockCostLimit", "Transaction would exceed max Block Cost Limit", "", Data::none},
    {"UnsupportedVersion", "Transaction version is unsupported", "", Data::none},
    {"InvalidWritableAccount", "Transaction loads a writable account that cannot be written", "", Data::none},
    {"WouldExceedMaxAccountCostLimit", "Transaction would exceed max account limit within the block", "", Data::none},
    {"WouldExceedAccountDataBlockLimit", "Transaction would exceed account data limit within the block", "", Data::none},
    {"TooManyAccountLocks", "Transaction locked too many accounts", "", Data::none},
    {"InvalidRentPayingAccount", "Transaction leaves an account with a lower balance than rent-exempt minimum", "", Data::none},
    {"WouldExceedMaxVoteCostLimit", "Transaction would exceed max Vote Cost Limit", "", Data::none},
    {"WouldExceedAccountDataTotalLimit", "Transaction would exceed total account data limit", "", Data::none},
    {"DuplicateInstruction", "Transaction contains a duplicate instruction (", ") that is not allowed", Data::position},
    {"InsufficientFundsForRent", "Transaction results in an account (", ") with insufficient funds for rent", Data::account_index},
    {"MaxLoadedAccountsDataSizeExceeded", "Transaction exceeded max loaded accounts data size cap", "", Data::none},
    {"InvalidLoadedAccountsDataSizeLimit", "LoadedAccountsDataSizeLimit set for transaction must be greater than 0.", "", Data::none},
    {"ResanitizationNeeded", "ResanitizationNeeded", "", Data::none},
    {"ProgramExecutionTemporarilyRestricted", "Execution of the program referenced by account at index ", " is temporarily restricted.", Data::account_index},
    {"UnbalancedTransaction", "Sum of account balances before and after transaction do not match", "", Data::none},
    {"ProgramCacheHitMaxLimit", "Program cache hit max limit", "", Data::none},
    {"InvalidOpenIdSignature", "Invalid OpenID signature", "", Data::none},
    {"InvalidOpenIdZKSignature", "Invalid OpenID ZK signature", "", Data::none},
    {"SessionKeyExpired", "Signature session expired", "", Data::none},
    {"UnsupportedProgramUpdateInBatchedTransaction", "Transaction either changed program or allocated more data which is not allowed in batched transaction", "", Data::none},
}};

// Built at compile time so that transaction_error_names() and read_variant get a plain span of
// names in the same order as kKinds.
constexpr std::array<std::string_view, TRANSACTION_ERROR_KIND_COUNT> kNames = [] {
  std::array<std::string_view, TRANSACTION_ERROR_KIND_COUNT> n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = kKinds[i].name;
  return n;
}();

// A row that is inserted or moved out of place shifts these names and stops the build.
static_assert(kKinds[static_cast<std::size_t>(TransactionErrorKind::InstructionError)].name == "InstructionError");
static_assert(kKinds[static_cast<std::size_t>(TransactionErrorKind::DuplicateInstruction)].name == "DuplicateInstruction");
static_assert(kKinds[static_cast<std::size_t>(TransactionErrorKind::InsufficientFundsForRent)].name == "InsufficientFundsForRent");
static_assert(kKinds[static_cast<std::size_t>(TransactionErrorKind::ProgramExecutionTemporarilyRestricted)].name ==
              "ProgramExecutionTemporarilyRestricted");
// A table with fewer rows than TRANSACTION_ERROR_KIND_COUNT would leave an empty last row and fail
// here.
static_assert(kKinds.back().name == "UnsupportedProgramUpdateInBatchedTransaction");

// No bounds check: k must be a valid enumerator.
const KindInfo& info(TransactionErrorKind k) { return kKinds[static_cast<std::size_t>(k)]; }

// The one named field of the two account_index kinds.
struct AccountIndex {
  // Mirrors the JSON object {"account_index": n} used by the two account-index kinds.
  std::uint8_t account_index = 0;
};

}  // namespace

// Found by the struct-variant reader (argument-dependent look-up on AccountIndex).
namespace {
inline auto json_description(json_record::tag_t<AccountIndex>) {
  // Describes the struct form with record name AccountIndex and a single field, account_index.
  return json_record::record<AccountIndex>("AccountIndex",
                                           json_record::field("account_index", &AccountIndex::account_index));
}
}  // namespace

std::span<const std::string_view> transaction_error_names() noexcept { return kNames; }

std::string_view name(TransactionErrorKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  // A value outside the table gives an empty name rather than reading past the array.
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

TransactionError TransactionError::instruction_error(std::uint8_t instruction_index,
                                                     tarvo_instruction::error::InstructionError error) {
  TransactionError e(TransactionErrorKind::InstructionError);
  // number_ holds the instruction index here, the position for DuplicateInstruction, and the
  // account index for the two account-index kinds.
  e.number_ = instruction_index;
  e.instruction_error_ = std::move(error);
  return e;
}

TransactionError TransactionError::duplicate_instruction(std::uint8_t instruction_index) noexcept {
  TransactionError e(TransactionErrorKind::DuplicateInstruction);
  e.number_ = instruction_index;
  return e;
}

TransactionError TransactionError::insufficient_funds_for_rent(std::uint8_t account_index) noexcept {
  TransactionError e(TransactionErrorKind::InsufficientFundsForRent);
  e.number_ = account_index;
  return e;
}

TransactionError TransactionError::program_execution_temporarily_restricted(std::uint8_t account_index) noexcept {
  TransactionError e(TransactionErrorKind::ProgramExecutionTemporarilyRestricted);
  e.number_ = account_index;
  return e;
}

// The text is before, then the number, then after, then for InstructionError the instruction
// error's message. For example, DuplicateInstruction at 3 gives "Transaction contains a duplicate
// instruction (3) that is not allowed", and InstructionError at 2 gives "Error processing
// Instruction 2: " followed by the instruction error's text.
std::string TransactionError::message() const {
  const KindInfo& k = info(kind_);
  std::string out(k.before);
  if (k.data == Data::none) return out;
  out += std::to_string(number_);
  out += k.after;
  if (k.data == Data::instruction) out += instruction_error_.message();
  return out;
}

// Debug forms by shape: InstructionError(2, <instruction debug>), DuplicateInstruction(3),
// InsufficientFundsForRent { account_index: 4 }, or the bare name.
std::string TransactionError::debug() const {
  const KindInfo& k = info(kind_);
  std::string out(k.name);
  switch (k.data) {
    case Data::none:
      break;
    case Data::instruction:
      out += '(';
      out += std::to_string(number_);
      out += ", ";
      out += instruction_error_.debug();
      out += ')';
      break;
    case Data::position:
      out += '(';
      out += std::to_string(number_);
      out += ')';
      break;
    case Data::account_index:
      out += " { account_index: " + std::to_string(number_) + " }";
      break;
  }
  return out;
}

std::ostream& operator<<(std::ostream& os, const TransactionError& e) { return os << e.message(); }

// The variant tag is matched against kNames and its index becomes the kind, so JSON names must use
// the table spellings. Each shape then requires its own form: a unit variant, a 2-element tuple of
// index and InstructionError, a newtype byte, or a struct with account_index.
Result<TransactionError> read_transaction_error(const Value& v, ReadContext ctx) {
  auto variant = json_record::read_variant(v, kNames, ctx);
  if (!variant) return variant.error();
  const auto kind = static_cast<TransactionErrorKind>(variant->index);
  const KindInfo& k = info(kind);
  switch (k.data) {
    case Data::none: {
      auto unit = json_record::read_unit_variant(*variant, ctx);
      if (!unit) return unit.error();
      return TransactionError(kind);
    }
    case Data::instruction: {
      // The position byte comes first, then the instruction error, and finish() must succeed
      // before the error is built.
      auto seq = json_record::read_tuple_variant(*variant, ctx, "TransactionError::InstructionError", 2);
      if (!seq) return seq.error();
      auto position = seq->next<std::uint8_t>();
      if (!position) return position.error();
      auto error = seq->next<InstructionError>();
      if (!error) return error.error();
      auto end = seq->finish();
      if (!end) return end.error();
      return TransactionError::instruction_error(*position, std::move(*error));
    }
    case Data::position: {
      auto position = json_record::read_newtype_variant<std::uint8_t>(*variant, ctx);
      if (!position) return position.error();
      return TransactionError::duplicate_instruction(*position);
    }
    case Data::account_index: {
      // The expected struct name is built from the kind, for example
      // TransactionError::InsufficientFundsForRent.
      std::string variant_name = "TransactionError::";
      variant_name += k.name;
      auto fields = json_record::read_struct_variant<AccountIndex>(*variant, ctx, variant_name);
      if (!fields) return fields.error();
      // The account_index shape covers two kinds, told apart by the tag read above.
      if (kind == TransactionErrorKind::InsufficientFundsForRent)
        return TransactionError::insufficient_funds_for_rent(fields->account_index);
      return TransactionError::program_execution_temporarily_restricted(fields->account_index);
    }
  }
  // Not reached for the four Data values; it keeps every path returning a value.
  return TransactionError(kind);
}

Result<TransactionErrorKind> transaction_error_kind_from_index(std::uint64_t index) {
  // The index is checked by variant_index against the kind count before the cast.
  auto i = json_record::variant_index(index, kNames.size());
  if (!i) return i.error();
  return static_cast<TransactionErrorKind>(*i);
}

Result<TransactionErrorKind> transaction_error_kind_from_bytes(std::span<const std::uint8_t> bytes) {
  // Matches the raw name bytes against kNames, and the position of the match becomes the kind.
  auto i = json_record::variant_from_bytes(bytes, kNames);
  if (!i) return i.error();
  return static_cast<TransactionErrorKind>(*i);
}

}  // namespace tarvo_transaction_error
