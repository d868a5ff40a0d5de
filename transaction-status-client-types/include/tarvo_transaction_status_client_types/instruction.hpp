#pragma once
// Instructions of fetched and simulated transactions in the three forms a node writes:
// compiled (indexes into the message's keys), parsed (the node's own description) and
// partially decoded (keys written out, data undecoded), and the inner instructions that
// one top-level instruction invoked.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <json_record/read.hpp>

#include "tarvo_transaction_status_client_types/record_mode.hpp"

namespace tarvo_transaction_status_client_types {

struct UiCompiledInstruction {
  std::uint8_t program_id_index = 0;
  std::vector<std::uint8_t> accounts;
  std::string data;  // as the node encoded it
  std::optional<std::uint32_t> stack_height;
  friend bool operator==(const UiCompiledInstruction&, const UiCompiledInstruction&) = default;
};

inline auto json_description(json_record::tag_t<UiCompiledInstruction>) {
  using json_record::field;
  using T = UiCompiledInstruction;
  return json_record::record<T>("UiCompiledInstruction",
                                field("programIdIndex", &T::program_id_index),
                                field("accounts", &T::accounts), field("data", &T::data),
                                field("stackHeight", &T::stack_height));
}

struct ParsedInstruction {
  std::string program;
  std::string program_id;
  json_record::Value parsed;  // stored whole, keys in their order
  std::optional<std::uint32_t> stack_height;
  friend bool operator==(const ParsedInstruction&, const ParsedInstruction&) = default;
};

inline auto json_description(json_record::tag_t<ParsedInstruction>) {
  using json_record::field;
  using T = ParsedInstruction;
  return json_record::record<T>("ParsedInstruction", field("program", &T::program),
                                field("programId", &T::program_id), field("parsed", &T::parsed),
                                field("stackHeight", &T::stack_height));
}

struct UiPartiallyDecodedInstruction {
  std::string program_id;
  std::vector<std::string> accounts;
  std::string data;
  std::optional<std::uint32_t> stack_height;
  friend bool operator==(const UiPartiallyDecodedInstruction&,
                         const UiPartiallyDecodedInstruction&) = default;
};

inline auto json_description(json_record::tag_t<UiPartiallyDecodedInstruction>) {
  using json_record::field;
  using T = UiPartiallyDecodedInstruction;
  return json_record::record<T>("UiPartiallyDecodedInstruction",
                                field("programId", &T::program_id),
                                field("accounts", &T::accounts), field("data", &T::data),
                                field("stackHeight", &T::stack_height));
}

/// Parsed, else partially decoded.
struct UiParsedInstruction {
  std::variant<ParsedInstruction, UiPartiallyDecodedInstruction> value;
  friend bool operator==(const UiParsedInstruction&, const UiParsedInstruction&) = default;
};

/// Compiled, else one of the parsed forms.
struct UiInstruction {
  std::variant<UiCompiledInstruction, UiParsedInstruction> value;
  friend bool operator==(const UiInstruction&, const UiInstruction&) = default;
};

}  // namespace tarvo_transaction_status_client_types

// "data did not match any variant of untagged enum UiParsedInstruction" when neither
// parsed form reads.
template <>
struct json_record::Codec<tarvo_transaction_status_client_types::UiParsedInstruction> {
  static json_record::Result<tarvo_transaction_status_client_types::UiParsedInstruction> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

// "data did not match any variant of untagged enum UiInstruction" when no form reads.
template <>
struct json_record::Codec<tarvo_transaction_status_client_types::UiInstruction> {
  static json_record::Result<tarvo_transaction_status_client_types::UiInstruction> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

namespace tarvo_transaction_status_client_types {

struct UiInnerInstructions {
  std::uint8_t index = 0;  // the top-level instruction's position in the message
  std::vector<UiInstruction> instructions;
  friend bool operator==(const UiInnerInstructions&, const UiInnerInstructions&) = default;
};

inline auto json_description(json_record::tag_t<UiInnerInstructions>) {
  using json_record::field;
  using T = UiInnerInstructions;
  return json_record::record<T>("UiInnerInstructions", field("index", &T::index),
                                field("instructions", &T::instructions));
}

}  // namespace tarvo_transaction_status_client_types

// Read straight from a parsed value (a simulation result), values left over in the array
// form give "fewer elements in array"; buffered (a status meta), "2 elements in sequence".
template <>
struct json_record::Codec<tarvo_transaction_status_client_types::UiInnerInstructions> {
  static json_record::Result<tarvo_transaction_status_client_types::UiInnerInstructions> read(
      const json_record::Value& value, json_record::ReadContext ctx);
};

namespace tarvo_transaction_status_client_types {

/// Debug forms, as log lines show them: `Compiled(UiCompiledInstruction { … })`,
/// `Parsed(Parsed(ParsedInstruction { … }))`, `UiInnerInstructions { index: 0, instructions: [...] }`.
std::string debug_string(const UiInstruction& instruction);
std::string debug_string(const UiInnerInstructions& inner);

}  // namespace tarvo_transaction_status_client_types
