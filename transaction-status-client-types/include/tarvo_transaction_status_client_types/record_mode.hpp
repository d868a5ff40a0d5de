#pragma once
// Reading of a described record whose too-long array form is refused as a value parsed
// first refuses it ("fewer elements in array"), and as buffered JSON refuses it
// ("{n} elements in sequence").
#include <json_record/read.hpp>

namespace tarvo_transaction_status_client_types {

template <class T>
json_record::Result<T> read_record_by_mode(const json_record::Value& value, json_record::ReadContext ctx) {
  const auto description = json_description(json_record::tag<T>);
  constexpr std::size_t fields = decltype(description)::size;
  auto read = json_record::read_record(description, value, ctx);
  if (!read && ctx.mode == json_record::Mode::value && value.is_array() && value.items().size() > fields &&
      read.error() == json_record::Error::invalid_length(value.items().size(),
                                                         json_record::elements_in_sequence(fields))) {
    return json_record::Error::invalid_length(value.items().size(), "fewer elements in array");
  }
  return read;
}

}  // namespace tarvo_transaction_status_client_types
