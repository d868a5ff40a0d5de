/*
 * Parses and writes the 32-byte values shared by addresses and object ids, parses base58
 * transaction digests, and hashes addresses for unordered containers. SuiAddress::parse and
 * ObjectID::parse both go through parse_address_bytes and then put their own type-specific message
 * in front of its reason. from_bytes accepts exactly 32 bytes and nothing else.
 * write_address_bytes produces the canonical form, which parse accepts back. Digest::parse reports
 * base58 errors with the decoder's own messages and otherwise gives one fixed wrong-length text.
 */
#include "sui_types/base_types.hpp"

#include <algorithm>
#include <cstring>

#include "bs58/bs58.hpp"

namespace sui_types::base_types {

std::size_t hash_bytes(const AddressBytes& bytes) noexcept;

namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which the caller
// turns into a parse failure.
int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The hash is the leading sizeof(size_t) bytes of the value, copied in the platform's byte order.
// The remaining bytes do not contribute.
std::size_t hash_bytes(const AddressBytes& bytes) noexcept {
  std::size_t h = 0;
  std::memcpy(&h, bytes.data(), sizeof h);  // the bytes are already well spread
  return h;
}

boost::system::result<AddressBytes, std::string> parse_address_bytes(std::string_view text) {
  std::string_view digits = text;
  // The prefix is optional and either case is accepted. A bare "0x" leaves no digits and fails on
  // the next check.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
  if (digits.empty()) return std::string("no hexadecimal digits");
  // Fewer than 64 digits are padded with leading zeros, so "0x2" becomes 31 zero bytes followed by
  // 0x02.
  if (digits.size() > 2 * kAddressLength) return std::string("more than 64 hexadecimal digits");
  AddressBytes bytes{};
  // Digits fill the value from its least significant end.
  std::size_t position = 2 * kAddressLength;
  // Walks the digits from last to first while position counts down from 64. An even position takes
  // the high nibble and an odd one the low nibble. For "0x2" the only digit lands at position 63,
  // which is the low nibble of byte 31.
  for (std::size_t i = digits.size(); i-- > 0;) {
    const int v = hex_value(digits[i]);
    // The reported position counts from the start of the whole text, prefix included, so for "0xg"
    // it is 2.
    if (v < 0)
      return std::string("not a hexadecimal digit at position ") + std::to_string(i + (text.size() - digits.size()));
    --position;
    auto& byte = bytes[position / 2];
    byte = static_cast<std::uint8_t>(position % 2 == 0 ? (byte | (v << 4)) : (byte | v));
  }
  return bytes;
}

std::string write_address_bytes(const AddressBytes& bytes) {
  // Each byte becomes two lower-case digits, high nibble first, so the result always has 66
  // characters.
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 + 2 * kAddressLength);
  out += "0x";
  for (const auto b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

boost::system::result<SuiAddress, std::string> SuiAddress::parse(std::string_view text) {
  auto bytes = parse_address_bytes(text);
  if (!bytes) return "Invalid Sui address \"" + std::string(text) + "\": " + bytes.error();
  return SuiAddress(*bytes);
}

boost::system::result<SuiAddress, std::string> SuiAddress::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAddressLength) {
    return "Invalid Sui address: expected 32 bytes, got " + std::to_string(bytes.size());
  }
  AddressBytes out{};
  std::memcpy(out.data(), bytes.data(), kAddressLength);
  return SuiAddress(out);
}

boost::system::result<ObjectID, std::string> ObjectID::parse(std::string_view text) {
  auto bytes = parse_address_bytes(text);
  if (!bytes) return "Invalid Sui object id \"" + std::string(text) + "\": " + bytes.error();
  return ObjectID(*bytes);
}

boost::system::result<ObjectID, std::string> ObjectID::from_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kAddressLength) {
    return "Invalid Sui object id: expected 32 bytes, got " + std::to_string(bytes.size());
  }
  AddressBytes out{};
  std::memcpy(out.data(), bytes.data(), kAddressLength);
  return ObjectID(out);
}

}  // namespace sui_types::base_types

namespace sui_types::digests {

boost::system::result<Digest, std::string> Digest::parse(std::string_view text) {
  // The node's texts: the base58 decoder's message for a bad character (the first one, in
  // text order), else "Invalid digest length. Expected 32 bytes" for any other length.
  static constexpr std::string_view kWrongLength = "Invalid digest length. Expected 32 bytes";
  if (text.size() > 44) {
    // Too long for 32 bytes whatever it holds: only a bad character is worth naming, and
    // the scan stays linear however long the text is.
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c >= 0x80) return bs58::DecodeError{bs58::DecodeErrorKind::NonAsciiCharacter, 0, i}.message();
      if (bs58::detail::digit_of(c) < 0) {
        return bs58::DecodeError{bs58::DecodeErrorKind::InvalidCharacter, text[i], i}.message();
      }
    }
    return std::string(kWrongLength);
  }
  // 44 base58 characters decode to at most 33 bytes: this buffer is never too small.
  std::array<std::uint8_t, 2 * kDigestLength> bytes{};
  // The decoder's first error wins. The length is compared only after a successful decode, so a
  // short text of valid characters gets the wrong-length message.
  auto length = bs58::decode_into(text, bytes);
  if (!length) return length.error().message();
  // Refuses shorter decodings as well as a 33-byte one.
  if (*length != kDigestLength) return std::string(kWrongLength);
  DigestBytes digest{};
  std::copy_n(bytes.begin(), kDigestLength, digest.begin());
  return Digest(digest);
}

std::string Digest::to_string() const { return bs58::encode(bytes_); }

}  // namespace sui_types::digests

// SuiAddress and ObjectID hash through the same function, so equal bytes give equal hashes across
// the two types.
std::size_t std::hash<sui_types::base_types::SuiAddress>::operator()(
    const sui_types::base_types::SuiAddress& a) const noexcept {
  return sui_types::base_types::hash_bytes(a.bytes());
}
std::size_t std::hash<sui_types::base_types::ObjectID>::operator()(
    const sui_types::base_types::ObjectID& a) const noexcept {
  return sui_types::base_types::hash_bytes(a.bytes());
}
