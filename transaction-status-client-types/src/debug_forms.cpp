/*
 * Renders instruction, inner-instruction and return-data records as nested debug text in the form
 * `Name { field: value }`, wrapped in variant names such as Compiled(...) and Parsed(...). Strings
 * go through json_record::debug_quote, optional stack heights through debug_text::option, lists
 * through debug_text::list and parsed JSON through debug_text::json. The public debug_string
 * overloads call the helpers in the anonymous namespace, and the inner-instructions form calls the
 * instruction form once for each element.
 */
#include <fmt/format.h>

#include "tarvo_transaction_status_client_types/debug_text.hpp"
#include "tarvo_transaction_status_client_types/instruction.hpp"
#include "tarvo_transaction_status_client_types/status_meta.hpp"

namespace tarvo_transaction_status_client_types {
namespace {

std::string quoted(const std::string& text) { return json_record::debug_quote(text); }

std::string stack_height(const std::optional<std::uint32_t>& height) {
  return debug_text::option(height);
}

// Account indices are formatted with fmt as numbers, so an index of 65 prints as 65, not as the
// character 'A'.
std::string debug_compiled(const UiCompiledInstruction& i) {
  return fmt::format(
      "UiCompiledInstruction {{ program_id_index: {}, accounts: {}, data: {}, stack_height: {} }}",
      i.program_id_index, debug_text::list(i.accounts, [](std::uint8_t a) { return fmt::format("{}", a); }),
      quoted(i.data), stack_height(i.stack_height));
}

// The public overload adds its own Parsed( ) wrapper around this text, so a parsed instruction
// prints as Parsed(Parsed(ParsedInstruction { ... })).
std::string debug_parsed(const UiParsedInstruction& parsed) {
  if (const auto* p = std::get_if<ParsedInstruction>(&parsed.value)) {
    return fmt::format(
        "Parsed(ParsedInstruction {{ program: {}, program_id: {}, parsed: {}, stack_height: {} }})",
        quoted(p->program), quoted(p->program_id), debug_text::json(p->parsed),
        stack_height(p->stack_height));
  }
  // A value that does not hold ParsedInstruction is taken as the partially decoded alternative.
  const auto& d = std::get<UiPartiallyDecodedInstruction>(parsed.value);
  return fmt::format(
      "PartiallyDecoded(UiPartiallyDecodedInstruction {{ program_id: {}, accounts: {}, data: {}, "
      "stack_height: {} }})",
      quoted(d.program_id), debug_text::list(d.accounts, quoted), quoted(d.data),
      stack_height(d.stack_height));
}

}  // namespace

std::string debug_string(const UiInstruction& instruction) {
  if (const auto* compiled = std::get_if<UiCompiledInstruction>(&instruction.value)) {
    return fmt::format("Compiled({})", debug_compiled(*compiled));
  }
  return fmt::format("Parsed({})", debug_parsed(std::get<UiParsedInstruction>(instruction.value)));
}

std::string debug_string(const UiInnerInstructions& inner) {
  return fmt::format("UiInnerInstructions {{ index: {}, instructions: {} }}", inner.index,
                     debug_text::list(inner.instructions,
                                      [](const UiInstruction& i) { return debug_string(i); }));
}

std::string debug_string(const UiTransactionReturnData& data) {
  // Only the text half of the data pair is printed; the encoding is always written as the fixed
  // word Base64, whatever data.data.second holds.
  return fmt::format("UiTransactionReturnData {{ program_id: {}, data: ({}, Base64) }}",
                     quoted(data.program_id), quoted(data.data.first));
}

}  // namespace tarvo_transaction_status_client_types
