/*
 * Checks how the transaction-status record readers turn JSON texts into typed values, and the
 * exact error text each gives when a text does not fit, using tables of named cases.
 * Confirmed-transaction cases are read twice: once from a kept parsed value and once from a
 * temporary. Both reads must agree before the case's own expectation is checked.
 * Encoded-transaction cases check which variant alternative was picked by comparing its index with
 * the integer value of a test enum. Smaller tables then pin down the inner form readers' failure
 * texts, the parsed-account source forms, the encoding names and the wide raw-message header
 * values.
 */
#include <gtest/gtest.h>

#include <functional>

#include "record_reading.hpp"
#include "tarvo_transaction_status_client_types/transaction.hpp"

namespace tsct = tarvo_transaction_status_client_types;
using test_records::read_as;

namespace {

// Expected when no encoded-transaction alternative accepts the input. Every failing shape case and
// several confirmed cases compare against it word for word, so changing the reader's wording
// breaks all of them.
constexpr const char* kUntaggedTransaction =
    "data did not match any variant of untagged enum EncodedTransaction";
// Expected when a message object fits none of the message forms, as the empty object in
// message_no_form does.
constexpr const char* kUntaggedMessage =
    "data did not match any variant of untagged enum UiMessage";
// Expected when a version is neither the exact text legacy nor an integer from 0 to 255. The cases
// 256, "Legacy" and "0" all end here.
constexpr const char* kUntaggedVersion =
    "data did not match any variant of untagged enum TransactionVersion";

// Smallest meta that reads: a status, fee, both balance lists and computeUnitsConsumed, which
// meta_without_compute_units shows is required. It also serves as the single entry of
// batchStepMetas in batch_members.
constexpr std::string_view kMeta =
    R"({"status": {"Ok": null}, "fee": 5000, "preBalances": [1], "postBalances": [1], "computeUnitsConsumed": 3})";

// The confirmed transaction the keeper path asks for: base64 binary form with a meta.
std::string confirmed(std::string_view extra_members) {
  // Slot 42 and the base64 pair are the values that binary_with_meta checks.
  std::string text = R"({"slot": 42, "transaction": ["AQID", "base64"], "meta": )";
  text += kMeta;
  // Example: confirmed(R"("version": 0)") gives {"slot": 42, "transaction": ["AQID", "base64"],
  // "meta": {...}, "version": 0}. With an empty argument the comma is skipped, so the object stays
  // valid JSON.
  if (!extra_members.empty()) {
    text += ", ";
    text += extra_members;
  }
  text += "}";
  return text;
}

using ConfirmedCheck = std::function<void(const tsct::EncodedConfirmedTransactionWithStatusMeta&)>;

struct ConfirmedCase {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
  // Left empty for cases that only need the read to succeed. The table loop calls it only when it
  // is set.
  ConfirmedCheck check = {};
};

// Returns a fresh vector on each call, because some of its texts are assembled at run time by
// confirmed() and by string concatenation.
std::vector<ConfirmedCase> confirmed_cases() {
  // Rules pinned here: a bare string reads as LegacyBinary, a duplicate member is an error rather
  // than last-one-wins, a quoted "1" is not taken as a number, 1.5 is not cut down to an i64, and
  // 4294967296 (2^32) overflows the u32 batchStepIndex. When both slot and transaction are absent,
  // the error names slot.
  return {
      {"slot_and_transaction_only", R"({"slot": 1, "transaction": "AQID"})", "",
       [](const auto& t) {
         EXPECT_EQ(t.slot, 1u);
         // Without a meta member, the meta, version and batch fields all stay empty.
         EXPECT_FALSE(t.transaction.meta.has_value());
         EXPECT_FALSE(t.transaction.version.has_value());
         EXPECT_FALSE(t.transaction.batch_step_metas.has_value());
         EXPECT_FALSE(t.transaction.batch_step_reference.has_value());
         EXPECT_FALSE(t.block_time.has_value());
         // A bare string, not a two-element array, selects LegacyBinary.
         ASSERT_TRUE(std::holds_alternative<tsct::EncodedTransaction::LegacyBinary>(
             t.transaction.transaction.value));
       }},
      {"binary_with_meta", confirmed(R"("blockTime": -7, "version": 0)"), "",
       [](const auto& t) {
         EXPECT_EQ(t.slot, 42u);
         // blockTime is signed, so -7 reads unchanged.
         EXPECT_EQ(t.block_time, std::optional<std::int64_t>(-7));
         auto* binary = std::get_if<tsct::EncodedTransaction::Binary>(&t.transaction.transaction.value);
         ASSERT_NE(binary, nullptr);
         EXPECT_EQ(binary->text, "AQID");
         EXPECT_EQ(binary->encoding, tsct::TransactionBinaryEncoding::Base64);
         ASSERT_TRUE(t.transaction.meta.has_value());
         // A status of Ok with no err member leaves err empty.
         EXPECT_FALSE(t.transaction.meta->err.has_value());
         EXPECT_EQ(t.transaction.meta->fee, 5000u);
         ASSERT_TRUE(t.transaction.version.has_value());
         // Version 0 is the number form, distinct from TransactionVersion::legacy().
         EXPECT_EQ(*t.transaction.version, tsct::TransactionVersion::number(0));
       }},
      {"meta_err", R"({"slot": 1, "transaction": "x", "meta": {"err": {"InstructionError": [1, {"Custom": 6}]},
          "status": {"Err": {"InstructionError": [1, {"Custom": 6}]}}, "fee": 1, "preBalances": [],
          "postBalances": [], "computeUnitsConsumed": 0}})",
       "",
       [](const auto& t) {
         ASSERT_TRUE(t.transaction.meta.has_value());
         ASSERT_TRUE(t.transaction.meta->err.has_value());
         // debug writes the nested error as tuple variants, so the JSON array [1, {"Custom": 6}]
         // becomes InstructionError(1, Custom(6)).
         EXPECT_EQ(test_records::debug(*t.transaction.meta->err), "InstructionError(1, Custom(6))");
       }},
      {"block_time_null", R"({"slot": 1, "transaction": "x", "blockTime": null})", "",
       [](const auto& t) { EXPECT_FALSE(t.block_time.has_value()); }},
      {"meta_null", R"({"slot": 1, "transaction": "x", "meta": null})", "",
       [](const auto& t) { EXPECT_FALSE(t.transaction.meta.has_value()); }},
      {"unknown_members_ignored", confirmed(R"("loadedAddresses": {"writable": []}, "other": [1, 2])"), ""},
      {"version_legacy", confirmed(R"("version": "legacy")"), "",
       [](const auto& t) { EXPECT_EQ(t.transaction.version, tsct::TransactionVersion::legacy()); }},
      {"version_255", confirmed(R"("version": 255)"), "",
       [](const auto& t) { EXPECT_EQ(t.transaction.version, tsct::TransactionVersion::number(255)); }},
      {"batch_members", confirmed(R"("batchStepMetas": [)" + std::string(kMeta) +
                                  R"(], "batchStepReference": {"batchTransactionSignature": "s", "batchStepIndex": 2})"),
       "",
       [](const auto& t) {
         ASSERT_TRUE(t.transaction.batch_step_metas.has_value());
         // One copy of kMeta was placed in the batchStepMetas array, hence exactly one entry.
         EXPECT_EQ(t.transaction.batch_step_metas->size(), 1u);
         ASSERT_TRUE(t.transaction.batch_step_reference.has_value());
         EXPECT_EQ(t.transaction.batch_step_reference->batch_step_index, 2u);
       }},
      {"null", "null", "invalid type: null, expected struct EncodedConfirmedTransactionWithStatusMeta"},
      {"array", R"([1, "x"])", "invalid type: sequence, expected struct EncodedConfirmedTransactionWithStatusMeta"},
      {"missing_slot_before_transaction", R"({"meta": null})", "missing field `slot`"},
      {"missing_transaction", R"({"slot": 1})", "missing field `transaction`"},
      {"slot_text", R"({"slot": "1", "transaction": "x"})", "invalid type: string \"1\", expected u64"},
      {"block_time_fraction", R"({"slot": 1, "transaction": "x", "blockTime": 1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"duplicate_slot", R"({"slot": 1, "slot": 2, "transaction": "x"})", "duplicate field `slot`"},
      {"duplicate_transaction", R"({"slot": 1, "transaction": "x", "transaction": "y"})",
       "duplicate field `transaction`"},
      {"meta_without_compute_units",
       R"({"slot": 1, "transaction": "x", "meta": {"status": {"Ok": null}, "fee": 1, "preBalances": [], "postBalances": []}})",
       "missing field `computeUnitsConsumed`"},
      {"binary_unknown_encoding", R"({"slot": 1, "transaction": ["AQID", "base32"]})", kUntaggedTransaction},
      {"binary_three_elements", R"({"slot": 1, "transaction": ["AQID", "base64", 1]})", kUntaggedTransaction},
      {"transaction_number", R"({"slot": 1, "transaction": 5})", kUntaggedTransaction},
      {"version_256", confirmed(R"("version": 256)"), kUntaggedVersion},
      {"version_capitalised", confirmed(R"("version": "Legacy")"), kUntaggedVersion},
      {"version_digits", confirmed(R"("version": "0")"), kUntaggedVersion},
      {"batch_step_index_too_large",
       confirmed(R"("batchStepReference": {"batchTransactionSignature": "s", "batchStepIndex": 4294967296})"),
       "invalid value: integer `4294967296`, expected u32"},
  };
}

TEST(EncodedConfirmedTransactionReading, Table) {
  for (const auto& c : confirmed_cases()) {
    SCOPED_TRACE(c.name);
    // Kept as a named value so this read works from an lvalue, while the read below takes a
    // temporary.
    const auto parsed = test_records::parse(c.json);
    auto read = tsct::read_confirmed_transaction_json(parsed);
    // Taking the result over reads the same.
    auto taken = tsct::read_confirmed_transaction_json(test_records::parse(c.json));
    // Both paths must agree on success or failure, and then on the transaction or on the error.
    ASSERT_EQ(read.has_value(), taken.has_value());
    if (read) {
      EXPECT_EQ(read->transaction.transaction, taken->transaction.transaction);
    } else {
      EXPECT_EQ(read.error(), taken.error());
    }
    if (c.error.empty()) {
      // The error message is printed, so a case that should read shows why it did not.
      ASSERT_TRUE(read.has_value()) << read.error().message();
      if (c.check) c.check(*read);
    } else {
      ASSERT_TRUE(read.has_error());
      // Messages must match exactly, including backticks, quotes and the expected type name.
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// Enumerator order must follow the alternative order of EncodedTransaction::value, because Shapes
// compares the enumerator's integer with index(). Reordering either side breaks every case.
enum class Shape { LegacyBinary, Binary, Json, Accounts };
// Same rule for the message value's alternatives: ParsedLegacy must be index 0 and RawBatched
// index 3.
enum class MessageShape { ParsedLegacy, RawLegacy, ParsedBatched, RawBatched };

struct TransactionCase {
  std::string_view name;
  std::string_view json;
  // Empty means the text must fail with kUntaggedTransaction.
  std::optional<Shape> shape;
  // Set only for UiTransaction cases, to also check which message form was picked.
  std::optional<MessageShape> message = {};
};

constexpr std::string_view kRawMessage = R"({"header": {"numRequiredSignatures": 1,
    "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 1},
    "accountKeys": ["k1", "k2"], "recentBlockhash": "h",
    "instructions": [{"programIdIndex": 1, "accounts": [0], "data": "d"}]})";

// How texts land: any string is LegacyBinary; a two-element array whose encoding is a known name
// or a single-key object is Binary; an object with a message is Json; signatures with top-level
// accountKeys, or a two-element array of them, is Accounts. Raw forms carry string keys and
// numeric indexes, yet with an empty accountKeys list the raw_legacy_no_keys_is_parsed case
// expects ParsedLegacy.
const TransactionCase kTransactionCases[] = {
    {"text", R"("anything at all")", Shape::LegacyBinary},
    {"binary_base64", R"(["AQID", "base64"])", Shape::Binary},
    {"binary_base58", R"(["3yZe7d", "base58"])", Shape::Binary},
    {"binary_encoding_object", R"(["AQID", {"base64": null}])", Shape::Binary},
    {"binary_one_element", R"(["AQID"])", std::nullopt},
    {"raw_legacy",
     R"({"signatures": ["s"], "message": {"header": {"numRequiredSignatures": 1,
        "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 1},
        "accountKeys": ["k1", "k2"], "recentBlockhash": "h",
        "instructions": [{"programIdIndex": 1, "accounts": [0], "data": "d"}],
        "addressTableLookups": []}})",
     Shape::Json, MessageShape::RawLegacy},
    {"raw_legacy_header_array",
     R"({"signatures": [], "message": {"header": [1, 0, 1], "accountKeys": ["k"],
        "recentBlockhash": "h", "instructions": []}})",
     Shape::Json, MessageShape::RawLegacy},
    {"raw_legacy_no_keys_is_parsed",
     R"({"signatures": [], "message": {"header": [1, 0, 1], "accountKeys": [],
        "recentBlockhash": "h", "instructions": [{"programIdIndex": 0, "accounts": [], "data": ""}]}})",
     Shape::Json, MessageShape::ParsedLegacy},
    {"parsed_legacy",
     R"({"signatures": ["s"], "message": {"accountKeys": [
        {"pubkey": "k", "writable": true, "signer": true, "source": "transaction"},
        ["k2", false, false, null]], "recentBlockhash": "h",
        "instructions": [{"program": "system", "programId": "p", "parsed": {}},
                         {"programId": "p", "accounts": ["k"], "data": "d"}]}})",
     Shape::Json, MessageShape::ParsedLegacy},
    {"parsed_batched",
     R"({"signatures": [], "message": {"recentBlockhash": "h", "computeUnitPrice": 18446744073709551615,
        "batchSigners": ["a"], "accountKeys": [{"pubkey": "k", "writable": true, "signer": false}],
        "steps": [{"source": "s", "computeUnitLimit": 4294967295, "recentBlockhash": "h",
                   "accountKeys": [], "stepSigners": ["a"], "instructions": []}]}})",
     Shape::Json, MessageShape::ParsedBatched},
    {"raw_batched",
     R"({"signatures": [], "message": {"header": {"numSignedAccounts": 65535,
        "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 300},
        "recentBlockhash": "h", "computeUnitPrice": 1, "batchSignerIndexes": [65535],
        "accountKeys": ["k"], "steps": [{"source": "s",
          "header": {"numRequiredSignatures": 1, "numReadonlySignedAccounts": 0, "numReadonlyUnsignedAccounts": 0},
          "computeUnitLimit": 1, "recentBlockhash": "h", "accountIndexes": [65535],
          "innerSignerIndexes": [255], "instructions": [[0, [], "", null]]}]}})",
     Shape::Json, MessageShape::RawBatched},
    {"accounts_list", R"({"signatures": [], "accountKeys": []})", Shape::Accounts},
    {"accounts_list_array", R"([["s"], [["k", true, false, "lookupTable"]]])", Shape::Accounts},
    {"extra_keys_ignored", R"({"signatures": [], "message": {"accountKeys": [], "recentBlockhash": "h",
        "instructions": []}, "extra": {"x": 1}})",
     Shape::Json, MessageShape::ParsedLegacy},
    // Failures: every one surfaces as the outer choice's text.
    {"message_missing", R"({"signatures": []})", std::nullopt},
    {"message_without_instructions_steps_header",
     R"({"signatures": [], "message": {"accountKeys": ["k"], "recentBlockhash": "h"}})", std::nullopt},
    {"source_other_text", R"({"signatures": [], "accountKeys": [{"pubkey": "k", "writable": true,
        "signer": true, "source": "LookupTable"}]})", std::nullopt},
    {"writable_text", R"({"signatures": [], "accountKeys": [{"pubkey": "k", "writable": "true", "signer": true}]})",
     std::nullopt},
    {"compute_unit_price_negative", R"({"signatures": [], "message": {"recentBlockhash": "h", "computeUnitPrice": -1,
        "batchSigners": [], "accountKeys": [], "steps": []}})", std::nullopt},
    {"compute_unit_price_fraction", R"({"signatures": [], "message": {"recentBlockhash": "h", "computeUnitPrice": 10.0,
        "batchSigners": [], "accountKeys": [], "steps": []}})", std::nullopt},
    {"compute_unit_limit_too_large", R"({"signatures": [], "message": {"recentBlockhash": "h", "computeUnitPrice": 1,
        "batchSigners": [], "accountKeys": [], "steps": [{"source": "s", "computeUnitLimit": 4294967296,
        "recentBlockhash": "h", "accountKeys": [], "stepSigners": [], "instructions": []}]}})", std::nullopt},
    {"batch_signer_index_too_large", R"({"signatures": [], "message": {"header": [1, 0, 0], "recentBlockhash": "h",
        "computeUnitPrice": 1, "batchSignerIndexes": [65536], "accountKeys": ["k"], "steps": []}})", std::nullopt},
    {"inner_signer_index_too_large", R"({"signatures": [], "message": {"header": [1, 0, 0], "recentBlockhash": "h",
        "computeUnitPrice": 1, "batchSignerIndexes": [], "accountKeys": ["k"], "steps": [{"source": "s",
        "header": [1, 0, 0], "computeUnitLimit": 1, "recentBlockhash": "h", "accountIndexes": [],
        "innerSignerIndexes": [256], "instructions": []}]}})", std::nullopt},
};

// Width limits shown by the cases: computeUnitPrice takes the u64 maximum but not -1 or 10.0;
// computeUnitLimit takes 4294967295 but not 4294967296; batch signer indexes take 65535 but not
// 65536; inner signer indexes take 255 but not 256.
TEST(EncodedTransactionReading, Shapes) {
  for (const auto& c : kTransactionCases) {
    SCOPED_TRACE(std::string(c.name));
    auto read = read_as<tsct::EncodedTransaction>(c.json);
    // A failing case compares the outer choice's text, never an inner form reader's text.
    if (!c.shape) {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), kUntaggedTransaction);
      continue;
    }
    ASSERT_TRUE(read.has_value()) << read.error();
    // Example: Shape::Json is 2, so the value must hold the UiTransaction alternative, which is
    // the one the message check below extracts.
    EXPECT_EQ(read->value.index(), static_cast<std::size_t>(*c.shape));
    if (c.message) {
      auto* tx = std::get_if<tsct::UiTransaction>(&read->value);
      ASSERT_NE(tx, nullptr);
      // Example: MessageShape::RawBatched is 3, so raw_batched must pick the fourth message form.
      EXPECT_EQ(tx->message.value.index(), static_cast<std::size_t>(*c.message));
    }
  }
}

struct FailureCase {
  std::string_view name;
  std::string_view json;
  std::string_view error;
};

// The form readers' own failures (dropped by the choices, but they decide the choice).
TEST(TransactionFormReading, FailureTexts) {
  // missing_message names the field. An empty message object gives the message choice's text
  // rather than any inner form's. A one-element array fails on length, because the array form of
  // UiTransaction has two elements.
  const FailureCase ui_transaction[] = {
      {"missing_message", R"({"signatures": []})", "missing field `message`"},
      {"message_no_form", R"({"signatures": [], "message": {}})", kUntaggedMessage},
      {"text", R"("x")", "invalid type: string \"x\", expected struct UiTransaction"},
      {"array_short", R"([[]])", "invalid length 1, expected struct UiTransaction with 2 elements"},
  };
  for (const auto& c : ui_transaction) {
    auto read = read_as<tsct::UiTransaction>(c.json);
    // c.name labels failures, since these loops set no SCOPED_TRACE.
    ASSERT_TRUE(read.has_error()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
  // source accepts a known name as a string or as a single-key object. Other texts, objects with
  // several keys and numbers each fail with their own text. The array form needs exactly four
  // elements.
  const FailureCase parsed_account[] = {
      {"array_three", R"(["k", true, false])", "invalid length 3, expected struct ParsedAccount with 4 elements"},
      {"source_unknown", R"({"pubkey": "k", "writable": true, "signer": true, "source": "LookupTable"})",
       "unknown variant `LookupTable`, expected `transaction` or `lookupTable`"},
      {"source_two_keys", R"({"pubkey": "k", "writable": true, "signer": true,
          "source": {"transaction": null, "lookupTable": null}})",
       "invalid value: map, expected map with a single key"},
      {"source_number", R"({"pubkey": "k", "writable": true, "signer": true, "source": 1})",
       "invalid type: integer `1`, expected string or map"},
      {"writable_text", R"({"pubkey": "k", "writable": "true", "signer": true})",
       "invalid type: string \"true\", expected a boolean"},
      {"missing_signer", R"({"pubkey": "k", "writable": true})", "missing field `signer`"},
  };
  for (const auto& c : parsed_account) {
    auto read = read_as<tsct::ParsedAccount>(c.json);
    ASSERT_TRUE(read.has_error()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
  // Read with read_encoded_transaction_binary, whose error is compared through message(); the
  // read_as tables compare their error with text directly. A short array and a long array give
  // different length texts.
  const FailureCase binary[] = {
      {"one", R"(["AQID"])", "invalid length 1, expected tuple variant EncodedTransaction::Binary with 2 elements"},
      {"three", R"(["AQID", "base64", 1])", "invalid length 3, expected 2 elements in sequence"},
      {"encoding", R"(["AQID", "base32"])", "unknown variant `base32`, expected `base58` or `base64`"},
      {"object", R"({"a": 1})", "invalid type: map, expected tuple variant EncodedTransaction::Binary"},
  };
  for (const auto& c : binary) {
    auto read = tsct::read_encoded_transaction_binary(test_records::parse(c.json));
    ASSERT_TRUE(read.has_error()) << c.name;
    EXPECT_EQ(read.error().message(), c.error) << c.name;
  }
  // A header written with the batched key numSignedAccounts is refused by the legacy raw reader,
  // because it needs numRequiredSignatures. A three-element instruction array is one short of the
  // four a compiled instruction needs.
  const FailureCase raw_message[] = {
      {"large_header_keys", R"({"header": {"numSignedAccounts": 1, "numReadonlySignedAccounts": 0,
          "numReadonlyUnsignedAccounts": 0}, "accountKeys": [], "recentBlockhash": "h", "instructions": []})",
       "missing field `numRequiredSignatures`"},
      {"short_instruction", R"({"header": [1, 0, 0], "accountKeys": [], "recentBlockhash": "h",
          "instructions": [[3, [0, 1], "abc"]]})",
       "invalid length 3, expected struct UiCompiledInstruction with 4 elements"},
      {"array_three", R"([[1, 0, 0], [], "h"])", "invalid length 3, expected struct UiRawLegacyMessage with 4 elements"},
  };
  for (const auto& c : raw_message) {
    auto read = read_as<tsct::UiRawLegacyMessage>(c.json);
    ASSERT_TRUE(read.has_error()) << c.name;
    EXPECT_EQ(read.error(), c.error) << c.name;
  }
}

TEST(ParsedAccountReading, SourceForms) {
  using tsct::ParsedAccountSource;
  // An absent source, a null source and the array form with null all read as no source.
  // lookupTable as a string and transaction as a single-key object map to the enum.
  const std::pair<std::string_view, std::optional<ParsedAccountSource>> cases[] = {
      {R"({"pubkey": "k", "writable": true, "signer": false})", std::nullopt},
      {R"({"pubkey": "k", "writable": true, "signer": false, "source": null})", std::nullopt},
      {R"({"pubkey": "k", "writable": true, "signer": false, "source": "lookupTable"})",
       ParsedAccountSource::LookupTable},
      {R"({"pubkey": "k", "writable": true, "signer": false, "source": {"transaction": null}})",
       ParsedAccountSource::Transaction},
      {R"(["k", true, false, null])", std::nullopt},
  };
  for (const auto& [json, source] : cases) {
    auto read = read_as<tsct::ParsedAccount>(json);
    ASSERT_TRUE(read.has_value()) << json << ": " << read.error();
    // The remaining fields must read the same in every form, object or array.
    EXPECT_EQ(read->source, source) << json;
    EXPECT_EQ(read->pubkey, "k");
    EXPECT_TRUE(read->writable);
    EXPECT_FALSE(read->signer);
  }
}

// Encoding names are written in lower camel case, so JsonParsed becomes jsonParsed.
TEST(UiTransactionEncodingWriting, Texts) {
  using tsct::UiTransactionEncoding;
  EXPECT_EQ(tsct::to_string(UiTransactionEncoding::Binary), "binary");
  EXPECT_EQ(tsct::to_string(UiTransactionEncoding::Base64), "base64");
  EXPECT_EQ(tsct::to_string(UiTransactionEncoding::Base58), "base58");
  EXPECT_EQ(tsct::to_string(UiTransactionEncoding::Json), "json");
  EXPECT_EQ(tsct::to_string(UiTransactionEncoding::JsonParsed), "jsonParsed");
}

}  // namespace

namespace {

TEST(UiRawLegacyMessageReading, KeepsHeaderKeysAndInstructions) {
  // Header keys may come in any order, and stackHeight may be null.
  auto read = read_as<tsct::UiRawLegacyMessage>(
      R"({"header": {"numReadonlyUnsignedAccounts": 2, "numRequiredSignatures": 1, "numReadonlySignedAccounts": 0},
          "accountKeys": ["k1", "k2", "k3"], "recentBlockhash": "h",
          "instructions": [{"programIdIndex": 2, "accounts": [0, 1], "data": "3Bxs4", "stackHeight": null}]})");
  ASSERT_TRUE(read.has_value()) << read.error();
  // The header fields keep the JSON member names, unlike the snake_case names elsewhere.
  EXPECT_EQ(read->header.numRequiredSignatures, 1);
  EXPECT_EQ(read->header.numReadonlySignedAccounts, 0);
  EXPECT_EQ(read->header.numReadonlyUnsignedAccounts, 2);
  EXPECT_EQ(read->account_keys, (std::vector<std::string>{"k1", "k2", "k3"}));
  ASSERT_EQ(read->instructions.size(), 1u);
  EXPECT_EQ(read->instructions[0].program_id_index, 2);
  // The batched header also reads from a three-element array and holds values wider than a byte:
  // 65535 signed accounts and 300 readonly unsigned accounts. computeUnitPrice takes the u64
  // maximum.
  auto large = read_as<tsct::UiRawBatchedTransactionMessages>(
      R"({"header": [65535, 1, 300], "recentBlockhash": "h", "computeUnitPrice": 18446744073709551615,
          "batchSignerIndexes": [], "accountKeys": [], "steps": []})");
  ASSERT_TRUE(large.has_value()) << large.error();
  EXPECT_EQ(large->header.numSignedAccounts, 65535);
  EXPECT_EQ(large->header.numReadonlyUnsignedAccounts, 300);
  EXPECT_EQ(large->compute_unit_price, 18446744073709551615u);
}

}  // namespace
