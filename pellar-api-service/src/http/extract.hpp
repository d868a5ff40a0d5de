#pragma once
// Extraction of a handler's input: a JSON body record or a query record. A request that
// cannot be decoded is answered here with a plain-text 400 (413 for a body over the limit,
// 415 for a content encoding that cannot be decoded) and never reaches the handler.
//
// A record type says how it is read:
// - JSON body: `static boost::system::result<T, std::string> T::from_json(std::string_view text)`
//   (reads the raw body text); or a record described for the JSON record layer
//   (`json_description`, read from the text with `json_record::read_text`); or
//   `... T::from_json(const boost::json::value&)` (reads the parsed document);
//   `boost::json::value` itself is always accepted. Or specialise `JsonBodyReader<T>`.
// - Query: a record described for the JSON record layer, read from the pairs as an object
//   of its keys (integers from their decimal text, other values as strings); or
//   `static boost::system::result<T, std::string> T::from_query(const QueryPairs&)`;
//   `QueryPairs` itself is always accepted. Or specialise `QueryReader<T>`.
// The reader's error text follows the framework's prefix in the 400 body.
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "http/message.hpp"
#include "json_record/json_record.hpp"

namespace http_server {

/// Largest request body accepted, measured after content decoding.
inline constexpr std::size_t kMaxBodyBytes = 2'097'152;

/// The decoded name/value pairs of a query string, in order.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

/// Decodes an application/x-www-form-urlencoded text ("+" is a space, "%XX" a byte).
boost::system::result<QueryPairs, std::string> parse_query_pairs(std::string_view query);

/// Parses a JSON text; the error is a description with its position.
boost::system::result<boost::json::value, std::string> parse_json_text(std::string_view text);

/// Checks the content type, the size and the content encoding of a JSON body and returns
/// its decoded text, or the reply that refuses it.
boost::system::result<std::string, Response> json_body_text(const Request& request,
                                                            std::size_t limit = kMaxBodyBytes);

/// The framework's replies for a body or query that does not fit its record.
Response json_deserialize_error(std::string_view reason);
Response query_deserialize_error(std::string_view reason);

template <class T>
struct JsonBodyReader {
  static boost::system::result<T, std::string> read(std::string_view text) {
    if constexpr (std::same_as<T, boost::json::value>) {
      return parse_json_text(text);
    } else if constexpr (requires { { T::from_json(text) } -> std::same_as<boost::system::result<T, std::string>>; }) {
      return T::from_json(text);
    } else if constexpr (json_record::has_json_description_v<T>) {
      // Repeated keys are refused, and a value that does not fit names its key.
      auto record = json_record::read_text<T>(text, json_record::ReadContext::buffered().naming_fields());
      if (!record) return {boost::system::in_place_error, record.error().message()};
      return {boost::system::in_place_value, std::move(*record)};
    } else {
      static_assert(requires(const boost::json::value& v) {
        { T::from_json(v) } -> std::same_as<boost::system::result<T, std::string>>;
      }, "a JSON body record needs a static from_json reader");
      auto parsed = parse_json_text(text);
      if (!parsed) return {boost::system::in_place_error, parsed.error()};
      return T::from_json(std::as_const(*parsed));
    }
  }
};

namespace detail {

template <class M>
struct query_member {
  using type = M;
};
template <class M>
struct query_member<std::optional<M>> {
  using type = M;
};

/// The value of one query pair for a field of type `M`: integers from their decimal text
/// (an optional "+" for unsigned ones), everything else as a JSON string. The failure is
/// the integer parser's text.
template <class M>
boost::system::result<json_record::Value, std::string> query_value(const std::string& text) {
  if constexpr (std::is_integral_v<M> && !std::same_as<M, bool>) {
    if (text.empty()) return {boost::system::in_place_error, "cannot parse integer from empty string"};
    if constexpr (std::is_unsigned_v<M>) {
      std::string_view digits = text;
      if (digits.starts_with('+')) digits.remove_prefix(1);
      std::uint64_t number = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
      if (digits.empty() || end != digits.data() + digits.size()) {
        return {boost::system::in_place_error, "invalid digit found in string"};
      }
      if (ec == std::errc::result_out_of_range || number > std::numeric_limits<M>::max()) {
        return {boost::system::in_place_error, "number too large to fit in target type"};
      }
      return json_record::Value::from_uint64(number);
    } else {
      std::int64_t number = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
      if (end != text.data() + text.size()) return {boost::system::in_place_error, "invalid digit found in string"};
      if (ec == std::errc::result_out_of_range || number > std::numeric_limits<M>::max()) {
        return {boost::system::in_place_error, "number too large to fit in target type"};
      }
      if (number < std::numeric_limits<M>::min()) {
        return {boost::system::in_place_error, "number too small to fit in target type"};
      }
      return json_record::Value::from_int64(number);
    }
  } else {
    return json_record::Value(text);
  }
}

/// A query read into a described record: the record's keys are taken from the pairs,
/// other keys are ignored, a key given twice is refused, and the rest follows the record
/// reader (missing keys in declaration order).
template <class T>
boost::system::result<T, std::string> read_query_record(const QueryPairs& pairs) {
  const auto description = json_description(json_record::tag<T>);
  json_record::Value object = json_record::Value::object();
  std::string failure;
  for (const auto& pair : pairs) {
    const std::string& name = pair.first;
    const std::string& text = pair.second;
    json_record::for_each_field_until(description, [&](auto, const auto& field) {
      if (name != field.key) return true;
      if (object.find(name) != nullptr) {
        failure = json_record::Error::duplicate_field(name).message();
        return false;
      }
      using Member = typename query_member<typename std::decay_t<decltype(field)>::member_type>::type;
      auto value = query_value<Member>(text);
      if (!value) {
        failure = name + ": " + value.error();
        return false;
      }
      object.push_member(name, std::move(*value));
      return false;
    });
    if (!failure.empty()) return {boost::system::in_place_error, std::move(failure)};
  }
  auto record = json_record::read<T>(object, json_record::ReadContext::buffered().naming_fields());
  if (!record) return {boost::system::in_place_error, record.error().message()};
  return {boost::system::in_place_value, std::move(*record)};
}

}  // namespace detail

template <class T>
struct QueryReader {
  static boost::system::result<T, std::string> read(const QueryPairs& pairs) {
    if constexpr (std::same_as<T, QueryPairs>) {
      return pairs;
    } else if constexpr (requires { { T::from_query(pairs) } -> std::same_as<boost::system::result<T, std::string>>; }) {
      return T::from_query(pairs);
    } else {
      static_assert(json_record::has_json_description_v<T>,
                    "a query record needs a json_description or a static from_query reader");
      return detail::read_query_record<T>(pairs);
    }
  }
};

/// The JSON body of `request` read into `T`, or the framework's refusal.
template <class T>
boost::system::result<T, Response> extract_json(const Request& request, std::size_t limit = kMaxBodyBytes) {
  auto text = json_body_text(request, limit);
  if (!text) return text.error();
  auto record = JsonBodyReader<T>::read(*text);
  if (!record) return json_deserialize_error(record.error());
  return std::move(*record);
}

/// The query string of `request` read into `T`, or the framework's refusal.
template <class T>
boost::system::result<T, Response> extract_query(const Request& request) {
  auto pairs = parse_query_pairs(request.query);
  if (!pairs) return query_deserialize_error(pairs.error());
  auto record = QueryReader<T>::read(*pairs);
  if (!record) return query_deserialize_error(record.error());
  return std::move(*record);
}

}  // namespace http_server
