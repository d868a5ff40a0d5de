// The curve-point test of program-derived addresses: arithmetic in GF(2^255 - 19) with
// five 51-bit limbs.
#include <array>
#include <cstdint>
#include <span>

#include "tarvo_pubkey/pubkey.hpp"

namespace tarvo_pubkey {
namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;
constexpr u64 kMask51 = (u64{1} << 51) - 1;

struct Fe {
  u64 v[5];
};

Fe fe_from_bytes(std::span<const std::uint8_t, 32> b) {
  auto load64 = [&](int i) {
    u64 r = 0;
    for (int k = 7; k >= 0; --k) r = (r << 8) | b[static_cast<std::size_t>(i + k)];
    return r;
  };
  Fe f;
  // Bit 255 (the sign bit) is dropped by the masks; y >= p stays as an unreduced value,
  // which the arithmetic below treats as y mod p.
  f.v[0] = load64(0) & kMask51;
  f.v[1] = (load64(6) >> 3) & kMask51;
  f.v[2] = (load64(12) >> 6) & kMask51;
  f.v[3] = (load64(19) >> 1) & kMask51;
  f.v[4] = (load64(24) >> 12) & kMask51;
  return f;
}

Fe fe_carry(Fe f) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      f.v[i + 1] += f.v[i] >> 51;
      f.v[i] &= kMask51;
    }
    f.v[0] += 19 * (f.v[4] >> 51);
    f.v[4] &= kMask51;
  }
  return f;
}

Fe fe_add(const Fe& a, const Fe& b) {
  Fe r;
  for (int i = 0; i < 5; ++i) r.v[i] = a.v[i] + b.v[i];
  return fe_carry(r);
}

// a - b, computed as a + 2p - b so that no limb goes negative (inputs carried).
Fe fe_sub(const Fe& a, const Fe& b) {
  constexpr u64 two_p0 = 2 * ((u64{1} << 51) - 19);
  constexpr u64 two_pi = 2 * ((u64{1} << 51) - 1);
  Fe r;
  r.v[0] = a.v[0] + two_p0 - b.v[0];
  for (int i = 1; i < 5; ++i) r.v[i] = a.v[i] + two_pi - b.v[i];
  return fe_carry(r);
}

// The five 128-bit column sums of a product, reduced to carried limbs. Each input limb is
// below 2^52 and each factor of 19 below 2^57, so no sum of five products passes 2^112.
Fe fe_reduce(u128 (&t)[5]) {
  Fe r;
  u128 carry = 0;
  for (int i = 0; i < 5; ++i) {
    t[i] += carry;
    r.v[i] = static_cast<u64>(t[i]) & kMask51;
    carry = t[i] >> 51;
  }
  // The last carry is below 2^60, so 19 times it still fits a limb; one more step leaves
  // every limb below 2^51 + 2^13, inside the bounds that the products and fe_sub assume.
  r.v[0] += static_cast<u64>(carry) * 19;
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= kMask51;
  return r;
}

Fe fe_mul(const Fe& a, const Fe& b) {
  // 2^255 = 19 (mod p): a column past the fourth wraps around multiplied by 19.
  u64 b19[5];
  for (int j = 0; j < 5; ++j) b19[j] = 19 * b.v[j];
  u128 t[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int k = i + j;
      if (k < 5) {
        t[k] += static_cast<u128>(a.v[i]) * b.v[j];
      } else {
        t[k - 5] += static_cast<u128>(a.v[i]) * b19[j];
      }
    }
  }
  return fe_reduce(t);
}

// a * a with each cross product taken once and doubled: 15 products in place of 25.
Fe fe_sq(const Fe& a) {
  const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
  const u64 d0 = 2 * a0, d1 = 2 * a1, d2 = 2 * a2, d3 = 2 * a3;
  const u64 a3_19 = 19 * a3, a4_19 = 19 * a4;
  auto m = [](u64 x, u64 y) { return static_cast<u128>(x) * y; };
  u128 t[5] = {
      m(a0, a0) + m(d1, a4_19) + m(d2, a3_19),
      m(d0, a1) + m(a3, a3_19) + m(d2, a4_19),
      m(d0, a2) + m(a1, a1) + m(d3, a4_19),
      m(d0, a3) + m(d1, a2) + m(a4, a4_19),
      m(d0, a4) + m(d1, a3) + m(a2, a2),
  };
  return fe_reduce(t);
}

// Canonical little-endian bytes (fully reduced).
std::array<std::uint8_t, 32> fe_to_bytes(Fe f) {
  f = fe_carry(f);
  // Now f < 2^255 + small; subtract p if f >= p.
  u64 q = (f.v[0] + 19) >> 51;
  q = (f.v[1] + q) >> 51;
  q = (f.v[2] + q) >> 51;
  q = (f.v[3] + q) >> 51;
  q = (f.v[4] + q) >> 51;
  f.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    f.v[i + 1] += f.v[i] >> 51;
    f.v[i] &= kMask51;
  }
  f.v[4] &= kMask51;
  std::array<std::uint8_t, 32> out{};
  unsigned bit = 0;
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 51; ++k, ++bit) {
      if ((f.v[i] >> k) & 1) out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  }
  return out;
}

Fe fe_small(u64 x) { return Fe{{x, 0, 0, 0, 0}}; }

Fe fe_sq_n(Fe x, int n) {
  for (int i = 0; i < n; ++i) x = fe_sq(x);
  return x;
}

// x^((p-1)/2) = x^(2^254 - 10): 1 for a non-zero square, p - 1 for a non-square, 0 for 0.
// Computed as (x^(2^252 - 3))^4 * x^2 with the usual addition chain for 2^252 - 3.
Fe fe_legendre(const Fe& z) {
  const Fe z2 = fe_sq(z);
  const Fe z9 = fe_mul(fe_sq_n(z2, 2), z);
  const Fe z11 = fe_mul(z9, z2);
  const Fe z_5 = fe_mul(fe_sq(z11), z9);     // z^(2^5 - 1)
  const Fe z_10 = fe_mul(fe_sq_n(z_5, 5), z_5);    // z^(2^10 - 1)
  const Fe z_20 = fe_mul(fe_sq_n(z_10, 10), z_10);  // z^(2^20 - 1)
  const Fe z_40 = fe_mul(fe_sq_n(z_20, 20), z_20);  // z^(2^40 - 1)
  const Fe z_50 = fe_mul(fe_sq_n(z_40, 10), z_10);  // z^(2^50 - 1)
  const Fe z_100 = fe_mul(fe_sq_n(z_50, 50), z_50);  // z^(2^100 - 1)
  const Fe z_200 = fe_mul(fe_sq_n(z_100, 100), z_100);  // z^(2^200 - 1)
  const Fe z_250 = fe_mul(fe_sq_n(z_200, 50), z_50);    // z^(2^250 - 1)
  const Fe z_252_3 = fe_mul(fe_sq_n(z_250, 2), z);      // z^(2^252 - 3)
  return fe_mul(fe_sq_n(z_252_3, 2), z2);                // z^(2^254 - 10)
}

// d = -121665 / 121666, canonical little-endian.
constexpr std::array<std::uint8_t, 32> kD = {0xa3, 0x78, 0x59, 0x13, 0xca, 0x4d, 0xeb, 0x75, 0xab, 0xd8, 0x41,
                                             0x41, 0x4d, 0x0a, 0x70, 0x00, 0x98, 0xe8, 0x79, 0x77, 0x79, 0x40,
                                             0xc7, 0x8c, 0x73, 0xfe, 0x6f, 0x2b, 0xee, 0x6c, 0x03, 0x52};

}  // namespace

bool bytes_are_curve_point(std::span<const std::uint8_t, 32> bytes) noexcept {
  const Fe y = fe_from_bytes(bytes);
  const Fe d = fe_from_bytes(std::span<const std::uint8_t, 32>(kD));
  const Fe one = fe_small(1);
  const Fe yy = fe_sq(y);
  const Fe u = fe_sub(yy, one);
  const Fe v = fe_add(fe_mul(d, yy), one);
  // v is never zero (d is not a square), so u/v is a square exactly when u*v is.
  const auto chi = fe_to_bytes(fe_legendre(fe_mul(u, v)));
  std::array<std::uint8_t, 32> zero{};
  std::array<std::uint8_t, 32> unit{};
  unit[0] = 1;
  return chi == zero || chi == unit;
}

}  // namespace tarvo_pubkey
