/*
 * Tests the readers that turn RPC response JSON into records: the account, latest-blockhash,
 * cross-chain status and program-accounts responses, and the keyed-account record on its own. Each
 * input is first parsed into a json_record::Value and then handed to a reader. Table rows pair an
 * input with either an empty error, meaning the read must succeed, or the exact message it must
 * fail with. Together the rows fix the reading rules. A record reads from an object or from a
 * positional array of exact length. Unknown context keys are skipped and duplicate keys fail. A
 * Response value may be absent only where the value is optional.
 */
#include <gtest/gtest.h>

#include <json_record/json_record.hpp>

#include "tarvo_rpc_client_api/response.hpp"

namespace trca = tarvo_rpc_client_api;

namespace {

// A parse failure is flagged as a test failure, but a default Value is still returned, so the
// reader under test gets some input instead of the test stopping here.
json_record::Value parse(std::string_view text) {
  auto value = json_record::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json_record::Value{};
}

// Turns a read result into one text, "(read)" on success or else the error message, so one
// EXPECT_EQ against an expected message also catches a read that wrongly succeeds.
template <class Read>
std::string failure(Read read) {
  return read ? std::string("(read)") : read.error().message();
}

// One well-formed account used across tests; its base64 data "AQID" decodes to the bytes 1, 2, 3,
// as KeepsContextAndAccount checks.
constexpr std::string_view kAccount =
    R"({"lamports": 7, "data": ["AQID", "base64"], "owner": "11111111111111111111111111111111", "executable": false, "rentEpoch": 3})";

// Wraps a value text in an envelope at slot 5; account_response("null") gives the case with no
// account.
std::string account_response(std::string_view value) {
  return R"({"context": {"slot": 5}, "value": )" + std::string(value) + "}";
}

// Cases read as the account read's Response, whose value may be none.
struct Case {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
};

std::vector<Case> account_response_cases() {
  // The array rows use the positional form [context, value], which reads only with exactly two
  // elements, and short and long arrays fail with differently worded messages. The version must be
  // a full semantic version: "2.1" fails after the minor number.
  return {
      {"value_null", account_response("null"), ""},
      {"value_absent", R"({"context": {"slot": 5}})", ""},
      {"value_account", account_response(kAccount), ""},
      {"array_form", R"([{"slot": 7}, null])", ""},
      {"context_extra_key", R"({"context": {"slot": 5, "other": [1]}, "value": null})", ""},
      {"context_version", R"({"context": {"slot": 5, "apiVersion": "2.1.0"}, "value": null})", ""},
      {"context_version_null", R"({"context": {"slot": 5, "apiVersion": null}, "value": null})", ""},
      {"array_short", R"([{"slot": 7}])", "invalid length 1, expected struct Response with 2 elements"},
      {"array_long", R"([{"slot": 7}, null, 1])", "invalid length 3, expected 2 elements in sequence"},
      {"context_missing", R"({"value": null})", "missing field `context`"},
      {"slot_missing", R"({"context": {"apiVersion": "2.1.0"}, "value": null})", "missing field `slot`"},
      {"slot_negative", R"({"context": {"slot": -1}, "value": null})", "invalid value: integer `-1`, expected u64"},
      {"context_array_short", R"({"context": [5], "value": null})",
       "invalid length 1, expected struct RpcResponseContext with 2 elements"},
      {"version_not_semver", R"({"context": {"slot": 5, "apiVersion": "2.1"}, "value": null})",
       "unexpected end of input after the minor version number"},
      {"version_number", R"({"context": {"slot": 5, "apiVersion": 2}, "value": null})",
       "invalid type: integer `2`, expected a semantic version text"},
      {"duplicate_value", R"({"context": {"slot": 5}, "value": null, "value": null})", "duplicate field `value`"},
      {"account_without_rent_epoch",
       account_response(R"({"lamports": 7, "data": "", "owner": "o", "executable": false})"),
       "missing field `rentEpoch`"},
      {"account_encoding_case", account_response(R"({"lamports": 7, "data": ["AQID", "Base64+zstd"], "owner": "o",
          "executable": false, "rentEpoch": 1})"),
       "data did not match any variant of untagged enum UiAccountData"},
      {"result_null", "null", "invalid type: null, expected struct Response"},
  };
}

TEST(AccountResponseReading, Table) {
  for (const auto& c : account_response_cases()) {
    SCOPED_TRACE(c.name);
    auto read = trca::read_account_response_json(parse(c.json));
    if (c.error.empty()) {
      // The message after << is built only when the assertion fails, so error() is asked only of a
      // failed read.
      ASSERT_TRUE(read.has_value()) << read.error().message();
    } else {
      // Stops the test on a read that should have failed, before error() would be asked of a
      // success.
      ASSERT_TRUE(read.has_error());
      EXPECT_EQ(read.error().message(), c.error);
    }
  }
}

// A null value reads as no account, and a context without apiVersion leaves api_version unset.
TEST(AccountResponseReading, KeepsContextAndAccount) {
  auto none = trca::read_account_response_json(parse(account_response("null")));
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->context.slot, 5u);
  EXPECT_FALSE(none->context.api_version.has_value());
  EXPECT_FALSE(none->value.has_value());

  // The version carries a pre-release and a build part, and to_string must give the text back
  // unchanged.
  auto account = trca::read_account_response_json(
      parse(R"({"context": {"slot": 9, "apiVersion": "2.1.0-rc.1+b7"}, "value": )" + std::string(kAccount) + "}"));
  ASSERT_TRUE(account.has_value()) << account.error().message();
  ASSERT_TRUE(account->context.api_version.has_value());
  EXPECT_EQ(account->context.api_version->to_string(), "2.1.0-rc.1+b7");
  ASSERT_TRUE(account->value.has_value());
  EXPECT_EQ(account->value->lamports, 7u);
  EXPECT_EQ(account->value->data.decode(), std::optional(std::vector<std::uint8_t>{1, 2, 3}));
  // debug_string writes the context in a struct-like form, with the version quoted inside
  // Some(...).
  EXPECT_EQ(trca::debug_string(account->context),
            R"(RpcResponseContext { slot: 9, api_version: Some("2.1.0-rc.1+b7") })");
}

TEST(BlockhashResponseReading, Table) {
  // Unlike the account read, the blockhash Response needs a value: absent and null both fail. The
  // "array" row reads the context as [slot, apiVersion] and the value as [blockhash, height], and
  // a blockhash is taken as any string, such as "h".
  const Case cases[] = {
      {"object", R"({"context": {"slot": 1}, "value": {"blockhash": "4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofM", "lastValidBlockHeight": 300}})", ""},
      {"array", R"([[1, null], ["h", 0]])", ""},
      {"value_absent", R"({"context": {"slot": 1}})", "missing field `value`"},
      {"value_null", R"({"context": {"slot": 1}, "value": null})", "invalid type: null, expected struct RpcBlockhash"},
      {"height_missing", R"({"context": {"slot": 1}, "value": {"blockhash": "h"}})", "missing field `lastValidBlockHeight`"},
      {"array_value_short", R"({"context": {"slot": 1}, "value": ["h"]})",
       "invalid length 1, expected struct RpcBlockhash with 2 elements"},
      {"blockhash_number", R"({"context": {"slot": 1}, "value": {"blockhash": 1, "lastValidBlockHeight": 3}})",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = trca::read_blockhash_response_json(parse(c.json));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error().message();
    } else {
      EXPECT_EQ(failure(read), c.error);
    }
  }
  // Reads the object-form row again to check that both fields reach the record.
  auto read = trca::read_blockhash_response_json(parse(cases[0].json));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value.blockhash, "4uQeVj5tqViQh7yWWGStvkEG1Zmhx6uasJtWCJziofM");
  EXPECT_EQ(read->value.last_valid_block_height, 300u);
}

TEST(CrossChainResponseReading, Table) {
  using R = trca::CrossChainResponse;
  // Each variant must read both from a bare string and from a one-key object whose value is null,
  // and to_string must give back the same name.
  const std::pair<std::string_view, R> names[] = {
      {"Submitted", R::Submitted},         {"ValidationFailed", R::ValidationFailed},
      {"Duplicate", R::Duplicate},         {"InvalidFormat", R::InvalidFormat},
      {"InternalError", R::InternalError}, {"CantProcess", R::CantProcess}};
  for (const auto& [name, value] : names) {
    auto text = trca::read_cross_chain_response_json(
        parse(R"({"context": {"slot": 3}, "value": ")" + std::string(name) + R"("})"));
    ASSERT_TRUE(text.has_value()) << name << ": " << text.error().message();
    EXPECT_EQ(text->value, value);
    EXPECT_EQ(trca::to_string(value), name);
    auto object = trca::read_cross_chain_response_json(
        parse(R"({"context": {"slot": 3}, "value": {")" + std::string(name) + R"(": null}})"));
    ASSERT_TRUE(object.has_value()) << name << ": " << object.error().message();
    EXPECT_EQ(object->value, value);
  }
  // Variant names are case-sensitive, a number is neither accepted form, and an object form must
  // have exactly one key.
  const Case failures[] = {
      {"unknown", R"({"context": {"slot": 3}, "value": "Accepted"})",
       "unknown variant `Accepted`, expected one of `Submitted`, `ValidationFailed`, `Duplicate`, `InvalidFormat`, "
       "`InternalError`, `CantProcess`"},
      {"lower_case", R"({"context": {"slot": 3}, "value": "submitted"})",
       "unknown variant `submitted`, expected one of `Submitted`, `ValidationFailed`, `Duplicate`, `InvalidFormat`, "
       "`InternalError`, `CantProcess`"},
      {"number", R"({"context": {"slot": 3}, "value": 0})", "invalid type: integer `0`, expected string or map"},
      {"value_absent", R"({"context": {"slot": 3}})", "missing field `value`"},
      {"two_keys", R"({"context": {"slot": 3}, "value": {"Submitted": null, "Duplicate": null}})",
       "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(failure(trca::read_cross_chain_response_json(parse(c.json))), c.error) << c.name;
  }
}

TEST(ProgramAccountsReading, WithAndWithoutContext) {
  const std::string entry = R"({"pubkey": "k1", "account": )" + std::string(kAccount) + "}";
  // The list reads either bare or inside a context envelope, and both forms must give equal
  // entries.
  auto bare = trca::read_program_accounts_json(parse("[" + entry + "]"));
  auto with_context = trca::read_program_accounts_json(parse(R"({"context": {"slot": 2}, "value": [)" + entry + "]}"));
  ASSERT_TRUE(bare.has_value()) << bare.error().message();
  ASSERT_TRUE(with_context.has_value()) << with_context.error().message();
  ASSERT_EQ(bare->value().size(), 1u);
  EXPECT_EQ(bare->value(), with_context->value());
  EXPECT_EQ(bare->value()[0].pubkey, "k1");
  EXPECT_EQ(bare->value()[0].account.lamports, 7u);

  // An entry may be positional, [pubkey, account], with the account itself given as a six-element
  // array.
  auto array_entry = trca::read_program_accounts_json(parse(R"([["k2", [1, "", "o", false, 0, null]]])"));
  ASSERT_TRUE(array_entry.has_value()) << array_entry.error().message();
  EXPECT_EQ(array_entry->value()[0].pubkey, "k2");

  auto empty = trca::read_program_accounts_json(parse("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->value().empty());

  // Whatever is wrong inside, each of these fails with one message naming the untagged
  // OptionalContext: the reader tries the bare and the envelope form and reports only that neither
  // matched, so inner messages are lost.
  const char* failures[] = {
      "null", R"({"context": {"slot": 2}})", R"([{"pubkey": "k"}])", R"([{"pubkey": "k", "account": 1}])",
      R"([{"pubkey": "k", "pubkey": "k", "account": null}])",
  };
  for (const char* json : failures) {
    EXPECT_EQ(failure(trca::read_program_accounts_json(parse(json))),
              "data did not match any variant of untagged enum OptionalContext")
        << json;
  }
}

TEST(KeyedAccountReading, FormTexts) {
  const Case cases[] = {
      {"missing_account", R"({"pubkey": "k"})", "missing field `account`"},
      {"array_short", R"(["k"])", "invalid length 1, expected struct RpcKeyedAccount with 2 elements"},
      {"text", R"("k")", "invalid type: string \"k\", expected struct RpcKeyedAccount"},
  };
  for (const auto& c : cases) {
    // Reading the keyed-account record directly with a buffered ReadContext shows its own
    // messages, which the untagged-enum message above hides inside a list.
    EXPECT_EQ(failure(json_record::read<trca::RpcKeyedAccount>(parse(c.json), json_record::ReadContext::buffered())),
              c.error)
        << c.name;
  }
}

}  // namespace
