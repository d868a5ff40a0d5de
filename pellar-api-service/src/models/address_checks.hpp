#pragma once
// Text checks of external addresses shared by the request validators. Each check looks at
// the form only; nothing here reaches a chain.
#include <string_view>

namespace models::address_checks {

/// The Sui short coin type that the validators spell out in full.
inline constexpr std::string_view kSuiShortCoinType = "0x2::sui::SUI";
inline constexpr std::string_view kSuiFullCoinType =
    "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI";

/// Exactly "0x" and 40 hexadecimal digits of either case: nothing skipped or added.
bool is_evm_address_text(std::string_view text) noexcept;

/// `is_evm_address_text` and equal, byte for byte, to its EIP-55 form.
bool is_checksummed_evm_address(std::string_view text);

/// `is_evm_address_text`, and either equal to its EIP-55 form or with all its letters in
/// one case (an address written without a checksum).
bool is_evm_address_with_valid_casing(std::string_view text);

}  // namespace models::address_checks
