#pragma once
// Sui's 32-byte account addresses and object ids, and the object reference.
//
// Text form read: an optional "0x" and 1 to 64 hexadecimal digits of either case, the
// value left-padded with zeros ("0x2" is the framework package). Text form written: "0x"
// and 64 lower-case digits, the form the node and the SDKs use in type texts.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

#include "sui_types/digests.hpp"

namespace sui_types::base_types {

inline constexpr std::size_t kAddressLength = 32;
using AddressBytes = std::array<std::uint8_t, kAddressLength>;

/// Reads the hexadecimal text form into 32 bytes; the error names what is wrong.
boost::system::result<AddressBytes, std::string> parse_address_bytes(std::string_view text);
/// "0x" and the 64 lower-case hexadecimal digits of `bytes`.
std::string write_address_bytes(const AddressBytes& bytes);

class SuiAddress {
 public:
  constexpr SuiAddress() noexcept = default;  // 0x0…0
  constexpr explicit SuiAddress(const AddressBytes& bytes) noexcept : bytes_(bytes) {}

  /// Parses the text form; "Invalid Sui address \"{text}\": {reason}" on failure.
  static boost::system::result<SuiAddress, std::string> parse(std::string_view text);
  /// The address of exactly 32 bytes; fails on another length.
  static boost::system::result<SuiAddress, std::string> from_bytes(std::span<const std::uint8_t> bytes);

  const AddressBytes& bytes() const noexcept { return bytes_; }
  /// "0x" and 64 lower-case hexadecimal digits.
  std::string to_string() const { return write_address_bytes(bytes_); }

  friend constexpr auto operator<=>(const SuiAddress&, const SuiAddress&) = default;

 private:
  AddressBytes bytes_{};
};

class ObjectID {
 public:
  constexpr ObjectID() noexcept = default;  // 0x0…0
  constexpr explicit ObjectID(const AddressBytes& bytes) noexcept : bytes_(bytes) {}

  /// Parses the text form; "Invalid Sui object id \"{text}\": {reason}" on failure.
  static boost::system::result<ObjectID, std::string> parse(std::string_view text);
  /// The id of exactly 32 bytes; fails on another length.
  static boost::system::result<ObjectID, std::string> from_bytes(std::span<const std::uint8_t> bytes);

  const AddressBytes& bytes() const noexcept { return bytes_; }
  /// "0x" and 64 lower-case hexadecimal digits.
  std::string to_string() const { return write_address_bytes(bytes_); }
  /// The same 32 bytes as an address (an object id is an address on chain).
  SuiAddress to_address() const noexcept { return SuiAddress(bytes_); }

  friend constexpr auto operator<=>(const ObjectID&, const ObjectID&) = default;

 private:
  AddressBytes bytes_{};
};

/// Object versions (Lamport timestamps).
using SequenceNumber = std::uint64_t;

/// An owned or immutable object as a transaction names it: id, version and content digest.
struct ObjectRef {
  ObjectID object_id;
  SequenceNumber version = 0;
  digests::ObjectDigest digest;

  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

}  // namespace sui_types::base_types

template <>
struct std::hash<sui_types::base_types::SuiAddress> {
  std::size_t operator()(const sui_types::base_types::SuiAddress& a) const noexcept;
};
template <>
struct std::hash<sui_types::base_types::ObjectID> {
  std::size_t operator()(const sui_types::base_types::ObjectID& a) const noexcept;
};
