#include "omnichain_ledger_common/keccak.hpp"

#include <openssl/evp.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using omnichain_ledger_common::keccak::Digest;
using omnichain_ledger_common::keccak::keccak256;
using omnichain_ledger_common::keccak::sha3_256;
using omnichain_ledger_common::keccak::to_hex;

std::string hex(const Digest& d) {
  std::array<char, 64> buf{};
  return std::string(to_hex(d, buf));
}

struct Vector {
  std::string input;
  const char* digest;
};

TEST(Keccak256, PublishedVectors) {
  const Vector vectors[] = {
      {"", "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {"abc", "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {"The quick brown fox jumps over the lazy dog",
       "4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15"},
      {"The quick brown fox jumps over the lazy dog.",
       "578951e24efd62a3d63a86f7cd19aaa53c898fe287d2552133220370240b572d"},
  };
  for (const auto& v : vectors) EXPECT_EQ(hex(keccak256(v.input)), v.digest) << '"' << v.input << '"';
}

Digest openssl_sha3(const std::vector<std::uint8_t>& data) {
  Digest out{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha3_256(), nullptr);
  return out;
}

// The permutation and the absorption of whole blocks are shared with SHA3-256, which the
// system's OpenSSL computes: lengths around the 136-byte rate cover the padding edge cases
// (pad byte and final bit in one byte at 135) and several blocks.
TEST(Keccak256, SpongeAgreesWithOpenSslSha3AcrossBlockBoundaries) {
  for (std::size_t len : {0u, 1u, 55u, 134u, 135u, 136u, 137u, 271u, 272u, 273u, 1000u}) {
    std::vector<std::uint8_t> data(len);
    for (std::size_t i = 0; i < len; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EXPECT_EQ(hex(sha3_256(data)), hex(openssl_sha3(data))) << "length " << len;
  }
}

TEST(Keccak256, DiffersFromSha3OnlyByPadding) {
  EXPECT_EQ(hex(sha3_256(std::vector<std::uint8_t>{})),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
  EXPECT_NE(hex(keccak256(std::string())), hex(sha3_256(std::vector<std::uint8_t>{})));
}

}  // namespace
