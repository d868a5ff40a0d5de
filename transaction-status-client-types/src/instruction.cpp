/*
 * Reads the instruction variants from JSON with json_record. Each variant reader passes
 * json_record::untagged one lambda per alternative, in the order listed. Each lambda wraps a
 * successful record in the variant and returns the reader's error unchanged.
 */
#include "tarvo_transaction_status_client_types/instruction.hpp"

namespace tsct = tarvo_transaction_status_client_types;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

// The full ParsedInstruction form is listed first and the partially decoded form second.
Result<tsct::UiParsedInstruction> json_record::Codec<tsct::UiParsedInstruction>::read(
    const Value& value, ReadContext ctx) {
  return json_record::untagged<tsct::UiParsedInstruction>(
      "UiParsedInstruction", value, ctx,
      [](const Value& v, ReadContext inner) -> Result<tsct::UiParsedInstruction> {
        auto parsed = json_record::read<tsct::ParsedInstruction>(v, inner);
        if (!parsed) return parsed.error();
        return tsct::UiParsedInstruction{std::move(*parsed)};
      },
      [](const Value& v, ReadContext inner) -> Result<tsct::UiParsedInstruction> {
        auto partial = json_record::read<tsct::UiPartiallyDecodedInstruction>(v, inner);
        if (!partial) return partial.error();
        return tsct::UiParsedInstruction{std::move(*partial)};
      });
}

// The compiled form is listed before the parsed one. The parsed alternative goes through the
// UiParsedInstruction reader above, so one value can pass through two levels of untagged dispatch.
Result<tsct::UiInstruction> json_record::Codec<tsct::UiInstruction>::read(const Value& value,
                                                                          ReadContext ctx) {
  return json_record::untagged<tsct::UiInstruction>(
      "UiInstruction", value, ctx,
      [](const Value& v, ReadContext inner) -> Result<tsct::UiInstruction> {
        auto compiled = json_record::read<tsct::UiCompiledInstruction>(v, inner);
        if (!compiled) return compiled.error();
        return tsct::UiInstruction{std::move(*compiled)};
      },
      [](const Value& v, ReadContext inner) -> Result<tsct::UiInstruction> {
        auto parsed = json_record::read<tsct::UiParsedInstruction>(v, inner);
        if (!parsed) return parsed.error();
        return tsct::UiInstruction{std::move(*parsed)};
      });
}

Result<tsct::UiInnerInstructions> json_record::Codec<tsct::UiInnerInstructions>::read(const Value& value,
                                                                                      ReadContext ctx) {
  // Inner-instruction records are read by read_record_by_mode with the caller's context unchanged.
  return tsct::read_record_by_mode<tsct::UiInnerInstructions>(value, ctx);
}
