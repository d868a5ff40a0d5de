#pragma once
// JSON forms of Sui values in node replies and requests: ids and addresses as their hex
// text, digests as base58, type tags as their text, and 64-bit numbers that travel as
// decimal text.
#include <cstdint>
#include <string>

#include <boost/multiprecision/cpp_int.hpp>
#include <json_record/read.hpp>
#include <json_record/write.hpp>

#include "sui_types/base_types.hpp"
#include "sui_types/digests.hpp"
#include "sui_types/type_tag.hpp"

namespace sui_sdk::json_codecs {

/// A u64 written as a decimal text ("1000"), as the node writes `BigInt<u64>` values.
struct U64Text {
  static json_record::Result<std::uint64_t> read(const json_record::Value& v, json_record::ReadContext);
  static void write(json_record::Writer& w, const std::uint64_t& v);
};

/// A signed 128-bit number written as a decimal text ("-2000000"), as balance changes are.
struct I128Text {
  static json_record::Result<boost::multiprecision::int128_t> read(const json_record::Value& v,
                                                                   json_record::ReadContext);
  static void write(json_record::Writer& w, const boost::multiprecision::int128_t& v);
};

/// Reads a text whose decoding `parse` gives.
template <class T, class Parse>
json_record::Result<T> read_text_form(const json_record::Value& v, Parse parse) {
  if (!v.is_string()) return json_record::Error::invalid_type(json_record::describe(v), "a string");
  auto parsed = parse(v.as_string());
  if (!parsed) return json_record::Error::custom(parsed.error());
  return *parsed;
}

}  // namespace sui_sdk::json_codecs

namespace json_record {

template <>
struct Codec<sui_types::base_types::ObjectID> {
  static Result<sui_types::base_types::ObjectID> read(const Value& v, ReadContext) {
    return sui_sdk::json_codecs::read_text_form<sui_types::base_types::ObjectID>(
        v, [](const std::string& t) { return sui_types::base_types::ObjectID::parse(t); });
  }
  static void write(Writer& w, const sui_types::base_types::ObjectID& v) { w.string(v.to_string()); }
};

template <>
struct Codec<sui_types::base_types::SuiAddress> {
  static Result<sui_types::base_types::SuiAddress> read(const Value& v, ReadContext) {
    return sui_sdk::json_codecs::read_text_form<sui_types::base_types::SuiAddress>(
        v, [](const std::string& t) { return sui_types::base_types::SuiAddress::parse(t); });
  }
  static void write(Writer& w, const sui_types::base_types::SuiAddress& v) { w.string(v.to_string()); }
};

template <>
struct Codec<sui_types::digests::Digest> {
  static Result<sui_types::digests::Digest> read(const Value& v, ReadContext) {
    return sui_sdk::json_codecs::read_text_form<sui_types::digests::Digest>(
        v, [](const std::string& t) { return sui_types::digests::Digest::parse(t); });
  }
  static void write(Writer& w, const sui_types::digests::Digest& v) { w.string(v.to_string()); }
};

template <>
struct Codec<sui_types::type_tag::TypeTag> {
  static Result<sui_types::type_tag::TypeTag> read(const Value& v, ReadContext) {
    return sui_sdk::json_codecs::read_text_form<sui_types::type_tag::TypeTag>(
        v, [](const std::string& t) { return sui_types::type_tag::TypeTag::parse(t); });
  }
  static void write(Writer& w, const sui_types::type_tag::TypeTag& v) { w.string(v.to_canonical_string()); }
};

}  // namespace json_record
