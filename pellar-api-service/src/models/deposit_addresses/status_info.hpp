#pragma once
// The status of one external chain: its code and name. The deposit-address replies carry it
// for each chain, and the liquidity API sends the same record.
#include <cstdint>
#include <string>
#include <string_view>

#include "json_record/read.hpp"

namespace models::deposit_addresses {

struct StatusInfo {
  /// 0 healthy, 1 degraded, 2 down, 3 unknown.
  std::uint8_t code = 0;
  std::string name;

  /// 0 healthy, 1 degraded, 2 down; any other code is logged at WARN and gives 3 unknown.
  static StatusInfo from_code(std::uint8_t code);

  friend bool operator==(const StatusInfo&, const StatusInfo&) = default;
};

inline auto json_description(json_record::tag_t<StatusInfo>) {
  using json_record::field;
  return json_record::record<StatusInfo>("StatusInfo", field("code", &StatusInfo::code),
                                         field("name", &StatusInfo::name));
}

/// Reads a status from JSON text: {"code": …, "name": …} or [code, name]; a key given twice is
/// refused, unknown keys are skipped, a code above 255 fails.
json_record::Result<StatusInfo> read_status_info(std::string_view json_text);

}  // namespace models::deposit_addresses
