#pragma once
// Standard base64 (with padding) of transaction bytes.
#include <cstdint>
#include <span>
#include <string>

namespace tarvo_rpc_client::detail {

std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace tarvo_rpc_client::detail
