#pragma once
// Test helpers: read records from JSON text and edit fixture objects.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <boost/system/result.hpp>
#include <json_record/json_record.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>

namespace test_records {

inline json_record::Value parse(std::string_view text) {
  auto value = json_record::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json_record::Value{};
}

inline std::string compact(const json_record::Value& value) {
  json_record::Writer writer;
  writer.value(value);
  return std::move(writer).take();
}

/// Reads `T` the way its enclosing readers meet it: buffered, duplicate keys refused.
template <class T>
boost::system::result<T, std::string> read_as(std::string_view text,
                                              json_record::ReadContext ctx = json_record::ReadContext::buffered()) {
  auto read = json_record::read<T>(parse(text), ctx);
  if (!read) return boost::system::result<T, std::string>(boost::system::in_place_error, read.error().message());
  return std::move(*read);
}

/// The object text with `key` set to `value_json` (replacing it, or added at the end).
inline std::string with_member(std::string_view object_json, std::string_view key,
                               std::string_view value_json) {
  auto object = parse(object_json);
  auto value = parse(value_json);
  for (auto& member : object.members()) {
    if (member.key == key) {
      member.value = value;
      return compact(object);
    }
  }
  object.push_member(std::string(key), value);
  return compact(object);
}

inline std::string without_member(std::string_view object_json, std::string_view key) {
  auto object = parse(object_json);
  std::erase_if(object.members(), [&](const auto& m) { return m.key == key; });
  return compact(object);
}

inline std::string debug(const tarvo_transaction_error::TransactionError& error) { return error.debug(); }

template <class T>
std::string debug(const T& value) {
  return debug_string(value);
}

}  // namespace test_records
