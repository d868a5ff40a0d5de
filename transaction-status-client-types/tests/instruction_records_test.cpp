/*
 * Checks reading of instruction records. UiInstruction is tried as the compiled form first, then
 * as UiParsedInstruction, which tries ParsedInstruction before UiPartiallyDecodedInstruction. The
 * first form that reads wins. When none does, the reader gives only the untagged enum text and
 * drops the inner error. Separate tables read each form directly to pin the errors their own
 * readers give. UiInnerInstructions shows that a bad element passes the untagged text through.
 */
#include <gtest/gtest.h>

#include "record_reading.hpp"
#include "tarvo_transaction_status_client_types/instruction.hpp"

namespace tsct = tarvo_transaction_status_client_types;
using test_records::read_as;

namespace {

// The only text a failed UiInstruction read gives, whatever the inner reader reported.
constexpr std::string_view kUntaggedInstruction =
    "data did not match any variant of untagged enum UiInstruction";

// Which variant a successful read must produce; Parsed and PartiallyDecoded are nested inside
// UiParsedInstruction.
enum class Form { Compiled, Parsed, PartiallyDecoded };

struct InstructionCase {
  std::string_view name;
  std::string_view json;
  // When set, error is ignored.
  std::optional<Form> form;  // none: the read fails with `error`
  std::string_view error = {};
};

// A programIdIndex of 256 or 300 overflows u8, and a stackHeight of 4294967296 overflows u32.
// Either stops the compiled form, and since those rows lack the other forms' keys the whole read
// fails. Text accounts stop the compiled form, so a record with both programIdIndex and programId
// reads as partially decoded. An object without accounts fits no form. The compiled array form
// needs four elements.
const InstructionCase kInstructionCases[] = {
    {"compiled", R"({"programIdIndex": 3, "accounts": [0, 1, 2], "data": "abc"})", Form::Compiled},
    {"compiled_null_stack_height",
     R"({"programIdIndex": 2, "accounts": [0, 1], "data": "x", "stackHeight": null})",
     Form::Compiled},
    {"compiled_program_id_index_out_of_range",
     R"({"programIdIndex": 256, "accounts": [0, 1, 2], "data": "abc"})", std::nullopt,
     kUntaggedInstruction},
    {"compiled_account_out_of_range", R"({"programIdIndex": 300, "accounts": [0], "data": "d"})",
     std::nullopt, kUntaggedInstruction},
    {"parsed", R"({"program": "system", "programId": "11111111111111111111111111111111",
                  "parsed": {"type": "transfer", "info": {}}, "stackHeight": null})",
     Form::Parsed},
    {"parsed_null", R"({"program": "system", "programId": "11111111111111111111111111111111",
                       "parsed": null})",
     Form::Parsed},
    {"partially_decoded", R"({"programId": "11111111111111111111111111111111",
                             "accounts": ["11111111111111111111111111111111"], "data": "abc"})",
     Form::PartiallyDecoded},
    {"compiled_keys_with_text_accounts_is_partially_decoded",
     R"({"programIdIndex": 1, "accounts": ["a", "b"], "data": "d", "programId": "p"})",
     Form::PartiallyDecoded},
    {"no_accounts_fits_no_form", R"({"programId": "p", "data": "abc"})", std::nullopt,
     kUntaggedInstruction},
    {"compiled_wins_over_parsed",
     R"({"programIdIndex": 1, "accounts": [0], "data": "d", "program": "system",
        "programId": "p", "parsed": {}})",
     Form::Compiled},
    {"parsed_wins_over_partially_decoded",
     R"({"program": "system", "programId": "p", "parsed": 1, "accounts": ["a"], "data": "d"})",
     Form::Parsed},
    {"compiled_array", R"([3, [0, 1], "abc", null])", Form::Compiled},
    {"compiled_array_too_short", R"([3, [0, 1], "abc"])", std::nullopt, kUntaggedInstruction},
    {"extra_key_ignored", R"({"programIdIndex": 1, "accounts": [], "data": "",
                             "extra": {"deep": [1, 2]}})",
     Form::Compiled},
    {"number", "5", std::nullopt, kUntaggedInstruction},
    {"null", "null", std::nullopt, kUntaggedInstruction},
    {"stack_height_out_of_range",
     R"({"programIdIndex": 1, "accounts": [], "data": "", "stackHeight": 4294967296})",
     std::nullopt, kUntaggedInstruction},
};

// Parameterised fixture; each InstructionCase becomes its own test.
class UiInstructionReading : public testing::TestWithParam<InstructionCase> {};

TEST_P(UiInstructionReading, ChoosesTheFirstFormThatReads) {
  const auto& c = GetParam();
  auto read = read_as<tsct::UiInstruction>(c.json);
  // No expected form means the read must fail with the untagged text.
  if (!c.form) {
    ASSERT_TRUE(read.has_error()) << c.json;
    EXPECT_EQ(read.error(), c.error);
    return;
  }
  ASSERT_TRUE(read.has_value()) << read.error();
  switch (*c.form) {
    case Form::Compiled:
      EXPECT_TRUE(std::holds_alternative<tsct::UiCompiledInstruction>(read->value));
      break;
    case Form::Parsed: {
      // Parsed forms sit one level down, so the outer variant is checked first, then the inner
      // one.
      auto* parsed = std::get_if<tsct::UiParsedInstruction>(&read->value);
      ASSERT_NE(parsed, nullptr);
      EXPECT_TRUE(std::holds_alternative<tsct::ParsedInstruction>(parsed->value));
      break;
    }
    case Form::PartiallyDecoded: {
      auto* parsed = std::get_if<tsct::UiParsedInstruction>(&read->value);
      ASSERT_NE(parsed, nullptr);
      EXPECT_TRUE(std::holds_alternative<tsct::UiPartiallyDecodedInstruction>(parsed->value));
      break;
    }
  }
}

// Each test is named after its case, so names must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Forms, UiInstructionReading, testing::ValuesIn(kInstructionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Failures of the form readers themselves, as the list of a raw message meets them.
struct FormFailureCase {
  std::string_view name;
  std::string_view json;
  // Empty only in kInnerInstructionsCases, where it means the read must succeed.
  std::string_view error;
};

// The compiled reader's own texts. Index and accounts are range-checked as u8, and text accounts
// are refused. With only data given, the error names programIdIndex, so missing fields are
// reported in field order. A three-element array and a five-element array give different texts.
const FormFailureCase kCompiledFailures[] = {
    {"number", "5", "invalid type: integer `5`, expected struct UiCompiledInstruction"},
    {"null", "null", "invalid type: null, expected struct UiCompiledInstruction"},
    {"index_256", R"({"programIdIndex": 256, "accounts": [], "data": ""})",
     "invalid value: integer `256`, expected u8"},
    {"index_negative", R"({"programIdIndex": -1, "accounts": [], "data": ""})",
     "invalid value: integer `-1`, expected u8"},
    {"index_text", R"({"programIdIndex": "1", "accounts": [], "data": ""})",
     "invalid type: string \"1\", expected u8"},
    {"account_text", R"({"programIdIndex": 1, "accounts": ["a"], "data": ""})",
     "invalid type: string \"a\", expected u8"},
    {"data_number", R"({"programIdIndex": 1, "accounts": [], "data": 5})",
     "invalid type: integer `5`, expected a string"},
    {"missing_data", R"({"programIdIndex": 1, "accounts": []})", "missing field `data`"},
    {"missing_first_in_order", R"({"data": "x"})", "missing field `programIdIndex`"},
    {"stack_height_too_large",
     R"({"programIdIndex": 1, "accounts": [], "data": "", "stackHeight": 4294967296})",
     "invalid value: integer `4294967296`, expected u32"},
    {"array_short", R"([3, [0, 1], "abc"])",
     "invalid length 3, expected struct UiCompiledInstruction with 4 elements"},
    {"array_long", R"([3, [0, 1], "abc", null, 1])",
     "invalid length 5, expected 4 elements in sequence"},
};

// Reads UiCompiledInstruction directly, so these texts show, unlike in UiInstruction.
TEST(UiCompiledInstructionReading, FailsWithTheReadersText) {
  for (const auto& c : kCompiledFailures) {
    auto read = read_as<tsct::UiCompiledInstruction>(c.json);
    ASSERT_TRUE(read.has_error()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

// 255 is the top of u8 and must be kept. data stays as the sent text and is not decoded.
TEST(UiCompiledInstructionReading, KeepsFieldsAsSent) {
  auto read = read_as<tsct::UiCompiledInstruction>(
      R"({"programIdIndex": 3, "accounts": [0, 1, 255], "data": "3Bxs4", "stackHeight": 2})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->program_id_index, 3);
  EXPECT_EQ(read->accounts, (std::vector<std::uint8_t>{0, 1, 255}));
  EXPECT_EQ(read->data, "3Bxs4");
  // A stackHeight that is present arrives wrapped as an optional u32.
  EXPECT_EQ(read->stack_height, std::optional<std::uint32_t>(2));
}

TEST(ParsedInstructionReading, StoresTheParsedValueWhole) {
  auto read = read_as<tsct::ParsedInstruction>(
      R"({"program": "system", "programId": "11111111111111111111111111111111",
          "parsed": {"type": "transfer", "info": {"b": 1, "a": 2}}, "stackHeight": 1})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->program, "system");
  EXPECT_EQ(read->program_id, "11111111111111111111111111111111");
  // compact shows parsed kept whole and in sent key order ("b" before "a").
  EXPECT_EQ(test_records::compact(read->parsed), R"({"type":"transfer","info":{"b":1,"a":2}})");
  EXPECT_EQ(read->stack_height, std::optional<std::uint32_t>(1));
}

// The array forms of ParsedInstruction and UiPartiallyDecodedInstruction both need four elements.
TEST(ParsedInstructionReading, ArrayFormNeedsFourElements) {
  auto read = read_as<tsct::ParsedInstruction>(R"(["system", "p", {}])");
  ASSERT_TRUE(read.has_error());
  EXPECT_EQ(read.error(), "invalid length 3, expected struct ParsedInstruction with 4 elements");
  auto partial = read_as<tsct::UiPartiallyDecodedInstruction>(R"(["p", ["a"]])");
  ASSERT_TRUE(partial.has_error());
  EXPECT_EQ(partial.error(),
            "invalid length 2, expected struct UiPartiallyDecodedInstruction with 4 elements");
}

// Read on its own, UiParsedInstruction fails with its own untagged text, not UiInstruction's.
TEST(UiParsedInstructionReading, FailsWithItsOwnText) {
  auto read = read_as<tsct::UiParsedInstruction>(R"({"programIdIndex": 1})");
  ASSERT_TRUE(read.has_error());
  EXPECT_EQ(read.error(), "data did not match any variant of untagged enum UiParsedInstruction");
}

// index is u8, so 255 reads and 256 fails. instructions may mix compiled and partially decoded
// elements. A bad element fails with the UiInstruction untagged text. Arrays of 1 and 3 elements
// give different texts.
const FormFailureCase kInnerInstructionsCases[] = {
    {"ok_empty", R"({"index": 0, "instructions": []})", ""},
    {"ok_mixed", R"({"index": 255, "instructions": [{"programIdIndex": 1, "accounts": [], "data": ""},
        {"programId": "p", "accounts": [], "data": ""}]})", ""},
    {"missing_index", R"({"instructions": []})", "missing field `index`"},
    {"index_256", R"({"index": 256, "instructions": []})", "invalid value: integer `256`, expected u8"},
    {"bad_element", R"({"index": 0, "instructions": [5]})", kUntaggedInstruction},
    {"array_short", R"([0])", "invalid length 1, expected struct UiInnerInstructions with 2 elements"},
    {"array_long", R"([0, [], 1])", "invalid length 3, expected 2 elements in sequence"},
    {"text", R"("x")", "invalid type: string \"x\", expected struct UiInnerInstructions"},
};

// Runs kInnerInstructionsCases, reporting the row name with each failure.
TEST(UiInnerInstructionsReading, Table) {
  for (const auto& c : kInnerInstructionsCases) {
    auto read = read_as<tsct::UiInnerInstructions>(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << c.name << ": " << read.error();
    } else {
      ASSERT_TRUE(read.has_error()) << c.name;
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

}  // namespace
