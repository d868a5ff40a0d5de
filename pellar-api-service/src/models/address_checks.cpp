/*
 * Checks whether text has the form of an EVM address. The fixed form is tested first, "0x" and 40
 * hexadecimal digits, and only text that passes is compared with the EIP-55 form computed by the
 * ledger library, either always or only when its letters mix cases.
 */
#include "models/address_checks.hpp"

#include "omnichain_ledger_common/address.hpp"

namespace models::address_checks {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Called only on texts of the fixed form, which are never past the checksum's 64 digits.
bool equals_checksum(std::string_view text) {
  auto checksummed = omnichain_ledger_common::address::checksum_address(text);
  // A checksum that cannot be computed counts as a mismatch, so the check fails.
  return checksummed && *checksummed == text;
}

}  // namespace

bool is_evm_address_text(std::string_view text) noexcept {
  if (text.size() != 42 || !text.starts_with("0x")) return false;
  for (char c : text.substr(2)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

bool is_checksummed_evm_address(std::string_view text) { return is_evm_address_text(text) && equals_checksum(text); }

bool is_evm_address_with_valid_casing(std::string_view text) {
  if (!is_evm_address_text(text)) return false;
  bool lower = false;
  bool upper = false;
  for (char c : text.substr(2)) {
    lower = lower || (c >= 'a' && c <= 'f');
    upper = upper || (c >= 'A' && c <= 'F');
  }
  // Only mixed case must match the checksum: all-lower, all-upper or digits-only text passes on
  // its form alone.
  return !(lower && upper) || equals_checksum(text);
}

}  // namespace models::address_checks
