// Feeds arbitrary bytes to the mint, extension and token-metadata readers. A metadata
// record that reads must write back to exactly the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "vimkel_token_2022/extension.hpp"
#include "vimkel_token_metadata_interface/state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  const std::span<const std::uint8_t> data(raw, size);
  if (auto state = vimkel_token_2022::extension::StateWithExtensions::unpack(data)) {
    if (state->tlv_data.size() != (size == 106 ? 0 : size - 214)) std::abort();
  }
  if (auto record = vimkel_token_metadata_interface::state::read_token_metadata_record(data)) {
    auto bytes = vimkel_token_metadata_interface::state::write_token_metadata_record(*record);
    if (!bytes || !std::equal(bytes->begin(), bytes->end(), data.begin(), data.end())) std::abort();
  }
  const std::string_view text(reinterpret_cast<const char*>(raw), size);
  if (auto value = tarvo_cross_chain_primitives::types::u256::parse_decimal(text)) {
    const auto printed = tarvo_cross_chain_primitives::types::u256::to_string(*value);
    if (tarvo_cross_chain_primitives::types::u256::parse_decimal(printed).value() != *value) std::abort();
  }
  return 0;
}
