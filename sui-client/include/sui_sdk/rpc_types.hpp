#pragma once
// Records of Sui node replies, each with only the members that the service reads; other
// members are skipped. 64-bit numbers travel as decimal texts.
#include <cstdint>
#include <optional>
#include <string>

#include <json_record/read.hpp>
#include <json_record/write.hpp>

#include "sui_sdk/json_codecs.hpp"
#include "sui_types/base_types.hpp"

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

}  // namespace sui_sdk::rpc_types
