/*
 * Builds JSON values shaped as chain-node RPC results for a fake node to return: object reads,
 * owners, Move object content, paged coin and dynamic-field listings, a function signature, object
 * changes and transaction results. The builders nest: coin_page wraps object around
 * move_object_content, and bank_content feeds move_object_content. Fixed fields such as digests,
 * versions and sender are constants, so only what a test varies is a parameter.
 */
#include "test_support/sui_replies.hpp"

#include <boost/json.hpp>

namespace test_support::sui_replies {

namespace json = boost::json;

// The reply has an error member and no data member.
json::value missing_object(const std::string& id) {
  return json::object{{"error", json::object{{"code", "notExists"}, {"object_id", id}}}};
}

// The version is written as a decimal string, and each absent optional part is left out entirely
// rather than set to null.
json::value object(const std::string& id, std::uint64_t version, std::optional<std::string> type,
                   std::optional<json::value> owner, std::optional<json::value> content) {
  json::object data{{"objectId", id}, {"version", std::to_string(version)}, {"digest", kDigest}};
  if (type) data["type"] = *type;
  if (owner) data["owner"] = *owner;
  if (content) data["content"] = *content;
  return json::object{{"data", data}};
}

// initial_shared_version is written as a JSON number here, unlike the string version in object.
json::value shared_owner(std::uint64_t initial_shared_version) {
  return json::object{{"Shared", json::object{{"initial_shared_version", initial_shared_version}}}};
}

json::value address_owner(const std::string& address) { return json::object{{"AddressOwner", address}}; }

json::value move_object_content(const std::string& type, json::value fields) {
  return json::object{{"dataType", "moveObject"}, {"type", type}, {"hasPublicTransfer", false}, {"fields", fields}};
}

// The bank's own id is fixed at 0x1, and its sweep_accounts table reports a size of "0".
json::value bank_content(const std::string& type, const std::string& table_id) {
  json::object table{{"type", "0x2::table::Table<address, 0x2::object::ID>"},
                     {"fields", json::object{{"id", json::object{{"id", table_id}}}, {"size", "0"}}}};
  return move_object_content(type, json::object{{"id", json::object{{"id", "0x1"}}}, {"sweep_accounts", table}});
}

// Each coin is an object at version 5 with its balance as a decimal string. A missing cursor is
// written as null, and has_next_page is passed through as given, not derived from the cursor.
json::value coin_page(const std::vector<std::pair<std::string, std::uint64_t>>& coins,
                      std::optional<std::string> next_cursor, bool has_next_page) {
  json::array data;
  for (const auto& [id, balance] : coins) {
    data.push_back(object(
        id, 5, std::nullopt, std::nullopt,
        move_object_content("0x2::coin::Coin<0x2::sui::SUI>",
                            json::object{{"balance", std::to_string(balance)}, {"id", json::object{{"id", id}}}})));
  }
  return json::object{{"data", data},
                      {"nextCursor", next_cursor ? json::value(*next_cursor) : json::value(nullptr)},
                      {"hasNextPage", has_next_page}};
}

// Each entry is keyed by an address name and carries version 3 as a JSON number.
json::value dynamic_field_page(const std::vector<std::pair<std::string, std::string>>& entries,
                               std::optional<std::string> next_cursor, bool has_next_page) {
  json::array data;
  for (const auto& [name, object_id] : entries) {
    data.push_back(json::object{{"name", json::object{{"type", "address"}, {"value", name}}},
                                {"bcsName", "x"},
                                {"type", "DynamicField"},
                                {"objectType", "0x2::object::ID"},
                                {"objectId", object_id},
                                {"version", 3},
                                {"digest", kDigest}});
  }
  return json::object{{"data", data},
                      {"nextCursor", next_cursor ? json::value(*next_cursor) : json::value(nullptr)},
                      {"hasNextPage", has_next_page}};
}

// The referenced struct always has an empty typeArguments list.
json::value mutable_reference_to(const std::string& address, const std::string& module, const std::string& name) {
  return json::object{{"MutableReference", json::object{{"Struct", json::object{{"address", address},
                                                                                {"module", module},
                                                                                {"name", name},
                                                                                {"typeArguments", json::array{}}}}}}};
}

// The function takes an address, the given bank parameter and a mutable TxContext reference, has
// one type parameter with the Drop ability, and returns nothing.
json::value sweep_account_function(const std::string& package, json::value bank_parameter) {
  return json::object{
      {"visibility", "Public"},
      {"isEntry", true},
      {"typeParameters", json::array{json::object{{"abilities", json::array{"Drop"}}}}},
      {"parameters", json::array{"Address", bank_parameter, mutable_reference_to("0x2", "tx_context", "TxContext")}},
      {"return", json::array{}},
      {"package", package}};
}

// Reported as shared, with version 9 as both its initial shared version and its version.
json::value created(const std::string& object_type, const std::string& object_id) {
  return json::object{{"type", "created"},
                      {"sender", "0x1"},
                      {"owner", json::object{{"Shared", json::object{{"initial_shared_version", 9}}}}},
                      {"objectType", object_type},
                      {"objectId", object_id},
                      {"version", "9"},
                      {"digest", kDigest}};
}

// Reported as moving from version 8 to version 9, with an Immutable owner.
json::value mutated(const std::string& object_type, const std::string& object_id) {
  return json::object{{"type", "mutated"},     {"sender", "0x1"}, {"owner", "Immutable"},   {"objectType", object_type},
                      {"objectId", object_id}, {"version", "9"},  {"previousVersion", "8"}, {"digest", kDigest}};
}

// An empty status leaves out effects entirely. Any status other than "success" gets a fixed abort
// message; for example, "failure" gives effects.status as
// {"status":"failure","error":"MoveAbort(1) in command 0"}. objectChanges appears only when given.
json::value transaction(const std::string& digest, const std::string& status,
                        std::optional<json::array> object_changes) {
  json::object reply{{"digest", digest}};
  if (!status.empty()) {
    json::object s{{"status", status}};
    if (status != "success") s["error"] = "MoveAbort(1) in command 0";
    reply["effects"] = json::object{{"messageVersion", "v1"}, {"status", s}};
  }
  if (object_changes) reply["objectChanges"] = *object_changes;
  return reply;
}

}  // namespace test_support::sui_replies
