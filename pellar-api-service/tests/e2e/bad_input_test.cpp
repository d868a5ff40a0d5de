// Bad input on every route of the running service: wrong types, huge numbers, deep nesting,
// bodies past the limit, invalid UTF-8, wrong content types, repeated keys and empty bodies.
// Each one gets a 4xx with a readable text, reaches no outside service, and leaves the
// server answering.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/service_world.hpp"
#include "http/extract.hpp"
#include "models/token_addresses.hpp"
#include "pellar_runtime/utf8.hpp"

namespace {

// One well-formed address used in every address field, so that only the field under test makes a
// body bad.
constexpr const char* kUser = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
using models_test::kSolanaUsdc;
using models_test::kWrappedSol;
// 2^256: one past the largest amount.
constexpr const char* kTwoPow256 =
    "115792089237316195423570985008687907853269984665640564039457584007913129639936";

// Adds quotes without escaping anything. Rows such as the bad-escape one rely on this to put raw
// JSON escapes into the text.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The kind decides which rows bad_bodies adds for a field. Optional fields get no missing or null
// rows, number fields get numeric rows, and free_text fields skip the form-check rows.
enum class Kind {
  text,       // a JSON string whose form the route checks
  free_text,  // a JSON string the route takes as it is (only its type is checked)
  optional,   // a JSON string that may be missing or null
  number,     // a JSON integer
};

/// One field of a well-formed body: its key, its JSON text and its kind.
struct Field {
  std::string key;
  // Raw JSON text, inserted into the body unchanged.
  std::string json;
  Kind kind = Kind::text;
};

// The order of `fields` is what with_value's index refers to. The range test's indexes, such as 4
// for amountIn on /quote, depend on it.
struct PostRoute {
  std::string path;
  std::vector<Field> fields;
};

// Builds the object in field order with no whitespace. For example, fields a=`1` and b=`"x"` give
// {"a":1,"b":"x"}.
std::string render(const std::vector<Field>& fields) {
  std::string out = "{";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ",";
    out += quoted(fields[i].key) + ":" + fields[i].json;
  }
  return out + "}";
}

// Works on a copy, so the shared route table stays untouched. `index` is not range-checked.
std::string with_value(const PostRoute& route, std::size_t index, const std::string& json) {
  auto fields = route.fields;
  fields[index].json = json;
  return render(fields);
}

const std::vector<PostRoute>& post_routes() {
  // A function-local static, built on first use and shared by every test.
  static const std::vector<PostRoute> routes = {
      {"/quote",
       {{"tarvoAccountAddress", quoted(kUser), Kind::optional},
        {"side", quoted("buy")},
        {"targetTokenAddress", quoted(kWrappedSol)},
        {"chainId", "900", Kind::number},
        {"amountIn", quoted("5000000")},
        {"slippageBps", "50", Kind::number}}},
      {"/request-withdrawal",
       {{"tarvoAccountAddress", quoted(kUser)},
        {"destinationAddress", quoted(kUser), Kind::free_text},
        {"mintOriginAddress", quoted(kSolanaUsdc)},
        {"amount", quoted("1000000"), Kind::free_text},
        {"chainId", "8453", Kind::number}}},
      {"/swap", {{"transaction", quoted("AQ==")}, {"swapRequestPda", quoted(kUser)}}},
      {"/withdraw", {{"transaction", quoted("AQ==")}, {"withdrawalRequestPda", quoted(kUser)}}},
      {"/claim", {{"requestAccountAddress", quoted(kUser)}}},
      {"/sweep-deposit", {{"deposit_request_pda", quoted(kUser)}}},
      {"/verify-deposit",
       {{"transactionId", quoted("5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW")},
        {"chainId", "900", Kind::number}}},
  };
  return routes;
}

struct BadRequest {
  std::string name;
  // Sent exactly as given, so an empty string means the request has no Content-Type at all.
  std::string headers;  // extra header lines, each ending in "\r\n"
  std::string body;
};

constexpr const char* kJson = "Content-Type: application/json\r\n";

/// The rows every POST route must refuse, whatever its fields.
std::vector<BadRequest> bad_bodies(const PostRoute& route) {
  // `good` is the valid body that the wrong-content-type rows reuse. `first` is the key used for
  // the repeated-key, nesting and oversize rows.
  const std::string good = render(route.fields);
  const std::string& first = route.fields.front().key;
  // "truncated" drops the closing brace and "two documents" puts two valid objects back to back.
  // "past the body limit" has a string value of exactly kMaxBodyBytes, so the braces and key push
  // the whole body over the limit.
  std::vector<BadRequest> rows = {
      {"empty body", kJson, ""},
      {"only spaces", kJson, "  \r\n "},
      {"text/plain", "Content-Type: text/plain\r\n", good},
      {"form content type", "Content-Type: application/x-www-form-urlencoded\r\n", good},
      {"no content type", "", good},
      {"json without a subtype", "Content-Type: application/\r\n", good},
      {"null", kJson, "null"},
      {"array", kJson, "[" + good + "]"},
      {"string", kJson, quoted(good)},
      {"number", kJson, "1e999"},
      {"empty object", kJson, "{}"},
      {"truncated", kJson, good.substr(0, good.size() - 1)},
      {"trailing text", kJson, good + "x"},
      {"two documents", kJson, good + good},
      {"NUL byte outside a string", kJson, std::string("{\0}", 3)},
      {"repeated first key", kJson, "{" + quoted(first) + ":" + route.fields.front().json + "," + good.substr(1)},
      {"deep array nesting", kJson, std::string(100'000, '[') + std::string(100'000, ']')},
      {"deep object nesting", kJson,
       [&] {
         // Builds 20,000 objects, each nested under the first key, with 1 at the center. The
         // braces balance, so only the depth makes the body bad.
         std::string text;
         for (int i = 0; i < 20'000; ++i) text += "{" + quoted(first) + ":";
         return text + "1" + std::string(20'000, '}');
       }()},
      {"past the body limit", kJson,
       "{" + quoted(first) + ":\"" + std::string(http_server::kMaxBodyBytes, 'a') + "\"}"},
      {"unsupported content encoding", std::string(kJson) + "Content-Encoding: compress\r\n", good},
      {"gzip that is not gzip", std::string(kJson) + "Content-Encoding: gzip\r\n", good},
  };
  for (std::size_t i = 0; i < route.fields.size(); ++i) {
    const Field& field = route.fields[i];
    const std::string key = field.key + ": ";
    // Optional fields may legally be missing or null, so those two rows are added only for the
    // other kinds.
    if (field.kind != Kind::optional) {
      // The erase offset is cast to ptrdiff_t because iterator arithmetic takes a signed
      // difference.
      rows.push_back({key + "missing", kJson, [&] {
                        auto fields = route.fields;
                        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
                        return render(fields);
                      }()});
      rows.push_back({key + "null", kJson, with_value(route, i, "null")});
    }
    // Every field, whatever its kind, must refuse these wrong JSON types, including an array
    // nested 10,000 deep in place of its value.
    for (const auto& [what, json] : std::vector<std::pair<std::string, std::string>>{
             {"object", "{}"},
             {"array", "[" + field.json + "]"},
             {"boolean", "true"},
             {"deeply nested array", std::string(10'000, '[') + std::string(10'000, ']')},
         }) {
      rows.push_back({key + what, kJson, with_value(route, i, json)});
    }
    // Number fields must refuse their value written as text, values past the 32- and 64-bit
    // ranges, a negative, a fraction and -0.0.
    if (field.kind == Kind::number) {
      for (const auto& [what, json] : std::vector<std::pair<std::string, std::string>>{
               {"as text", quoted(field.json)},
               {"huge integer", "99999999999999999999999999999999"},
               {"huge exponent", "1e400"},
               {"2^32", "4294967296"},
               {"2^64", "18446744073709551616"},
               {"negative", "-1"},
               {"fraction", "1.5"},
               {"minus zero point", "-0.0"},
           }) {
        rows.push_back({key + what, kJson, with_value(route, i, json)});
      }
    } else {
      // String fields must refuse a plain number and a 400-digit one.
      rows.push_back({key + "number", kJson, with_value(route, i, "900")});
      rows.push_back({key + "huge number", kJson, with_value(route, i, std::string(400, '9'))});
      // Invalid text is refused by the JSON reader, whatever the field.
      for (const auto& [what, json] : std::vector<std::pair<std::string, std::string>>{
               {"invalid UTF-8", "\"\xff\xfe\xfd\""},
               {"overlong UTF-8", "\"\xc0\xaf\""},
               {"UTF-8 of a surrogate", "\"\xed\xa0\x80\""},
               {"control character", "\"a\x01z\""},
               {"bad escape", quoted("\\q")},
           }) {
        rows.push_back({key + what, kJson, with_value(route, i, json)});
      }
      // Free-text fields accept any string, so the form-check rows below would pass and are
      // skipped.
      if (field.kind == Kind::free_text) continue;
      // Text of the wrong form is refused by the route's own checks.
      for (const auto& [what, json] : std::vector<std::pair<std::string, std::string>>{
               {"empty text", quoted("")},
               {"lone surrogate escape", quoted("\\ud800")},
               {"NUL escape", quoted("\\u0000")},
               {"a megabyte of text", quoted(std::string(1 << 20, '1'))},
           }) {
        rows.push_back({key + what, kJson, with_value(route, i, json)});
      }
    }
  }
  return rows;
}

/// Total requests the outside fakes have seen.
std::size_t upstream_requests(const e2e::ServiceWorld& world) {
  // The total across all fakes is taken before and after each request. Any outside call made while
  // handling a refused request shows up as a rise.
  return world.tarvo_node.calls().size() + world.base_node.calls().size() + world.sui_node.calls().size() +
         world.mirel.requests().size() + world.aggregator.requests().size() + world.sui_quotes.requests().size();
}

// Any status from 400 to 499 passes, such as 413 or 431, but the body must be non-empty valid
// UTF-8. The health check afterward shows that the server still answers.
void expect_refused(const e2e::ServiceWorld& world, const http_test::Reply& reply) {
  EXPECT_GE(reply.status, 400u) << reply.body;
  EXPECT_LT(reply.status, 500u) << reply.body;
  EXPECT_FALSE(reply.body.empty());
  EXPECT_TRUE(pellar_runtime::is_valid_utf8(reply.body)) << reply.body;
  EXPECT_EQ(world.get("/health").status, 200u) << "the server stopped answering";
}

class BadInputTest : public ::testing::Test {
 protected:
  // One ServiceWorld serves the whole suite. That is why outside calls are measured as
  // differences, not absolute counts.
  static void SetUpTestSuite() { world_ = new e2e::ServiceWorld(); }
  static void TearDownTestSuite() {
    delete world_;
    world_ = nullptr;
  }
  static e2e::ServiceWorld* world_;
};

e2e::ServiceWorld* BadInputTest::world_ = nullptr;

TEST_F(BadInputTest, EveryPostRouteRefusesMalformedBodiesWithA4xxText) {
  // Each row goes out on a fresh raw connection with its own header lines, so missing or odd
  // content types reach the server unaltered.
  for (const auto& route : post_routes()) {
    for (const auto& row : bad_bodies(route)) {
      SCOPED_TRACE(route.path + " — " + row.name);
      const auto before = upstream_requests(*world_);
      http_test::RawClient client(world_->port());
      const auto reply = client.roundtrip(http_test::request("POST", route.path, row.headers, row.body));
      expect_refused(*world_, reply);
      EXPECT_EQ(upstream_requests(*world_), before) << "bad input reached an outside service";
    }
  }
}

// `field` indexes post_routes order: on /quote, 1 is side, 3 is chainId, 4 is amountIn and 5 is
// slippageBps. On /request-withdrawal 4 is chainId, and on /verify-deposit 1 is chainId. Each
// value is well-formed JSON of the right type, so the route's own checks must refuse it. 32768 and
// -32769 lie just outside the signed 16-bit range.
TEST_F(BadInputTest, AmountsOutsideTheirRangeAreRefusedBeforeAnyOutsideCall) {
  struct Row {
    std::string path;
    std::size_t field;
    std::string json;
  };
  const auto& routes = post_routes();
  const std::vector<Row> rows = {
      {"/quote", 4, quoted(kTwoPow256)},
      {"/quote", 4, quoted(std::string(2000, '9'))},
      {"/quote", 4, quoted("-5")},
      {"/quote", 4, quoted("5e6")},
      {"/quote", 4, quoted("0x10")},
      {"/quote", 4, quoted(" 5")},
      {"/quote", 4, quoted("5.0")},
      {"/quote", 5, "32768"},
      {"/quote", 5, "-32769"},
      {"/quote", 3, "7"},
      {"/quote", 1, quoted("BUY")},
      {"/request-withdrawal", 4, "7"},
      {"/request-withdrawal", 4, "1"},
      {"/verify-deposit", 1, "7"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path + " field " + std::to_string(row.field) + " = " + row.json.substr(0, 80));
    // The result is dereferenced without an end check, so every row's path must appear in
    // post_routes.
    const auto& route = *std::find_if(routes.begin(), routes.end(), [&](const auto& r) { return r.path == row.path; });
    const auto before = upstream_requests(*world_);
    const auto reply = world_->post(route.path, with_value(route, row.field, row.json));
    expect_refused(*world_, reply);
    EXPECT_EQ(upstream_requests(*world_), before) << "bad input reached an outside service";
  }
}

TEST_F(BadInputTest, QueryRoutesRefuseMalformedQueriesWithA4xxText) {
  // These valid parameters are reused so that each target is wrong in only one place.
  // base_receiver is "0x" followed by 40 hex digits.
  const std::string user = std::string("tarvoAccountAddress=") + kUser;
  const std::string base_receiver = std::string("destinationAddress=0x") + std::string(40, 'a');
  const std::vector<std::string> targets = {
      "/deposit-addresses",
      "/deposit-addresses?",
      "/deposit-addresses?tarvoAccountAddress=",
      "/deposit-addresses?tarvoAccountAddress",
      "/deposit-addresses?tarvoAccountAddress=%ff%fe",
      "/deposit-addresses?tarvoAccountAddress=%c0%af",
      "/deposit-addresses?tarvoAccountAddress=%zz",
      "/deposit-addresses?tarvoAccountAddress=%4",
      "/deposit-addresses?tarvoAccountAddress=%00",
      "/deposit-addresses?tarvoAccountAddress=0OIl0OIl0OIl0OIl0OIl0OIl0OIl0OIl",
      "/deposit-addresses?tarvoAccountAddress=" + std::string(4000, '1'),
      "/deposit-addresses?" + user + "&" + user,
      "/deposit-addresses?" + user + "&tarvoAccountAddress=x",
      "/deposit-addresses?tarvoAccountAddress[]=x",
      "/deposit-addresses?other=" + std::string(kUser),
      "/multichain-receiver-deposit-addresses",
      "/multichain-receiver-deposit-addresses?" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=abc&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=8453.0&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=-8453&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=1e3&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=4294967296&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=99999999999999999999999999999&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=%2B%2B8453&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=+8453&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=8453&chainId=8453&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=8453&" + base_receiver + "&" + base_receiver,
      "/multichain-receiver-deposit-addresses?chainId=8453",
      "/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress=",
      "/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress=%ff",
      "/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress=0x" + std::string(4000, 'a'),
      "/multichain-receiver-deposit-addresses?chainId=7&" + base_receiver,
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.substr(0, 120));
    const auto before = upstream_requests(*world_);
    const auto reply = world_->get(target);
    expect_refused(*world_, reply);
    EXPECT_EQ(upstream_requests(*world_), before) << "bad input reached an outside service";
  }
}

// The body is sent in 64 KiB chunks with no Content-Length, so the server must count bytes as they
// arrive. The loop runs while `sent` is at most the limit, so the total passes it by up to one
// chunk. With a 128 KiB limit, `sent` takes 0, 64 Ki and 128 Ki, giving three chunks and 192 KiB.
TEST_F(BadInputTest, AChunkedBodyPastTheLimitIsRefusedWithoutAContentLength) {
  for (const auto& route : post_routes()) {
    SCOPED_TRACE(route.path);
    std::string bytes = "POST " + route.path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n";
    const std::string chunk(64 * 1024, ' ');
    char size_line[16];
    // The chunk size is written in hex: 65536 becomes "10000\r\n", which fits easily in 16 bytes.
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
    for (std::size_t sent = 0; sent <= http_server::kMaxBodyBytes; sent += chunk.size()) {
      bytes += size_line + chunk + "\r\n";
    }
    // A zero-size chunk and an empty trailer end the chunked body.
    bytes += "0\r\n\r\n";
    http_test::RawClient client(world_->port());
    const auto reply = client.roundtrip(bytes);
    EXPECT_EQ(reply.status, 413u) << reply.body;
    expect_refused(*world_, reply);
  }
}

TEST_F(BadInputTest, HeadersPastTheirLimitAreRefusedAndTheServerStaysUp) {
  // One GET whose target alone is over 64 KiB, and one small POST. Both carry a 512 KiB header and
  // must get 431.
  for (const auto& path : {std::string("/deposit-addresses?tarvoAccountAddress=") + std::string(64 * 1024, '1'),
                           std::string("/quote")}) {
    SCOPED_TRACE(path.substr(0, 40));
    http_test::RawClient client(world_->port());
    // Far past the limit, so the client is still sending when the server refuses.
    const std::string headers = "Content-Type: application/json\r\nX-Filler: " + std::string(512 * 1024, 'x') + "\r\n";
    // A path longer than 100 characters picks GET with no body. Otherwise the request is a POST
    // with "{}".
    const auto reply = client.roundtrip(http_test::request(path.size() > 100 ? "GET" : "POST", path, headers,
                                                           path.size() > 100 ? std::nullopt
                                                                             : std::optional<std::string>("{}")));
    EXPECT_EQ(reply.status, 431u) << reply.body;
    expect_refused(*world_, reply);
  }
}

}  // namespace
