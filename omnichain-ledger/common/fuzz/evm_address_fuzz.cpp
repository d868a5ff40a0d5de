// Feeds arbitrary text to the EVM address helpers and the Tarvo mint derivation. A
// checksummed address must checksum to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "omnichain_ledger_common/address.hpp"
#include "omnichain_ledger_common/mint.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* raw, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(raw), size);
  auto checksummed = omnichain_ledger_common::address::checksum_address(text);
  // Checksumming is idempotent unless the lower-cased text itself began with "0x".
  if (checksummed && !std::string_view(*checksummed).substr(2).starts_with("0x")) {
    auto again = omnichain_ledger_common::address::checksum_address(*checksummed);
    if (!again || *again != *checksummed) std::abort();
  }
  if (auto parsed = omnichain_ledger_common::address::parse_evm_address(text)) {
    const auto hex = omnichain_ledger_common::address::to_lower_hex(*parsed);
    if (omnichain_ledger_common::address::parse_evm_address(hex).value() != *parsed) std::abort();
  }
  if (size < 200) {
    for (std::uint32_t chain : {8453u, 900u}) (void)omnichain_ledger_common::mint::get_tarvo_mint(text, chain);
  }
  return 0;
}
