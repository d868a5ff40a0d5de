/*
 * Turns Tarvo transaction data into service-level ids and errors. A failed simulation is traced
 * back to the program that raised it through a map from instruction position to program key, built
 * from the message. Only custom errors of the bridge program become a text, with the error name in
 * brackets. extract_bridge_instruction_error_from_message reads a bracketed name back out of a
 * failure text and maps it to an API error code, so both sides must keep the same bracket format.
 */
#include "helpers/tarvo_helper.hpp"

#include <algorithm>
#include <utility>

#include <p_bridge/errors.hpp>
#include <p_bridge/instructions/builder.hpp>
#include <tarvo_instruction/error.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>

#include "helpers/uuid.hpp"

namespace helpers::tarvo_helper {

namespace {

// One table entry: the name as it appears between brackets, and the code reported to the client
// for it.
struct BridgeErrorName {
  std::string_view in_brackets;
  std::string_view code;
};

// The bridge errors a client can act on, and the fee shortfall of the quote and withdrawal
// checks; the other bridge errors are reported as internal errors.
constexpr BridgeErrorName kBridgeErrorNames[] = {
    {"Unauthorized", "Unauthorized"},
    {"InvalidAccount", "InvalidAccount"},
    {"MismatchChainId", "MismatchChainId"},
    {"UnsupportedChainId", "UnsupportedChainId"},
    {"InsufficientBalance", "InsufficientBalance"},
    {"MismatchHashedAddress", "MismatchHashedAddress"},
    {"RequestedAmountTooLow", "InsufficientAmountForFees"},
    {"IncorrectNumberOfAccounts", "IncorrectNumberOfAccounts"},
    {"DepositRequestAlreadySwept", "DepositRequestAlreadySwept"},
    {"BytesToAddressConversionFailed", "BytesToAddressConversionFailed"},
};

}  // namespace

std::string generate_request_uuid() {
  std::string text = uuid::random_uuid_v4();
  // Removing the four hyphens turns the 36-character form into 32 hex characters.
  std::erase(text, '-');
  return text;
}

std::optional<models::error::ErrorCode> extract_bridge_instruction_error_from_message(std::string_view message) {
  const auto open = message.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = message.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // The first "]" after the first "[" closes the name: "...error: [RequestedAmountTooLow]" gives
  // RequestedAmountTooLow, which maps to InsufficientAmountForFees.
  const std::string_view candidate = message.substr(open + 1, close - open - 1);
  for (const auto& entry : kBridgeErrorNames) {
    if (entry.in_brackets == candidate) {
      return models::error::ErrorCode::bridge_instruction_error(std::string(entry.code));
    }
  }
  return std::nullopt;
}

InstructionProgramMap extract_instruction_id_to_program_id_map(const tarvo_program::message::legacy::Message& message) {
  InstructionProgramMap map;
  std::uint8_t position = 0;
  for (const auto& instruction : message.instructions) {
    // An out-of-range index is skipped rather than read, but the position still advances, so later
    // instructions keep their true positions.
    if (instruction.programIdIndex < message.accountKeys.size()) {
      map.insert_or_assign(position, message.accountKeys[instruction.programIdIndex]);
    }
    ++position;  // wraps after 255, as the position is 8 bits wide
  }
  return map;
}

std::optional<std::string> extract_bridge_instruction_error_from_simulation_result(
    const tarvo_rpc_client_api::RpcSimulateTransactionResult& result, InstructionProgramMap instruction_map) {
  using tarvo_instruction::error::InstructionErrorKind;
  using tarvo_transaction_error::TransactionErrorKind;
  // Only instruction errors carry an instruction index to look up; a success or any other failure
  // gives nothing.
  if (!result.err || result.err->kind() != TransactionErrorKind::InstructionError) return std::nullopt;
  const auto program = instruction_map.find(result.err->instruction_index());
  // Errors raised by other programs' instructions, or at positions with no map entry, are not
  // bridge errors.
  if (program == instruction_map.end() || program->second != p_bridge::ID) return std::nullopt;
  const auto& error = result.err->instruction_error();
  if (error.kind() != InstructionErrorKind::Custom) return std::nullopt;
  const std::uint32_t code = error.custom_code();
  // Known codes are written by name so the message parser above can recognise them; unknown codes
  // carry the number, which matches no table entry.
  if (const auto name = p_bridge::errors::name_of_code(code)) {
    return "Tarvo transaction simulation resulted in an error in p_bridge program, error: [" + std::string(*name) + "]";
  }
  return "Tarvo transaction simulation resulted in an unknown p_bridge error code: [" + std::to_string(code) + "]";
}

}  // namespace helpers::tarvo_helper
