/*
 * Parses, prints and derives 32-byte public keys. Text goes through Base58 and raw bytes go
 * through a length check, and each failure returns a ParsePubkeyError instead of throwing. A
 * program address is the SHA-256 digest of the seeds, an optional bump byte, the program id and a
 * marker, kept only when that digest is not a curve point. find_program_address tries bumps from
 * 255 downward and keeps the last 16 answers per thread in RecentProgramAddresses. The
 * throw_exception_from_error overloads turn these error codes into exceptions when a result's
 * value is taken.
 */
#include "tarvo_pubkey/pubkey.hpp"

#include <algorithm>
#include <array>
#include <ostream>

#include "tarvo_sha256_hasher/sha256_hasher.hpp"

namespace tarvo_pubkey {

std::string_view message(ParsePubkeyError error) noexcept {
  // Any value other than WrongSize gets the Base58 text.
  return error == ParsePubkeyError::WrongSize ? "String is the wrong size" : "Invalid Base58 string";
}

// Boost's result::value() finds this overload by argument-dependent lookup when the result holds a
// ParsePubkeyError, so value() throws std::invalid_argument carrying the message above.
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
  // Text longer than MAX_BASE58_LEN is refused as WrongSize without decoding. A decode failure of
  // any kind reports Invalid, and a decode that yields other than PUBKEY_BYTES bytes reports
  // WrongSize.
  if (text.size() > MAX_BASE58_LEN) return ParsePubkeyError::WrongSize;
  std::array<std::uint8_t, PUBKEY_BYTES> bytes{};
  auto len = bs58::decode_into(text, bytes);
  if (!len) return ParsePubkeyError::Invalid;
  if (*len != PUBKEY_BYTES) return ParsePubkeyError::WrongSize;
  return Pubkey(bytes);
}

boost::system::result<Pubkey, ParsePubkeyError> Pubkey::try_from(std::span<const std::uint8_t> bytes) noexcept {
  // Only a span of exactly PUBKEY_BYTES is accepted; a shorter or longer span gives WrongSize,
  // with no truncation or padding.
  if (bytes.size() != PUBKEY_BYTES) return ParsePubkeyError::WrongSize;
  std::array<std::uint8_t, PUBKEY_BYTES> out{};
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return Pubkey(out);
}

namespace {

boost::system::result<Pubkey, ProgramAddressError> derive(std::span<const Seed> seeds, const Seed* bump,
                                                          const Pubkey& program_id) {
  // The bump counts as a seed toward MAX_SEEDS but, being a single byte, is not part of the
  // per-seed length check below.
  const std::size_t count = seeds.size() + (bump ? 1 : 0);
  if (count > MAX_SEEDS) return ProgramAddressError::MaxSeedLengthExceeded;
  for (const Seed& s : seeds) {
    if (s.size() > MAX_SEED_LEN) return ProgramAddressError::MaxSeedLengthExceeded;
  }
  tarvo_sha256_hasher::Hasher hasher;
  // Seeds are streamed in order with no separators, so the digest depends only on their joined
  // bytes. The bump, program id and PDA_MARKER follow in that fixed order, and changing the order
  // changes every address.
  for (const Seed& s : seeds) hasher.hash(s);
  if (bump) hasher.hash(*bump);
  hasher.hash(program_id.as_bytes());
  hasher.hash(tarvo_sha256_hasher::bytes_of(PDA_MARKER));
  const tarvo_hash::Hash digest = hasher.result();
  // A digest that is a curve point is refused with InvalidSeeds; find_program_address reads that
  // error as a signal to try the next bump.
  if (bytes_are_curve_point(digest.as_bytes())) return ProgramAddressError::InvalidSeeds;
  return Pubkey(digest.to_bytes());
}

// The last addresses found on this thread. A search costs one hash and one curve test per
// bump tried, and the same address is often asked for more than once while one request is
// built (a token account named by two instructions, a user's token account), so each thread
// keeps the last few answers. Only valid seeds reach it, and an answer depends on nothing but
// the seeds' bytes in order and the program id.
class RecentProgramAddresses {
 public:
  // The table is scanned linearly, and a ring cursor overwrites the oldest entry first.
  static constexpr std::size_t kEntries = 16;
  // Room for the program id plus MAX_SEEDS - 1 seeds of MAX_SEED_LEN each, which is the most
  // find_program_address lets through once the bump takes one seed slot.
  static constexpr std::size_t kMaxKey = PUBKEY_BYTES + (MAX_SEEDS - 1) * MAX_SEED_LEN;

  // The key: the program id, then the seeds' bytes one after the other.
  std::size_t make_key(std::span<const Seed> seeds, const Pubkey& program_id, std::array<std::uint8_t, kMaxKey>& key) {
    // Precondition: the seed count and lengths were already checked, or the copies would run past
    // the array. Seeds ["ab","c"] and ["a","bc"] share a key, which is sound because derive hashes
    // the same joined bytes for both.
    std::size_t size = 0;
    const auto id = program_id.as_bytes();
    std::copy(id.begin(), id.end(), key.begin());
    size = id.size();
    for (const Seed& s : seeds) {
      std::copy(s.begin(), s.end(), key.begin() + static_cast<std::ptrdiff_t>(size));
      size += s.size();
    }
    return size;
  }

  const ProgramAddress* find(const std::array<std::uint8_t, kMaxKey>& key, std::size_t size) const {
    for (const Entry& e : entries_) {
      // Empty entries have size 0 and every real key is at least PUBKEY_BYTES long, so an empty
      // entry never matches.
      if (e.size == size && std::equal(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(size), e.key.begin())) {
        return &e.found;
      }
    }
    return nullptr;
  }

  void remember(const std::array<std::uint8_t, kMaxKey>& key, std::size_t size, const ProgramAddress& found) {
    // Overwrites entries in ring order: next_ goes 0, 1, ... 15 and then back to 0, so the oldest
    // answer is dropped first.
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    std::copy(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(size), e.key.begin());
    e.size = size;
    e.found = found;
  }

 private:
  struct Entry {
    std::size_t size = 0;  // 0: empty (a real key holds at least the program id)
    std::array<std::uint8_t, kMaxKey> key{};
    ProgramAddress found{};
  };
  std::array<Entry, kEntries> entries_{};
  std::size_t next_ = 0;
};

}  // namespace

boost::system::result<Pubkey, ProgramAddressError> Pubkey::create_program_address(std::span<const Seed> seeds,
                                                                                 const Pubkey& program_id) {
  return derive(seeds, nullptr, program_id);
}

boost::system::result<ProgramAddress, ProgramAddressError> Pubkey::find_program_address(
    std::span<const Seed> seeds, const Pubkey& program_id) {
  // The bump is one more seed: the caller may pass at most 15.
  if (seeds.size() + 1 > MAX_SEEDS) return ProgramAddressError::MaxSeedLengthExceeded;
  for (const Seed& s : seeds) {
    if (s.size() > MAX_SEED_LEN) return ProgramAddressError::MaxSeedLengthExceeded;
  }
  // There is one cache per thread, so lookups and updates need no locking; the cache lives until
  // the thread ends.
  thread_local RecentProgramAddresses recent;
  std::array<std::uint8_t, RecentProgramAddresses::kMaxKey> key;
  const std::size_t key_size = recent.make_key(seeds, program_id, key);
  // Only successes are remembered, so a failed search is repeated in full on every call.
  if (const ProgramAddress* known = recent.find(key, key_size)) return *known;
  // Bumps run from 255 down to 1, and bump 0 is never tried. The unsigned counter stops because
  // the test fails once the counter reaches 0.
  for (unsigned bump = 255; bump >= 1; --bump) {
    const std::uint8_t bump_byte = static_cast<std::uint8_t>(bump);
    // The one-byte seed points at bump_byte and is used only within this iteration.
    const Seed bump_seed(&bump_byte, 1);
    auto address = derive(seeds, &bump_seed, program_id);
    if (address) {
      const ProgramAddress found{*address, bump_byte};
      recent.remember(key, key_size, found);
      return found;
    }
    // InvalidSeeds means the digest was on the curve, so the next bump is tried; any other error
    // ends the search at once.
    if (address.error() != ProgramAddressError::InvalidSeeds) return address.error();
  }
  // Reached only when all 255 bumps gave curve points.
  return ProgramAddressError::InvalidSeeds;
}

std::optional<ProgramAddress> Pubkey::try_find_program_address(std::span<const Seed> seeds,
                                                               const Pubkey& program_id) {
  auto found = find_program_address(seeds, program_id);
  // Both error kinds collapse to nullopt here.
  if (!found) return std::nullopt;
  return *found;
}

bool Pubkey::is_on_curve() const noexcept { return bytes_are_curve_point(as_bytes()); }

std::size_t Pubkey::write_as_base58(std::span<char, MAX_BASE58_LEN> out) const noexcept {
  return bs58::encode_into(bytes_, out);
}

std::string Pubkey::to_string() const {
  std::array<char, MAX_BASE58_LEN> buf{};
  // write_as_base58 returns the number of characters written, which sets the string's length; the
  // rest of the buffer is ignored.
  return std::string(buf.data(), write_as_base58(buf));
}

std::ostream& operator<<(std::ostream& os, const Pubkey& key) { return os << key.to_string(); }

}  // namespace tarvo_pubkey
