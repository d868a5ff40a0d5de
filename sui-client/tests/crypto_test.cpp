/*
 * Tests Sui key pairs, serialized signatures, Bech32 and the transaction intent prefix against
 * fixed vectors read through sdk_vectors. For each scheme, a private key text must decode, give
 * the expected public key and address, and encode back to the same text. Signing the sponsored
 * transaction must produce signatures that verify, and for ed25519 and secp256k1 the bytes must
 * equal the stored ones. Malformed keys and signatures must be refused, and key errors must share
 * one prefix and must not echo the key text.
 */
#include "sui_types/crypto.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sdk_vectors.hpp"

namespace {

using namespace sui_types::crypto;

// The three schemes whose vectors the tests look up by name.
constexpr const char* kSchemes[] = {"ed25519", "secp256k1", "secp256r1"};

TEST(SuiKeyPair, PrivateKeyTextsPublicKeysAndAddressesMatchTheSdk) {
  for (const char* scheme : kSchemes) {
    SCOPED_TRACE(scheme);
    const auto text = sdk_vectors::text({"keys", scheme, "suiprivkey"});
    auto key = SuiKeyPair::decode(text);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(std::vector<std::uint8_t>(key->public_key().begin(), key->public_key().end()),
              sdk_vectors::hex(sdk_vectors::text({"keys", scheme, "public_key_hex"})));
    EXPECT_EQ(key->address().to_string(), sdk_vectors::text({"keys", scheme, "address"}));
    EXPECT_EQ(key->encode(), text);
    // Rebuilding the key from the raw secret and the decoded scheme must give the same text, so
    // decode and from_private_key agree.
    auto from_bytes = SuiKeyPair::from_private_key(key->scheme(),
                                                   sdk_vectors::hex(sdk_vectors::text({"keys", scheme, "secret_hex"})));
    ASSERT_TRUE(from_bytes);
    EXPECT_EQ(from_bytes->encode(), text);
  }
}

TEST(SuiKeyPair, DeterministicSignaturesEqualTheSdkBytes) {
  const auto sponsored = sdk_vectors::sponsored();
  // secp256r1 is left out of the byte comparison here; the next test only verifies its signatures.
  for (const char* scheme : {"ed25519", "secp256k1"}) {
    SCOPED_TRACE(scheme);
    auto key = SuiKeyPair::decode(sdk_vectors::text({"keys", scheme, "suiprivkey"}));
    ASSERT_TRUE(key);
    auto signature = sign_transaction(*key, sponsored);
    ASSERT_TRUE(signature) << signature.error();
    EXPECT_EQ(signature->to_base64(), sdk_vectors::text({"signatures", scheme}));
  }
}

TEST(SuiKeyPair, SignaturesOfEachSchemeVerifyBothWays) {
  // The BCS bytes of the sponsored transaction, which the stored signatures must verify against.
  const auto bytes = sdk_vectors::base64({"sponsored", "bcs_base64"});
  for (const char* scheme : kSchemes) {
    SCOPED_TRACE(scheme);
    auto theirs = Signature::from_base64(sdk_vectors::text({"signatures", scheme}));
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_TRUE(verify_transaction(*theirs, bytes));
    // The signer taken from the stored signature must be the address in the key vectors.
    EXPECT_EQ(theirs->signer().to_string(), sdk_vectors::text({"keys", scheme, "address"}));

    auto key = SuiKeyPair::decode(sdk_vectors::text({"keys", scheme, "suiprivkey"}));
    ASSERT_TRUE(key);
    auto ours = sign_transaction(*key, sdk_vectors::sponsored());
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_TRUE(verify_transaction(*ours, bytes));
    if (key->scheme() != SignatureScheme::ED25519) {
      // s lies in the lower half of the order, so its top bit is clear on both curves.
      EXPECT_LT(ours->signature[32], 0x80);
    }
    // Flipping the lowest bit of the last byte must make both our signature and the stored one
    // fail to verify.
    auto altered = bytes;
    altered.back() ^= 1;
    EXPECT_FALSE(verify_transaction(*ours, altered));
    EXPECT_FALSE(verify_transaction(*theirs, altered));
  }
}

TEST(SuiKeyPair, SponsorSignatureReadsAsASerializedSignature) {
  auto sponsor = Signature::from_base64(sdk_vectors::text({"sponsor_signature"}));
  ASSERT_TRUE(sponsor) << sponsor.error();
  EXPECT_EQ(sponsor->scheme, SignatureScheme::ED25519);
  EXPECT_EQ(sponsor->signer().to_string(), sdk_vectors::text({"sponsored", "sponsor_address"}));
  EXPECT_TRUE(verify_transaction(*sponsor, sdk_vectors::base64({"sponsored", "bcs_base64"})));
  EXPECT_EQ(sponsor->to_base64(), sdk_vectors::text({"sponsor_signature"}));
}

// Each case must fail with the "Invalid Sui private key: " prefix. For any text longer than 12
// characters, the error must not contain the text past its first 11 characters, so the key body is
// never echoed.
TEST(SuiKeyPair, BadPrivateKeyTextsAreErrorsThatNeverShowTheKey) {
  const std::string good = sdk_vectors::text({"keys", "ed25519", "suiprivkey"});
  std::vector<std::uint8_t> data(33, 7);
  // Builds a Bech32 text of length bytes under the given prefix: the first byte is flag and the
  // rest are 7.
  auto with = [&](std::uint8_t flag, std::size_t length, std::string_view hrp = kPrivateKeyPrefix) {
    std::vector<std::uint8_t> d(length, 7);
    if (!d.empty()) d[0] = flag;
    return bech32::encode(hrp, d);
  };
  std::string flipped = good;
  // Changing one data character breaks the checksum.
  flipped[20] = flipped[20] == 'q' ? 'p' : 'q';
  std::string mixed = good;
  // One upper-case letter among lower-case ones makes a mixed-case text, which Bech32 refuses.
  mixed[0] = 'S';
  std::string upper;
  for (char c : good) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<std::uint8_t> order_k1 =
      sdk_vectors::hex("01fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141");  // flag 1, n
  const std::vector<std::uint8_t> zero_r1(33, 0);
  std::vector<std::uint8_t> zero_r1_flag = zero_r1;
  zero_r1_flag[0] = 2;
  struct Case {
    std::string name;
    std::string text;
  };
  // Flags 3 and 255 match none of the three schemes, and 32 or 34 bytes miss the expected 33, a
  // flag byte followed by a 32-byte secret.
  const Case cases[] = {
      {"empty", ""},
      {"no separator", "suiprivkey"},
      {"checksum", flipped},
      {"mixed case", mixed},
      {"flag 3", with(3, 33)},
      {"flag 255", with(255, 33)},
      {"32 bytes", with(0, 32)},
      {"34 bytes", with(0, 34)},
      {"another prefix", with(0, 33, "suipubkey")},
      {"secp256k1 key equal to the order", bech32::encode(kPrivateKeyPrefix, order_k1)},
      {"secp256r1 zero key", bech32::encode(kPrivateKeyPrefix, zero_r1_flag)},
      {"base64 text", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto key = SuiKeyPair::decode(c.text);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().rfind("Invalid Sui private key: ", 0), 0u) << key.error();
    if (c.text.size() > 12) {
      EXPECT_EQ(key.error().find(c.text.substr(11)), std::string::npos);
    }
  }
  // Upper case is the same text.
  auto upper_key = SuiKeyPair::decode(upper);
  ASSERT_TRUE(upper_key) << upper_key.error();
  EXPECT_EQ(upper_key->encode(), good);
}

// Each case differs from a valid secp256k1 signature only in its length or its flag byte.
TEST(SerializedSignature, RefusesOtherFlagsAndLengths) {
  const auto good = *pellar_runtime::base64_decode(sdk_vectors::text({"signatures", "secp256k1"}));
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
  };
  auto short_one = good;
  short_one.pop_back();
  auto long_one = good;
  long_one.push_back(0);
  auto multisig = good;
  multisig[0] = 3;
  auto as_ed25519 = good;
  as_ed25519[0] = 0;  // 98 bytes do not fit the 97 of Ed25519
  const Case cases[] = {
      {"empty", {}}, {"short", short_one}, {"long", long_one}, {"multisig flag", multisig}, {"wrong flag", as_ed25519},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Signature::from_bytes(c.bytes));
  }
  EXPECT_FALSE(Signature::from_base64("not base64!"));
  // Dropping the first base64 character shifts the text, so it must not yield a valid signature.
  EXPECT_FALSE(Signature::from_base64(sdk_vectors::text({"signatures", "secp256k1"}).substr(1)));
}

// BIP 173's valid Bech32 texts decode; its invalid ones do not.
TEST(Bech32, PublicVectors) {
  for (const std::string text :
       {"A12UEL5L", "a12uel5l",
        "an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs",
        "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
        "11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j",
        "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
    SCOPED_TRACE(text);
    auto decoded = bech32::decode(text);
    EXPECT_TRUE(decoded) << decoded.error();
  }
  for (const std::string text :
       {"pzry9x0s0muk", "1pzry9x0s0muk", "x1b4n0q5v", "li1dgmt3", "A1G7SGD8", "10a06t8", "1qzzfhee", "a12UEL5L"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(bech32::decode(text));
  }
  auto decoded = bech32::decode("abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw");
  ASSERT_TRUE(decoded);
  // The human-readable part is everything before the last '1'.
  EXPECT_EQ(decoded->hrp, "abcdef");
}

TEST(TransactionIntent, IsThreeZeroBytesBeforeTheData) {
  const std::vector<std::uint8_t> data{9, 8};
  // The data follows the three bytes unchanged.
  EXPECT_EQ(transaction_intent_message(data), (std::vector<std::uint8_t>{0, 0, 0, 9, 8}));
}

}  // namespace
