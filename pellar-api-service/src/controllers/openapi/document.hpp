#pragma once
// The OpenAPI 3.1 document of the HTTP API and the small builder it is made with.
//
// Each route brings a row (`OperationDoc`) that describes its one operation and names the
// component schemas of the records it reads and writes; the route table adds the row to
// its `Document` as it registers the route. The document is written through the JSON
// record layer with fixed key orders:
//   document   "openapi", "info", "paths", "components"
//   operation  "summary", "operationId", "parameters", "requestBody", "responses"
//   parameter  "name", "in", "required", "schema"
//   body       "content", "required";  response "description", "content"
//   schema     "$ref" alone, or "type", "format", "enum", "description", "required",
//              "properties", "items", "minimum"
// Path texts, component names, property names and status codes are written in ascending
// byte order; a "required" list keeps the field order of its record.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json_record/write.hpp>

namespace controllers::openapi {

inline constexpr std::string_view kJsonMediaType = "application/json";

/// "#/components/schemas/" followed by `component`.
std::string component_ref(std::string_view component);

struct Property;

/// A JSON Schema of the shapes the document uses.
class Schema {
 public:
  /// {"$ref": "#/components/schemas/{component}"} and nothing else.
  static Schema reference(std::string_view component);
  /// {"type": "string"}
  static Schema string();
  /// {"type": ["string", "null"]}: a text that may be null.
  static Schema nullable_string();
  /// {"type": "integer", "format": "int32", "minimum": 0}, whatever the record's width.
  static Schema unsigned_integer();
  /// {"type": "integer", "format": "int32"}
  static Schema signed_integer();
  /// {"type": "array", "items": items}
  static Schema array_of(Schema items);
  /// {"type": "string", "enum": [values...]}
  static Schema string_enum(std::vector<std::string> values);
  /// {"type": "object", "required": [], "properties": {}}, filled by the calls below.
  static Schema object();

  Schema& description(std::string text);
  /// Adds a property that every instance carries (appended to "required").
  Schema& required_property(std::string name, Schema schema);
  /// Adds a property that may be left out (not in "required").
  Schema& optional_property(std::string name, Schema schema);

  void write(json_record::Writer& writer) const;
  friend bool operator==(const Schema& a, const Schema& b);

  // Read access, for tests and for whoever inspects a component.
  const std::vector<std::string>& types() const { return type_; }
  const std::vector<std::string>& required() const { return required_; }
  const std::vector<Property>& properties() const { return properties_; }
  const std::optional<std::string>& ref() const { return ref_; }

 private:
  void add_property(std::string name, Schema schema);

  std::optional<std::string> ref_;
  std::vector<std::string> type_;  // one name is written as a text, two as a list
  std::optional<std::string> format_;
  std::vector<std::string> enum_;
  std::optional<std::string> description_;
  bool is_object_ = false;  // writes "required" and "properties"
  std::vector<std::string> required_;
  std::vector<Property> properties_;  // kept in ascending byte order of the name
  std::vector<Schema> items_;         // at most one
  std::optional<std::int64_t> minimum_;
};

struct Property {
  std::string name;
  Schema schema;
  friend bool operator==(const Property&, const Property&) = default;
};

/// A component: its name (the record's type name) and its schema.
using NamedSchema = std::pair<std::string, Schema>;

struct MediaType {
  Schema schema;
};
/// Media type → its schema; the API only uses "application/json".
using Content = std::map<std::string, MediaType>;
/// {"application/json": {"schema": {"$ref": …component…}}}
Content json_content(std::string_view component);

struct Parameter {
  std::string name;
  std::string in = "query";
  bool required = true;
  Schema schema;
};

struct RequestBody {
  Content content;
  bool required = true;
};

struct Response {
  std::string description;
  std::optional<Content> content;
};

struct Operation {
  std::optional<std::string> summary;
  std::string operation_id;
  std::optional<std::vector<Parameter>> parameters;
  std::optional<RequestBody> request_body;
  std::map<std::string, Response> responses;  ///< by status text ("200", "400", "500")
};

/// The operations of one path, one per method.
struct PathItem {
  std::optional<Operation> get;
  std::optional<Operation> post;

  /// Takes over each operation that `other` has, method by method.
  void merge(PathItem other);
};

/// Path text → path item; an item added under a known path is merged into it.
class Paths {
 public:
  void add(std::string path, PathItem item);
  void merge(Paths other);
  bool contains(const std::string& path) const { return items_.contains(path); }
  const std::map<std::string, PathItem>& items() const { return items_; }

 private:
  std::map<std::string, PathItem> items_;
};

struct Components {
  std::map<std::string, Schema> schemas;

  /// Stores `schema` under `name`, replacing what was stored there.
  void insert(NamedSchema schema);
};

struct Contact {
  std::string name;
};

struct License {
  std::string name;
  std::string identifier;  ///< SPDX expression
};

struct Info {
  std::string title;
  std::string version;
  std::string description;
  License license;
  Contact contact;
};

/// The information block of this service's document.
Info service_info();

/// One query parameter of an operation row: "in" "query", "required" true, inline schema.
struct QueryParameterDoc {
  std::string_view name;
  Schema (*schema)();
};

/// One response of an operation row; an empty `body` means no "content".
struct ResponseDoc {
  std::string_view status;
  std::string_view description;
  std::string_view body;
};

/// What a route brings to the document: its one operation and the components of its
/// records. Rows are constants; each application builds its operations afresh from them.
struct OperationDoc {
  std::string_view path;
  std::string_view operation_id;  ///< the handler's name, also the route's name
  std::string_view summary;       ///< empty: the operation has no summary
  std::span<const QueryParameterDoc> query;
  std::string_view request_body;  ///< the request record's component; empty: no body
  std::span<const ResponseDoc> responses;
  /// Appends (name, schema) pairs for the records the route reads and writes; null: none.
  void (*collect_schemas)(std::vector<NamedSchema>& out) = nullptr;

  Operation build() const;
};

/// Rows of GET and of POST routes: the route table takes each kind only where its method
/// fits, so a row cannot be registered under the other method.
struct GetOperation {
  OperationDoc doc;
};
struct PostOperation {
  OperationDoc doc;
};

/// The OpenAPI document an application collects while its routes are registered.
class Document {
 public:
  /// "openapi" "3.1.0" and `info`, no paths and no components yet.
  explicit Document(Info info = service_info());

  /// Adds the row's components and its operation under `method` ("get" or "post").
  void add(std::string_view method, const OperationDoc& row);
  void add(const GetOperation& row) { add("get", row.doc); }
  void add(const PostOperation& row) { add("post", row.doc); }

  const Info& info() const { return info_; }
  const Paths& paths() const { return paths_; }
  const std::optional<Components>& components() const { return components_; }

  /// The compact JSON text of the document.
  std::string to_json() const;

 private:
  Info info_;
  Paths paths_;
  std::optional<Components> components_;
};

}  // namespace controllers::openapi

namespace json_record {

template <>
struct Codec<controllers::openapi::Schema> {
  static void write(Writer& writer, const controllers::openapi::Schema& schema) { schema.write(writer); }
};

}  // namespace json_record
