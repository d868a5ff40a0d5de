#include "tarvo_pubkey/pubkey.hpp"

#include <algorithm>
#include <array>
#include <ostream>

#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace tarvo_pubkey {

std::string_view message(ParsePubkeyError error) noexcept {
  return error == ParsePubkeyError::WrongSize ? "String is the wrong size" : "Invalid Base58 string";
}

void throw_exception_from_error(ParsePubkeyError e, const boost::source_location&) {
  throw std::invalid_argument(std::string(message(e)));
}

std::string_view to_string(ProgramAddressError error) noexcept {
  return error == ProgramAddressError::MaxSeedLengthExceeded ? "MaxSeedLengthExceeded" : "InvalidSeeds";
}

void throw_exception_from_error(ProgramAddressError e, const boost::source_location&) {
  throw std::runtime_error(std::string(NO_VIABLE_BUMP_MESSAGE) + " (" + std::string(to_string(e)) + ")");
}

boost::system::result<Pubkey, ParsePubkeyError> Pubkey::from_str(std::string_view text) noexcept {
  if (text.size() > MAX_BASE58_LEN) return ParsePubkeyError::WrongSize;
  std::array<std::uint8_t, PUBKEY_BYTES> bytes{};
  auto len = bs58::decode_into(text, bytes);
  if (!len) return ParsePubkeyError::Invalid;
  if (*len != PUBKEY_BYTES) return ParsePubkeyError::WrongSize;
  return Pubkey(bytes);
}

boost::system::result<Pubkey, ParsePubkeyError> Pubkey::try_from(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() != PUBKEY_BYTES) return ParsePubkeyError::WrongSize;
  std::array<std::uint8_t, PUBKEY_BYTES> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return Pubkey(out);
}

namespace {

boost::system::result<Pubkey, ProgramAddressError> derive(std::span<const Seed> seeds, const Seed* bump,
                                                          const Pubkey& program_id) {
  const std::size_t count = seeds.size() + (bump ? 1 : 0);
  if (count > MAX_SEEDS) return ProgramAddressError::MaxSeedLengthExceeded;
  for (const Seed& s : seeds) {
    if (s.size() > MAX_SEED_LEN) return ProgramAddressError::MaxSeedLengthExceeded;
  }
  tarvo_sha256_hasher::Hasher hasher;
  for (const Seed& s : seeds) hasher.hash(s);
  if (bump) hasher.hash(*bump);
  hasher.hash(program_id.as_bytes());
  hasher.hash(tarvo_sha256_hasher::bytes_of(PDA_MARKER));
  const tarvo_hash::Hash digest = hasher.result();
  if (bytes_are_curve_point(digest.as_bytes())) return ProgramAddressError::InvalidSeeds;
  return Pubkey(digest.to_bytes());
}

}  // namespace

boost::system::result<Pubkey, ProgramAddressError> Pubkey::create_program_address(std::span<const Seed> seeds,
                                                                                 const Pubkey& program_id) {
  return derive(seeds, nullptr, program_id);
}

boost::system::result<ProgramAddress, ProgramAddressError> Pubkey::find_program_address(
    std::span<const Seed> seeds, const Pubkey& program_id) {
  // The bump is one more seed: the caller may pass at most 15.
  if (seeds.size() + 1 > MAX_SEEDS) return ProgramAddressError::MaxSeedLengthExceeded;
  for (unsigned bump = 255; bump >= 1; --bump) {
    const std::uint8_t bump_byte = static_cast<std::uint8_t>(bump);
    const Seed bump_seed(&bump_byte, 1);
    auto address = derive(seeds, &bump_seed, program_id);
    if (address) return ProgramAddress{*address, bump_byte};
    if (address.error() != ProgramAddressError::InvalidSeeds) return address.error();
  }
  return ProgramAddressError::InvalidSeeds;
}

std::optional<ProgramAddress> Pubkey::try_find_program_address(std::span<const Seed> seeds,
                                                               const Pubkey& program_id) {
  auto found = find_program_address(seeds, program_id);
  if (!found) return std::nullopt;
  return *found;
}

bool Pubkey::is_on_curve() const noexcept { return bytes_are_curve_point(as_bytes()); }

std::size_t Pubkey::write_as_base58(std::span<char, MAX_BASE58_LEN> out) const noexcept {
  return bs58::encode_into(bytes_, out);
}

std::string Pubkey::to_string() const {
  std::array<char, MAX_BASE58_LEN> buf{};
  return std::string(buf.data(), write_as_base58(buf));
}

std::ostream& operator<<(std::ostream& os, const Pubkey& key) { return os << key.to_string(); }

}  // namespace tarvo_pubkey
