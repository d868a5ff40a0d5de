/*
 * Maps a chain status code to a named status, and reads a status record from JSON text through
 * json_record.
 */
#include "models/deposit_addresses/status_info.hpp"

#include <spdlog/spdlog.h>

namespace models::deposit_addresses {

StatusInfo StatusInfo::from_code(std::uint8_t code) {
  switch (code) {
    case 0:
      return {0, "healthy"};
    case 1:
      return {1, "degraded"};
    case 2:
      return {2, "down"};
    default:
      // 3 is the code of "unknown", yet no operator sets it.
      spdlog::warn("Unrecognised chain status code '{}', defaulting to unknown", static_cast<unsigned>(code));
      // Code 3 also comes here, so it is still logged even though it is the code of "unknown".
      return {3, "unknown"};
  }
}

json_record::Result<StatusInfo> read_status_info(std::string_view json_text) {
  return json_record::read_text<StatusInfo>(json_text);
}

}  // namespace models::deposit_addresses
