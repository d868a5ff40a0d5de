/*
 * Checks that account records read from JSON and that their data decodes. Each case is read as a
 * whole UiAccount through read_as, whose error text is compared exactly. The account's data is
 * then passed to try_decode and checked against one of three outcomes, and decode() must agree,
 * giving bytes only when try_decode does. Table rows cover base58, base64 and base64+zstd data and
 * the limit on decompressed size. They also cover the object and six-element array forms of
 * UiAccount, the order in which UiAccountData forms are tried, encoding names in both directions,
 * and ParsedAccount and UiTokenAmount reading.
 */
#include <gtest/gtest.h>

#include "record_reading.hpp"
#include "tarvo_account_decoder_client_types/token.hpp"
#include "tarvo_account_decoder_client_types/ui_account.hpp"

namespace adct = tarvo_account_decoder_client_types;
using test_records::read_as;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Made once with `printf 'tarvo account data' | zstd -19`, kept as base64.
constexpr std::string_view kSmallZstd = "KLUv/SQSkQAAdGFydm8gYWNjb3VudCBkYXRh37kzqQ==";
// The same stream cut after 15 bytes.
constexpr std::string_view kTruncatedZstd = "KLUv/SQSkQAAdGFydm8g";
// 10485760 zero bytes (exactly the largest account), with and without the content size.
constexpr std::string_view kTenMibZstd =
    "KLUv/YRoAACgAEwAAAgAAQD8/zkQAgIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAMAEABwmzhR";
// Used with kTenMibZstd in TenMebibytesIsTheLargestAccount, so the limit is met both with and
// without a declared content size.
constexpr std::string_view kTenMibNoSizeZstd =
    "KLUv/QRoTAAACAABAPz/ORACAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAwAQAHCbOFE=";
// 10485761 zero bytes, one more than an account may hold.
constexpr std::string_view kOverLimitZstd =
    "KLUv/YRoAQCgAEwAAAgAAQD8/zkQAgIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAAJAAAAj8e/OQ==";
// Paired with kOverLimitZstd: the zstd_over_limit_no_size row expects the same limit error as the
// sized stream.
constexpr std::string_view kOverLimitNoSizeZstd =
    "KLUv/QRoTAAACAABAPz/ORACAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAIAEAACABAAAgAQAAkAAACPx785";

// Copies each char of the view into a byte vector, so expected bytes can be written as text; an
// empty view gives an empty vector.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Builds the two-element JSON array that the binary form of account data takes;
// binary_data("AQID", "base64") gives ["AQID", "base64"]. Both parts are pasted in without
// escaping, so neither may hold a quote or backslash.
std::string binary_data(std::string_view text, std::string_view encoding) {
  return "[\"" + std::string(text) + "\", \"" + std::string(encoding) + "\"]";
}

// Wraps the JSON of a data member in a UiAccount object whose other fields are fixed, so rows
// differ only in data; data is pasted raw and must already be valid JSON.
std::string account_with(std::string_view data) {
  return R"({"lamports": 1, "data": )" + std::string(data) +
         R"(, "owner": "11111111111111111111111111111111", "executable": false, "rentEpoch": 2, "space": 3})";
}

// The three results try_decode can give: a success with bytes, a success with no bytes (non-byte
// encodings and the parsed form), or a failure carrying a message.
enum class Outcome { Bytes, NoBytes, Failure };

struct DecodeCase {
  // Used only in SCOPED_TRACE to name the failing row.
  std::string_view name;
  std::string data;   // JSON of the "data" member
  Outcome outcome;
  // Read only when outcome is Outcome::Bytes.
  Bytes bytes = {};
  // Read only when outcome is Outcome::Failure; every such text starts with "Failed to decode
  // account data due to: ".
  std::string failure = {};  // the text of a decoding failure
};

// legacy_text_base58 (a bare string) and binary_base58 expect the same bytes, so a bare string
// decodes as base58. In base58 each leading '1' stands for one zero byte, so "11" gives two zeros.
// Base64 must carry its padding and use the standard alphabet; "-_8=" fails. On the zstd path a
// bad base64 text fails with the base64 message before any decompression. A stream that is cut
// short, or one with bytes after its end, fails with the stream message. Output larger than
// 10485760 bytes fails with the limit message.
std::vector<DecodeCase> decode_cases() {
  return {
      {"legacy_text_base58", R"("2NEpo7TZRRrLZSi2U")", Outcome::Bytes, text_bytes("Hello World!")},
      {"binary_base58", binary_data("2NEpo7TZRRrLZSi2U", "base58"), Outcome::Bytes,
       text_bytes("Hello World!")},
      {"base58_leading_ones", binary_data("11", "base58"), Outcome::Bytes, Bytes{0, 0}},
      {"base64", binary_data("SGVsbG8=", "base64"), Outcome::Bytes, text_bytes("Hello")},
      {"base64_empty", binary_data("", "base64"), Outcome::Bytes, Bytes{}},
      {"base64_zstd", binary_data(kSmallZstd, "base64+zstd"), Outcome::Bytes,
       text_bytes("tarvo account data")},
      {"binary_encoding", binary_data("AQID", "binary"), Outcome::NoBytes},
      {"json_parsed_encoding", binary_data("AQID", "jsonParsed"), Outcome::NoBytes},
      {"parsed_form", R"({"program": "spl-token", "parsed": {"a": 1}, "space": 82})", Outcome::NoBytes},
      {"base58_bad_digit", binary_data("0OIl", "base58"), Outcome::Failure, {},
       "Failed to decode account data due to: invalid base58 text"},
      {"legacy_bad_digit", R"("0OIl")", Outcome::Failure, {},
       "Failed to decode account data due to: invalid base58 text"},
      {"base64_no_padding", binary_data("SGVsbG8", "base64"), Outcome::Failure, {},
       "Failed to decode account data due to: invalid base64 text"},
      {"base64_non_canonical", binary_data("SGVsbG9=", "base64"), Outcome::Failure, {},
       "Failed to decode account data due to: invalid base64 text"},
      {"base64_url_alphabet", binary_data("-_8=", "base64"), Outcome::Failure, {},
       "Failed to decode account data due to: invalid base64 text"},
      {"zstd_bad_base64", binary_data("not base64!", "base64+zstd"), Outcome::Failure, {},
       "Failed to decode account data due to: invalid base64 text"},
      {"zstd_not_a_stream", binary_data("SGVsbG8=", "base64+zstd"), Outcome::Failure, {},
       "Failed to decode account data due to: data is not a complete zstd stream"},
      {"zstd_truncated", binary_data(kTruncatedZstd, "base64+zstd"), Outcome::Failure, {},
       "Failed to decode account data due to: data is not a complete zstd stream"},
      {"zstd_trailing_bytes", binary_data("KLUv/SQSkQAAdGFydm8gYWNjb3VudCBkYXRh37kzqQAA", "base64+zstd"),
       Outcome::Failure, {}, "Failed to decode account data due to: data is not a complete zstd stream"},
      {"zstd_over_limit", binary_data(kOverLimitZstd, "base64+zstd"), Outcome::Failure, {},
       "Failed to decode account data due to: decompressed data exceeds 10485760 bytes"},
      {"zstd_over_limit_no_size", binary_data(kOverLimitNoSizeZstd, "base64+zstd"), Outcome::Failure, {},
       "Failed to decode account data due to: decompressed data exceeds 10485760 bytes"},
  };
}

// Each row is first read into a whole UiAccount, so a failure there is a reading problem, not a
// decoding one. try_decode returns a result holding an optional: the outer level says whether
// decoding failed, the inner whether there were bytes.
TEST(UiAccountDataDecoding, Table) {
  for (const auto& c : decode_cases()) {
    // All rows run inside one test, so the row name is attached to any failure reported below.
    SCOPED_TRACE(std::string(c.name));
    auto account = read_as<adct::UiAccount>(account_with(c.data));
    // ASSERT ends the whole test at the first unreadable row, so later rows go unchecked until it
    // is fixed.
    ASSERT_TRUE(account.has_value()) << account.error();
    auto decoded = account->data.try_decode();
    switch (c.outcome) {
      case Outcome::Bytes:
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        // A success that holds no bytes must not pass as Outcome::Bytes, even when the expected
        // bytes are empty as in base64_empty.
        ASSERT_TRUE(decoded->has_value());
        EXPECT_EQ(**decoded, c.bytes);
        // decode() must give the same bytes as try_decode, wrapped in an optional.
        EXPECT_EQ(account->data.decode(), std::optional<Bytes>(c.bytes));
        break;
      case Outcome::NoBytes:
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_FALSE(decoded->has_value());
        // decode() gives nullopt both here and for a failure, so only try_decode tells "no bytes"
        // apart from "could not decode".
        EXPECT_FALSE(account->data.decode().has_value());
        break;
      case Outcome::Failure:
        ASSERT_TRUE(decoded.has_error());
        EXPECT_EQ(decoded.error().message(), c.failure);
        EXPECT_FALSE(account->data.decode().has_value());
        break;
    }
  }
}

// Both fixtures hold exactly 10 * 1024 * 1024 = 10485760 zero bytes, the number in the limit
// message. Both must decode, while the over-limit fixtures, one byte longer, fail. So the limit
// admits a size equal to it.
TEST(UiAccountDataDecoding, TenMebibytesIsTheLargestAccount) {
  for (auto fixture : {kTenMibZstd, kTenMibNoSizeZstd}) {
    auto account = read_as<adct::UiAccount>(account_with(binary_data(fixture, "base64+zstd")));
    ASSERT_TRUE(account.has_value()) << account.error();
    auto decoded = account->data.try_decode();
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ((*decoded)->size(), 10u * 1024 * 1024);
    // Checks content as well as size, so output padded or cut to the right length would still
    // fail.
    EXPECT_TRUE(std::all_of((*decoded)->begin(), (*decoded)->end(), [](auto b) { return b == 0; }));
  }
}

// One row for the reading tables in this file.
struct ReadCase {
  std::string name;
  std::string json;
  // An empty text means the row must read; otherwise read_as must fail with exactly this text.
  std::string error;  // empty: reads
};

// space may be absent or null, and unknown keys are skipped. A duplicate key is refused by name.
// The array form needs exactly six elements, and too short (5) and too long (7) give different
// texts. Any data that fits no form gives the single untagged enum message rather than the inner
// reader's error. This includes a number, an unknown encoding, an encoding name in the wrong case,
// and a pair with one or three elements.
std::vector<ReadCase> account_cases() {
  return {
      {"object", account_with(R"("")"), ""},
      {"without_space",
       R"({"lamports": 1, "data": "", "owner": "o", "executable": true, "rentEpoch": 2})", ""},
      {"space_null",
       R"({"lamports": 1, "data": "", "owner": "o", "executable": true, "rentEpoch": 2, "space": null})", ""},
      {"unknown_key",
       R"({"lamports": 1, "data": "", "owner": "o", "executable": true, "rentEpoch": 2, "x": [1]})", ""},
      {"array_6", R"([1, ["AQID", "base64"], "o", false, 2, null])", ""},
      {"missing_rent_epoch", R"({"lamports": 1, "data": "", "owner": "o", "executable": true})",
       "missing field `rentEpoch`"},
      {"missing_data", R"({"lamports": 1, "owner": "o", "executable": true, "rentEpoch": 2})",
       "missing field `data`"},
      {"duplicate_key",
       R"({"lamports": 1, "lamports": 2, "data": "", "owner": "o", "executable": true, "rentEpoch": 2})",
       "duplicate field `lamports`"},
      {"array_5", R"([1, "", "o", false, 2])", "invalid length 5, expected struct UiAccount with 6 elements"},
      {"array_7", R"([1, "", "o", false, 2, null, 0])", "invalid length 7, expected 6 elements in sequence"},
      {"data_number", account_with("5"), "data did not match any variant of untagged enum UiAccountData"},
      {"data_unknown_encoding", account_with(binary_data("AQID", "base32")),
       "data did not match any variant of untagged enum UiAccountData"},
      {"data_encoding_case", account_with(binary_data("AQID", "Base64+Zstd")),
       "data did not match any variant of untagged enum UiAccountData"},
      {"data_one_element", account_with(R"(["AQID"])"),
       "data did not match any variant of untagged enum UiAccountData"},
      {"data_three_elements", account_with(R"(["AQID", "base64", "x"])"),
       "data did not match any variant of untagged enum UiAccountData"},
      {"lamports_negative", R"({"lamports": -1, "data": "", "owner": "o", "executable": true, "rentEpoch": 2})",
       "invalid value: integer `-1`, expected u64"},
      {"executable_text", R"({"lamports": 1, "data": "", "owner": "o", "executable": "no", "rentEpoch": 2})",
       "invalid type: string \"no\", expected a boolean"},
      {"null", "null", "invalid type: null, expected struct UiAccount"},
  };
}

// Runs account_cases; on the error path the text is compared exactly, so a reworded message fails
// here.
TEST(UiAccountReading, Table) {
  for (const auto& c : account_cases()) {
    SCOPED_TRACE(c.name);
    auto read = read_as<adct::UiAccount>(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// The array lists values in field order: lamports, data, owner, executable, rentEpoch, space. The
// object lists the same keys in reverse, so key order does not matter for the object form, and
// both must give equal records.
TEST(UiAccountReading, ArrayFormReadsLikeTheObjectForm) {
  auto array = read_as<adct::UiAccount>(R"([7, ["AQID", "base64"], "o", true, 9, 3])");
  auto object = read_as<adct::UiAccount>(
      R"({"space": 3, "rentEpoch": 9, "executable": true, "owner": "o", "data": ["AQID", "base64"], "lamports": 7})");
  ASSERT_TRUE(array.has_value()) << array.error();
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(*array, *object);
  EXPECT_EQ(array->lamports, 7u);
  EXPECT_EQ(array->owner, "o");
  EXPECT_TRUE(array->executable);
  EXPECT_EQ(array->rent_epoch, 9u);
  // space is optional, so the trailing 3 of the array arrives wrapped.
  EXPECT_EQ(array->space, std::optional<std::uint64_t>(3));
}

// A bare string reads as LegacyBinary, a three-element array as ParsedAccount, and a pair as
// Binary.
TEST(UiAccountDataReading, FormsInOrder) {
  auto legacy = read_as<adct::UiAccountData>(R"("3yZe7d")");
  ASSERT_TRUE(legacy.has_value());
  EXPECT_TRUE(std::holds_alternative<adct::UiAccountData::LegacyBinary>(legacy->value));
  // A three-element array reads as the parsed form before the binary form is tried.
  auto parsed = read_as<adct::UiAccountData>(R"(["spl-token", {"x": 1}, 82])");
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_TRUE(std::holds_alternative<adct::ParsedAccount>(parsed->value));
  // The encoding in a pair may be a single-key map; {"base64": null} reads the same as the string
  // "base64".
  auto binary = read_as<adct::UiAccountData>(R"(["AQID", {"base64": null}])");
  ASSERT_TRUE(binary.has_value()) << binary.error();
  auto* b = std::get_if<adct::UiAccountData::Binary>(&binary->value);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->encoding, adct::UiAccountEncoding::Base64);
  // debug prints the variant name followed by its fields in parentheses.
  EXPECT_EQ(test_records::debug(*binary), "Binary(\"AQID\", Base64)");
  EXPECT_EQ(test_records::debug(*legacy), "LegacyBinary(\"3yZe7d\")");
}

// Calls read_ui_account_data_binary directly so the binary reader's own message is seen; reading
// UiAccountData hides it behind the untagged enum text. Encoding names are matched exactly, so
// "Base64" is refused and the error lists all five names.
TEST(UiAccountDataReading, BinaryFormFailures) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"(["AQID"])", "invalid length 1, expected tuple variant UiAccountData::Binary with 2 elements"},
      {R"(["AQID", "base64", 1])", "invalid length 3, expected 2 elements in sequence"},
      {R"("AQID")", "invalid type: string \"AQID\", expected tuple variant UiAccountData::Binary"},
      {R"(["AQID", "Base64"])",
       "unknown variant `Base64`, expected one of `binary`, `base58`, `base64`, `jsonParsed`, `base64+zstd`"},
  };
  for (const auto& [json, error] : cases) {
    // parse adds a gtest failure on bad JSON but still returns a default Value, so a malformed row
    // reports two failures.
    auto read = adct::read_ui_account_data_binary(test_records::parse(json));
    ASSERT_TRUE(read.has_error()) << json;
    EXPECT_EQ(read.error().message(), error);
  }
}

// Each encoding must map to its wire name with to_string and to its enumerator name with
// debug_name. Reading the quoted wire name must give the encoding back.
TEST(UiAccountEncodingText, BothDirections) {
  const std::tuple<adct::UiAccountEncoding, std::string_view, std::string_view> table[] = {
      {adct::UiAccountEncoding::Binary, "binary", "Binary"},
      {adct::UiAccountEncoding::Base58, "base58", "Base58"},
      {adct::UiAccountEncoding::Base64, "base64", "Base64"},
      {adct::UiAccountEncoding::JsonParsed, "jsonParsed", "JsonParsed"},
      {adct::UiAccountEncoding::Base64Zstd, "base64+zstd", "Base64Zstd"},
  };
  for (const auto& [encoding, text, debug] : table) {
    EXPECT_EQ(adct::to_string(encoding), text);
    EXPECT_EQ(adct::debug_name(encoding), debug);
    auto read = read_as<adct::UiAccountEncoding>("\"" + std::string(text) + "\"");
    ASSERT_TRUE(read.has_value()) << text;
    EXPECT_EQ(*read, encoding);
  }
  // Wire names are case-sensitive: "base64+ZSTD" is refused with the unknown variant message.
  auto wrong_case = read_as<adct::UiAccountEncoding>(R"("base64+ZSTD")");
  ASSERT_TRUE(wrong_case.has_error());
  EXPECT_EQ(wrong_case.error(),
            "unknown variant `base64+ZSTD`, expected one of `binary`, `base58`, `base64`, `jsonParsed`, `base64+zstd`");
}

// Reads in object and three-element array form. parsed may be null, and the unknown key x is
// skipped. space and parsed are both required, and arrays of 2 or 4 elements give different texts.
std::vector<ReadCase> parsed_account_cases() {
  return {
      {"object", R"({"program": "spl-token", "parsed": {"b": 1, "a": [2]}, "space": 82, "x": 1})", ""},
      {"array", R"(["spl-token", null, 82])", ""},
      {"missing_space", R"({"program": "spl-token", "parsed": {}})", "missing field `space`"},
      {"missing_parsed", R"({"program": "spl-token", "space": 1})", "missing field `parsed`"},
      {"array_2", R"(["spl-token", null])", "invalid length 2, expected struct ParsedAccount with 3 elements"},
      {"array_4", R"(["spl-token", null, 1, 2])", "invalid length 4, expected 3 elements in sequence"},
      {"text", R"("x")", "invalid type: string \"x\", expected struct ParsedAccount"},
  };
}

// Only the object row has its fields checked.
TEST(AccountParsedAccountReading, Table) {
  for (const auto& c : parsed_account_cases()) {
    SCOPED_TRACE(c.name);
    auto read = read_as<adct::ParsedAccount>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      if (c.name == "object") {
        EXPECT_EQ(read->program, "spl-token");
        // compact writes parsed back with "b" before "a", as sent, so the value keeps its members
        // in read order rather than sorting them.
        EXPECT_EQ(test_records::compact(read->parsed), R"({"b":1,"a":[2]})");
        EXPECT_EQ(read->space, 82u);
      }
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

// uiAmount may be a float, an integer, null or absent. decimals must fit u8, so 256 fails. amount
// must be a string, not a number. The array form needs all four values.
std::vector<ReadCase> token_amount_cases() {
  return {
      {"float", R"({"uiAmount": 1.5, "decimals": 6, "amount": "1500000", "uiAmountString": "1.5"})", ""},
      {"integer_ui_amount", R"({"uiAmount": 2, "decimals": 0, "amount": "2", "uiAmountString": "2"})", ""},
      {"null_ui_amount", R"({"uiAmount": null, "decimals": 6, "amount": "0", "uiAmountString": "0"})", ""},
      {"absent_ui_amount", R"({"decimals": 6, "amount": "0", "uiAmountString": "0"})", ""},
      {"array_4", R"([null, 6, "0", "0"])", ""},
      {"array_3", R"([null, 6, "0"])", "invalid length 3, expected struct UiTokenAmount with 4 elements"},
      {"decimals_256", R"({"decimals": 256, "amount": "0", "uiAmountString": "0"})",
       "invalid value: integer `256`, expected u8"},
      {"amount_number", R"({"decimals": 6, "amount": 0, "uiAmountString": "0"})",
       "invalid type: integer `0`, expected a string"},
      {"ui_amount_text", R"({"uiAmount": "1", "decimals": 6, "amount": "0", "uiAmountString": "0"})",
       "invalid type: string \"1\", expected f64"},
      {"missing_ui_amount_string", R"({"decimals": 6, "amount": "0"})", "missing field `uiAmountString`"},
  };
}

// Runs token_amount_cases and checks the amount on a few named rows.
TEST(UiTokenAmountReading, Table) {
  for (const auto& c : token_amount_cases()) {
    SCOPED_TRACE(c.name);
    auto read = read_as<adct::token::UiTokenAmount>(c.json);
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      if (c.name == "float") {
        EXPECT_EQ(read->ui_amount, std::optional<double>(1.5));
      }
      if (c.name == "integer_ui_amount") {
        // An integer uiAmount reads as the double 2.0.
        EXPECT_EQ(read->ui_amount, std::optional<double>(2.0));
      }
      // Null and absent uiAmount both read as an empty optional, while decimals still reads.
      if (c.name == "null_ui_amount" || c.name == "absent_ui_amount") {
        EXPECT_FALSE(read->ui_amount.has_value());
        EXPECT_EQ(read->decimals, 6);
      }
    } else {
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

}  // namespace
