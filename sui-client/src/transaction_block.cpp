/*
 * Builds the request for fetching one transaction block and checks the reply, and holds the JSON
 * forms of an i128 carried as decimal text and of an object owner. get_transaction_block packs the
 * digest and the response options into a positional parameter array and sends it through
 * SuiClient::call. It then decodes the reply, refusing a null result and any reply whose digest
 * differs from the one asked for. I128Text reads a quoted decimal with an optional minus sign into
 * the signed 128-bit range and writes it back as a JSON string. The Owner codec maps variant names
 * onto Owner::Kind by their position in a table, and its writer emits the shapes the reader
 * accepts.
 */
#include "sui_sdk/transaction_block.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace sui_sdk::rpc_types {

// Sets all seven flags to true; the order of the fields in the type decides which option each
// value sets.
SuiTransactionBlockResponseOptions SuiTransactionBlockResponseOptions::full_content() {
  return SuiTransactionBlockResponseOptions{true, true, true, true, true, true, true};
}

// Only kinds that carry an address return it. Shared and Immutable leave the switch and get the
// error text, as would any value outside the listed kinds.
boost::system::result<sui_types::base_types::SuiAddress, std::string> Owner::get_owner_address() const {
  switch (kind) {
    case Kind::AddressOwner:
    case Kind::ObjectOwner:
    case Kind::ConsensusAddressOwner:
      return address;
    case Kind::Shared:
    case Kind::Immutable:
      break;
  }
  return std::string("Unexpected owner type");
}

}  // namespace sui_sdk::rpc_types

namespace sui_sdk::json_codecs {

namespace {

// 2^127: the magnitude of the smallest i128; the largest is one less.
const rpc_types::I128& two_to_127() {
  // Built once, on the first call, and then reused by every read.
  static const rpc_types::I128 value = rpc_types::I128(1) << 127;
  return value;
}

}  // namespace

// Accepts only a JSON string holding an optional single '-', then 1 to 39 decimal digits with no
// leading zero. "0" and "-0" both pass the shape check and yield zero.
json_record::Result<rpc_types::I128> I128Text::read(const json_record::Value& v, json_record::ReadContext) {
  constexpr std::string_view kExpected = "a decimal text of an i128";
  if (!v.is_string()) return json_record::Error::invalid_type(json_record::describe(v), kExpected);
  std::string_view digits = v.as_string();
  // Only one minus sign is stripped, so a '+' or a second '-' stays in the digits and fails the
  // digit check.
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  // Digits only, no leading zeros: 39 digits hold 2^127 already, so 40 are always too many.
  bool well_formed = !digits.empty() && digits.size() <= 39 && !(digits.size() > 1 && digits.front() == '0');
  for (const char c : digits) well_formed = well_formed && c >= '0' && c <= '9';
  if (!well_formed) return json_record::Error::invalid_value(json_record::describe(v), kExpected);
  rpc_types::I128 magnitude = 0;
  for (const char c : digits) magnitude = magnitude * 10 + (c - '0');
  // A negative magnitude may reach 2^127, the smallest i128, but a positive one must stay below
  // it. For example "-170141183460469231731687303715884105728" passes, while the same digits
  // without the sign fail.
  if (magnitude > two_to_127() || (!negative && magnitude == two_to_127())) {
    return json_record::Error::invalid_value(json_record::describe(v), kExpected);
  }
  return negative ? rpc_types::I128(-magnitude) : magnitude;
}

// Written as a JSON string rather than a number, because read refuses anything that is not a
// string.
void I128Text::write(json_record::Writer& w, const rpc_types::I128& v) { w.string(v.str()); }

}  // namespace sui_sdk::json_codecs

namespace json_record {

using sui_sdk::rpc_types::Owner;

// read_variant resolves the variant name against kNames, and the index is cast straight to
// Owner::Kind, so the table order must match the enum order.
Result<Owner> Codec<Owner>::read(const Value& v, ReadContext ctx) {
  static constexpr std::array<std::string_view, 5> kNames = {"AddressOwner", "ObjectOwner", "Shared", "Immutable",
                                                             "ConsensusAddressOwner"};
  auto variant = read_variant(v, kNames, ctx);
  if (!variant) return variant.error();
  const auto kind = static_cast<Owner::Kind>(variant->index);
  // Immutable is the only unit variant, so it is handled before the payload check, since it has no
  // data.
  if (kind == Owner::Kind::Immutable) {
    auto unit = read_unit_variant(*variant, ctx);
    if (!unit) return unit.error();
    return Owner::immutable();
  }
  // Every other variant needs a payload, so a name that arrives with no data is a type error.
  if (variant->data == nullptr) return Error::invalid_type("unit variant", "newtype or struct variant");
  const Value& data = *variant->data;
  switch (kind) {
    case Owner::Kind::AddressOwner:
    case Owner::Kind::ObjectOwner: {
      auto address = Codec<sui_types::base_types::SuiAddress>::read(data, ctx);
      if (!address) return address.error();
      return Owner{kind, *address};
    }
    case Owner::Kind::Shared:
      // The fields of Shared are not read. Any object is accepted, and the result carries nothing
      // from it.
      if (!data.is_object()) return Error::invalid_type(describe(data), "struct variant Owner::Shared");
      return Owner::shared();
    case Owner::Kind::ConsensusAddressOwner: {
      if (!data.is_object()) return Error::invalid_type(describe(data), "struct variant Owner::ConsensusAddressOwner");
      // Only the owner field is read; any other fields of the object are ignored.
      const Value* owner = data.find("owner");
      if (owner == nullptr) return Error::missing_field("owner");
      auto address = Codec<sui_types::base_types::SuiAddress>::read(*owner, ctx);
      if (!address) return address.error();
      return Owner::consensus_address_owner(*address);
    }
    case Owner::Kind::Immutable:
      break;
  }
  // Reached only if the switch falls through for Immutable, which already returned above.
  return Owner::immutable();
}

// Shared is written with an empty object as its payload, so any fields a node sent for it are not
// reproduced.
void Codec<Owner>::write(Writer& w, const Owner& v) {
  switch (v.kind) {
    case Owner::Kind::Immutable:
      w.string("Immutable");
      return;
    case Owner::Kind::Shared:
      w.begin_object();
      w.key("Shared");
      w.begin_object();
      w.end_object();
      w.end_object();
      return;
    case Owner::Kind::AddressOwner:
    case Owner::Kind::ObjectOwner:
      w.begin_object();
      w.key(v.kind == Owner::Kind::AddressOwner ? "AddressOwner" : "ObjectOwner");
      w.string(v.address.to_string());
      w.end_object();
      return;
    case Owner::Kind::ConsensusAddressOwner:
      w.begin_object();
      w.key("ConsensusAddressOwner");
      w.begin_object();
      w.key("owner");
      w.string(v.address.to_string());
      w.end_object();
      w.end_object();
      return;
  }
}

}  // namespace json_record

namespace sui_sdk {

// The params are positional: the digest text comes first, then the options object.
json_record::Value get_transaction_block_params(const sui_types::digests::TransactionDigest& digest,
                                                const rpc_types::SuiTransactionBlockResponseOptions& options) {
  auto params = json_record::Value::array();
  params.push_item(json_record::Value(digest.to_string()));
  params.push_item(json_record::to_value(options));
  return params;
}

// Fails on a call error, on a null result, on a reply that does not decode as a
// SuiTransactionBlockResponse, and on a reply for another digest. Only when none of these happens
// is the decoded response moved out.
boost::asio::awaitable<Result<rpc_types::SuiTransactionBlockResponse>> get_transaction_block(
    const SuiClient& client, const sui_types::digests::TransactionDigest& digest,
    const rpc_types::SuiTransactionBlockResponseOptions& options) {
  constexpr std::string_view kMethod = "sui_getTransactionBlock";
  auto params = get_transaction_block_params(digest, options);
  auto result = co_await client.call(kMethod, std::move(params));
  if (!result) co_return result.error();
  // A null result becomes a decode error rather than an empty response.
  if (result->is_null()) co_return SuiClient::decode_error(kMethod, "no transaction block");
  auto response = SuiClient::decode_result<rpc_types::SuiTransactionBlockResponse>(kMethod, *result);
  if (!response) co_return response.error();
  // Keeps a reply about another transaction from being taken for the one requested.
  if (response->digest != digest) co_return SuiClient::decode_error(kMethod, "the node answered with another digest");
  co_return std::move(*response);
}

}  // namespace sui_sdk
