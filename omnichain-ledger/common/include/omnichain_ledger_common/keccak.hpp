#pragma once
// Keccak-256 as Ethereum uses it: Keccak-f[1600], rate 136 bytes, the original padding byte
// 0x01 (FIPS 202 SHA3-256 pads with 0x06 and gives other digests).
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace omnichain_ledger_common::keccak {

using Digest = std::array<std::uint8_t, 32>;

Digest keccak256(std::span<const std::uint8_t> data);
Digest keccak256(std::string_view text);

/// FIPS 202 SHA3-256: the same sponge with the padding byte 0x06.
Digest sha3_256(std::span<const std::uint8_t> data);

/// Lower-case hexadecimal text of a digest.
std::string_view to_hex(const Digest& digest, std::array<char, 64>& out);

}  // namespace omnichain_ledger_common::keccak
