/*
 * Tests Ed25519 keypairs and signatures. It loads 64-byte keypairs, secret half then public half,
 * from raw bytes or base58 text, and signs and verifies against published vectors. It also covers
 * the checks that refuse bad keypair bytes, zeroing of the secret when a Keypair is destroyed, and
 * how TypedSignature falls back to a hash for bytes it does not take as an Ed25519 form. The text
 * forms and fixed messages of signature and signer errors are checked last. Most tests run a table
 * of cases through one loop and compare exact error texts.
 */
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bs58/bs58.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sdk/signer.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "tarvo_signature/signature.hpp"
#include "test_hex.hpp"

namespace {

using tarvo_sdk::Keypair;
using tarvo_sdk::SignerError;
using tarvo_sdk::SignerErrorKind;
using tarvo_signature::Signature;
using tarvo_signature::SignatureErrorKind;
using tarvo_signature::TypedSignature;
using tarvo_test::from_hex;
using tarvo_test::to_hex;

// Joins the secret half and the public half into the 64-byte layout that Keypair::from_bytes and
// from_base58_string take.
std::vector<std::uint8_t> keypair_bytes(std::string_view secret_hex, std::string_view public_hex) {
  auto out = from_hex(secret_hex);
  auto pub = from_hex(public_hex);
  out.insert(out.end(), pub.begin(), pub.end());
  return out;
}

// RFC 8032 section 7.1, tests 1 to 3.
TEST(Keypair, Rfc8032Vectors) {
  struct Case {
    const char* secret;
    const char* pub;
    const char* message;
    const char* signature;
  };
  const Case cases[] = {
      {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
       "d7502bc03170e799ae455f111530d770c58e34cc7ea130c80130f324cf2d3796", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
       "3d4c75493b44d9cc4aa634042807dea7179273ed2cc7aa6f7f939ee1f1ae05f7", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
       "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  // Each vector is checked end to end: the public key derived from the base58 keypair, the
  // signature bytes and verification. It also checks that verification fails once a zero byte is
  // appended to the message, and that to_bytes gives the input back.
  for (const auto& c : cases) {
    const auto bytes = keypair_bytes(c.secret, c.pub);
    // Through the base58 text form, as the keeper key is configured.
    auto keypair = Keypair::from_base58_string(bs58::encode(bytes));
    ASSERT_TRUE(keypair) << keypair.error().message();
    EXPECT_EQ(to_hex(keypair->pubkey().as_bytes()), c.pub);
    const auto message = from_hex(c.message);
    auto typed = keypair->try_sign_message(message);
    ASSERT_TRUE(typed);
    // The typed form is 65 bytes, one more than the signature, and here starts with identifier 0.
    ASSERT_EQ(typed->size(), 65u);
    EXPECT_EQ(typed->bytes()[0], 0);
    EXPECT_EQ(to_hex(typed->get_signature().as_bytes()), c.signature);
    EXPECT_TRUE(tarvo_sdk::verify_signature(keypair->pubkey(), message, typed->get_signature()));
    auto other = message;
    other.push_back(0);
    EXPECT_FALSE(tarvo_sdk::verify_signature(keypair->pubkey(), other, typed->get_signature()));
    EXPECT_EQ(to_hex(keypair->to_bytes()), to_hex(bytes));
  }
}

TEST(Keypair, RefusedBytes) {
  const auto good = keypair_bytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                                  "d7502bc03170e799ae455f111530d770c58e34cc7ea130c80130f324cf2d3796");
  // The public half of RFC 8032 test 2 under the secret of test 1.
  const auto mismatched = keypair_bytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
                                        "3d4c75493b44d9cc4aa634042807dea7179273ed2cc7aa6f7f939ee1f1ae05f7");
  // One extra byte makes 65, which is refused even though its first 64 bytes are a good keypair.
  auto longer = good;
  longer.push_back(0);
  // y = 2 is not the y of a curve point.
  auto off_curve = good;
  // Zeroing the public half and setting its first byte to 2 encodes y = 2 in little-endian order
  // with the sign bit clear.
  std::fill(off_curve.begin() + 32, off_curve.end(), 0);
  off_curve[32] = 2;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;  // empty: only refusal is checked
  };
  const Case cases[] = {
      {"63 bytes", std::vector<std::uint8_t>(good.begin(), good.end() - 1), "candidate keypair byte array is too short"},
      {"empty", {}, "candidate keypair byte array is too short"},
      {"another public half", mismatched, "keypair bytes do not specify same pubkey as derived from their secret key"},
      {"65 bytes", longer, ""},
      // Off the curve and not the derived key either: the point error comes first.
      {"public half off the curve", off_curve, "signature error: Ed25519 public key is not a valid curve point"},
  };
  for (const auto& c : cases) {
    auto keypair = Keypair::from_bytes(c.bytes);
    ASSERT_FALSE(keypair) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(keypair.error().message(), c.message) << c.name;
    }
  }
  // '0' is not in the base58 alphabet, and the error names the character and its byte index.
  auto not_base58 = Keypair::from_base58_string("0abc");
  ASSERT_FALSE(not_base58);
  EXPECT_EQ(not_base58.error().message(), "provided string contained invalid character '0' at byte 0");
}

TEST(Keypair, SecretIsWipedOnDestruction) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(0x5A);
  // Building the keypair in a local buffer with placement new lets the test read the object's
  // bytes after calling the destructor by hand. Nothing is freed afterwards, since the storage is
  // on the stack.
  alignas(Keypair) unsigned char storage[sizeof(Keypair)];
  auto* keypair = new (storage) Keypair(Keypair::from_seed(seed));
  // The secret half starts with the seed, so its first byte is 0x5A.
  ASSERT_EQ(keypair->to_bytes()[0], 0x5A);
  keypair->~Keypair();
  // The first bytes of the object hold the secret half; after destruction they are zero.
  for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(storage[i], 0) << i;
}

// Bytes that are not a 65-byte form with identifier 0 yield the SHA-512 of all the input bytes as
// their signature. The cases tried are identifier 1, 70 bytes, 64 bytes and no bytes.
TEST(TypedSignature, IdentifierRule) {
  EXPECT_EQ(TypedSignature().get_signature(), Signature());
  EXPECT_TRUE(TypedSignature().is_default());

  std::array<std::uint8_t, 64> raw{};
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i + 1);
  const auto typed = TypedSignature::from_ed25519(Signature(raw));
  EXPECT_EQ(typed.get_signature(), Signature(raw));
  // A 65-byte Ed25519 form stays in the container's inline storage, while the 70-byte input spills
  // out of it.
  EXPECT_FALSE(typed.container().spilled());

  std::vector<std::uint8_t> type_one(typed.bytes().begin(), typed.bytes().end());
  type_one[0] = 1;
  std::vector<std::uint8_t> seventy(70, 0x11);
  seventy[0] = 7;
  const std::vector<std::uint8_t> sixty_four(typed.bytes().begin(), typed.bytes().end() - 1);
  for (const auto& bytes : {type_one, seventy, sixty_four, std::vector<std::uint8_t>{}}) {
    const auto sig = TypedSignature::from_bytes(bytes);
    EXPECT_EQ(sig.get_signature().to_bytes(), tarvo_sha256_hasher::sha512(bytes)) << bytes.size();
  }
  EXPECT_TRUE(TypedSignature::from_bytes(seventy).container().spilled());
  // SHA-512 of the empty string (FIPS 180-4).
  EXPECT_EQ(to_hex(TypedSignature::from_bytes({}).get_signature().as_bytes()),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
}

TEST(Signature, TextForm) {
  std::array<std::uint8_t, 64> raw{};
  raw.fill(0xFF);
  const Signature max(raw);
  // Sixty-four 0xFF bytes give the longest text, 88 characters, and it parses back to the same
  // signature. All-zero bytes give 64 '1' characters, one for each leading zero byte.
  EXPECT_EQ(max.to_string().size(), 88u);
  EXPECT_EQ(Signature::from_str(max.to_string()).value(), max);
  EXPECT_EQ(Signature().to_string(), std::string(64, '1'));

  std::vector<std::uint8_t> sixty_three(63, 0xFF);
  std::vector<std::uint8_t> sixty_five(65, 0);
  sixty_five[0] = 1;
  struct Case {
    std::string text;
    SignatureErrorKind kind;
    std::string message;
  };
  // Text longer than 88 characters fails on length before decoding. That is why the 89-character
  // string ending in '0' reports length, while the 88-character one reports the invalid '0' at
  // byte 87. Shorter text is decoded first: 63 bytes then fail on length, and 65 bytes overrun the
  // decode buffer.
  const Case cases[] = {
      {std::string(89, '1'), SignatureErrorKind::InvalidSignatureLength, "Invalid typed signature length"},
      {bs58::encode(sixty_three), SignatureErrorKind::InvalidSignatureLength, "Invalid typed signature length"},
      {bs58::encode(sixty_five), SignatureErrorKind::Base58DecodeError,
       "Base58 decode error: buffer provided to decode base58 encoded string into was too small"},
      {"5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW0",
       SignatureErrorKind::InvalidSignatureLength, "Invalid typed signature length"},
      {"5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQU0",
       SignatureErrorKind::Base58DecodeError,
       "Base58 decode error: provided string contained invalid character '0' at byte 87"},
      {"abIc", SignatureErrorKind::Base58DecodeError,
       "Base58 decode error: provided string contained invalid character 'I' at byte 2"},
  };
  for (const auto& c : cases) {
    auto sig = Signature::from_str(c.text);
    ASSERT_FALSE(sig) << c.text;
    EXPECT_EQ(sig.error().kind(), c.kind) << c.text;
    EXPECT_EQ(sig.error().message(), c.message) << c.text;
  }
  // debug() gives the structured form of the error: the character and its index for a decode
  // error, and the bare kind name for a length error.
  EXPECT_EQ(Signature::from_str("abIc").error().debug(),
            "Base58DecodeError(InvalidCharacter { character: 'I', index: 2 })");
  EXPECT_EQ(Signature::from_str(std::string(89, '1')).error().debug(), "InvalidSignatureLength");
}

// Wrapped errors put a category label before their source's own text.
TEST(Errors, FixedTexts) {
  using tarvo_signature::SignatureError;
  EXPECT_EQ(SignatureError(SignatureErrorKind::InvalidSignatureType).message(), "Invalid signature type");
  EXPECT_EQ(SignatureError(SignatureErrorKind::InvalidSignature).message(), "Invalid typed signature");
  EXPECT_EQ(SignatureError(SignatureErrorKind::InvalidPubkey).message(), "Invalid public key for typed signature");
  EXPECT_EQ(SignatureError(SignatureErrorKind::InvalidFormat).message(), "Invalid signature format");
  EXPECT_EQ(SignatureError(SignatureErrorKind::SessionKeyExpired).message(), "Signature session expired");
  EXPECT_EQ(SignatureError::base64("Invalid padding").message(), "Base64 decode error: Invalid padding");
  EXPECT_EQ(SignatureError::sanitize(tarvo_sanitize::SanitizeError::InvalidActionAccountsOrdering).message(),
            "Sanitization error: invalid action accounts ordering");
  EXPECT_EQ(SignatureError::crypto(tarvo_crypto::CryptoError::InvalidRecoveryID).message(),
            "Crypto error: InvalidRecoveryID");

  struct Case {
    SignerError error;
    const char* text;
  };
  // Each bare SignerErrorKind converts to a SignerError here. Custom, Connection and InvalidInput
  // put a label before their text, while Protocol and UserCancel show the text alone.
  const Case cases[] = {
      {SignerErrorKind::KeypairPubkeyMismatch, "keypair-pubkey mismatch"},
      {SignerErrorKind::NotEnoughSigners, "not enough signers"},
      {SignerErrorKind::TransactionError, "transaction error"},
      {SignerError::with_text(SignerErrorKind::Custom, "x"), "custom error: x"},
      {SignerError::presigner(tarvo_sdk::PresignerError::VerificationFailure), "presigner error"},
      {SignerError::with_text(SignerErrorKind::Connection, "refused"), "connection error: refused"},
      {SignerError::with_text(SignerErrorKind::InvalidInput, "bad"), "invalid input: bad"},
      {SignerErrorKind::NoDeviceFound, "no device found"},
      {SignerError::with_text(SignerErrorKind::Protocol, "framing"), "framing"},
      {SignerError::with_text(SignerErrorKind::UserCancel, "cancelled"), "cancelled"},
      {SignerErrorKind::TooManySigners, "too many signers"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // message() gives only the category for a presigner error, while source_message() gives the
  // wrapped error's own text.
  EXPECT_EQ(SignerError::presigner(tarvo_sdk::PresignerError::VerificationFailure).source_message(),
            "pre-generated signature cannot verify data");
}

}  // namespace
