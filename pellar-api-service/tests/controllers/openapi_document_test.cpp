// The OpenAPI document as the service serves it at "/api-docs/openapi.json": byte-equal to
// the golden copy in tests/data/openapi.json, and the properties of it that matter most
// pinned one by one, so a change to the golden copy cannot slip them by.
//
// After a deliberate change of the document, refresh the golden copy with
//   PELLAR_UPDATE_GOLDEN=1 build/debug/pellar-api-service/pellar_api_service_tests
//     --gtest_filter='ServedOpenApiDocument.*'
// and review its diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <json_record/json_record.hpp>

#include "controllers/documentation.hpp"
#include "controllers/openapi/component_schemas.hpp"
#include "controllers/openapi/operations.hpp"
#include "controllers/served_application.hpp"

namespace {

using json_record::Value;
namespace openapi = controllers::openapi;

// Path of the golden copy, built from the PELLAR_TEST_DIR build macro. The update mode in
// IsTheGoldenCopyOnEveryConnection writes to this same path that the comparison reads from.
const std::string kGoldenPath = std::string(PELLAR_TEST_DIR) + "/data/openapi.json";

// Reads the whole file in binary mode, so the comparison with the served body is byte-exact. If
// the file cannot be opened, the result is an empty string, and the equality check then fails with
// a readable diff instead of throwing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns member keys in the order the parsed object yields them. The tests compare whole vectors,
// so they pin the key order of the served JSON, not only which keys are present.
std::vector<std::string> keys(const Value& object) {
  std::vector<std::string> out;
  for (const auto& member : object.members()) out.push_back(member.key);
  return out;
}

// Turns each array item into text with as_string. It is used for "required" lists, whose order the
// tests pin as well.
std::vector<std::string> texts(const Value& array) {
  std::vector<std::string> out;
  for (const auto& item : array.items()) out.push_back(item.as_string());
  return out;
}

// Throws instead of returning null. GoogleTest reports a thrown exception as a failure of the
// running test, so a missing key names itself rather than dereferencing null.
const Value& at(const Value& object, const std::string& key) {
  const Value* found = object.find(key);
  if (found == nullptr) throw std::runtime_error("no key " + key);
  return *found;
}

// Every object key anywhere in `v`, with the JSON pointer-like path where it stands.
void collect_keys(const Value& v, const std::string& where, std::vector<std::pair<std::string, std::string>>& out) {
  // Walks depth-first and records each key with the path of the object that holds it. For
  // {"a":{"b":1}} it records ("a","") and then ("b","/a").
  if (v.is_object()) {
    for (const auto& m : v.members()) {
      out.emplace_back(m.key, where);
      collect_keys(m.value, where + "/" + m.key, out);
    }
  } else if (v.is_array()) {
    // Array items add "[]" to the path instead of an index, so every element of one array shares a
    // single path.
    for (const auto& item : v.items()) collect_keys(item, where + "[]", out);
  }
}

// The document is fetched and parsed once per suite. Every TEST_F reads the same reply and the
// same parsed Value and never changes them.
class ServedOpenApiDocument : public ::testing::Test {
 protected:
  // This runs once, before the first test of the suite. The objects are allocated here because the
  // static pointers must outlive each single test. If parsing fails, the result is an empty Value,
  // so the later is_object and at() checks fail.
  static void SetUpTestSuite() {
    app_ = new documentation_test::ServedApplication();
    reply_ = new http_test::Reply(app_->get("/api-docs/openapi.json"));
    auto parsed = json_record::parse(reply_->body);
    document_ = new Value(parsed ? std::move(*parsed) : Value());
  }
  // Frees the objects in the reverse order of their creation.
  static void TearDownTestSuite() {
    delete document_;
    delete reply_;
    delete app_;
  }

  static const Value& doc() { return *document_; }
  static const Value& paths() { return at(doc(), "paths"); }
  static const Value& schemas() { return at(at(doc(), "components"), "schemas"); }
  // Takes the first member of the path item. ListsTheTenRoutesInByteOrderWithTheirOperations
  // asserts that each path holds exactly one method, so front() is that method's operation object.
  static const Value& operation(const std::string& path) {
    const Value& item = at(paths(), path);
    return item.members().front().value;
  }

  static documentation_test::ServedApplication* app_;
  static http_test::Reply* reply_;
  static Value* document_;
};

// The static pointers stay null until SetUpTestSuite fills them.
documentation_test::ServedApplication* ServedOpenApiDocument::app_ = nullptr;
http_test::Reply* ServedOpenApiDocument::reply_ = nullptr;
Value* ServedOpenApiDocument::document_ = nullptr;

// The status and content type are asserted first, so a failing reply is never written as the
// golden copy. The second fetch checks that serving again yields the same bytes.
TEST_F(ServedOpenApiDocument, IsTheGoldenCopyOnEveryConnection) {
  ASSERT_EQ(reply_->status, 200u);
  EXPECT_EQ(reply_->header("content-type"), "application/json");
  // Only the presence of the variable counts: any value, even an empty one, turns on update mode.
  // That mode writes the body and skips the comparison.
  if (std::getenv("PELLAR_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGoldenPath, std::ios::binary) << reply_->body;
    GTEST_SKIP() << "wrote " << kGoldenPath;
  }
  EXPECT_EQ(reply_->body, read_file(kGoldenPath)) << "the served document differs from " << kGoldenPath;
  const auto second = app_->get("/api-docs/openapi.json");
  EXPECT_EQ(second.status, 200u);
  EXPECT_EQ(second.body, reply_->body);
}

TEST_F(ServedOpenApiDocument, HasTheFrameAndNothingElseAtTheTop) {
  // On failure, the first 200 bytes of the body are shown to reveal what was served instead of an
  // object.
  ASSERT_TRUE(doc().is_object()) << reply_->body.substr(0, 200);
  // Pins both the set and the order of the four top-level keys.
  EXPECT_EQ(keys(doc()), (std::vector<std::string>{"openapi", "info", "paths", "components"}));
  EXPECT_EQ(at(doc(), "openapi").as_string(), "3.1.0");
  EXPECT_EQ(at(at(doc(), "info"), "title").as_string(), "pellar-api-service");
  EXPECT_EQ(keys(at(doc(), "components")), (std::vector<std::string>{"schemas"}));
  std::vector<std::pair<std::string, std::string>> all;
  collect_keys(doc(), "", all);
  for (const auto& [key, where] : all) {
    // Record keys and the information block may use any name.
    if ((where.starts_with("/components/schemas/") && where.ends_with("/properties")) || where.starts_with("/info")) {
      continue;
    }
    SCOPED_TRACE(where + "/" + key);
    for (const char* banned : {"tags", "servers", "security", "externalDocs", "example", "examples", "deprecated",
                               "nullable", "maximum", "title"}) {
      EXPECT_NE(key, banned);
    }
  }
}

// The rows are listed in the expected served order, which is ascending byte order of the path. The
// first assertion compares the whole path list against them.
TEST_F(ServedOpenApiDocument, ListsTheTenRoutesInByteOrderWithTheirOperations) {
  struct Row {
    const char* path;
    const char* method;
    const char* operation_id;
    const char* summary;  // null: none
    std::vector<std::string> statuses;
  };
  const std::vector<Row> rows = {
      {"/claim", "post", "execute_claim", nullptr, {"200", "400"}},
      {"/deposit-addresses", "get", "get_or_initialise_user_deposit_addresses",
       "Get request to retrieve the user's existing deposit addresses or initialise a new one", {"200", "400", "500"}},
      {"/health", "get", "health", nullptr, {"200"}},
      {"/multichain-receiver-deposit-addresses", "get", "get_multichain_receiver_deposit_addresses",
       "Get request to retrieve or initialise a multichain receiver deposit address", {"200", "400", "500"}},
      {"/quote", "post", "get_quote", "Post request to get quote from the respective chain", {"200", "400"}},
      {"/request-withdrawal", "post", "post_request_withdrawal",
       "Post request to request for withdrawal from TARVO to the respective chain", {"200", "400"}},
      {"/swap", "post", "execute_swap",
       "Post request to execute the swap on the respective chain and create a swap request transaction on tarvo",
       {"200", "400"}},
      {"/sweep-deposit", "post", "sweep_deposit_from_deposit_address", nullptr, {"200", "400"}},
      // The route can answer 500 as well; the document keeps to these two.
      {"/verify-deposit", "post", "create_tarvo_deposit", "Post request to create mint_requests for TARVO users",
       {"200", "400"}},
      {"/withdraw", "post", "execute_withdrawal",
       "Post request to execute the withdrawal on the respective chain and create a withdraw request transaction on "
       "tarvo",
       {"200", "400"}},
  };
  std::vector<std::string> expected_paths;
  for (const auto& row : rows) expected_paths.push_back(row.path);
  ASSERT_EQ(keys(paths()), expected_paths);

  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    const Value& item = at(paths(), row.path);
    // Each path item must hold exactly one method. This is what the operation() helper relies on.
    ASSERT_EQ(keys(item), std::vector<std::string>{row.method});
    const Value& op = at(item, row.method);
    EXPECT_EQ(at(op, "operationId").as_string(), row.operation_id);
    if (row.summary != nullptr) {
      EXPECT_EQ(at(op, "summary").as_string(), row.summary);
    }
    // The "/claim" row has a null summary, yet its operation does carry one. Only its
    // non-emptiness is pinned, not its text.
    if (std::string(row.path) == "/claim") {
      EXPECT_FALSE(at(op, "summary").as_string().empty());
    } else if (row.summary == nullptr) {
      EXPECT_EQ(op.find("summary"), nullptr);
    }
    EXPECT_EQ(keys(at(op, "responses")), row.statuses);
    const bool is_get = std::string(row.method) == "get";
    // A request body is present exactly for the post operations. The get operations have none.
    EXPECT_EQ(op.find("requestBody") == nullptr, is_get);
    // Only get operations may declare query parameters.
    if (!is_get) {
      EXPECT_EQ(op.find("parameters"), nullptr);
    }
    // Key order of an operation.
    std::vector<std::string> order;
    // The expected order is the canonical key sequence filtered to the keys present. For "/health"
    // that leaves ["operationId","responses"], which keys(op) must equal exactly.
    for (const char* k : {"summary", "operationId", "parameters", "requestBody", "responses"}) {
      if (op.find(k) != nullptr) order.push_back(k);
    }
    EXPECT_EQ(keys(op), order);
    // Every response needs a string description, and it must be the first key of that response.
    for (const auto& response : at(op, "responses").members()) {
      SCOPED_TRACE(response.key);
      EXPECT_TRUE(at(response.value, "description").is_string());
      EXPECT_EQ(keys(response.value).front(), "description");
    }
  }
}

// write_json renders the value compactly, so this pins the exact bytes: no whitespace, key order,
// and no summary or extra keys.
TEST_F(ServedOpenApiDocument, HealthIsTheBareOperation) {
  EXPECT_EQ(json_record::write_json(at(paths(), "/health")),
            R"({"get":{"operationId":"health","responses":{"200":{"description":"Service is healthy"}}}})");
}

TEST_F(ServedOpenApiDocument, ResponsesWithoutABodyHaveNoContent) {
  struct Case {
    const char* path;
    const char* status;
    const char* body;  // null: no content
  };
  const Case cases[] = {
      {"/request-withdrawal", "400", nullptr}, {"/request-withdrawal", "200", "RequestWithdrawalResponse"},
      {"/sweep-deposit", "200", nullptr},      {"/sweep-deposit", "400", nullptr},
      {"/verify-deposit", "200", nullptr},     {"/verify-deposit", "400", nullptr},
      {"/deposit-addresses", "500", nullptr},  {"/deposit-addresses", "200", "MultichainDepositAddressesWithStatusResponse"},
      {"/quote", "200", "RequestSwapResponseBody"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.status);
    // Looks up one response by status under the single operation of the path.
    const Value& response = at(at(operation(c.path), "responses"), c.status);
    if (c.body == nullptr) {
      EXPECT_EQ(keys(response), std::vector<std::string>{"description"});
    } else {
      // A response with a body carries exactly one media type, whose schema is a bare $ref to the
      // named component.
      EXPECT_EQ(json_record::write_json(at(response, "content")),
                std::string(R"({"application/json":{"schema":{"$ref":"#/components/schemas/)") + c.body + "\"}}}");
    }
  }
  // A description can be the empty string, but it must still be present. This follows from the key
  // checks above.
  EXPECT_EQ(at(at(at(operation("/request-withdrawal"), "responses"), "400"), "description").as_string(), "");
}

TEST_F(ServedOpenApiDocument, QueryParametersAndRequestBodies) {
  // Parameter order is pinned: chainId before destinationAddress. The unsigned chain id is written
  // as int32 with minimum 0.
  EXPECT_EQ(json_record::write_json(at(operation("/multichain-receiver-deposit-addresses"), "parameters")),
            R"([{"name":"chainId","in":"query","required":true,"schema":{"type":"integer","format":"int32","minimum":0}},)"
            R"({"name":"destinationAddress","in":"query","required":true,"schema":{"type":"string"}}])");
  EXPECT_EQ(json_record::write_json(at(operation("/deposit-addresses"), "parameters")),
            R"([{"name":"tarvoAccountAddress","in":"query","required":true,"schema":{"type":"string"}}])");

  struct Case {
    const char* path;
    const char* component;
  };
  // These seven cases cover every post route in the route table, so each post body is checked.
  const Case cases[] = {
      {"/verify-deposit", "VerifyTarvoDepositTxRequest"}, {"/request-withdrawal", "RequestWithdrawalBody"},
      {"/quote", "RequestSwapBody"},                      {"/claim", "ClaimIntentExecutionRequest"},
      {"/swap", "SwapIntentExecutionRequest"},            {"/withdraw", "WithdrawalIntentExecutionRequest"},
      {"/sweep-deposit", "SweepDepositRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // In the request body, "required":true comes after "content".
    EXPECT_EQ(json_record::write_json(at(operation(c.path), "requestBody")),
              std::string(R"({"content":{"application/json":{"schema":{"$ref":"#/components/schemas/)") + c.component +
                  R"("}}},"required":true})");
  }
}

TEST_F(ServedOpenApiDocument, HasTheSeventeenComponentsInNameOrder) {
  // Ascending byte order: "Swap…" ('a') comes before "Sweep…" ('e').
  EXPECT_EQ(keys(schemas()),
            (std::vector<std::string>{"ChainStatus", "ClaimIntentExecutionRequest", "ClaimIntentExecutionResponse",
                                      "DepositAddressWithStatus", "MultichainDepositAddressesWithStatusResponse",
                                      "RequestSwapBody", "RequestSwapResponseBody", "RequestWithdrawalBody",
                                      "RequestWithdrawalResponse", "StatusInfo", "SwapIntentExecutionRequest",
                                      "SwapIntentExecutionResponse", "SwapSideDirection", "SweepDepositRequest",
                                      "VerifyTarvoDepositTxRequest", "WithdrawalIntentExecutionRequest",
                                      "WithdrawalIntentExecutionResponse"}));
  // Every reference names one of them.
  const auto component_names = keys(schemas());
  // Builds a set of the component names so each reference can be looked up.
  const std::set<std::string> names(component_names.begin(), component_names.end());
  std::size_t refs = 0;
  // The visitor is held in a std::function so the lambda can call itself recursively.
  std::function<void(const Value&)> visit = [&](const Value& v) {
    if (v.is_object()) {
      for (const auto& m : v.members()) {
        if (m.key == "$ref") {
          ++refs;
          const std::string& ref = m.value.as_string();
          // A failed ASSERT returns only from the current visit call. The remaining members of
          // that one object are skipped, but the outer walk goes on.
          ASSERT_TRUE(ref.starts_with("#/components/schemas/")) << ref;
          // substr(21) strips the 21 bytes of "#/components/schemas/" and leaves the component
          // name.
          EXPECT_TRUE(names.contains(ref.substr(21))) << ref;
          // Counts the keys of the object that holds the $ref, so a sibling key next to it fails.
          EXPECT_EQ(v.members().size(), 1u) << "a reference stands alone: " << ref;
        }
        visit(m.value);
      }
    } else if (v.is_array()) {
      for (const auto& item : v.items()) visit(item);
    }
  };
  visit(doc());
  EXPECT_EQ(refs, 20u);  // 7 request bodies, 7 reply bodies, 6 inside the components
}

TEST_F(ServedOpenApiDocument, SwapRecordsKeepTheirOptionalAndNullableFields) {
  const Value& body = at(schemas(), "RequestSwapBody");
  // Nullable is written as a type array that includes "null", because the "nullable" key is banned
  // at the top-level check.
  EXPECT_EQ(json_record::write_json(at(at(body, "properties"), "tarvoAccountAddress")), R"({"type":["string","null"]})");
  // tarvoAccountAddress is missing from this list, so the field is optional as well as nullable.
  EXPECT_EQ(texts(at(body, "required")),
            (std::vector<std::string>{"side", "targetTokenAddress", "chainId", "amountIn", "slippageBps"}));
  EXPECT_EQ(json_record::write_json(at(at(body, "properties"), "side")),
            R"({"$ref":"#/components/schemas/SwapSideDirection"})");
  EXPECT_EQ(json_record::write_json(at(at(body, "properties"), "slippageBps")), R"({"type":"integer","format":"int32"})");
  EXPECT_EQ(json_record::write_json(at(schemas(), "SwapSideDirection")), R"({"type":"string","enum":["buy","sell"]})");

  const Value& reply = at(schemas(), "RequestSwapResponseBody");
  EXPECT_EQ(keys(at(reply, "properties")), (std::vector<std::string>{"amountOut", "amountOutAfterFees",
                                                                     "inputFeeAmount", "swapRequestPda", "transaction"}));
  // swapRequestPda and transaction are listed as properties but not as required, so both may be
  // absent.
  EXPECT_EQ(texts(at(reply, "required")), (std::vector<std::string>{"amountOut", "amountOutAfterFees", "inputFeeAmount"}));
  EXPECT_EQ(json_record::write_json(at(at(reply, "properties"), "transaction")), R"({"type":["string","null"]})");

  // The same names are plain required texts elsewhere.
  for (const char* component : {"SwapIntentExecutionRequest", "WithdrawalIntentExecutionRequest",
                                "RequestWithdrawalResponse"}) {
    SCOPED_TRACE(component);
    EXPECT_EQ(json_record::write_json(at(at(at(schemas(), component), "properties"), "transaction")),
              R"({"type":"string"})");
    // In these three records, transaction is a plain string and the first entry of "required".
    EXPECT_EQ(texts(at(at(schemas(), component), "required")).front(), "transaction");
  }
  EXPECT_EQ(json_record::write_json(at(at(at(schemas(), "RequestWithdrawalBody"), "properties"), "tarvoAccountAddress")),
            R"({"type":"string"})");
}

TEST_F(ServedOpenApiDocument, DepositAddressReplySchemas) {
  const Value& reply = at(schemas(), "MultichainDepositAddressesWithStatusResponse");
  // Property keys come in name order, while the required list below keeps a different order (evm,
  // svm, sui). Both orders are pinned separately.
  EXPECT_EQ(keys(at(reply, "properties")), (std::vector<std::string>{"evm", "sui", "svm"}));
  EXPECT_EQ(texts(at(reply, "required")), (std::vector<std::string>{"evm", "svm", "sui"}));
  for (const char* address : {"evm", "sui", "svm"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(json_record::write_json(at(at(reply, "properties"), address)),
              R"({"$ref":"#/components/schemas/DepositAddressWithStatus"})");
  }
  EXPECT_EQ(json_record::write_json(at(at(at(schemas(), "DepositAddressWithStatus"), "properties"), "statuses")),
            R"({"type":"array","items":{"$ref":"#/components/schemas/ChainStatus"}})");
  EXPECT_EQ(json_record::write_json(at(schemas(), "ChainStatus")),
            R"({"type":"object","required":["chainId","chainName","status"],"properties":{)"
            R"("chainId":{"type":"integer","format":"int32","minimum":0},"chainName":{"type":"string"},)"
            R"("status":{"$ref":"#/components/schemas/StatusInfo"}}})");
}

TEST_F(ServedOpenApiDocument, StatusInfoCarriesTheCodeTableAsItsDescription) {
  const Value& status = at(schemas(), "StatusInfo");
  // Pins the key order of this schema, with description placed between type and required.
  EXPECT_EQ(keys(status), (std::vector<std::string>{"type", "description", "required", "properties"}));
  EXPECT_EQ(texts(at(status, "required")), (std::vector<std::string>{"code", "name"}));
  EXPECT_EQ(json_record::write_json(at(status, "properties")),
            R"({"code":{"type":"integer","format":"int32","minimum":0},"name":{"type":"string"}})");

  const std::string& text = at(status, "description").as_string();
  // Bytes and characters differ by 8. Each of the four em dashes checked below takes 3 bytes but
  // counts as 1 character.
  EXPECT_EQ(text.size(), 393u);  // bytes
  std::size_t characters = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives the number of
  // code points.
  for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
  EXPECT_EQ(characters, 385u);
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline splits on '\n'. With no trailing newline, the text gives exactly 10 lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_FALSE(text.ends_with("\n"));
  EXPECT_EQ(lines[0], "Per-chain status info.");
  EXPECT_EQ(lines[2], "Code mapping:");
  EXPECT_TRUE(lines[1].empty() && lines[3].empty());
  const std::string dash = "\xE2\x80\x94";  // U+2014
  struct Case {
    std::size_t line;
    const char* name;
  };
  for (const Case& c : {Case{4, "healthy"}, Case{6, "degraded"}, Case{8, "down"}, Case{9, "unknown"}}) {
    SCOPED_TRACE(lines[c.line]);
    // find returns a byte offset, so the dash starts at byte 19 on all four entry lines.
    EXPECT_EQ(lines[c.line].find(dash), 19u);  // one column for all four
    EXPECT_NE(lines[c.line].find(std::string("`") + c.name + "`"), std::string::npos);
    // The byte right after the 3-byte dash, at offset 22, is a space.
    EXPECT_EQ(lines[c.line].substr(19 + dash.size(), 1), " ");
  }
  // The continuation lines are indented by 22 spaces.
  EXPECT_EQ(lines[5], std::string(22, ' ') + "can be processed.");
  EXPECT_EQ(lines[7], std::string(22, ' ') + "availability.");
}

TEST_F(ServedOpenApiDocument, OnlyTheSweepRequestHasASnakeCaseProperty) {
  std::vector<std::string> snake;
  for (const auto& component : schemas().members()) {
    const Value* properties = component.value.find("properties");
    if (properties == nullptr) continue;
    for (const auto& property : properties->members()) {
      // Collects "Component.property" for every property key that contains an underscore.
      if (property.key.find('_') != std::string::npos) snake.push_back(component.key + "." + property.key);
    }
  }
  EXPECT_EQ(snake, std::vector<std::string>{"SweepDepositRequest.deposit_request_pda"});
}

// The served bytes must come out the same whether all, none or some operations are registered, and
// in any order.
TEST_F(ServedOpenApiDocument, IsTheSameWhicheverRoutesAreRegisteredAndInWhatOrder) {
  // All ten rows registered, last first.
  openapi::Document registered;
  const auto& rows = openapi::operations::all();
  // Registers every row from last to first, so a document that kept insertion order would differ
  // from the served one.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) registered.add(row->method, *row->doc);
  EXPECT_EQ(registered.to_json(), reply_->body);
  // Completing a document that already holds every operation leaves it unchanged.
  EXPECT_EQ(controllers::documentation::complete_document(registered).to_json(), reply_->body);
  // None registered, or only some: completed from the rows.
  EXPECT_EQ(controllers::documentation::complete_document(openapi::Document()).to_json(), reply_->body);
  openapi::Document some;
  // A document with only two operations registered is completed to the same bytes.
  some.add(openapi::operations::get_quote);
  some.add(openapi::operations::get_multichain_receiver_deposit_addresses);
  EXPECT_EQ(controllers::documentation::complete_document(some).to_json(), reply_->body);
}

// The collector emits one entry per reference, duplicates included. The root is followed by
// DepositAddressWithStatus three times, then a ChainStatus and StatusInfo pair for each address.
// The served document still lists each name once, as HasTheSeventeenComponentsInNameOrder shows.
TEST(DepositAddressComponents, EachRouteYieldsTheNestedSchemasOncePerAddress) {
  std::vector<openapi::NamedSchema> out;
  openapi::schemas::collect_deposit_addresses(out);
  std::vector<std::string> names;
  for (const auto& [name, schema] : out) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"MultichainDepositAddressesWithStatusResponse", "DepositAddressWithStatus",
                                             "DepositAddressWithStatus", "DepositAddressWithStatus", "ChainStatus",
                                             "StatusInfo", "ChainStatus", "StatusInfo", "ChainStatus", "StatusInfo"}));
  std::vector<openapi::NamedSchema> quote;
  openapi::schemas::collect_quote(quote);
  // The quote collector yields three entries. Only the position of the enum is pinned.
  ASSERT_EQ(quote.size(), 3u);
  EXPECT_EQ(quote[1].first, "SwapSideDirection");  // right after the record that refers to it
}

}  // namespace
