/*
 * Computes 256-bit sponge digests over Keccak-f[1600]. Whole 136-byte blocks are XORed into the
 * first 17 lanes and permuted, and the remainder is padded into one final block. The first 32
 * state bytes form the digest. keccak256 and sha3_256 share this path and differ only in the
 * padding byte they pass to sponge256.
 */
#include "omnichain_ledger_common/keccak.hpp"

#include <cstddef>

namespace omnichain_ledger_common::keccak {
namespace {

// The permutation runs one round per entry, so 24 rounds.
constexpr std::array<std::uint64_t, 24> kRoundConstants = {
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
};

// Rotation offsets r[x][y], lane index x + 5y.
constexpr std::array<int, 25> kRotations = {
    0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14,
};

// n == 0 is handled apart, because shifting a 64-bit value by 64 is undefined behaviour.
constexpr std::uint64_t rotl(std::uint64_t v, int n) { return n == 0 ? v : (v << n) | (v >> (64 - n)); }

void keccak_f1600(std::array<std::uint64_t, 25>& a) {
  for (std::uint64_t rc : kRoundConstants) {
    // theta
    std::array<std::uint64_t, 5> c{};
    // c[x] is the parity of column x. Each lane then takes the parity of the column to its left
    // and the rotated parity of the column to its right.
    for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x) {
      const std::uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
      for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
    }
    // rho and pi: B[y][2x+3y] = rot(A[x][y], r[x][y])
    std::array<std::uint64_t, 25> b{};
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y) b[y + 5 * ((2 * x + 3 * y) % 5)] = rotl(a[x + 5 * y], kRotations[x + 5 * y]);
    // chi
    for (int y = 0; y < 25; y += 5)
      for (int x = 0; x < 5; ++x) a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
    // iota
    a[0] ^= rc;
  }
}

constexpr std::size_t kRate = 136;

void absorb_block(std::array<std::uint64_t, 25>& state, const std::uint8_t* block) {
  for (std::size_t i = 0; i < kRate / 8; ++i) {
    std::uint64_t lane = 0;
    // Bytes enter lanes little-endian: block byte 8i is the low byte of lane i.
    for (int k = 0; k < 8; ++k) lane |= static_cast<std::uint64_t>(block[8 * i + k]) << (8 * k);
    state[i] ^= lane;
  }
  keccak_f1600(state);
}

Digest sponge256(std::span<const std::uint8_t> data, std::uint8_t pad) {
  std::array<std::uint64_t, 25> state{};
  std::size_t off = 0;
  // Only whole blocks are absorbed here; for 300 bytes that is two blocks (272 bytes), leaving a
  // tail of 28. off never exceeds the size, so the subtraction cannot wrap.
  for (; data.size() - off >= kRate; off += kRate) absorb_block(state, data.data() + off);
  std::array<std::uint8_t, kRate> last{};
  // The tail is always below 136, so last[tail] is in range. Empty input gives a tail of 0 and one
  // padded block.
  const std::size_t tail = data.size() - off;
  for (std::size_t i = 0; i < tail; ++i) last[i] = data[off + i];
  last[tail] ^= pad;
  // With a tail of 135, the padding byte and the final bit meet in last[135], giving 0x81 for
  // Keccak.
  last[kRate - 1] ^= 0x80;
  absorb_block(state, last.data());
  Digest out{};
  // Digest byte i is byte i % 8 of lane i / 8, read from the first four lanes.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(state[i / 8] >> (8 * (i % 8)));
  return out;
}

}  // namespace

Digest keccak256(std::span<const std::uint8_t> data) { return sponge256(data, 0x01); }

Digest sha3_256(std::span<const std::uint8_t> data) { return sponge256(data, 0x06); }

Digest keccak256(std::string_view text) {
  return keccak256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Writes into the caller's buffer; the returned view stays valid only as long as out does.
std::string_view to_hex(const Digest& digest, std::array<char, 64>& out) {
  constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return {out.data(), out.size()};
}

}  // namespace omnichain_ledger_common::keccak
