/*
 * Tests pass_program_accounts_reply, which reads a raw program-accounts reply body and hands each
 * keyed account to a sink, against the general JSON reader. Whatever the pass takes must give the
 * same entries as read_parsed, which parses the body and reads its result member. Bodies the pass
 * declines make it return false, and the pass leaves them to that general route. The cases show
 * that the pass accepts only the plain list form with strict numbers, base64 data and no duplicate
 * or unknown members, and that a sink returning false stops the pass.
 */
#include "tarvo_rpc_client_api/program_accounts_pass.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json_record/json_record.hpp>

namespace trca = tarvo_rpc_client_api;

namespace {

// What the reader of the parsed reply makes of a body: the entries of its last "result"
// member, or none when the body is no JSON object, carries an error, or does not read.
std::optional<std::vector<trca::RpcKeyedAccount>> read_parsed(std::string_view body) {
  // A body that is not JSON, or is not an object, yields nothing.
  auto parsed = json_record::parse(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Only a non-null error member yields nothing; a null one lets the result be read.
  if (const auto* error = parsed->find("error"); error != nullptr && !error->is_null()) return std::nullopt;
  const auto* result = parsed->find("result");
  // A missing result is read as a default Value, so the codec decides whether that is accepted.
  auto list = trca::read_program_accounts_json(result != nullptr ? *result : json_record::Value());
  if (!list) return std::nullopt;
  // take_value moves the list out of the read result.
  return std::move(*list).take_value();
}

// Outcome of one pass: whether the body was taken, and the entries the sink saw, in order.
struct Passed {
  bool taken = false;
  std::vector<trca::RpcKeyedAccount> entries;
};

Passed pass(std::string_view body) {
  Passed out;
  // This sink always returns true, so a false taken comes from the body itself and not from the
  // sink.
  out.taken = trca::pass_program_accounts_reply(body, [&](const trca::RpcKeyedAccount& entry) {
    out.entries.push_back(entry);
    return true;
  });
  return out;
}

// Fixed key and owner texts; kOwner also serves as the pubkey of the second entry in two_entries.
const std::string kKey = "4vJ9JU1bJJE96FWSJKvHsmmFADCg4gpZQff4P3bkLKi";
const std::string kOwner = "rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD";

std::string account(const std::string& members) { return "{" + members + "}"; }

// rentEpoch is the largest 64-bit value, which must still be taken, while the case one past it is
// declined.
const std::string kAccount = account(R"("lamports":23886480,"data":["AQID","base64"],"owner":")" + kOwner +
                                     R"(","executable":false,"rentEpoch":18446744073709551615,"space":3)");

// Writes the members in the order pubkey then account; node_member_order checks the reverse order.
std::string entry(const std::string& account_json, const std::string& pubkey = kKey) {
  return R"({"pubkey":")" + pubkey + R"(","account":)" + account_json + "}";
}

// Wraps a result in a reply with jsonrpc first and id 0.
std::string reply(const std::string& result) { return R"({"jsonrpc":"2.0","id":0,"result":)" + result + "}"; }

struct Case {
  std::string name;
  std::string body;
  bool taken;
};

TEST(ProgramAccountsPass, TakesThePlainFormAsTheParsedReaderReadsIt) {
  // The taken cases accept white space, either member order, text or null ids, and a missing space
  // member. The declined ones include a null error, a repeated result, string escapes, non-ASCII
  // bytes, non-base64 encodings, non-integer or out-of-range numbers, and malformed or trailing
  // text.
  const Case cases[] = {
      // Taken: what nodes write, in either member order, with or without white space.
      {"two_entries", reply("[" + entry(kAccount) + "," + entry(kAccount, kOwner) + "]"), true},
      {"empty_result", reply("[]"), true},
      {"node_member_order",
       "{\"jsonrpc\": \"2.0\", \"result\": [\n  {\"account\": {\"data\": [\"BAU=\", \"base64\"], \"executable\": true, "
       "\"lamports\": 0, \"owner\": \"" +
           kOwner + "\", \"rentEpoch\": 7, \"space\": 2}, \"pubkey\": \"" + kKey + "\"}\r\n\t], \"id\": 12}\n",
       true},
      {"space_absent",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       true},
      {"id_text", R"({"jsonrpc":"2.0","id":"a-1","result":[]})", true},
      {"id_null", R"({"id":null,"result":[],"jsonrpc":"2.0"})", true},
      {"no_jsonrpc_or_id", R"({"result":[]})", true},
      // Declined: read from the parsed value, whatever that reader makes of them.
      {"with_context", reply(R"({"context":{"slot":1},"value":[)" + entry(kAccount) + "]}"), false},
      {"error_member", R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"busy"},"id":0})", false},
      {"error_beside_result", R"({"jsonrpc":"2.0","result":[],"error":{"code":-32000,"message":"busy"},"id":0})", false},
      {"null_error_beside_result", R"({"jsonrpc":"2.0","result":[],"error":null,"id":0})", false},
      {"result_twice", R"({"jsonrpc":"2.0","result":[],"result":[],"id":0})", false},
      {"no_result", R"({"jsonrpc":"2.0","id":0})", false},
      {"escaped_key_text", reply("[" + entry(kAccount, "\\u0034" + kKey.substr(1)) + "]"), false},
      {"non_ascii_text", reply("[" + entry(kAccount, "\xc3\xa9") + "]"), false},
      {"unknown_account_member",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0,"extra":1)")) + "]"),
       false},
      {"lamports_twice",
       reply("[" + entry(account(R"("lamports":1,"lamports":2,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"pubkey_twice", reply(R"([{"pubkey":"a","pubkey":"b","account":)" + kAccount + "}]"), false},
      {"owner_missing",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"executable":false,"rentEpoch":0)")) + "]"), false},
      {"account_missing", reply(R"([{"pubkey":"a"}])"), false},
      {"empty_entry", reply("[{}]"), false},
      {"entry_as_array", reply(R"([["k2", [1, "", "o", false, 0, null]]])"), false},
      {"base58_data",
       reply("[" + entry(account(R"("lamports":1,"data":["","base58"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"zstd_data",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64+zstd"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"data_of_three",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64",1],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"space_null",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0,"space":null)")) + "]"),
       false},
      {"lamports_fraction",
       reply("[" + entry(account(R"("lamports":1.5,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"lamports_exponent",
       reply("[" + entry(account(R"("lamports":1e3,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"lamports_negative",
       reply("[" + entry(account(R"("lamports":-1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"lamports_leading_zero",
       reply("[" + entry(account(R"("lamports":01,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) + "]"),
       false},
      {"rent_epoch_past_64_bits",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":18446744073709551616)")) + "]"),
       false},
      {"executable_text",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":"false","rentEpoch":0)")) + "]"),
       false},
      {"executable_misspelt",
       reply("[" + entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":falsey,"rentEpoch":0)")) + "]"),
       false},
      {"trailing_comma", reply("[" + entry(kAccount) + ",]"), false},
      {"trailing_text", reply("[]") + " x", false},
      {"second_value", reply("[]") + reply("[]"), false},
      {"cut_short", reply("[" + entry(kAccount) + "]").substr(0, 60), false},
      {"top_level_array", "[]", false},
      {"not_json", "Service Unavailable", false},
      {"empty_body", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Passed passed = pass(c.body);
    EXPECT_EQ(passed.taken, c.taken);
    // Declined bodies are not compared, because the pass leaves them to the parsed reader, which
    // may read them or refuse them.
    if (passed.taken) {
      const auto parsed = read_parsed(c.body);
      // A body that the pass takes but the parsed reader refuses means the two routes disagree, so
      // the case fails here.
      ASSERT_TRUE(parsed.has_value()) << "the parsed reader refuses a text the pass takes";
      EXPECT_EQ(passed.entries, *parsed);
    }
  }
}

TEST(ProgramAccountsPass, HandsOnEachEntryAndStopsWhereTheSinkRefuses) {
  const std::string body = reply("[" + entry(kAccount, "a") + "," + entry(kAccount, "b") + "," + entry(kAccount, "c") + "]");
  std::vector<std::string> seen;
  const bool taken = trca::pass_program_accounts_reply(body, [&](const trca::RpcKeyedAccount& entry) {
    seen.push_back(entry.pubkey);
    // Refusing at b stops the pass: c is never handed over, and the call returns false even though
    // two entries were seen.
    return entry.pubkey != "b";
  });
  EXPECT_FALSE(taken);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));

  // An entry without "space" after one with it reads as absent, not as the last one's.
  const std::string mixed = reply("[" + entry(kAccount) + "," +
                                  entry(account(R"("lamports":1,"data":["","base64"],"owner":"o","executable":false,"rentEpoch":0)")) +
                                  "]");
  const Passed passed = pass(mixed);
  ASSERT_TRUE(passed.taken);
  ASSERT_EQ(passed.entries.size(), 2u);
  EXPECT_EQ(passed.entries[0].account.space, std::optional<std::uint64_t>(3));
  EXPECT_EQ(passed.entries[1].account.space, std::nullopt);
  // Both entries must also match the parsed reader, so the absent space reads the same way on both
  // routes.
  EXPECT_EQ(passed.entries, read_parsed(mixed));
}

}  // namespace
