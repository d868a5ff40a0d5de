// The document builder on its own: the written shapes and key orders of schemas and
// operations, and how paths and components merge as routes are added.
#include "controllers/openapi/document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using controllers::openapi::Document;
using controllers::openapi::GetOperation;
using controllers::openapi::NamedSchema;
using controllers::openapi::OperationDoc;
using controllers::openapi::PostOperation;
using controllers::openapi::QueryParameterDoc;
using controllers::openapi::ResponseDoc;
using controllers::openapi::Schema;

// Compact JSON text of a schema, compared byte for byte with the literals below.
std::string written(const Schema& schema) { return json_record::write_json(schema); }

TEST(OpenApiSchema, WritesEachShapeWithItsKeywordsInOrder) {
  // Each case holds a label, a built schema and the exact expected bytes; SCOPED_TRACE names the
  // case that fails.
  struct Case {
    const char* what;
    Schema schema;
    const char* json;
  };
  // The cases show that unsigned integers add minimum 0 while signed ones add no bounds, and that
  // an empty object still writes required and properties.
  const std::vector<Case> cases = {
      {"reference alone", Schema::reference("StatusInfo"), R"({"$ref":"#/components/schemas/StatusInfo"})"},
      {"text", Schema::string(), R"({"type":"string"})"},
      {"text or null", Schema::nullable_string(), R"({"type":["string","null"]})"},
      {"unsigned: minimum written as the integer 0", Schema::unsigned_integer(),
       R"({"type":"integer","format":"int32","minimum":0})"},
      {"signed: no bounds", Schema::signed_integer(), R"({"type":"integer","format":"int32"})"},
      {"array: type before items", Schema::array_of(Schema::reference("ChainStatus")),
       R"({"type":"array","items":{"$ref":"#/components/schemas/ChainStatus"}})"},
      {"enumeration", Schema::string_enum({"buy", "sell"}), R"({"type":"string","enum":["buy","sell"]})"},
      {"empty object", Schema::object(), R"({"type":"object","required":[],"properties":{}})"},
      {"description before required and properties",
       Schema::object().required_property("b", Schema::string()).description("line 1\nline 2"),
       R"({"type":"object","description":"line 1\nline 2","required":["b"],"properties":{"b":{"type":"string"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(written(c.schema), c.json);
  }
}

// Properties are sorted by bytes while required keeps insertion order: adding zeta, alpha, aB, Z
// and a gives required zeta, aB, Z, a (alpha is optional) and properties Z, a, aB, alpha, zeta.
TEST(OpenApiSchema, PropertiesInByteOrderAndRequiredInFieldOrder) {
  // Upper case sorts before lower case, "a" before "aB", as bytes compare.
  const Schema schema = Schema::object()
                            .required_property("zeta", Schema::string())
                            .optional_property("alpha", Schema::nullable_string())
                            .required_property("aB", Schema::string())
                            .required_property("Z", Schema::unsigned_integer())
                            .required_property("a", Schema::string());
  EXPECT_EQ(written(schema),
            R"({"type":"object","required":["zeta","aB","Z","a"],"properties":{"Z":{"type":"integer","format":"int32","minimum":0},)"
            R"("a":{"type":"string"},"aB":{"type":"string"},"alpha":{"type":["string","null"]},"zeta":{"type":"string"}}})");
}

TEST(OpenApiSchema, APropertyAddedAgainReplacesItsSchema) {
  // The second optional "x" replaces the first schema instead of adding a duplicate key.
  const Schema schema =
      Schema::object().optional_property("x", Schema::string()).optional_property("x", Schema::unsigned_integer());
  EXPECT_EQ(written(schema), R"({"type":"object","required":[],"properties":{"x":{"type":"integer","format":"int32","minimum":0}}})");
  // Equality also compares whether a property is required, not only its schema.
  EXPECT_EQ(Schema::object().required_property("x", Schema::string()),
            Schema::object().required_property("x", Schema::string()));
  EXPECT_FALSE(Schema::object().required_property("x", Schema::string()) ==
               Schema::object().optional_property("x", Schema::string()));
}

// Rows for the document tests below.
constexpr QueryParameterDoc kQuery[] = {{"chainId", &Schema::unsigned_integer}, {"name", &Schema::string}};
// Listed as 500, 200, 400, these come out in key order 200, 400, 500; an empty schema name gives
// no content, and an empty description is written as "".
constexpr ResponseDoc kResponses[] = {
    {"500", "broken", ""}, {"200", "fine", "Reply"}, {"400", "", ""}};

// Adds three schemas, including Reply, which collect_reply adds too, so the merged components hold
// Body, Item and Reply once each.
void collect_body(std::vector<NamedSchema>& out) {
  out.push_back({"Body", Schema::object().required_property("item", Schema::reference("Item"))});
  out.push_back({"Item", Schema::string()});
  out.push_back({"Reply", Schema::string()});
}
void collect_reply(std::vector<NamedSchema>& out) { out.push_back({"Reply", Schema::string()}); }

// Fields left out, such as summary and request_body, are omitted from the JSON, as the /b
// operation shows.
const GetOperation kGet{{.path = "/b", .operation_id = "read_b", .query = kQuery, .responses = kResponses,
                          .collect_schemas = &collect_reply}};
const PostOperation kPost{{.path = "/a", .operation_id = "write_a", .summary = "Writes a", .request_body = "Body",
                            .responses = kResponses, .collect_schemas = &collect_body}};
// Without responses or a collector, this route writes an empty responses object.
const PostOperation kBare{{.path = "/c", .operation_id = "bare"}};

constexpr const char* kInfo =
    R"({"title":"t","version":"1","description":"d","license":{"name":"n","identifier":"MIT"},"contact":{"name":"c"}})";

// Every info field is filled, so kInfo can be compared as a whole.
Document empty_document() {
  return Document({.title = "t", .version = "1", .description = "d", .license = {"n", "MIT"}, .contact = {"c"}});
}

TEST(OpenApiDocument, StartsWithTheFrameAndNoComponents) {
  // Before any route is added there is no components key at all.
  EXPECT_EQ(empty_document().to_json(), std::string(R"({"openapi":"3.1.0","info":)") + kInfo + R"(,"paths":{}})");
}

TEST(OpenApiDocument, WritesOperationsWithTheirKeysInOrder) {
  Document document = empty_document();
  document.add(kGet);
  document.add(kPost);
  document.add(kBare);
  const std::string responses =
      R"("responses":{"200":{"description":"fine","content":{"application/json":{"schema":{"$ref":"#/components/schemas/Reply"}}}},)"
      R"("400":{"description":""},"500":{"description":"broken"}})";
  // Paths come out sorted (/a, /b, /c) whatever the add order. summary precedes operationId, query
  // parameters are written as required, and the request body is required and refers to its named
  // schema.
  EXPECT_EQ(document.to_json(),
            std::string(R"({"openapi":"3.1.0","info":)") + kInfo + R"(,"paths":{)" +
                R"("/a":{"post":{"summary":"Writes a","operationId":"write_a","requestBody":{"content":{"application/json":)"
                R"({"schema":{"$ref":"#/components/schemas/Body"}}},"required":true},)" +
                responses +
                R"(}},"/b":{"get":{"operationId":"read_b","parameters":[)"
                R"({"name":"chainId","in":"query","required":true,"schema":{"type":"integer","format":"int32","minimum":0}},)"
                R"({"name":"name","in":"query","required":true,"schema":{"type":"string"}}],)" +
                responses +
                R"(}},"/c":{"post":{"operationId":"bare","responses":{}}}},)"
                R"("components":{"schemas":{"Body":{"type":"object","required":["item"],"properties":{"item":)"
                R"({"$ref":"#/components/schemas/Item"}}},"Item":{"type":"string"},"Reply":{"type":"string"}}}})");
}

TEST(OpenApiDocument, TheSameRowsGiveTheSameBytesInAnyOrder) {
  Document forward = empty_document();
  forward.add(kGet);
  forward.add(kPost);
  forward.add(kBare);
  Document backward = empty_document();
  backward.add(kBare);
  backward.add(kPost);
  backward.add(kGet);
  // Adding kGet twice leaves one /b entry and no extra components, so both documents write the
  // same bytes.
  backward.add(kGet);  // added twice: replaces itself
  EXPECT_EQ(forward.to_json(), backward.to_json());
  ASSERT_TRUE(forward.components());
  // Body, Item and Reply, with Reply merged from both collectors.
  EXPECT_EQ(forward.components()->schemas.size(), 3u);
}

TEST(OpenApiDocument, OperationsOfOnePathMergeIntoOneItem) {
  const GetOperation get{{.path = "/same", .operation_id = "read"}};
  const PostOperation post{{.path = "/same", .operation_id = "write"}};
  Document document = empty_document();
  document.add(get);
  document.add(post);
  // A get and a post on one path share one path item, written with get before post.
  ASSERT_EQ(document.paths().items().size(), 1u);
  const auto& item = document.paths().items().at("/same");
  ASSERT_TRUE(item.get && item.post);
  EXPECT_EQ(item.get->operation_id, "read");
  EXPECT_EQ(item.post->operation_id, "write");
  EXPECT_NE(document.to_json().find(R"("/same":{"get":{"operationId":"read","responses":{}},"post":{"operationId":"write")"),
            std::string::npos)
      << document.to_json();
}

TEST(OpenApiDocument, ALaterComponentReplacesOneOfTheSameName) {
  const PostOperation first{{.path = "/one", .operation_id = "one", .collect_schemas = &collect_body}};
  // This collector's Item comes later, so it replaces the string Item from collect_body.
  auto collect_other = [](std::vector<NamedSchema>& out) { out.push_back({"Item", Schema::unsigned_integer()}); };
  const PostOperation second{{.path = "/two", .operation_id = "two", .collect_schemas = collect_other}};
  Document document = empty_document();
  document.add(first);
  document.add(second);
  ASSERT_TRUE(document.components());
  EXPECT_EQ(document.components()->schemas.at("Item"), Schema::unsigned_integer());
  // Still three, since a replaced name is not counted twice.
  EXPECT_EQ(document.components()->schemas.size(), 3u);
}

TEST(OpenApiDocument, ARouteWithoutComponentsStillCreatesTheComponentsObject) {
  Document document = empty_document();
  document.add(kBare);
  // Adding any route creates the components object, even an empty one, unlike the fresh document
  // in StartsWithTheFrameAndNoComponents.
  EXPECT_NE(document.to_json().find(R"("components":{"schemas":{}})"), std::string::npos) << document.to_json();
}

}  // namespace
