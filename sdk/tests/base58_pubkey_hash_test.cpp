/*
 * Tests the base58 codec, the 32-byte Pubkey and Hash types that parse and print through it, and
 * the SHA-256, SHA-512 and streaming Hasher functions. Base58 is checked in both directions on
 * fixed vectors and on the exact error texts of decode_into. Pubkey and Hash are checked on round
 * trips, on the split between WrongSize and Invalid parse errors, on the compile-time and run-time
 * constant parsers and on byte ordering. Hashing is checked on fixed digests, on input streamed in
 * chunks and on hashv concatenation.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bs58/bs58.hpp"
#include "tarvo_hash/hash.hpp"
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "test_hex.hpp"

namespace {

using tarvo_hash::Hash;
using tarvo_hash::ParseHashError;
using tarvo_pubkey::ParsePubkeyError;
using tarvo_pubkey::Pubkey;

using tarvo_test::from_hex;
using tarvo_test::to_hex;

// Vectors of the Bitcoin base58 encoder (the reference implementation's test data).
TEST(Base58, KnownVectorsRoundTrip) {
  struct Case {
    const char* hex;
    const char* text;
  };
  const Case cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
  };
  // Each vector is checked both ways: encoding must give exactly the text, and decoding the text
  // must give back the same bytes. The empty input maps to the empty text, and each leading zero
  // byte becomes one leading '1', so ten zero bytes give ten '1' characters.
  for (const auto& c : cases) {
    const auto bytes = from_hex(c.hex);
    EXPECT_EQ(bs58::encode(bytes), c.text) << c.hex;
    auto decoded = bs58::decode(c.text);
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(*decoded, bytes) << c.text;
  }
}

// decode_into reports the first bad character with its byte offset, quoted as an escaped character
// literal (a quote, backslash or newline gets a backslash), and reports a non-ASCII byte by where
// its sequence starts. The last two texts are valid but need two output bytes: "zz" is 57*58+57 =
// 3363, above 255, and "11" is two leading zero bytes, so a 1-byte target is too small even though
// the value is zero.
TEST(Base58, DecoderFaultTexts) {
  struct Case {
    std::string text;
    std::size_t target;
    std::string message;
  };
  const Case cases[] = {
      {"abc0d", 32, "provided string contained invalid character '0' at byte 3"},
      {"O", 32, "provided string contained invalid character 'O' at byte 0"},
      {"1I", 32, "provided string contained invalid character 'I' at byte 1"},
      {"ab l", 32, "provided string contained invalid character ' ' at byte 2"},
      {"a'", 32, "provided string contained invalid character '\\'' at byte 1"},
      {"a\\", 32, "provided string contained invalid character '\\\\' at byte 1"},
      {"a\n", 32, "provided string contained invalid character '\\n' at byte 1"},
      {"ab\xc3\xa9", 32, "provided string contained non-ascii character starting at byte 2"},
      {"zz", 1, "buffer provided to decode base58 encoded string into was too small"},
      {"11", 1, "buffer provided to decode base58 encoded string into was too small"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> target(c.target);
    auto r = bs58::decode_into(c.text, target);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message(), c.message);
  }
}

TEST(Pubkey, WellKnownAddressesRoundTrip) {
  for (const char* text : {"ComputeBudget111111111111111111111111111111", "SysvarRent111111111111111111111111111111111",
                           "ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL", "So11111111111111111111111111111111111111112",
                           "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"}) {
    auto key = Pubkey::from_str(text);
    ASSERT_TRUE(key) << text;
    EXPECT_EQ(key->to_string(), text);
    // from_str_const must agree with the run-time parser on every address, so a constant written
    // in source compares equal to the same text parsed.
    EXPECT_EQ(Pubkey::from_str_const(text), *key);
  }
  // Known bytes of two of them.
  EXPECT_EQ(to_hex(Pubkey::from_str_const("So11111111111111111111111111111111111111112").as_bytes()),
            "069b8857feab8184fb687f634618c035dac439dc1aeb3b5598a0f00000000001");
  EXPECT_EQ(to_hex(Pubkey::from_str_const("SysvarRent111111111111111111111111111111111").as_bytes()),
            "06a7d517192c5c51218cc94c3d4af17f58daee089ba1fd44e3dbd98a00000000");
}

TEST(Pubkey, ZeroKeyIsThirtyTwoOnes) {
  const std::string ones(32, '1');
  // A default Pubkey is 32 zero bytes, and each zero byte encodes as one '1'.
  EXPECT_EQ(Pubkey().to_string(), ones);
  auto key = Pubkey::from_str(ones);
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, Pubkey());
  // constexpr forces from_str_const to run during compilation, and the static_assert checks its
  // result there too.
  constexpr Pubkey at_compile_time = Pubkey::from_str_const("11111111111111111111111111111111");
  static_assert(at_compile_time == Pubkey());
}

// Each text must be refused by both Pubkey::from_str and Hash::from_str with the same error. The
// cases show the order of checks: a text over 44 characters is WrongSize even when it is all '1'
// and would decode, a text with a bad character or a value overflowing 32 bytes is Invalid, and
// one decoding to fewer than 32 bytes is WrongSize.
TEST(Pubkey, ParseFaults) {
  // 31 bytes of 0xff, and the 33-byte value 2^256 (44 characters) in base58.
  const std::string short31 = bs58::encode(std::vector<std::uint8_t>(31, 0xff));
  std::vector<std::uint8_t> two_pow_256(33, 0);
  two_pow_256[0] = 1;
  // 2^256 is the smallest 33-byte value, so its 44-character text passes the length limit but
  // overflows a 32-byte key.
  const std::string long33 = bs58::encode(two_pow_256);
  ASSERT_EQ(long33.size(), 44u);
  struct Case {
    std::string text;
    ParsePubkeyError error;
  };
  const Case cases[] = {
      {std::string(45, '1'), ParsePubkeyError::WrongSize},  // valid base58, too long a text
      {std::string(44, '2') + "2", ParsePubkeyError::WrongSize},
      {short31, ParsePubkeyError::WrongSize},
      {long33, ParsePubkeyError::Invalid},
      {"", ParsePubkeyError::WrongSize},
      {"So1111111111111111111111111111111111111111O", ParsePubkeyError::Invalid},
      {"0o11111111111111111111111111111111", ParsePubkeyError::Invalid},
      {"l1111111111111111111111111111111", ParsePubkeyError::Invalid},
  };
  for (const auto& c : cases) {
    auto key = Pubkey::from_str(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error(), c.error) << c.text;
    auto hash = Hash::from_str(c.text);
    ASSERT_FALSE(hash) << c.text;
    // The two error enums are compared as integers, so WrongSize and Invalid must keep the same
    // numeric values in both.
    EXPECT_EQ(static_cast<int>(hash.error()), static_cast<int>(c.error)) << c.text;
  }
  EXPECT_EQ(tarvo_pubkey::message(ParsePubkeyError::WrongSize), "String is the wrong size");
  EXPECT_EQ(tarvo_pubkey::message(ParsePubkeyError::Invalid), "Invalid Base58 string");
  EXPECT_EQ(tarvo_hash::message(ParseHashError::WrongSize), "String is the wrong size");
  EXPECT_EQ(tarvo_hash::message(ParseHashError::Invalid), "Invalid Base58 string");
}

TEST(Pubkey, RuntimeConstantDecodingOfBadTextThrowsInsteadOfAborting) {
  // Outside constant evaluation a bad text throws std::invalid_argument; "2222" has only valid
  // characters but decodes to too few bytes.
  EXPECT_THROW((void)Pubkey::from_str_const(std::string("bad0")), std::invalid_argument);
  EXPECT_THROW((void)Pubkey::from_str_const(std::string("2222")), std::invalid_argument);
}

TEST(Pubkey, OrdersByUnsignedBytes) {
  std::array<std::uint8_t, 32> low{};
  std::array<std::uint8_t, 32> high{};
  low[0] = 0x7f;
  high[0] = 0x80;  // would sort first as a signed byte
  EXPECT_LT(Pubkey(low), Pubkey(high));
  low[0] = 0x80;
  // With the first bytes equal, the last byte decides, so all 32 bytes take part, the first one
  // most significant.
  low[31] = 1;
  EXPECT_GT(Pubkey(low), Pubkey(high));
}

TEST(Hash, DefaultIsZeroAndRoundTrips) {
  EXPECT_EQ(Hash().to_string(), std::string(32, '1'));
  const Hash h = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of("abc"));
  auto back = Hash::from_str(h.to_string());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
}

// FIPS 180-4 example vectors (NIST CSRC "SHA-256" and "SHA-512" examples).
TEST(Sha, NistVectors) {
  using tarvo_sha256_hasher::bytes_of;
  // 56 bytes plus the 0x80 byte and the 8-byte length need 65 bytes, so padding spills into a
  // second 64-byte block.
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  EXPECT_EQ(to_hex(tarvo_sha256_hasher::hash(bytes_of("abc")).as_bytes()),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(tarvo_sha256_hasher::hash(bytes_of("")).as_bytes()),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(tarvo_sha256_hasher::hash(bytes_of(two_block)).as_bytes()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(to_hex(tarvo_sha256_hasher::sha512(bytes_of("abc"))),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  EXPECT_EQ(to_hex(tarvo_sha256_hasher::sha512(bytes_of(""))),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");

  // One million 'a' through the streaming state, fed in uneven parts.
  const std::string chunk(997, 'a');
  tarvo_sha256_hasher::Hasher hasher;
  std::size_t fed = 0;
  // 997 is not a multiple of 64, so chunk ends fall at varying points inside blocks: 1003 chunks
  // feed 999991 bytes, and the last call adds the other 9.
  while (fed + chunk.size() <= 1000000) {
    hasher.hash(bytes_of(chunk));
    fed += chunk.size();
  }
  hasher.hash(bytes_of(std::string(1000000 - fed, 'a')));
  EXPECT_EQ(to_hex(hasher.result().as_bytes()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Sha, HashvConcatenatesWithoutSeparators) {
  using tarvo_sha256_hasher::bytes_of;
  const Hash whole = tarvo_sha256_hasher::hash(bytes_of("abc"));
  // hashv hashes the concatenation of its parts, so any split of "abc", empty parts included,
  // gives the same hash.
  EXPECT_EQ(tarvo_sha256_hasher::hashv({bytes_of("ab"), bytes_of("c")}), whole);
  EXPECT_EQ(tarvo_sha256_hasher::hashv({bytes_of(""), bytes_of("a"), bytes_of(""), bytes_of("bc")}), whole);
  tarvo_sha256_hasher::Hasher hasher;
  // hashv and hash on one Hasher append to the same stream.
  hasher.hashv({bytes_of("a"), bytes_of("b")});
  hasher.hash(bytes_of("c"));
  EXPECT_EQ(hasher.result(), whole);
  // The state starts over after a result.
  hasher.hash(bytes_of("abc"));
  EXPECT_EQ(hasher.result(), whole);
}

}  // namespace
