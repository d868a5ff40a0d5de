/*
 * Exercises RpcClient against a FakeRpcNode, with one pattern in every test: queue replies for a
 * method (or a raw HTTP reply), run one client call to completion, then check the decoded value
 * and the error text and kind. Tests also check which request an error names and the params the
 * node recorded. The fixture joins the fake node, a ManualClock and an HttpSender with a 30s
 * timeout into one client. Tables of rows push several cases through one loop, with SCOPED_TRACE
 * naming the row that fails. The tests rely on replies pushed for a method being taken in the
 * order they were pushed.
 */
#include "tarvo_rpc_client/rpc_client.hpp"

#include <array>
#include <sstream>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <json_record/write.hpp>
#include <spdlog/spdlog.h>
#include <bs58/bs58.hpp>
#include <tarvo_sdk/instruction.hpp>
#include <tarvo_sdk/keypair.hpp>
#include <zstd.h>

#include "pellar_runtime/base64.hpp"
#include "tarvo_rpc_client/http_sender.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using tarvo_pubkey::Pubkey;
using tarvo_rpc_client::RpcClient;
using tarvo_rpc_client::nonblocking::rpc_client::is_account_not_found;
using tarvo_rpc_client_api::CommitmentConfig;
using tarvo_rpc_client_api::CrossChainResponse;
using tarvo_rpc_client_api::client_error::ErrorKind;
using tarvo_rpc_client_api::request::RpcError;
using tarvo_rpc_client_api::request::RpcRequestKind;
using tarvo_transaction_status_client_types::UiTransactionEncoding;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using testing::HasSubstr;
using testing::StartsWith;

// Parses JSON text into a value for building replies; boost::json::parse throws on malformed text,
// so a typo in a test reply fails the test at setup rather than inside the client.
boost::json::value js(std::string_view text) { return boost::json::parse(text); }

std::string b64(const std::vector<std::uint8_t>& bytes) { return pellar_runtime::base64_encode(std::span<const std::uint8_t>(bytes)); }

// Builds the data field of a "base64+zstd" account: compress at level 3, then base64 the
// compressed bytes.
std::string zstd_b64(const std::vector<std::uint8_t>& bytes) {
  // ZSTD_compressBound is the worst-case output size, so the buffer always fits; the resize below
  // trims it to the bytes actually written.
  std::vector<std::uint8_t> out(ZSTD_compressBound(bytes.size()));
  const auto size = ZSTD_compress(out.data(), out.size(), bytes.data(), bytes.size(), 3);
  out.resize(size);
  return b64(out);
}

// Derives a keypair from a 32-byte seed whose bytes all equal fill, so the same fill always gives
// the same signer; tests use fills 1 and 2 to get two different signers.
tarvo_sdk::Keypair keypair(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return tarvo_sdk::Keypair::from_seed(seed);
}

// Makes a Pubkey from 32 bytes that all equal fill; the array is exactly the 32 bytes try_from is
// handed, and key(n) always yields the same key, which tests compare against decoded replies.
Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return *Pubkey::try_from(bytes);
}

// Builds a one-instruction transaction (program key(9), data {1,2,3}, key(8) writable) paid and
// signed by payer over a fixed blockhash of sevens; tests read its first signature back through
// tx.signature().
tarvo_sdk::Transaction signed_transaction(const tarvo_sdk::Keypair& payer) {
  std::vector<tarvo_instruction::Instruction> instructions = {tarvo_instruction::Instruction::new_with_bytes(
      key(9), {1, 2, 3}, {tarvo_instruction::InstructionAccountRef::writable(key(8), false)})};
  auto message = tarvo_program::message::Message::new_(instructions, payer.pubkey());
  auto tx = tarvo_sdk::Transaction::new_unsigned(*message);
  std::array<std::uint8_t, 32> hash_bytes{};
  hash_bytes.fill(7);
  auto signed_ok = tx.try_partial_sign({payer}, *tarvo_hash::Hash::try_from(hash_bytes));
  // EXPECT rather than ASSERT: a signing failure is recorded but the unsigned transaction is still
  // returned to the caller.
  EXPECT_TRUE(signed_ok.has_value());
  return tx;
}

// Captures the log lines of one test as "level text".
class TraceLogCapture : public test_support::LogCapture {
 public:
  // Separator " " and level trace make each captured line read as level then text, e.g. "debug
  // -32002 Transaction simulation failed".
  TraceLogCapture() : test_support::LogCapture(" ", spdlog::level::trace) {}
};

class RpcClientTest : public testing::Test {
 protected:
  // Members initialise in declaration order, so node_ and clock_ exist before rpc_ reads
  // node_.url() and takes clock_. The URL path holds a segment that error texts are checked never
  // to contain.
  RpcClientTest()
      : node_("/rpc/secret-key"),
        rpc_(std::make_shared<tarvo_rpc_client::http_sender::HttpSender>(node_.url(), 30s,
                                                                         *http_client::Client::create(), clock_)) {}

  // Blocks until the awaitable finishes and hands back its result, so each client call completes
  // before the test checks anything.
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return test_support::run(std::move(task));
  }
  // Returns the JSON text of the params of the index-th recorded call to method; with too few
  // calls it returns "(no call)", so a comparison fails with readable output instead of indexing
  // past the end. params_of("getTransaction", 1) reads the second call.
  std::string params_of(const std::string& method, std::size_t index = 0) {
    const auto calls = node_.calls(method);
    if (calls.size() <= index) return "(no call)";
    return boost::json::serialize(calls[index].params);
  }

  FakeRpcNode node_;
  test_support::ManualClock clock_;
  RpcClient rpc_;
};

// Account object with lamports 42, rentEpoch 3 and space 4; data_json is spliced in raw, so
// callers pass a JSON array such as ["...","base64"].
std::string account_json(const std::string& data_json, const std::string& owner) {
  return R"({"lamports":42,"data":)" + data_json + R"(,"owner":")" + owner +
         R"(","executable":false,"rentEpoch":3,"space":4})";
}

// Compressed data must come back as the original bytes. The params show the client asks for
// base64+zstd at the given commitment and writes unset options as explicit nulls.
TEST_F(RpcClientTest, ReadsAnAccountWithCompressedData) {
  const std::vector<std::uint8_t> data = {0, 1, 2, 3, 250, 251};
  const Pubkey address = key(1);
  const Pubkey owner = key(2);
  node_.set_result("getAccountInfo",
                   js(R"({"context":{"slot":5,"apiVersion":"2.1.6"},"value":)" +
                      account_json(R"([")" + zstd_b64(data) + R"(","base64+zstd"])", owner.to_string()) + "}"));
  // set_result installs the reply this call receives; the response carries the slot from the
  // reply's context alongside the account.
  auto response = run(rpc_.get_account_with_commitment(address, CommitmentConfig::processed()));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->context.slot, 5u);
  ASSERT_TRUE(response->value.has_value());
  EXPECT_EQ(response->value->data, data);
  EXPECT_EQ(response->value->owner, owner);
  EXPECT_EQ(response->value->lamports, 42u);
  EXPECT_EQ(response->value->rent_epoch, 3u);
  EXPECT_EQ(params_of("getAccountInfo"),
            R"([")" + address.to_string() +
                R"(",{"encoding":"base64+zstd","dataSlice":null,"commitment":"processed","minContextSlot":null}])");
}

// Only a null result counts as account-not-found. A reply whose value is null, missing, in array
// form, or holding undecodable data or a bad owner reads as success with no account. Node and HTTP
// failures carry the AccountNotFound prefix but are not classed as not-found, and a reply without
// context is a JSON decode error.
TEST_F(RpcClientTest, AnAbsentAccountIsTellableFromAFailedRead) {
  const Pubkey address = key(1);
  const std::string k = address.to_string();
  struct Row {
    const char* name;
    std::function<void(FakeRpcNode&)> script;
    bool success;
    bool has_account;
    // Each failure row's expected text is only a prefix, because the HTTP row's text goes on to
    // the fake node's port.
    std::string text;  // error text prefix
    bool not_found;    // is_account_not_found
    bool json_decode;
  };
  const std::vector<Row> rows = {
      {"value null", [](FakeRpcNode& n) { n.push_result("getAccountInfo", js(R"({"context":{"slot":5},"value":null})")); },
       true, false, "", false, false},
      {"no value", [](FakeRpcNode& n) { n.push_result("getAccountInfo", js(R"({"context":{"slot":5}})")); }, true,
       false, "", false, false},
      {"array envelope", [](FakeRpcNode& n) { n.push_result("getAccountInfo", js(R"([{"slot":7},null])")); }, true,
       false, "", false, false},
      {"undecodable data",
       [&](FakeRpcNode& n) {
         n.push_result("getAccountInfo",
                       js(R"({"context":{"slot":5},"value":)" + account_json(R"(["!!!","base64+zstd"])", k) + "}"));
       },
       true, false, "", false, false},
      {"owner not a key",
       [&](FakeRpcNode& n) {
         n.push_result("getAccountInfo",
                       js(R"({"context":{"slot":5},"value":)" + account_json(R"(["AQID","base64"])", "not-a-key") + "}"));
       },
       true, false, "", false, false},
      {"result null", [](FakeRpcNode& n) { n.push_result("getAccountInfo", nullptr); }, false, false,
       "AccountNotFound: pubkey=" + k, true, false},
      {"node error", [](FakeRpcNode& n) { n.push_error("getAccountInfo", -32000, "boom"); }, false, false,
       "AccountNotFound: pubkey=" + k + ": RPC response error -32000: boom; ", false, false},
      {"HTTP failure", [](FakeRpcNode& n) { n.push_http(FakeReply::text("down", 503)); }, false, false,
       "AccountNotFound: pubkey=" + k + ": HTTP status server error (503 Service Unavailable) for http://127.0.0.1:",
       false, false},
      {"not a response", [](FakeRpcNode& n) { n.push_result("getAccountInfo", js(R"({"slot":5})")); }, false, false,
       "missing field `context`", false, true},
  };
  // All rows share one node; each script pushes exactly the reply the row's single call consumes,
  // so the rows stay independent in order.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.script(node_);
    auto response = run(rpc_.get_account_with_commitment(address, CommitmentConfig::processed()));
    ASSERT_EQ(response.has_value(), row.success) << (response ? "" : response.error().text());
    if (row.success) {
      EXPECT_EQ(response->value.has_value(), row.has_account);
      continue;
    }
    const auto error = response.error();
    EXPECT_THAT(error.text(), StartsWith(row.text));
    // However an error is built, its text must not contain the path segment of the node's URL.
    EXPECT_THAT(error.text(), testing::Not(HasSubstr("secret-key")));
    EXPECT_EQ(is_account_not_found(error), row.not_found);
    EXPECT_EQ(error.kind().get<ErrorKind::JsonDecode>() != nullptr, row.json_decode);
    // An unreadable reply names its request like every other call; the wrapping errors
    // carry the request in the wrapped error instead.
    EXPECT_EQ(error.request().has_value(), row.json_decode);
    if (row.json_decode) {
      EXPECT_EQ(error.request()->method(), "getAccountInfo");
    }
    // Node and HTTP errors wrap the underlying failure, and the request name travels on that
    // wrapped error.
    if (!row.not_found && !row.json_decode) {
      ASSERT_NE(error.wrapped(), nullptr);
      EXPECT_EQ(error.wrapped()->request()->method(), "getAccountInfo");
    }
  }
}

// get_account_data uses finalized commitment. Unlike get_account_with_commitment it turns a null
// value into an AccountNotFound error, while an account with empty data yields an empty vector,
// not an error.
TEST_F(RpcClientTest, AccountDataAtTheDefaultCommitment) {
  const Pubkey address = key(3);
  node_.push_result("getAccountInfo",
                    js(R"({"context":{"slot":1},"value":)" + account_json(R"(["","base64"])", key(2).to_string()) + "}"));
  node_.push_result("getAccountInfo", js(R"({"context":{"slot":1},"value":null})"));

  auto empty = run(rpc_.get_account_data(address));
  ASSERT_TRUE(empty.has_value()) << empty.error().text();
  EXPECT_TRUE(empty->empty());
  EXPECT_THAT(params_of("getAccountInfo"), HasSubstr(R"("commitment":"finalized")"));

  auto absent = run(rpc_.get_account_data(address));
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().text(), "AccountNotFound: pubkey=" + address.to_string());
  EXPECT_TRUE(is_account_not_found(absent.error()));

  node_.push_http(FakeReply::text("down", 502));  // HTTP replies go before any method's answer
  auto failed = run(rpc_.get_account_data(address));
  ASSERT_FALSE(failed.has_value());
  // A transport failure must not be reported as a missing account, even though the call asks for
  // an account.
  EXPECT_FALSE(is_account_not_found(failed.error()));
}

// Three replies are queued in order: a good hash, a hash one byte short (31 bytes) that cannot
// parse, and a reply without value; the HTTP 500 is pushed later from inside the loop.
TEST_F(RpcClientTest, LatestBlockhash) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(4);
  const auto hash = *tarvo_hash::Hash::try_from(bytes);
  std::array<std::uint8_t, 31> short_bytes{};
  short_bytes.fill(4);
  node_.push_result("getLatestBlockhash", js(R"({"context":{"slot":9},"value":{"blockhash":")" + hash.to_string() +
                                             R"(","lastValidBlockHeight":77}})"));
  node_.push_result("getLatestBlockhash", js(R"({"context":{"slot":9},"value":{"blockhash":")" +
                                             bs58::encode(short_bytes) + R"(","lastValidBlockHeight":77}})"));
  node_.push_result("getLatestBlockhash", js(R"({"context":{"slot":9}})"));

  auto good = run(rpc_.get_latest_blockhash_with_commitment(CommitmentConfig::processed()));
  ASSERT_TRUE(good.has_value()) << good.error().text();
  EXPECT_EQ(good->blockhash, hash);
  EXPECT_EQ(good->last_valid_block_height, 77u);
  EXPECT_EQ(params_of("getLatestBlockhash"), R"([{"commitment":"processed"}])");

  struct Row {
    std::string text;
    bool json_decode;
  };
  // Rows consume the queued replies in order: row one takes the short hash, row two the reply
  // without value, and row three the HTTP reply pushed just before its call.
  const Row rows[] = {{"parse error: expected Hash", false},
                      {"missing field `value`", true},
                      {"HTTP status server error (500 Internal Server Error)", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // rfind with position 0 is a starts-with test, so only the HTTP row pushes a reply.
    if (!row.json_decode && row.text.rfind("HTTP", 0) == 0) node_.push_http(FakeReply::text("down", 500));
    auto result = run(rpc_.get_latest_blockhash_with_commitment(CommitmentConfig::processed()));
    ASSERT_FALSE(result.has_value());
    const auto error = result.error();
    EXPECT_THAT(error.text(), StartsWith(row.text));
    // Only the missing value is a JSON decode error; the bad hash and the HTTP status are other
    // kinds, yet all three name getLatestBlockhash.
    EXPECT_EQ(error.kind().get<ErrorKind::JsonDecode>() != nullptr, row.json_decode);
    ASSERT_TRUE(error.request().has_value());
    EXPECT_EQ(error.request()->method(), "getLatestBlockhash");
  }
}

// The node replies with a bare list, then the same list wrapped in context and value, then an
// empty list. The client accepts both shapes and must decode them to equal results.
TEST_F(RpcClientTest, ProgramAccountsWithAndWithoutContext) {
  const std::string entry_a = R"({"pubkey":")" + key(5).to_string() + R"(","account":)" +
                              account_json(R"(["AQID","base64"])", key(2).to_string()) + "}";
  const std::string entry_b = R"({"pubkey":")" + key(6).to_string() + R"(","account":)" +
                              account_json(R"(["BAU=","base64"])", key(2).to_string()) + "}";
  const std::string list = "[" + entry_a + "," + entry_b + "]";
  node_.push_result("getProgramAccounts", js(list));
  node_.push_result("getProgramAccounts", js(R"({"context":{"slot":3},"value":)" + list + "}"));
  node_.push_result("getProgramAccounts", js("[]"));

  tarvo_rpc_client_api::RpcProgramAccountsConfig config;
  config.filters = std::vector<tarvo_rpc_client_api::RpcFilterType>{
      {tarvo_rpc_client_api::MemcmpFilter::new_raw_bytes(0, {3})}};
  config.account_config.encoding = tarvo_account_decoder_client_types::UiAccountEncoding::Base64;
  auto bare = run(rpc_.get_program_accounts_with_config(key(9), config));
  auto with_context = run(rpc_.get_program_accounts_with_config(key(9), config));
  auto empty = run(rpc_.get_program_accounts_with_config(key(9), config));
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  ASSERT_TRUE(with_context.has_value()) << with_context.error().text();
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*bare, *with_context);
  ASSERT_EQ(bare->size(), 2u);
  EXPECT_EQ((*bare)[0].first, key(5));
  EXPECT_EQ((*bare)[0].second.data, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ((*bare)[1].first, key(6));
  EXPECT_TRUE(empty->empty());
  // Unset options are sent as explicit nulls and commitment defaults to finalized; the memcmp
  // filter goes out as raw bytes with encoding "bytes".
  EXPECT_EQ(params_of("getProgramAccounts"),
            R"([")" + key(9).to_string() +
                R"(",{"filters":[{"memcmp":{"offset":0,"encoding":"bytes","bytes":[3]}}],"encoding":"base64","dataSlice":null,"commitment":"finalized","minContextSlot":null,"withContext":null,"sortResults":null}])");
}

// One bad entry fails the whole list with an exact error text. An object with context but no value
// matches neither the bare nor the wrapped shape, hence the untagged enum text.
TEST_F(RpcClientTest, ABadProgramAccountEntryFailsTheWholeList) {
  const std::string good = R"({"pubkey":")" + key(5).to_string() + R"(","account":)" +
                           account_json(R"(["AQID","base64"])", key(2).to_string()) + "}";
  const std::string bad_owner = R"({"pubkey":")" + key(6).to_string() + R"(","account":)" +
                                account_json(R"(["AQID","base64"])", "bad-owner") + "}";
  const std::string bad_key =
      R"({"pubkey":"not-a-key","account":)" + account_json(R"(["AQID","base64"])", key(2).to_string()) + "}";
  struct Row {
    std::string list;
    std::string text;
  };
  const Row rows[] = {{"[" + good + "," + bad_owner + "]", "parse error: expected Account from rpc"},
                      {"[" + bad_key + "," + good + "]", "parse error: expected Pubkey"},
                      {R"({"context":{"slot":1}})", "data did not match any variant of untagged enum OptionalContext"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    node_.push_result("getProgramAccounts", js(row.list));
    // A default config; the error must still name the getProgramAccounts request.
    auto result = run(rpc_.get_program_accounts_with_config(key(9), {}));
    ASSERT_FALSE(result.has_value());
    const auto error = result.error();
    EXPECT_EQ(error.text(), row.text);
    ASSERT_TRUE(error.request().has_value());
    EXPECT_EQ(error.request()->kind(), RpcRequestKind::GetProgramAccounts);
  }
}

// Replies as the node's text, each read by the client: the plain form is read in one pass
// over the text, anything else from the parsed value; both give the same accounts and the
// same error texts.
class ProgramAccountsReplyTest : public RpcClientTest {
 protected:
  // lamports is inserted as raw JSON text so rows can give a value past 64 bits or a quoted
  // number.
  static std::string entry(const std::string& pubkey, const std::string& data_json, const std::string& owner,
                    const std::string& lamports = "42") {
    return R"({"pubkey":")" + pubkey + R"(","account":{"lamports":)" + lamports + R"(,"data":)" + data_json +
           R"(,"owner":")" + owner + R"(","executable":false,"rentEpoch":3,"space":4}})";
  }
  // Wraps a result in a JSON-RPC 2.0 envelope with id 0, members in the order jsonrpc, id, result.
  static std::string reply(const std::string& result) { return R"({"jsonrpc":"2.0","id":0,"result":)" + result + "}"; }

  using ClientResult = tarvo_rpc_client_api::client_error::Result<
      std::vector<std::pair<Pubkey, tarvo_rpc_client::nonblocking::rpc_client::Account>>>;

  // Queues the body as raw text rather than a parsed value, so member order, escapes and
  // truncation reach the client exactly as written.
  ClientResult read(const std::string& body) {
    node_.push_raw_body("getProgramAccounts", body);
    return run(rpc_.get_program_accounts_with_config(key(9), {}));
  }
};

TEST_F(ProgramAccountsReplyTest, ThePlainFormReadsAsTheParsedForms) {
  const std::string good_a = entry(key(5).to_string(), R"(["AQID","base64"])", key(2).to_string());
  // lamports is 18446744073709551615, the largest 64-bit unsigned value, and the data is empty,
  // testing both edges in the plain form.
  const std::string good_b = entry(key(6).to_string(), R"(["","base64"])", key(3).to_string(), "18446744073709551615");
  const std::string list = "[" + good_a + "," + good_b + "]";
  // The same accounts with a context, with an escape in a key's text, and in another
  // member order: texts the one pass declines.
  const std::string key_text = key(5).to_string();
  const std::string first_escaped = fmt::format("\\u{:04x}", static_cast<unsigned>(key_text.front()));
  const std::string escaped =
      "[" + entry(first_escaped + key_text.substr(1), R"(["AQID","base64"])", key(2).to_string()) + "," + good_b + "]";
  const auto plain = read(reply(list));
  const auto with_context = read(reply(R"({"context":{"slot":3},"value":)" + list + "}"));
  const auto with_escape = read(reply(escaped));
  // Same list with result ahead of jsonrpc and id: the member order differs from reply().
  const auto result_first = read(R"({"result":)" + list + R"(,"jsonrpc":"2.0","id":0})");
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_TRUE(with_context.has_value()) << with_context.error().text();
  ASSERT_TRUE(with_escape.has_value()) << with_escape.error().text();
  ASSERT_TRUE(result_first.has_value()) << result_first.error().text();
  ASSERT_EQ(plain->size(), 2u);
  EXPECT_EQ((*plain)[0].first, key(5));
  EXPECT_EQ((*plain)[0].second,
            (tarvo_rpc_client::nonblocking::rpc_client::Account{42, {1, 2, 3}, key(2), false, 3}));
  EXPECT_EQ((*plain)[1].first, key(6));
  EXPECT_EQ((*plain)[1].second.lamports, 18446744073709551615u);
  EXPECT_TRUE((*plain)[1].second.data.empty());
  EXPECT_EQ(*plain, *with_context);
  EXPECT_EQ(*plain, *with_escape);
  EXPECT_EQ(*plain, *result_first);
}

// Each raw body must fail with exactly the text given. A faulty key followed by a quoted number, a
// value of 2^64, or a repeated member all give the untagged enum text rather than a field-level
// one. An error member beside result wins over the result.
TEST_F(ProgramAccountsReplyTest, AFaultyReplyFailsWithTheTextItAlwaysHad) {
  const std::string good = entry(key(5).to_string(), R"(["AQID","base64"])", key(2).to_string());
  // The scheme, host and port of the node URL, without the /rpc path; the body-decode error names
  // only this origin.
  const std::string origin = node_.url().substr(0, node_.url().find("/rpc"));
  struct Row {
    std::string name;
    std::string body;
    std::string text;
  };
  const Row rows[] = {
      {"bad_data", reply("[" + good + "," + entry(key(6).to_string(), R"(["@@@@","base64"])", key(2).to_string()) + "]"),
       "parse error: expected Account from rpc"},
      {"bad_owner_after_good", reply("[" + good + "," + entry(key(6).to_string(), R"(["AQID","base64"])", "bad-owner") + "]"),
       "parse error: expected Account from rpc"},
      {"bad_key_first", reply("[" + entry("not-a-key", R"(["AQID","base64"])", key(2).to_string()) + "," + good + "]"),
       "parse error: expected Pubkey"},
      {"bad_key_then_bad_number",
       reply("[" + entry("not-a-key", R"(["AQID","base64"])", key(2).to_string()) + "," +
             entry(key(6).to_string(), R"(["AQID","base64"])", key(2).to_string(), R"("42")") + "]"),
       "data did not match any variant of untagged enum OptionalContext"},
      {"lamports_past_64_bits",
       reply("[" + entry(key(6).to_string(), R"(["AQID","base64"])", key(2).to_string(), "18446744073709551616") + "]"),
       "data did not match any variant of untagged enum OptionalContext"},
      {"repeated_member", reply(R"([{"pubkey":"a","pubkey":"b","account":null}])"),
       "data did not match any variant of untagged enum OptionalContext"},
      {"cut_short", reply("[" + good + "]").substr(0, 70),
       "error decoding response body from " + origin + ": EOF while parsing a value at line 1 column 70"},
      {"error_beside_result", R"({"jsonrpc":"2.0","result":[],"error":{"code":-32000,"message":"busy"},"id":0})",
       "RPC response error -32000: busy; "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result = read(row.body);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), row.text);
    ASSERT_TRUE(result.error().request().has_value());
    EXPECT_EQ(result.error().request()->kind(), RpcRequestKind::GetProgramAccounts);
  }
}

// Base64 and base58 outputs must equal the transaction's wire bytes in those encodings. Binary,
// json and jsonParsed are refused locally with a Custom error that names no request.
TEST_F(RpcClientTest, SerializeAndEncode) {
  const auto payer = keypair(1);
  const auto tx = signed_transaction(payer);
  const auto bytes = *tarvo_sdk::write_tarvo_transaction_bytes(tx);
  EXPECT_EQ(*RpcClient::serialize_and_encode(tx, UiTransactionEncoding::Base64), b64(bytes));
  EXPECT_EQ(*RpcClient::serialize_and_encode(tx, UiTransactionEncoding::Base58), bs58::encode(bytes));
  for (const auto& [encoding, name] : {std::pair{UiTransactionEncoding::Binary, "binary"},
                                       std::pair{UiTransactionEncoding::Json, "json"},
                                       std::pair{UiTransactionEncoding::JsonParsed, "jsonParsed"}}) {
    auto result = RpcClient::serialize_and_encode(tx, encoding);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              std::string("Custom: unsupported encoding: ") + name + ". Supported encodings: base58, base64");
    EXPECT_EQ(result.error().request(), std::nullopt);
  }
  // A default-constructed transaction carries no signature, so no typed signature can be read from
  // it.
  EXPECT_FALSE(RpcClient::get_typed_signature(tarvo_sdk::Transaction{}).has_value());
}

// Only sig_verify is set; the params show the client completes the config with
// replaceRecentBlockhash false, finalized commitment, base64 encoding and innerInstructions false.
// An unknown "extra" member in the reply is ignored.
TEST_F(RpcClientTest, SimulatesWithTheCompletedConfig) {
  const auto tx = signed_transaction(keypair(1));
  node_.set_result("simulateTransaction",
                   js(R"({"context":{"slot":11},"value":{"err":null,"logs":["Program log: hi"],"unitsConsumed":5,"extra":1}})"));
  tarvo_rpc_client_api::RpcSimulateTransactionConfig config;
  config.sig_verify = true;
  auto result = run(rpc_.simulate_transaction_with_config(tx, config));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(result->context.slot, 11u);
  EXPECT_EQ(result->value.units_consumed, 5u);
  ASSERT_TRUE(result->value.logs.has_value());
  EXPECT_EQ(result->value.logs->size(), 1u);
  EXPECT_EQ(params_of("simulateTransaction"),
            R"([")" + *RpcClient::serialize_and_encode(tx, UiTransactionEncoding::Base64) +
                R"(",{"sigVerify":true,"replaceRecentBlockhash":false,"commitment":"finalized","encoding":"base64","accounts":null,"minContextSlot":null,"innerInstructions":false}])");

  // A value given as an array instead of an object is refused as a JSON decode error naming
  // simulateTransaction.
  node_.set_result("simulateTransaction", js(R"({"context":{"slot":11},"value":[null,null,null,null,null,null]})"));
  auto refused = run(rpc_.simulate_transaction_with_config(tx, config));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().kind().get<ErrorKind::JsonDecode>(), nullptr);
  EXPECT_EQ(refused.error().request()->kind(), RpcRequestKind::SimulateTransaction);
}

// Four replies in order: the transaction's own signature, a number, another transaction's
// signature, and text that is not a valid signature. The number fails JSON decoding and names the
// request. The mismatch and the unreadable text are checked after the reply is read, so their
// errors name no request.
TEST_F(RpcClientTest, SendChecksTheReturnedSignature) {
  const auto tx = signed_transaction(keypair(1));
  const auto other = signed_transaction(keypair(2));
  const std::string own = tx.signature()->to_string();
  node_.push_result("sendTransaction", boost::json::string(own));
  node_.push_result("sendTransaction", 5);
  node_.push_result("sendTransaction", boost::json::string(other.signature()->to_string()));
  node_.push_result("sendTransaction", "not base58 0OIl");

  tarvo_rpc_client_api::RpcSendTransactionConfig config;
  config.skip_preflight = true;
  // Sent as preflightCommitment "processed"; maxRetries and minContextSlot go out as null.
  config.preflight_commitment = tarvo_rpc_client_api::CommitmentLevel::Processed;
  auto sent = run(rpc_.send_transaction_with_config(tx, config));
  ASSERT_TRUE(sent.has_value()) << sent.error().text();
  EXPECT_EQ(sent->to_string(), own);
  EXPECT_EQ(params_of("sendTransaction"),
            R"([")" + *RpcClient::serialize_and_encode(tx, UiTransactionEncoding::Base64) +
                R"(",{"skipPreflight":true,"preflightCommitment":"processed","encoding":"base64","maxRetries":null,"minContextSlot":null}])");

  auto number = run(rpc_.send_transaction_with_config(tx, config));
  ASSERT_FALSE(number.has_value());
  EXPECT_NE(number.error().kind().get<ErrorKind::JsonDecode>(), nullptr);
  EXPECT_EQ(number.error().request()->kind(), RpcRequestKind::SendTransaction);

  auto mismatched = run(rpc_.send_transaction_with_config(tx, config));
  ASSERT_FALSE(mismatched.has_value());
  EXPECT_EQ(mismatched.error().text(), "RPC request error: RPC node returned mismatched signature " +
                                           other.signature()->to_string() + ", expected " + own);
  EXPECT_EQ(mismatched.error().request(), std::nullopt);

  auto unreadable = run(rpc_.send_transaction_with_config(tx, config));
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_THAT(unreadable.error().text(), StartsWith("parse error: expected "));
  EXPECT_EQ(unreadable.error().request(), std::nullopt);
}

// A -32002 error whose data carries logs. The error text appends a count and each log indented by
// two spaces. The debug log numbers the lines from 1 and ends with an empty debug line.
TEST_F(RpcClientTest, ASendRefusedInPreflightIsReturnedAsItIsAndItsLogsAreLogged) {
  TraceLogCapture log;
  const auto tx = signed_transaction(keypair(1));
  node_.push_error("sendTransaction", -32002, "Transaction simulation failed",
                   js(R"({"err":"AccountInUse","logs":["first","second"]})"));
  auto result = run(rpc_.send_transaction_with_config(tx, {}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(),
            "RPC response error -32002: Transaction simulation failed; 2 log messages:\n  first\n  second\n");
  EXPECT_EQ(result.error().request()->kind(), RpcRequestKind::SendTransaction);
  EXPECT_THAT(log.text(), HasSubstr("debug -32002 Transaction simulation failed\ndebug   1: first\ndebug   2: second\ndebug \n"));
}

TEST_F(RpcClientTest, FetchesATransaction) {
  const auto tx = signed_transaction(keypair(1));
  // A null getTransaction result is not treated as absent but fails JSON decoding, with text
  // naming the struct it expected.
  node_.push_result("getTransaction", nullptr);
  auto missing = run(rpc_.get_transaction_with_config(*tx.signature(), {}));
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().kind().get<ErrorKind::JsonDecode>(), nullptr);
  EXPECT_EQ(missing.error().request()->kind(), RpcRequestKind::GetTransaction);
  EXPECT_THAT(missing.error().text(), HasSubstr("struct EncodedConfirmedTransactionWithStatusMeta"));

  node_.push_result("getTransaction",
                    js(R"({"slot":7,"transaction":[")" + *RpcClient::serialize_and_encode(tx, UiTransactionEncoding::Base64) +
                       R"(","base64"],"meta":null,"blockTime":1700000000})"));
  tarvo_rpc_client_api::RpcTransactionFetchConfig config;
  config.encoding = UiTransactionEncoding::Base64;
  config.commitment = CommitmentConfig::confirmed();
  config.max_supported_transaction_version = 0;
  auto fetched = run(rpc_.get_transaction_with_config(*tx.signature(), config));
  ASSERT_TRUE(fetched.has_value()) << fetched.error().text();
  EXPECT_EQ(fetched->slot, 7u);
  EXPECT_EQ(fetched->block_time, 1700000000);
  // The second recorded call, index 1, carries the explicit encoding, confirmed commitment and
  // maximum transaction version 0.
  EXPECT_EQ(params_of("getTransaction", 1), R"([")" + tx.signature()->to_string() +
                                                R"(",{"encoding":"base64","commitment":"confirmed","maxSupportedTransactionVersion":0}])");
}

// Deposit fields are sent as a params array of strings, numbers included ("42161", "1000000"). The
// value text maps onto CrossChainResponse; an unknown text or a missing value is an error.
TEST_F(RpcClientTest, SubmitsCrossChainDepositsAsTexts) {
  node_.push_result("submitCrossChainDeposit", js(R"({"context":{"slot":1},"value":"Duplicate"})"));
  node_.push_result("submitCrossChainDeposit", js(R"({"context":{"slot":1},"value":"Nope"})"));
  node_.push_result("submitCrossChainDeposit", js(R"({"context":{"slot":1}})"));
  tarvo_rpc_client::CrossChainDeposit deposit{42161, "0xabc", key(4), "0xmint", 1000000};
  auto duplicate = run(rpc_.submit_cross_chain_deposit(deposit));
  ASSERT_TRUE(duplicate.has_value()) << duplicate.error().text();
  EXPECT_EQ(*duplicate, CrossChainResponse::Duplicate);
  EXPECT_EQ(params_of("submitCrossChainDeposit"),
            R"(["42161","0xabc",")" + key(4).to_string() + R"(","0xmint","1000000"])");

  auto unknown = run(rpc_.submit_cross_chain_deposit(deposit));
  ASSERT_FALSE(unknown.has_value());
  // The unknown variant error still names the submitCrossChainDeposit request.
  EXPECT_THAT(unknown.error().text(), StartsWith("unknown variant `Nope`"));
  EXPECT_EQ(unknown.error().request()->kind(), RpcRequestKind::SubmitCrossChainDeposit);
  auto no_value = run(rpc_.submit_cross_chain_deposit(deposit));
  ASSERT_FALSE(no_value.has_value());
  EXPECT_EQ(no_value.error().text(), "missing field `value`");
}

// Params that are neither an array nor null are refused before any HTTP request is made, yet the
// error still names GetHealth; a default Value (null params) goes through.
TEST_F(RpcClientTest, ParamsThatAreNoArrayAreRefusedWithoutARequest) {
  auto result = run(rpc_.send(RpcRequestKind::GetHealth, json_record::Value("not an array")));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(), "Custom: invalid params: expected a JSON array or null");
  EXPECT_EQ(result.error().request()->kind(), RpcRequestKind::GetHealth);
  EXPECT_TRUE(node_.http().requests().empty());
  node_.set_result("getHealth", "ok");
  EXPECT_TRUE(run(rpc_.send(RpcRequestKind::GetHealth, json_record::Value())).has_value());
}

}  // namespace
