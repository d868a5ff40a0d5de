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
// - Query: `static boost::system::result<T, std::string> T::from_query(const QueryPairs&)`;
//   `QueryPairs` itself is always accepted. Or specialise `QueryReader<T>`.
// The reader's error text follows the framework's prefix in the 400 body.
#include <concepts>
#include <cstddef>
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
      auto record = json_record::read_text<T>(text);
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

template <class T>
struct QueryReader {
  static boost::system::result<T, std::string> read(const QueryPairs& pairs) {
    if constexpr (std::same_as<T, QueryPairs>) {
      return pairs;
    } else {
      return T::from_query(pairs);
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
