#pragma once
// EVM addresses: the EIP-55 mixed-case checksum form and the 20-byte parse.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "omnichain_ledger_common/error.hpp"

namespace omnichain_ledger_common::address {

using EvmAddress = std::array<std::uint8_t, 20>;

/// EIP-55 text of an address, with "0x". Every leading "0x" is removed (an upper-case "0X"
/// is no prefix), the rest is lower-cased and hashed with Keccak-256, and each letter a-z at
/// position i is upper-cased when hex digit i of the digest is 8 or more. Length and digits
/// are not checked; a non-digit character at position 64 or beyond (past the digest) fails,
/// as does text that is not UTF-8.
Result<std::string> checksum_address(std::string_view text);

/// A 20-byte EVM address: an optional leading "0x" (removed once), then exactly 40
/// hexadecimal digits of either case; spaces, tabs, line feeds and carriage returns among
/// them are skipped. Anything else fails with a text naming the input.
Result<EvmAddress> parse_evm_address(std::string_view text);

/// The 40 lower-case hex digits of an address, without "0x".
std::string to_lower_hex(const EvmAddress& address);

}  // namespace omnichain_ledger_common::address
