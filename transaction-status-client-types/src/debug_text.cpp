/*
 * Turns a JSON value into text with json_record::Writer, so parsed payloads can appear inside
 * debug strings.
 */
#include "tarvo_transaction_status_client_types/debug_text.hpp"

#include <json_record/write.hpp>

namespace tarvo_transaction_status_client_types::debug_text {

std::string json(const json_record::Value& value) {
  json_record::Writer writer;
  writer.value(value);
  return std::move(writer).take();
}

}  // namespace tarvo_transaction_status_client_types::debug_text
