/*
 * Implements Sui key pairs and signatures for three schemes: ED25519 with libsodium, secp256k1
 * with libsecp256k1 and secp256r1 with OpenSSL 3. A Signature holds the scheme flag, the signature
 * bytes and the public key, and its signer address is the blake2b256 of the flag followed by the
 * public key. Private keys travel as Bech32 text whose payload is the flag byte and 32 key bytes.
 * Buffers that hold key material are wiped once they have been used. Transactions are signed and
 * verified over the blake2b256 digest of a three-byte intent prefix followed by the transaction
 * BCS.
 */
#include "sui_types/crypto.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <secp256k1.h>
#include <sodium.h>

#include "pellar_runtime/base64.hpp"

namespace sui_types::crypto {

namespace {

// The function-local static runs sodium_init once, on the first call, even when several threads
// call at the same time. Its result is not checked.
void ensure_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

// One randomized context for all secp256k1 work; it is only read after creation.
const secp256k1_context* k1_context() {
  // Built on first use. The seed comes from libsodium's random source and is wiped once
  // randomization is done.
  static secp256k1_context* context = [] {
    auto* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<std::uint8_t, 32> seed{};
    ensure_sodium();
    randombytes_buf(seed.data(), seed.size());
    if (secp256k1_context_randomize(ctx, seed.data()) != 1) {
      // Randomization only hardens against side channels; signing stays correct without it.
    }
    sodium_memzero(seed.data(), seed.size());
    return ctx;
  }();
  return context;
}

// secp256k1 signs and verifies a 32-byte digest, so messages are first hashed with SHA-256 here.
std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> message) {
  std::array<std::uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), message.data(), message.size());
  return out;
}

// --- secp256r1 through OpenSSL 3 ------------------------------------------------------

struct BnFree {
  // BN_clear_free zeroes the number before freeing it, so a private scalar held in a Bn does not
  // stay in freed memory.
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
  void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
struct ParamBldFree {
  void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
};
struct ParamFree {
  void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Returns a new P-256 group object on each call, or null if creation fails, so callers must check
// it.
std::unique_ptr<EC_GROUP, GroupFree> r1_group() {
  return std::unique_ptr<EC_GROUP, GroupFree>(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}

// An EVP key of the curve from its compressed public point and, when given, its scalar.
std::unique_ptr<EVP_PKEY, PkeyFree> r1_pkey(std::span<const std::uint8_t> public_key, const BIGNUM* private_key) {
  // Builds the key's OpenSSL parameters: the group name, the encoded public point and, only when
  // given, the private scalar. Any failure along the way returns null.
  std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
  if (!build) return nullptr;
  // Uses a writable array because the push call takes a non-const pointer. A length of 0 lets
  // OpenSSL take the string's own length.
  char group_name[] = "prime256v1";
  if (!OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0)) return nullptr;
  if (!OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, public_key.data(), public_key.size())) {
    return nullptr;
  }
  if (private_key != nullptr && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, private_key)) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return nullptr;
  EVP_PKEY* key = nullptr;
  // A key built with the private scalar can sign. Without it, the key holds only the public part.
  const int selection = private_key != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0) return nullptr;
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

bool r1_public_key(std::span<const std::uint8_t> private_key, std::array<std::uint8_t, 33>& out) {
  auto group = r1_group();
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  Bn d(BN_bin2bn(private_key.data(), static_cast<int>(private_key.size()), nullptr));
  if (!group || !ctx || !d) return false;
  // A private scalar must be nonzero and below the group order. Anything outside that range is
  // refused before any point is computed.
  if (BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(group.get())) >= 0) return false;
  std::unique_ptr<EC_POINT, PointFree> point(EC_POINT_new(group.get()));
  // Computes the public point as d times the curve's generator.
  if (!point || !EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get())) return false;
  // Succeeds only if the compressed encoding fills all 33 bytes.
  return EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_COMPRESSED, out.data(), out.size(), ctx.get()) ==
         out.size();
}

bool r1_sign(std::span<const std::uint8_t> private_key, std::span<const std::uint8_t> public_key,
             std::span<const std::uint8_t> message, std::array<std::uint8_t, kSignatureLength>& out) {
  auto group = r1_group();
  Bn d(BN_bin2bn(private_key.data(), static_cast<int>(private_key.size()), nullptr));
  if (!group || !d) return false;
  auto key = r1_pkey(public_key, d.get());
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  if (!key || !md || EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) <= 0) return false;
  std::size_t der_length = 0;
  // The first call, with a null buffer, asks for the largest DER length. The second call writes
  // the signature and sets der_length to its actual size.
  if (EVP_DigestSign(md.get(), nullptr, &der_length, message.data(), message.size()) <= 0) return false;
  std::vector<std::uint8_t> der(der_length);
  if (EVP_DigestSign(md.get(), der.data(), &der_length, message.data(), message.size()) <= 0) return false;
  const unsigned char* p = der.data();
  // Parses the DER signature back into r and s so that each can be written as a fixed 32-byte
  // half.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der_length)));
  if (!sig) return false;
  const BIGNUM* r = ECDSA_SIG_get0_r(sig.get());
  Bn s(BN_dup(ECDSA_SIG_get0_s(sig.get())));
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  Bn half(BN_dup(order));
  if (!s || !half || !BN_rshift1(half.get(), half.get())) return false;
  // Low-s normalization: an s above half the group order is replaced by order - s, which verifies
  // just as well. For example, with an order of 11 the half is 5, so s = 9 becomes 2.
  if (BN_cmp(s.get(), half.get()) > 0 && !BN_sub(s.get(), order, s.get())) return false;
  // BN_bn2binpad left-pads with zeros, so a short r or s still fills its 32 bytes.
  return BN_bn2binpad(r, out.data(), 32) == 32 && BN_bn2binpad(s.get(), out.data() + 32, 32) == 32;
}

bool r1_verify(std::span<const std::uint8_t> public_key, std::span<const std::uint8_t, kSignatureLength> signature,
               std::span<const std::uint8_t> message) {
  auto key = r1_pkey(public_key, nullptr);
  if (!key) return false;
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  // Rebuilds the r||s signature as DER, because EVP_DigestVerify takes DER.
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so on failure they are freed
  // here.
  if (!sig || !r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_length <= 0) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md(EVP_MD_CTX_new());
  const bool ok =
      md && EVP_DigestVerifyInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) > 0 &&
      EVP_DigestVerify(md.get(), der, static_cast<std::size_t>(der_length), message.data(), message.size()) == 1;
  // The DER buffer was allocated by i2d_ECDSA_SIG, so it is released with OPENSSL_free.
  OPENSSL_free(der);
  return ok;
}

// --- Bech32 ---------------------------------------------------------------------------

constexpr std::string_view kCharset = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Folds each 5-bit value into a 30-bit checksum state. encode XORs its result with 1, so an intact
// text's prefix, data and checksum fold to exactly 1 on decode.
std::uint32_t polymod(const std::vector<std::uint8_t>& values) {
  constexpr std::uint32_t kGenerator[] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3};
  std::uint32_t chk = 1;
  for (const auto v : values) {
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGenerator[i];
    }
  }
  return chk;
}

// Emits each character's top three bits, then a zero, then each character's low five bits. For
// example, "ab" gives 3, 3, 0, 1, 2.
std::vector<std::uint8_t> hrp_expand(std::string_view hrp) {
  std::vector<std::uint8_t> out;
  for (const char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  out.push_back(0);
  for (const char c : hrp) out.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) & 31));
  return out;
}

}  // namespace

namespace bech32 {

// Regroups the bytes into 5-bit values, most significant bits first, and pads any remainder with
// zeros on the right. For example, 33 bytes (264 bits) give 52 full groups plus a 53rd that holds
// 4 bits and one padding bit.
std::string encode(std::string_view hrp, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> groups;
  std::uint32_t acc = 0;
  int bits = 0;
  for (const auto b : data) {
    // Only the low bits of acc are read. Older bits shift out of the unsigned 32-bit value without
    // harm.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      groups.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  if (bits > 0) groups.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));
  auto values = hrp_expand(hrp);
  values.insert(values.end(), groups.begin(), groups.end());
  // Six zero values take the checksum's place while it is computed.
  values.insert(values.end(), 6, 0);
  const std::uint32_t mod = polymod(values) ^ 1;
  std::string out(hrp);
  out += '1';
  for (const auto g : groups) out += kCharset[g];
  // Writes the 30-bit checksum as six 5-bit characters, highest first.
  for (int i = 0; i < 6; ++i) out += kCharset[(mod >> (5 * (5 - i))) & 31];
  sodium_memzero(groups.data(), groups.size());
  sodium_memzero(values.data(), values.size());
  return out;
}

Result<Decoded> decode(std::string_view text) {
  const auto fail = [](const char* why) { return Result<Decoded>(boost::system::in_place_error, why); };
  if (text.size() > 90) return fail("Bech32 text longer than 90 characters");
  bool lower = false, upper = false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 33 || u > 126) return fail("Bech32 text holds a character outside printable ASCII");
    lower |= (c >= 'a' && c <= 'z');
    upper |= (c >= 'A' && c <= 'Z');
  }
  if (lower && upper) return fail("Bech32 text mixes upper and lower case");
  // The last '1' is the separator, because '1' may appear in the prefix but is not in the data
  // alphabet.
  const auto separator = text.rfind('1');
  if (separator == std::string_view::npos || separator == 0) return fail("Bech32 text has no human-readable part");
  // At least six characters must follow the separator to hold the checksum.
  if (text.size() - separator - 1 < 6) return fail("Bech32 text is too short for its checksum");
  Decoded out;
  // Lower-cases the prefix so that the checksum and later prefix comparisons work whichever case
  // the text used.
  for (const char c : text.substr(0, separator)) out.hrp += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::vector<std::uint8_t> groups;
  for (const char c : text.substr(separator + 1)) {
    const char lc = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    const auto at = kCharset.find(lc);
    if (at == std::string_view::npos) return fail("Bech32 text holds a character outside its alphabet");
    groups.push_back(static_cast<std::uint8_t>(at));
  }
  auto values = hrp_expand(out.hrp);
  values.insert(values.end(), groups.begin(), groups.end());
  // The groups may hold a private key: wipe them however decoding ends.
  struct Wipe {
    std::vector<std::uint8_t>& a;
    std::vector<std::uint8_t>& b;
    ~Wipe() {
      sodium_memzero(a.data(), a.size());
      sodium_memzero(b.data(), b.size());
    }
  } wipe{groups, values};
  if (polymod(values) != 1) return fail("Bech32 checksum does not match");
  // Drops the six checksum values before converting back to bytes.
  groups.resize(groups.size() - 6);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const auto g : groups) {
    acc = (acc << 5) | g;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits must be fewer than five and all zero, which matches encode's padding. For
  // example, 53 groups give 265 bits, which is 33 bytes plus one zero bit.
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return fail("Bech32 data has invalid padding");
  return out;
}

}  // namespace bech32

// ED25519 public keys are 32 bytes. The other schemes use 33-byte compressed points.
std::size_t public_key_length(SignatureScheme scheme) noexcept { return scheme == SignatureScheme::ED25519 ? 32 : 33; }

// Writes the flag, then the signature, then the public key, which is the layout from_bytes reads
// back.
std::vector<std::uint8_t> Signature::to_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(1 + kSignatureLength + public_key.size());
  out.push_back(static_cast<std::uint8_t>(scheme));
  out.insert(out.end(), signature.begin(), signature.end());
  out.insert(out.end(), public_key.begin(), public_key.end());
  return out;
}

std::string Signature::to_base64() const { return pellar_runtime::base64_encode(to_bytes()); }

Result<Signature> Signature::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return std::string("Invalid Sui signature: no bytes");
  // A flag above 2 is refused before the length is checked, because the expected length depends on
  // the flag.
  if (bytes[0] > 2) return "Invalid Sui signature: unsupported signature scheme flag " + std::to_string(bytes[0]);
  Signature out;
  out.scheme = static_cast<SignatureScheme>(bytes[0]);
  const std::size_t expected = 1 + kSignatureLength + public_key_length(out.scheme);
  if (bytes.size() != expected) {
    return "Invalid Sui signature: expected " + std::to_string(expected) + " bytes for flag " +
           std::to_string(bytes[0]) + ", got " + std::to_string(bytes.size());
  }
  std::memcpy(out.signature.data(), bytes.data() + 1, kSignatureLength);
  out.public_key.assign(bytes.begin() + 1 + kSignatureLength, bytes.end());
  return out;
}

Result<Signature> Signature::from_base64(std::string_view text) {
  auto bytes = pellar_runtime::base64_decode(text);
  if (!bytes) return std::string("Invalid Sui signature: not standard base64");
  return from_bytes(*bytes);
}

bool Signature::verify(std::span<const std::uint8_t> message) const {
  switch (scheme) {
    case SignatureScheme::ED25519:
      ensure_sodium();
      return public_key.size() == 32 &&
             crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
    // ECDSA over secp256k1 verifies against the SHA-256 of the message. Any failure to parse the
    // key or signature makes the result false.
    case SignatureScheme::Secp256k1: {
      const auto hash = sha256(message);
      secp256k1_pubkey key;
      secp256k1_ecdsa_signature sig;
      return secp256k1_ec_pubkey_parse(k1_context(), &key, public_key.data(), public_key.size()) == 1 &&
             secp256k1_ecdsa_signature_parse_compact(k1_context(), &sig, signature.data()) == 1 &&
             secp256k1_ecdsa_verify(k1_context(), &sig, hash.data(), &key) == 1;
    }
    case SignatureScheme::Secp256r1:
      return r1_verify(public_key, signature, message);
  }
  // Reached only for a scheme value outside the listed ones.
  return false;
}

// The address is the blake2b256 of the flag byte followed by the public key. SuiKeyPair::address
// builds a Signature only to reuse this.
base_types::SuiAddress Signature::signer() const {
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(scheme)};
  data.insert(data.end(), public_key.begin(), public_key.end());
  return base_types::SuiAddress(transaction::blake2b256(data));
}

Result<SuiKeyPair> SuiKeyPair::decode(std::string_view text) {
  auto decoded = bech32::decode(text);
  if (!decoded) return "Invalid Sui private key: " + decoded.error();
  struct Wipe {
    std::vector<std::uint8_t>& data;
    ~Wipe() { sodium_memzero(data.data(), data.size()); }
  } wipe{decoded->data};
  if (decoded->hrp != kPrivateKeyPrefix) return std::string("Invalid Sui private key: expected the prefix suiprivkey");
  if (decoded->data.size() != 1 + kPrivateKeyLength) {
    return "Invalid Sui private key: expected 33 bytes, got " + std::to_string(decoded->data.size());
  }
  if (decoded->data[0] > 2) {
    return "Invalid Sui private key: unsupported signature scheme flag " + std::to_string(decoded->data[0]);
  }
  return from_private_key(static_cast<SignatureScheme>(decoded->data[0]),
                          std::span<const std::uint8_t>(decoded->data).subspan(1));
}

// Copies the 32 key bytes, then derives the public key for the given scheme. ED25519 treats the
// bytes as a seed and accepts any value. The secp schemes refuse scalars that the curve does not
// allow.
Result<SuiKeyPair> SuiKeyPair::from_private_key(SignatureScheme scheme, std::span<const std::uint8_t> private_key) {
  if (private_key.size() != kPrivateKeyLength) return std::string("Invalid Sui private key: expected 32 bytes");
  SuiKeyPair key;
  key.scheme_ = scheme;
  std::memcpy(key.private_key_.data(), private_key.data(), kPrivateKeyLength);
  switch (scheme) {
    case SignatureScheme::ED25519: {
      ensure_sodium();
      std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> expanded{};
      // Only the public half is kept. The expanded secret key is wiped right away.
      crypto_sign_seed_keypair(key.public_key_.data(), expanded.data(), key.private_key_.data());
      sodium_memzero(expanded.data(), expanded.size());
      return key;
    }
    case SignatureScheme::Secp256k1: {
      secp256k1_pubkey point;
      std::size_t length = 33;
      if (secp256k1_ec_seckey_verify(k1_context(), key.private_key_.data()) != 1 ||
          secp256k1_ec_pubkey_create(k1_context(), &point, key.private_key_.data()) != 1 ||
          secp256k1_ec_pubkey_serialize(k1_context(), key.public_key_.data(), &length, &point,
                                        SECP256K1_EC_COMPRESSED) != 1) {
        return std::string("Invalid Sui private key: not a secp256k1 private key");
      }
      return key;
    }
    case SignatureScheme::Secp256r1:
      if (!r1_public_key(key.private_key_, key.public_key_)) {
        return std::string("Invalid Sui private key: not a secp256r1 private key");
      }
      return key;
  }
  return std::string("Invalid Sui private key: unsupported signature scheme");
}

SuiKeyPair::SuiKeyPair(const SuiKeyPair& other) = default;
SuiKeyPair& SuiKeyPair::operator=(const SuiKeyPair& other) = default;
// Copies are made member by member, so each copy holds its own private key, which its destructor
// wipes.
SuiKeyPair::~SuiKeyPair() { sodium_memzero(private_key_.data(), private_key_.size()); }

base_types::SuiAddress SuiKeyPair::address() const {
  Signature s;
  s.scheme = scheme_;
  s.public_key.assign(public_key().begin(), public_key().end());
  return s.signer();
}

std::string SuiKeyPair::encode() const {
  std::array<std::uint8_t, 1 + kPrivateKeyLength> data{};
  data[0] = static_cast<std::uint8_t>(scheme_);
  std::memcpy(data.data() + 1, private_key_.data(), kPrivateKeyLength);
  auto text = bech32::encode(kPrivateKeyPrefix, data);
  sodium_memzero(data.data(), data.size());
  return text;
}

Result<Signature> SuiKeyPair::sign(std::span<const std::uint8_t> message) const {
  Signature out;
  out.scheme = scheme_;
  out.public_key.assign(public_key().begin(), public_key().end());
  switch (scheme_) {
    case SignatureScheme::ED25519: {
      std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> expanded{};
      std::array<std::uint8_t, 32> public_key{};
      // The seed is expanded again for each signature. The local public_key only receives an
      // output that the call requires and is then discarded.
      crypto_sign_seed_keypair(public_key.data(), expanded.data(), private_key_.data());
      crypto_sign_detached(out.signature.data(), nullptr, message.data(), message.size(), expanded.data());
      sodium_memzero(expanded.data(), expanded.size());
      return out;
    }
    case SignatureScheme::Secp256k1: {
      const auto hash = sha256(message);
      secp256k1_ecdsa_signature sig;
      // Null nonce arguments select libsecp256k1's default nonce function.
      if (secp256k1_ecdsa_sign(k1_context(), &sig, hash.data(), private_key_.data(), nullptr, nullptr) != 1 ||
          secp256k1_ecdsa_signature_serialize_compact(k1_context(), out.signature.data(), &sig) != 1) {
        return std::string("Failed to sign with the secp256k1 key");
      }
      return out;
    }
    case SignatureScheme::Secp256r1:
      if (!r1_sign(private_key_, public_key(), message, out.signature)) {
        return std::string("Failed to sign with the secp256r1 key");
      }
      return out;
  }
  return std::string("Failed to sign: unsupported signature scheme");
}

// For example, 100 bytes of BCS give a 103-byte message: three zero bytes followed by the data.
std::vector<std::uint8_t> transaction_intent_message(std::span<const std::uint8_t> transaction_bcs) {
  // Scope 0 (transaction data), version 0, application 0 (Sui), then the data.
  std::vector<std::uint8_t> out(3 + transaction_bcs.size(), 0);
  std::copy(transaction_bcs.begin(), transaction_bcs.end(), out.begin() + 3);
  return out;
}

std::array<std::uint8_t, 32> transaction_signing_digest(std::span<const std::uint8_t> transaction_bcs) {
  return transaction::blake2b256(transaction_intent_message(transaction_bcs));
}

// Signs the 32-byte digest, not the intent message itself. ED25519 signs that digest directly,
// while the ECDSA schemes hash it again with SHA-256.
Result<Signature> sign_transaction(const SuiKeyPair& key, const transaction::TransactionData& data) {
  const auto digest = transaction_signing_digest(data.to_bcs());
  return key.sign(digest);
}

// Rebuilds the same digest from the given BCS bytes, so the check succeeds only for the exact
// bytes that were signed.
bool verify_transaction(const Signature& signature, std::span<const std::uint8_t> transaction_bcs) {
  const auto digest = transaction_signing_digest(transaction_bcs);
  return signature.verify(digest);
}

}  // namespace sui_types::crypto
