#pragma once
// Records of Sui node replies, each with only the members that the service reads; other
// members are skipped. 64-bit numbers travel as decimal texts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/system/result.hpp>
#include <json_record/read.hpp>
#include <json_record/write.hpp>

#include "sui_sdk/json_codecs.hpp"
#include "sui_types/base_types.hpp"
#include "sui_types/digests.hpp"
#include "sui_types/type_tag.hpp"

namespace sui_sdk::rpc_types {

/// "suix_getCoinMetadata": the metadata of one coin type.
struct SuiCoinMetadata {
  std::uint8_t decimals = 0;
  std::string name;
  std::string symbol;
  std::string description;
  std::optional<std::string> icon_url;
  std::optional<sui_types::base_types::ObjectID> id;

  friend bool operator==(const SuiCoinMetadata&, const SuiCoinMetadata&) = default;
};

inline auto json_description(json_record::tag_t<SuiCoinMetadata>) {
  using json_record::field;
  return json_record::record<SuiCoinMetadata>(
      "SuiCoinMetadata", field("decimals", &SuiCoinMetadata::decimals), field("name", &SuiCoinMetadata::name),
      field("symbol", &SuiCoinMetadata::symbol), field("description", &SuiCoinMetadata::description),
      field("iconUrl", &SuiCoinMetadata::icon_url), field("id", &SuiCoinMetadata::id));
}

/// The owner of an object (or of a balance) as the node writes it: {"AddressOwner": "0x…"},
/// {"ObjectOwner": "0x…"}, {"ConsensusAddressOwner": {"owner": "0x…", …}},
/// {"Shared": {"initial_shared_version": n}}, "Immutable", or another kind (kept as `other`).
struct Owner {
  enum class Kind : std::uint8_t { address, object, consensus_address, shared, immutable, other };
  Kind kind = Kind::other;
  std::optional<sui_types::base_types::SuiAddress> address;  // address, object and consensus owners
  std::uint64_t initial_shared_version = 0;                  // shared objects

  static Owner address_owner(sui_types::base_types::SuiAddress a) { return Owner{Kind::address, a, 0}; }
  static Owner object_owner(sui_types::base_types::SuiAddress a) { return Owner{Kind::object, a, 0}; }
  static Owner consensus_address_owner(sui_types::base_types::SuiAddress a) {
    return Owner{Kind::consensus_address, a, 0};
  }
  static Owner shared(std::uint64_t initial_version = 0) { return Owner{Kind::shared, std::nullopt, initial_version}; }
  static Owner immutable() { return Owner{Kind::immutable, std::nullopt, 0}; }

  /// The owning address; shared, immutable and unknown owners have none: "Unexpected owner type".
  boost::system::result<sui_types::base_types::SuiAddress, std::string> get_owner_address() const;

  friend bool operator==(const Owner&, const Owner&) = default;
};

json_record::Result<Owner> read_owner(const json_record::Value& v);
void write_owner(json_record::Writer& w, const Owner& v);

/// One object as "sui_getObject" and the owned-object pages give it; the members present
/// are those the request's options asked for.
struct SuiObjectData {
  sui_types::base_types::ObjectID object_id;
  std::uint64_t version = 0;
  sui_types::digests::ObjectDigest digest;
  /// "showType": the type text ("0x2::coin::Coin<0x2::sui::SUI>", or "package").
  std::optional<std::string> type;
  /// "showOwner".
  std::optional<Owner> owner;
  /// "showContent": the parsed content, kept as JSON ({"dataType": "moveObject", "type", "fields"…}).
  std::optional<json_record::Value> content;
};

/// "sui_getObject": the object's data, or an error object (for example a missing object).
struct SuiObjectResponse {
  std::optional<SuiObjectData> data;
  std::optional<json_record::Value> error;
};

/// The options of an object read, each false unless set.
struct SuiObjectDataOptions {
  bool show_type = false;
  bool show_owner = false;
  bool show_previous_transaction = false;
  bool show_display = false;
  bool show_content = false;
  bool show_bcs = false;
  bool show_storage_rebate = false;

  static SuiObjectDataOptions with_type() { return {.show_type = true}; }
  static SuiObjectDataOptions with_content() { return {.show_content = true}; }
  static SuiObjectDataOptions with_owner() { return {.show_owner = true}; }
};

/// One page of a listing.
template <class T>
struct Page {
  std::vector<T> data;
  std::optional<std::string> next_cursor;
  bool has_next_page = false;
};

/// One entry of "suix_getDynamicFields": its name (type and JSON value) and object id.
struct DynamicFieldName {
  std::string type;
  json_record::Value value;
};
struct DynamicFieldInfo {
  DynamicFieldName name;
  sui_types::base_types::ObjectID object_id;
};

/// One entry of a transaction's object changes. `kind` is the "type" text ("created",
/// "mutated", "published", …); `object_type` and `object_id` are there for the kinds that
/// carry them.
struct ObjectChange {
  std::string kind;
  std::optional<std::string> object_type;
  std::optional<sui_types::base_types::ObjectID> object_id;

  friend bool operator==(const ObjectChange&, const ObjectChange&) = default;
};

/// The execution status in a transaction's effects: "success" or "failure" with an error.
struct ExecutionStatus {
  std::string status;
  std::optional<std::string> error;
  bool success() const { return status == "success"; }

  friend bool operator==(const ExecutionStatus&, const ExecutionStatus&) = default;
};
struct TransactionEffects {
  ExecutionStatus status;

  friend bool operator==(const TransactionEffects&, const TransactionEffects&) = default;
};

/// A signed 128-bit amount.
using I128 = boost::multiprecision::int128_t;

/// One entry of "balanceChanges": the coin type's total held by `owner` changed by `amount`.
struct BalanceChange {
  Owner owner;
  /// As the node writes it ("0x2::sui::SUI"), read as a type tag.
  sui_types::type_tag::TypeTag coin_type = sui_types::type_tag::TypeTag(sui_types::type_tag::TypeTag::Kind::Bool);
  I128 amount = 0;

  friend bool operator==(const BalanceChange&, const BalanceChange&) = default;
};

/// "sui_executeTransactionBlock" and "sui_getTransactionBlock": the parts the service reads;
/// each is there when the request's options asked for it.
struct SuiTransactionBlockResponse {
  sui_types::digests::TransactionDigest digest;
  std::optional<TransactionEffects> effects;
  std::optional<std::vector<ObjectChange>> object_changes;
  std::optional<std::vector<BalanceChange>> balance_changes;

  friend bool operator==(const SuiTransactionBlockResponse&, const SuiTransactionBlockResponse&) = default;
};

/// The options of a transaction reply, each false unless set.
struct SuiTransactionBlockResponseOptions {
  bool show_input = false;
  bool show_raw_input = false;
  bool show_effects = false;
  bool show_events = false;
  bool show_object_changes = false;
  bool show_balance_changes = false;
  bool show_raw_effects = false;

  static SuiTransactionBlockResponseOptions full_content() { return {true, true, true, true, true, true, true}; }
};

/// A Move type in a normalized function signature.
struct MoveNormalizedType {
  enum class Kind : std::uint8_t {
    Bool,
    U8,
    U16,
    U32,
    U64,
    U128,
    U256,
    Address,
    Signer,
    Struct,
    Vector,
    TypeParameter,
    Reference,
    MutableReference
  };
  Kind kind = Kind::Bool;
  /// Struct: address, module, name, and type arguments.
  std::string address;
  std::string module;
  std::string name;
  std::vector<MoveNormalizedType> type_arguments;
  /// Vector, Reference, MutableReference: the inner type (one element).
  std::vector<MoveNormalizedType> inner;
  /// TypeParameter: its index.
  std::uint16_t type_parameter = 0;

  static json_record::Result<MoveNormalizedType> read(const json_record::Value& v, json_record::ReadContext ctx);
  static void write(json_record::Writer& w, const MoveNormalizedType& v);
  /// Whether this is a (mutable) reference to 0x2::tx_context::TxContext.
  bool is_tx_context() const;
};

/// "sui_getNormalizedMoveFunction": what the call resolution needs.
struct SuiMoveNormalizedFunction {
  std::size_t type_parameter_count = 0;
  std::vector<MoveNormalizedType> parameters;
};

}  // namespace sui_sdk::rpc_types

namespace json_record {
template <>
struct Codec<sui_sdk::rpc_types::Owner> {
  static Result<sui_sdk::rpc_types::Owner> read(const Value& v, ReadContext) {
    return sui_sdk::rpc_types::read_owner(v);
  }
  static void write(Writer& w, const sui_sdk::rpc_types::Owner& v) { sui_sdk::rpc_types::write_owner(w, v); }
};
template <>
struct Codec<sui_sdk::rpc_types::MoveNormalizedType> {
  static Result<sui_sdk::rpc_types::MoveNormalizedType> read(const Value& v, ReadContext ctx) {
    return sui_sdk::rpc_types::MoveNormalizedType::read(v, ctx);
  }
  static void write(Writer& w, const sui_sdk::rpc_types::MoveNormalizedType& v) {
    sui_sdk::rpc_types::MoveNormalizedType::write(w, v);
  }
};
}  // namespace json_record

namespace sui_sdk::rpc_types {

inline auto json_description(json_record::tag_t<SuiObjectData>) {
  using json_codecs::U64Text;
  using json_record::field;
  return json_record::record<SuiObjectData>(
      "SuiObjectData", field("objectId", &SuiObjectData::object_id), field<U64Text>("version", &SuiObjectData::version),
      field("digest", &SuiObjectData::digest), field("type", &SuiObjectData::type),
      field("owner", &SuiObjectData::owner), field("content", &SuiObjectData::content));
}

inline auto json_description(json_record::tag_t<SuiObjectResponse>) {
  using json_record::field;
  return json_record::record<SuiObjectResponse>("SuiObjectResponse", field("data", &SuiObjectResponse::data),
                                                field("error", &SuiObjectResponse::error));
}

inline auto json_description(json_record::tag_t<DynamicFieldName>) {
  using json_record::field;
  return json_record::record<DynamicFieldName>("DynamicFieldName", field("type", &DynamicFieldName::type),
                                               field("value", &DynamicFieldName::value));
}

inline auto json_description(json_record::tag_t<DynamicFieldInfo>) {
  using json_record::field;
  return json_record::record<DynamicFieldInfo>("DynamicFieldInfo", field("name", &DynamicFieldInfo::name),
                                               field("objectId", &DynamicFieldInfo::object_id));
}

template <class T>
auto json_description(json_record::tag_t<Page<T>>) {
  using json_record::field;
  return json_record::record<Page<T>>("Page", field("data", &Page<T>::data), field("nextCursor", &Page<T>::next_cursor),
                                      field("hasNextPage", &Page<T>::has_next_page));
}

inline auto json_description(json_record::tag_t<ObjectChange>) {
  using json_record::field;
  return json_record::record<ObjectChange>("ObjectChange", field("type", &ObjectChange::kind),
                                           field("objectType", &ObjectChange::object_type),
                                           field("objectId", &ObjectChange::object_id));
}

inline auto json_description(json_record::tag_t<ExecutionStatus>) {
  using json_record::field;
  return json_record::record<ExecutionStatus>("ExecutionStatus", field("status", &ExecutionStatus::status),
                                              field("error", &ExecutionStatus::error));
}

inline auto json_description(json_record::tag_t<TransactionEffects>) {
  using json_record::field;
  return json_record::record<TransactionEffects>("TransactionEffects", field("status", &TransactionEffects::status));
}

inline auto json_description(json_record::tag_t<BalanceChange>) {
  using json_record::field;
  return json_record::record<BalanceChange>("BalanceChange", field("owner", &BalanceChange::owner),
                                            field("coinType", &BalanceChange::coin_type),
                                            field<json_codecs::I128Text>("amount", &BalanceChange::amount));
}

inline auto json_description(json_record::tag_t<SuiTransactionBlockResponse>) {
  using json_record::field;
  return json_record::record<SuiTransactionBlockResponse>(
      "SuiTransactionBlockResponse", field("digest", &SuiTransactionBlockResponse::digest),
      field("effects", &SuiTransactionBlockResponse::effects),
      field("objectChanges", &SuiTransactionBlockResponse::object_changes),
      field("balanceChanges", &SuiTransactionBlockResponse::balance_changes));
}

}  // namespace sui_sdk::rpc_types
