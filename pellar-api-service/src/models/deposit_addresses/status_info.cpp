#include "models/deposit_addresses/status_info.hpp"

namespace models::deposit_addresses {

json_record::Result<StatusInfo> read_status_info(std::string_view json_text) {
  return json_record::read_text<StatusInfo>(json_text);
}

}  // namespace models::deposit_addresses
