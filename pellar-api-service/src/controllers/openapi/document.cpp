/*
 * Builds the service's OpenAPI 3.1 document as JSON. Schema factories and chained setters build
 * JSON Schema values, and Schema::write emits them with a fixed key order. OperationDoc::build
 * turns a constant route row into a fresh Operation. Document::add runs the row's schema
 * collector, merges the operation into the Paths map under its method, and stores the collected
 * component schemas by name, replacing any earlier schema of the same name. to_json writes info,
 * paths and components through the json_record codecs, whose key orders come from the
 * json_description functions below.
 */
#include "controllers/openapi/document.hpp"

#include <algorithm>

#ifndef PELLAR_SERVICE_VERSION
// Used only when the build does not define the macro; service_info puts it in the document's
// "version".
#define PELLAR_SERVICE_VERSION "0.0.0"
#endif

namespace controllers::openapi {

std::string component_ref(std::string_view component) {
  // For example, "RequestSwapBody" gives "#/components/schemas/RequestSwapBody".
  std::string ref = "#/components/schemas/";
  ref += component;
  return ref;
}

// ---------------------------------------------------------------------------------------
// Schema

Schema Schema::reference(std::string_view component) {
  Schema s;
  // Only ref_ is set, and write returns right after "$ref", so a reference never carries type,
  // description or any other key.
  s.ref_ = component_ref(component);
  return s;
}

Schema Schema::string() {
  Schema s;
  s.type_ = {"string"};
  return s;
}

Schema Schema::nullable_string() {
  Schema s;
  // Two type names make write emit a list, ["string","null"], instead of a single text.
  s.type_ = {"string", "null"};
  return s;
}

Schema Schema::unsigned_integer() {
  // Starts from signed_integer so the "int32" format is kept, then adds minimum 0.
  Schema s = signed_integer();
  s.minimum_ = 0;
  return s;
}

Schema Schema::signed_integer() {
  Schema s;
  s.type_ = {"integer"};
  s.format_ = "int32";
  return s;
}

Schema Schema::array_of(Schema items) {
  Schema s;
  s.type_ = {"array"};
  // items_ is a vector used as an optional; only this factory fills it, and write reads only its
  // front element.
  s.items_.push_back(std::move(items));
  return s;
}

Schema Schema::string_enum(std::vector<std::string> values) {
  Schema s = string();
  s.enum_ = std::move(values);
  return s;
}

Schema Schema::object() {
  Schema s;
  s.type_ = {"object"};
  // The flag makes write emit "required" and "properties" even when both are empty, as in
  // {"type":"object","required":[],"properties":{}}.
  s.is_object_ = true;
  return s;
}

Schema& Schema::description(std::string text) {
  description_ = std::move(text);
  return *this;
}

Schema& Schema::required_property(std::string name, Schema schema) {
  // The name is copied into required_ before it is moved into add_property. Calling this twice
  // with one name lists it twice in "required" but keeps a single property.
  required_.push_back(name);
  add_property(std::move(name), std::move(schema));
  return *this;
}

Schema& Schema::optional_property(std::string name, Schema schema) {
  add_property(std::move(name), std::move(schema));
  return *this;
}

// Keeps properties_ sorted by binary search, so write needs no sorting. Because the byte order is
// used, "Zeta" sorts before "alpha".
void Schema::add_property(std::string name, Schema schema) {
  // std::string orders by unsigned bytes, which is the document's order.
  auto at = std::lower_bound(properties_.begin(), properties_.end(), name,
                             [](const Property& p, const std::string& n) { return p.name < n; });
  // An existing name has its schema replaced in place. A new name is inserted at the lower bound;
  // for example, "b" goes between "a" and "c".
  if (at != properties_.end() && at->name == name) {
    at->schema = std::move(schema);
  } else {
    properties_.insert(at, Property{std::move(name), std::move(schema)});
  }
}

// Compares every field. items_ and properties_ recurse through this operator and the defaulted
// Property equality.
bool operator==(const Schema& a, const Schema& b) {
  return a.ref_ == b.ref_ && a.type_ == b.type_ && a.format_ == b.format_ && a.enum_ == b.enum_ &&
         a.description_ == b.description_ && a.is_object_ == b.is_object_ && a.required_ == b.required_ &&
         a.properties_ == b.properties_ && a.items_ == b.items_ && a.minimum_ == b.minimum_;
}

void Schema::write(json_record::Writer& w) const {
  w.begin_object();
  // A reference is written as {"$ref": …} and nothing else.
  if (ref_) {
    w.key("$ref");
    w.string(*ref_);
    w.end_object();
    return;
  }
  // One type is written as a text and several as an array. An empty type_ leaves the key out, as
  // it does for reference schemas.
  if (type_.size() == 1) {
    w.key("type");
    w.string(type_.front());
  } else if (!type_.empty()) {
    w.key("type");
    w.begin_array();
    for (const auto& t : type_) w.string(t);
    w.end_array();
  }
  if (format_) {
    w.key("format");
    w.string(*format_);
  }
  if (!enum_.empty()) {
    w.key("enum");
    w.begin_array();
    for (const auto& e : enum_) w.string(e);
    w.end_array();
  }
  if (description_) {
    w.key("description");
    w.string(*description_);
  }
  // "required" keeps the order of the calls, while "properties" follows the sorted properties_.
  if (is_object_) {
    w.key("required");
    w.begin_array();
    for (const auto& r : required_) w.string(r);
    w.end_array();
    w.key("properties");
    w.begin_object();
    for (const auto& p : properties_) {
      w.key(p.name);
      p.schema.write(w);
    }
    w.end_object();
  }
  if (!items_.empty()) {
    w.key("items");
    items_.front().write(w);
  }
  if (minimum_) {
    w.key("minimum");
    w.int64(*minimum_);
  }
  w.end_object();
}

// ---------------------------------------------------------------------------------------
// Document parts

Content json_content(std::string_view component) {
  Content content;
  // The map has exactly one entry, keyed by "application/json", whose schema is a $ref to the
  // component.
  content.emplace(std::string(kJsonMediaType), MediaType{Schema::reference(component)});
  return content;
}

void PathItem::merge(PathItem other) {
  // Only the methods that other has overwrite this item. A GET added after a POST on the same path
  // leaves the POST in place.
  if (other.get) get = std::move(other.get);
  if (other.post) post = std::move(other.post);
}

void Paths::add(std::string path, PathItem item) {
  // try_emplace makes an empty PathItem for a new path, so merging into it acts as assignment. A
  // known path gets the new methods merged in.
  auto [at, inserted] = items_.try_emplace(std::move(path));
  at->second.merge(std::move(item));
}

void Paths::merge(Paths other) {
  for (auto& [path, item] : other.items_) add(path, std::move(item));
}

// A later schema with the same name replaces the earlier one. This happens when two routes share a
// collector.
void Components::insert(NamedSchema schema) { schemas.insert_or_assign(std::move(schema.first), std::move(schema.second)); }

Info service_info() {
  return Info{
      .title = "pellar-api-service",
      .version = PELLAR_SERVICE_VERSION,
      .description = "HTTP API of the cross-chain intent system that settles on the Tarvo chain: quotes and "
                     "request transactions for swaps and withdrawals, their execution, claims and deposit "
                     "sweeps, deposit addresses with chain statuses, and deposit verification.",
      .license = License{.name = "Proprietary", .identifier = "LicenseRef-Proprietary"},
      .contact = Contact{.name = "pellar-api-service maintainers"},
  };
}

// Builds a new Operation on every call, so the constant rows are never changed.
Operation OperationDoc::build() const {
  Operation op;
  // An empty summary stays unset, and the Operation codec omits unset fields.
  if (!summary.empty()) op.summary = std::string(summary);
  op.operation_id = std::string(operation_id);
  // parameters is created only when there are query entries, so no empty "parameters" list is ever
  // written.
  if (!query.empty()) {
    op.parameters.emplace();
    // Each entry's schema function is called here, giving the inline schema of a required query
    // parameter.
    for (const auto& q : query) op.parameters->push_back(Parameter{.name = std::string(q.name), .schema = q.schema()});
  }
  if (!request_body.empty()) op.request_body = RequestBody{.content = json_content(request_body)};
  for (const auto& r : responses) {
    Response response{.description = std::string(r.description)};
    if (!r.body.empty()) response.content = json_content(r.body);
    // A repeated status text keeps the last response. The map writes status texts in ascending
    // byte order.
    op.responses.insert_or_assign(std::string(r.status), std::move(response));
  }
  return op;
}

Document::Document(Info info) : info_(std::move(info)) {}

void Document::add(std::string_view method, const OperationDoc& row) {
  std::vector<NamedSchema> schemas;
  // A null collector contributes no components.
  if (row.collect_schemas != nullptr) row.collect_schemas(schemas);

  PathItem item;
  (method == "get" ? item.get : item.post) = row.build();
  // Goes through a one-path Paths merge so that a path already present keeps its other method.
  Paths added;
  added.add(std::string(row.path), std::move(item));
  paths_.merge(std::move(added));

  // After the first add, components_ always exists, so "components" is written even when no row
  // named any schema. Before any add it is left out.
  if (!components_) components_.emplace();
  for (auto& schema : schemas) components_->insert(std::move(schema));
}

// Key orders of the written objects.
inline auto json_description(json_record::tag_t<MediaType>) {
  return json_record::record<MediaType>("MediaType", json_record::field("schema", &MediaType::schema));
}
inline auto json_description(json_record::tag_t<Parameter>) {
  using json_record::field;
  return json_record::record<Parameter>("Parameter", field("name", &Parameter::name), field("in", &Parameter::in),
                                        field("required", &Parameter::required), field("schema", &Parameter::schema));
}
inline auto json_description(json_record::tag_t<RequestBody>) {
  using json_record::field;
  return json_record::record<RequestBody>("RequestBody", field("content", &RequestBody::content),
                                          field("required", &RequestBody::required));
}
inline auto json_description(json_record::tag_t<Response>) {
  using json_record::field;
  return json_record::record<Response>("Response", field("description", &Response::description),
                                       field("content", &Response::content).omit_if_none());
}
inline auto json_description(json_record::tag_t<Operation>) {
  using json_record::field;
  // The order here gives the operation key order listed in the header.
  return json_record::record<Operation>(
      "Operation", field("summary", &Operation::summary).omit_if_none(),
      field("operationId", &Operation::operation_id), field("parameters", &Operation::parameters).omit_if_none(),
      field("requestBody", &Operation::request_body).omit_if_none(), field("responses", &Operation::responses));
}
inline auto json_description(json_record::tag_t<PathItem>) {
  using json_record::field;
  return json_record::record<PathItem>("PathItem", field("get", &PathItem::get).omit_if_none(),
                                       field("post", &PathItem::post).omit_if_none());
}
inline auto json_description(json_record::tag_t<Components>) {
  return json_record::record<Components>("Components", json_record::field("schemas", &Components::schemas));
}
inline auto json_description(json_record::tag_t<License>) {
  using json_record::field;
  return json_record::record<License>("License", field("name", &License::name),
                                      field("identifier", &License::identifier));
}
inline auto json_description(json_record::tag_t<Contact>) {
  return json_record::record<Contact>("Contact", json_record::field("name", &Contact::name));
}
inline auto json_description(json_record::tag_t<Info>) {
  using json_record::field;
  return json_record::record<Info>("Info", field("title", &Info::title), field("version", &Info::version),
                                   field("description", &Info::description), field("license", &Info::license),
                                   field("contact", &Info::contact));
}

// Writes the top-level keys in the order openapi, info, paths, components.
std::string Document::to_json() const {
  json_record::Writer w;
  w.begin_object();
  w.key("openapi");
  w.string("3.1.0");
  w.key("info");
  json_record::Codec<Info>::write(w, info_);
  w.key("paths");
  // std::map iterates paths in ascending byte order, which sets their order in the output.
  json_record::Codec<std::map<std::string, PathItem>>::write(w, paths_.items());
  if (components_) {
    w.key("components");
    json_record::Codec<Components>::write(w, *components_);
  }
  w.end_object();
  // Moves the finished text out of the writer.
  return std::move(w).take();
}

}  // namespace controllers::openapi
