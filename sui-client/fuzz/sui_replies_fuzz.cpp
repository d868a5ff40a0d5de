// Reads arbitrary bytes as a Sui node's reply with every result record the client reads:
// no reply may crash, hang or read out of bounds, whatever its form.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "json_record/json_record.hpp"
#include "sui_sdk/rpc_types.hpp"

namespace {

template <class T>
void read_as(const json_record::Value& value) {
  (void)json_record::read<T>(value, json_record::ReadContext::buffered());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace rt = sui_sdk::rpc_types;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json_record::parse(text, json_record::ParseLimits{128, 1u << 20});
  if (!parsed) return 0;
  const json_record::Value* result = parsed->is_object() ? parsed->find("result") : nullptr;
  for (const json_record::Value* value : {static_cast<const json_record::Value*>(&*parsed), result}) {
    if (value == nullptr) continue;
    read_as<std::optional<rt::SuiCoinMetadata>>(*value);
    read_as<rt::SuiObjectResponse>(*value);
    read_as<rt::Page<rt::SuiObjectResponse>>(*value);
    read_as<rt::Page<rt::DynamicFieldInfo>>(*value);
    read_as<rt::SuiTransactionBlockResponse>(*value);
    read_as<std::vector<rt::MoveNormalizedType>>(*value);
    (void)rt::read_owner(*value);
  }
  return 0;
}
