#pragma once
// Results of Sui JSON-RPC methods, for scripting a `FakeRpcNode` as a Sui full node. Each
// builder gives the "result" value in the node's JSON shapes (64-bit numbers as texts).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

namespace test_support::sui_replies {

/// A digest text usable wherever the node writes one (base58 of 32 bytes).
inline constexpr const char* kDigest = "JEKNVnkbo3jma5nREBBJCDoXFVeKkD56V3xKrvRmWxFG";

/// "sui_getObject" of a missing object.
boost::json::value missing_object(const std::string& id);
/// "sui_getObject" with the data members given (each left out when empty / none).
boost::json::value object(const std::string& id, std::uint64_t version, std::optional<std::string> type = std::nullopt,
                          std::optional<boost::json::value> owner = std::nullopt,
                          std::optional<boost::json::value> content = std::nullopt);
/// Owners.
boost::json::value shared_owner(std::uint64_t initial_shared_version);
boost::json::value address_owner(const std::string& address);
/// Parsed content of a Move object.
boost::json::value move_object_content(const std::string& type, boost::json::value fields);
/// The content of a bank object whose "sweep_accounts" table has the id `table_id`.
boost::json::value bank_content(const std::string& type, const std::string& table_id);

/// "suix_getOwnedObjects": a page of SUI coins {id, balance}, with its cursor.
boost::json::value coin_page(const std::vector<std::pair<std::string, std::uint64_t>>& coins,
                             std::optional<std::string> next_cursor, bool has_next_page);

/// "suix_getDynamicFields": a page of table entries {address name, object id}.
boost::json::value dynamic_field_page(const std::vector<std::pair<std::string, std::string>>& entries,
                                      std::optional<std::string> next_cursor, bool has_next_page);

/// "sui_getNormalizedMoveFunction" of `f(address, &mut Bank, &mut TxContext)` with one
/// type parameter; `bank_parameter` is the JSON of the second parameter.
boost::json::value sweep_account_function(const std::string& package, boost::json::value bank_parameter);
boost::json::value mutable_reference_to(const std::string& address, const std::string& module, const std::string& name);

/// One created object in object changes.
boost::json::value created(const std::string& object_type, const std::string& object_id);
/// One mutated object in object changes.
boost::json::value mutated(const std::string& object_type, const std::string& object_id);

/// "sui_executeTransactionBlock" / "sui_getTransactionBlock": digest, effects status
/// ("success" or "failure"; no effects when empty) and object changes (none when unset).
boost::json::value transaction(const std::string& digest, const std::string& status,
                               std::optional<boost::json::array> object_changes);

}  // namespace test_support::sui_replies
