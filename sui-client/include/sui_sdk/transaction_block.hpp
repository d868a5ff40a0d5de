#pragma once
// "sui_getTransactionBlock": one executed transaction block by digest, with the response
// parts chosen by the options, read into a record of what the service uses: the digest and
// the balance changes (owner, coin type as a type tag, signed amount).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/multiprecision/cpp_int.hpp>
#include <boost/system/result.hpp>
#include <json_record/read.hpp>
#include <json_record/write.hpp>

#include "sui_sdk/json_codecs.hpp"
#include "sui_sdk/sui_client.hpp"
#include "sui_types/base_types.hpp"
#include "sui_types/digests.hpp"
#include "sui_types/type_tag.hpp"

namespace sui_sdk::rpc_types {

/// Which parts of the response the node includes, written as {"showInput": ..., ...}.
struct SuiTransactionBlockResponseOptions {
  bool show_input = false;
  bool show_raw_input = false;
  bool show_effects = false;
  bool show_events = false;
  bool show_object_changes = false;
  bool show_balance_changes = false;
  bool show_raw_effects = false;

  /// Every part on.
  static SuiTransactionBlockResponseOptions full_content();

  friend bool operator==(const SuiTransactionBlockResponseOptions&, const SuiTransactionBlockResponseOptions&) = default;
};

inline auto json_description(json_record::tag_t<SuiTransactionBlockResponseOptions>) {
  using json_record::field;
  using O = SuiTransactionBlockResponseOptions;
  return json_record::record<O>("SuiTransactionBlockResponseOptions", field("showInput", &O::show_input),
                                field("showRawInput", &O::show_raw_input), field("showEffects", &O::show_effects),
                                field("showEvents", &O::show_events), field("showObjectChanges", &O::show_object_changes),
                                field("showBalanceChanges", &O::show_balance_changes),
                                field("showRawEffects", &O::show_raw_effects));
}

/// Who owns an object (or a balance): {"AddressOwner": address}, {"ObjectOwner": address},
/// {"Shared": {...}}, "Immutable", or {"ConsensusAddressOwner": {"owner": address, ...}}.
struct Owner {
  enum class Kind : std::uint8_t { AddressOwner, ObjectOwner, Shared, Immutable, ConsensusAddressOwner };
  Kind kind = Kind::Immutable;
  /// The owning address, for the address, object and consensus address owners.
  sui_types::base_types::SuiAddress address;

  static Owner address_owner(sui_types::base_types::SuiAddress a) { return Owner{Kind::AddressOwner, a}; }
  static Owner object_owner(sui_types::base_types::SuiAddress a) { return Owner{Kind::ObjectOwner, a}; }
  static Owner consensus_address_owner(sui_types::base_types::SuiAddress a) {
    return Owner{Kind::ConsensusAddressOwner, a};
  }
  static Owner shared() { return Owner{Kind::Shared, {}}; }
  static Owner immutable() { return Owner{Kind::Immutable, {}}; }

  /// The owner's address; shared and immutable objects have none: "Unexpected owner type".
  boost::system::result<sui_types::base_types::SuiAddress, std::string> get_owner_address() const;

  friend bool operator==(const Owner&, const Owner&) = default;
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

/// The response, of just what the service reads; other parts are skipped.
struct SuiTransactionBlockResponse {
  sui_types::digests::TransactionDigest digest;
  /// None when the node sent no balance changes.
  std::optional<std::vector<BalanceChange>> balance_changes;

  friend bool operator==(const SuiTransactionBlockResponse&, const SuiTransactionBlockResponse&) = default;
};

}  // namespace sui_sdk::rpc_types

namespace sui_sdk::json_codecs {

/// A signed 128-bit number written as a decimal text ("-2000000").
struct I128Text {
  static json_record::Result<rpc_types::I128> read(const json_record::Value& v, json_record::ReadContext);
  static void write(json_record::Writer& w, const rpc_types::I128& v);
};

}  // namespace sui_sdk::json_codecs

namespace json_record {

template <>
struct Codec<sui_sdk::rpc_types::Owner> {
  static Result<sui_sdk::rpc_types::Owner> read(const Value& v, ReadContext ctx);
  static void write(Writer& w, const sui_sdk::rpc_types::Owner& v);
};

}  // namespace json_record

namespace sui_sdk::rpc_types {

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
      field("balanceChanges", &SuiTransactionBlockResponse::balance_changes).omit_if_none());
}

}  // namespace sui_sdk::rpc_types

namespace sui_sdk {

/// The parameters of "sui_getTransactionBlock": [digest in base58, options].
json_record::Value get_transaction_block_params(const sui_types::digests::TransactionDigest& digest,
                                                const rpc_types::SuiTransactionBlockResponseOptions& options);

/// "sui_getTransactionBlock" of one digest. A response of another transaction, or a null
/// result, is a `decode` error.
boost::asio::awaitable<Result<rpc_types::SuiTransactionBlockResponse>> get_transaction_block(
    const SuiClient& client, const sui_types::digests::TransactionDigest& digest,
    const rpc_types::SuiTransactionBlockResponseOptions& options);

}  // namespace sui_sdk
