/*
 * Describes instruction errors through one table, `kKinds`, indexed by `InstructionErrorKind`.
 * Each entry holds the variant name, the display text and which payload the kind carries.
 * `message()` gives display text, while `debug()` gives the name with its payload.
 * `read_instruction_error` parses a JSON value by matching the variant name against `kNames`,
 * which is built from the table. It then reads the payload shape the table prescribes. The
 * kind-to-index and bytes-to-kind conversions use the same name list, so the table order defines
 * the numbering everywhere.
 */
#include <tarvo_instruction/error.hpp>

#include <array>
#include <ostream>

namespace tarvo_instruction::error {
namespace {

using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

// Payload shape of a kind: none, a u32 code (`Custom`), or a string (`BorshIoError`).
enum class Data : std::uint8_t { none, code, text };

struct KindInfo {
  std::string_view name;
  // For kinds with a payload, `message` ends where the payload is appended, hence the trailing ":
  // ".
  std::string_view message;  // for Custom and BorshIoError: the text before the data
  Data data;
};

// Entries must follow the enumerator order exactly, because `info()` and the index conversions
// cast a kind straight to a position.
constexpr std::array<KindInfo, INSTRUCTION_ERROR_KIND_COUNT> kKinds{{
    {"GenericError", "generic instruction error", Data::none},
    {"InvalidArgument", "invalid program argument", Data::none},
    {"InvalidInstructionData", "invalid instruction data", Data::none},
    {"InvalidAccountData", "invalid account data for instruction", Data::none},
    {"AccountDataTooSmall", "account data too small for instruction", Data::none},
    {"InsufficientFunds", "insufficient funds for instruction", Data::none},
    {"IncorrectProgramId", "incorrect program id for instruction", Data::none},
    {"MissingRequiredSignature", "missing required signature for instruction", Data::none},
    {"AccountAlreadyInitialized", "instruction requires an uninitialized account", Data::none},
    {"UninitializedAccount", "instruction requires an initialized account", Data::none},
    {"UnbalancedInstruction", "sum of account balances before and after instruction do not match", Data::none},
    {"ModifiedProgramId", "instruction illegally modified the program id of an account", Data::none},
    {"ExternalAccountLamportSpend", "instruction spent from the balance of an account it does not own", Data::none},
    {"ExternalAccountDataModified", "instruction modified data of an account it does not own", Data::none},
    {"ReadonlyLamportChange", "instruction changed the balance of a read-only account", Data::none},
    {"ReadonlyDataModified", "instruction modified data of a read-only account", Data::none},
    {"DuplicateAccountIndex", "instruction contains duplicate accounts", Data::none},
    {"ExecutableModified", "instruction changed executable bit of an account", Data::none},
    {"RentEpochModified", "instruction modified rent epoch of an account", Data::none},
    {"NotEnoughAccountKeys", "insufficient account keys for instruction", Data::none},
    {"AccountDataSizeChanged", "program other than the account's owner changed the size of the account data", Data::none},
    {"AccountNotExecutable", "instruction expected an executable account", Data::none},
    {"AccountBorrowFailed", "instruction tries to borrow reference for an account which is already borrowed", Data::none},
    {"AccountBorrowOutstanding", "instruction left account with an outstanding borrowed reference", Data::none},
    {"DuplicateAccountOutOfSync", "instruction modifications of multiply-passed account differ", Data::none},
    {"Custom", "custom program error: ", Data::code},
    {"InvalidError", "program returned invalid error code", Data::none},
    {"ExecutableDataModified", "instruction changed executable accounts data", Data::none},
    {"ExecutableLamportChange", "instruction changed the balance of an executable account", Data::none},
    {"ExecutableAccountNotRentExempt", "executable accounts must be rent exempt", Data::none},
    {"UnsupportedProgramId", "Unsupported program id", Data::none},
    {"CallDepth", "Cross-program invocation call depth too deep", Data::none},
    {"MissingAccount", "An account required by the instruction is missing", Data::none},
    {"ReentrancyNotAllowed", "Cross-program invocation reentrancy not allowed for this instruction", Data::none},
    {"MaxSeedLengthExceeded", "Length of the seed is too long for address generation", Data::none},
    {"InvalidSeeds", "Provided seeds do not result in a valid address", Data::none},
    {"InvalidRealloc", "Failed to reallocate account data", Data::none},
    {"ComputationalBudgetExceeded", "Computational budget exceeded", Data::none},
    {"PrivilegeEscalation", "Cross-program invocation with unauthorized signer or writable account", Data::none},
    {"ProgramEnvironmentSetupFailure", "Failed to create program execution environment", Data::none},
    {"ProgramFailedToComplete", "Program failed to complete", Data::none},
    {"ProgramFailedToCompile", "Program failed to compile", Data::none},
    {"Immutable", "Account is immutable", Data::none},
    {"IncorrectAuthority", "Incorrect authority provided", Data::none},
    {"BorshIoError", "Failed to serialize or deserialize account data: ", Data::text},
    {"AccountNotRentExempt", "An account does not have enough lamports to be rent-exempt", Data::none},
    {"InvalidAccountOwner", "Invalid account owner", Data::none},
    {"ArithmeticOverflow", "Program arithmetic overflowed", Data::none},
    {"UnsupportedSysvar", "Unsupported sysvar", Data::none},
    {"IllegalOwner", "Provided owner is not allowed", Data::none},
    {"MaxAccountsDataAllocationsExceeded", "Accounts data allocations exceeded the maximum allowed per transaction", Data::none},
    {"MaxAccountsExceeded", "Max accounts exceeded", Data::none},
    {"MaxInstructionTraceLengthExceeded", "Max instruction trace length exceeded", Data::none},
    {"BuiltinProgramsMustConsumeComputeUnits", "Builtin programs must consume compute units", Data::none},
}};

// The names are built at compile time into their own array so they can be handed out as a
// contiguous span of names.
constexpr std::array<std::string_view, INSTRUCTION_ERROR_KIND_COUNT> kNames = [] {
  std::array<std::string_view, INSTRUCTION_ERROR_KIND_COUNT> n{};
  for (std::size_t i = 0; i < n.size(); ++i) n[i] = kKinds[i].name;
  return n;
}();

// These pin three positions in the table, so an inserted or dropped entry before them fails to
// compile. A swap between anchors is not caught.
static_assert(kKinds[static_cast<std::size_t>(InstructionErrorKind::Custom)].name == "Custom");
static_assert(kKinds[static_cast<std::size_t>(InstructionErrorKind::BorshIoError)].name == "BorshIoError");
static_assert(kKinds.back().name == "BuiltinProgramsMustConsumeComputeUnits");

// Has no range check. `kind` must be one of the enumerators.
const KindInfo& info(InstructionErrorKind k) { return kKinds[static_cast<std::size_t>(k)]; }

// Lowercase hex with no padding. The do-while makes 0 give "0x0"; 42 yields "a", then "2a", giving
// "0x2a".
std::string hex(std::uint32_t v) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v & 0xF]);
    v >>= 4;
  } while (v);
  return "0x" + s;
}

}  // namespace

std::span<const std::string_view> instruction_error_names() noexcept { return kNames; }

// Unlike `info`, this returns an empty view for a value outside the table.
std::string_view name(InstructionErrorKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view{};
}

InstructionError InstructionError::custom(std::uint32_t code) noexcept {
  InstructionError e(InstructionErrorKind::Custom);
  e.code_ = code;
  return e;
}

InstructionError InstructionError::borsh_io_error(std::string text) {
  InstructionError e(InstructionErrorKind::BorshIoError);
  e.text_ = std::move(text);
  return e;
}

// For example, `custom(42)` gives "custom program error: 0x2a".
std::string InstructionError::message() const {
  const KindInfo& k = info(kind_);
  std::string out(k.message);
  if (k.data == Data::code) out += hex(code_);
  else if (k.data == Data::text) out += text_;
  return out;
}

// Shows the payload the other way from `message()`. `custom(42)` gives "Custom(42)" in decimal,
// and a BorshIoError gives its text through `debug_quote`. Kinds without a payload give the bare
// name.
std::string InstructionError::debug() const {
  const KindInfo& k = info(kind_);
  std::string out(k.name);
  if (k.data == Data::none) return out;
  out += '(';
  out += k.data == Data::code ? std::to_string(code_) : json_record::debug_quote(text_);
  out += ')';
  return out;
}

std::ostream& operator<<(std::ostream& os, const InstructionError& e) { return os << e.message(); }

// The variant is matched by name first. The table then decides which payload reader applies, so a
// payload of the wrong shape fails in that reader.
Result<InstructionError> read_instruction_error(const Value& v, ReadContext ctx) {
  auto variant = json_record::read_variant(v, kNames, ctx);
  if (!variant) return variant.error();
  const auto kind = static_cast<InstructionErrorKind>(variant->index);
  switch (info(kind).data) {
    case Data::none: {
      // A kind without a payload must still pass `read_unit_variant`, so a value attached to such
      // a variant is an error.
      auto unit = json_record::read_unit_variant(*variant, ctx);
      if (!unit) return unit.error();
      return InstructionError(kind);
    }
    case Data::code: {
      auto code = json_record::read_newtype_variant<std::uint32_t>(*variant, ctx);
      if (!code) return code.error();
      return InstructionError::custom(*code);
    }
    case Data::text: {
      auto text = json_record::read_newtype_variant<std::string>(*variant, ctx);
      if (!text) return text.error();
      return InstructionError::borsh_io_error(std::move(*text));
    }
  }
  // Reached only if `data` holds a value outside the three enumerators.
  return InstructionError(kind);
}

Result<InstructionErrorKind> instruction_error_kind_from_index(std::uint64_t index) {
  // `variant_index` checks `index` against the table size before the cast.
  auto i = json_record::variant_index(index, kNames.size());
  if (!i) return i.error();
  return static_cast<InstructionErrorKind>(*i);
}

Result<InstructionErrorKind> instruction_error_kind_from_bytes(std::span<const std::uint8_t> bytes) {
  // The result is cast to a kind only on success.
  auto i = json_record::variant_from_bytes(bytes, kNames);
  if (!i) return i.error();
  return static_cast<InstructionErrorKind>(*i);
}

}  // namespace tarvo_instruction::error
