/*
 * Names the account-data error kinds and reads the token program's fixed-layout mint, that mint
 * with its extension area, and the Borsh token-metadata record. StateWithExtensions::unpack checks
 * the total length, then passes the first 106 bytes to Mint::unpack_from_slice, which uses
 * read_optional_key for both authority fields. The metadata reader and writer handle the same
 * fields in the same order.
 */
#include <stdexcept>
#include <string>

#include "vimkel_token_2022/extension.hpp"
#include "vimkel_token_2022/state.hpp"
#include "vimkel_token_metadata_interface/state.hpp"

namespace tarvo_program_pack {

std::string_view name(ProgramError e) noexcept {
  switch (e) {
    case ProgramError::InvalidAccountData: return "InvalidAccountData";
    case ProgramError::UninitializedAccount: return "UninitializedAccount";
  }
  // Reached only for a value outside the enumerators, which then reads as the first kind.
  return "InvalidAccountData";
}

// Boost.System's result finds this function by argument-dependent lookup when value() is called on
// a failed result, so value() throws a runtime_error carrying the kind's name; the source location
// is not used.
void throw_exception_from_error(ProgramError e, const boost::source_location&) {
  throw std::runtime_error(std::string(name(e)));
}

}  // namespace tarvo_program_pack

namespace vimkel_token_2022 {
namespace {

using tarvo_program_pack::ProgramError;
using tarvo_pubkey::Pubkey;

// A u32 presence flag (0 or 1) followed by a key.
boost::system::result<std::optional<Pubkey>, ProgramError> read_optional_key(std::span<const std::uint8_t> at) {
  // The flag is a little-endian u32, so bytes 1 to 3 must be zero and byte 0 may only be 0 or 1;
  // for example 01 00 00 00 reads a key, while 02 00 00 00 or 00 01 00 00 fail.
  if (at[1] != 0 || at[2] != 0 || at[3] != 0 || at[0] > 1) return ProgramError::InvalidAccountData;
  // An absent key's 32 bytes are not inspected, so they may hold anything.
  if (at[0] == 0) return std::optional<Pubkey>();
  std::array<std::uint8_t, 32> key{};
  std::copy(at.begin() + 4, at.begin() + 36, key.begin());
  return std::optional<Pubkey>(Pubkey(key));
}

}  // namespace

namespace state {

boost::system::result<Mint, ProgramError> Mint::unpack_from_slice(std::span<const std::uint8_t> data) {
  // One length check up front covers every fixed offset below, the last of which is 105.
  if (data.size() < LEN) return ProgramError::InvalidAccountData;
  auto mint_authority = read_optional_key(data.subspan(0, 36));
  if (!mint_authority) return mint_authority.error();
  if (data[69] > 1) return ProgramError::InvalidAccountData;
  auto freeze_authority = read_optional_key(data.subspan(70, 36));
  if (!freeze_authority) return freeze_authority.error();
  Mint mint;
  mint.mint_authority = *mint_authority;
  // Supply is bytes 36 to 67 read little-endian: the loop starts at the top byte and shifts each
  // byte in, so byte 36 ends up least significant. For example, bytes 00 00 e8 89 04 23 c7 8a
  // followed by zeros give 0x8ac7230489e80000 = 10^19.
  for (int i = 67; i >= 36; --i) mint.supply = (mint.supply << 8) | data[static_cast<std::size_t>(i)];
  mint.decimals = data[68];
  mint.is_initialized = data[69] == 1;
  mint.freeze_authority = *freeze_authority;
  return mint;
}

}  // namespace state

namespace extension {

boost::system::result<StateWithExtensions, ProgramError> StateWithExtensions::unpack(
    std::span<const std::uint8_t> data) {
  // A 355-byte account is refused on its length alone, even if its first bytes would parse as a
  // mint.
  if (data.size() == kTokenAccountLen || data.size() < state::Mint::LEN) return ProgramError::InvalidAccountData;
  auto mint = state::Mint::unpack_from_slice(data.first(state::Mint::LEN));
  if (!mint) return mint.error();
  // A malformed record fails before this check, so an initialised byte of 2 reports
  // InvalidAccountData, never UninitializedAccount.
  if (!mint->is_initialized) return ProgramError::UninitializedAccount;
  if (data.size() == state::Mint::LEN) return StateWithExtensions{*mint, {}};
  // Lengths from 107 to 214 are refused, including exactly 214, where the type byte exists but no
  // extension bytes follow; 215 is the shortest accepted extended mint.
  if (data.size() <= kExtensionsOffset) return ProgramError::InvalidAccountData;
  for (std::size_t i = state::Mint::LEN; i < kAccountTypeOffset; ++i)
    if (data[i] != 0) return ProgramError::InvalidAccountData;
  if (data[kAccountTypeOffset] != kAccountTypeMint) return ProgramError::InvalidAccountData;
  // tlv_data aliases the caller's buffer, so that buffer must outlive the result.
  return StateWithExtensions{*mint, data.subspan(kExtensionsOffset)};
}

}  // namespace extension
}  // namespace vimkel_token_2022

namespace vimkel_token_metadata_interface::state {

borsh::Result<TokenMetadata> read_token_metadata_record(std::span<const std::uint8_t> data) {
  borsh::Reader r(data);
  auto update_authority = r.read_array<32>();
  if (!update_authority) return update_authority.error();
  auto mint = r.read_array<32>();
  if (!mint) return mint.error();
  TokenMetadata out;
  out.update_authority = tarvo_pubkey::Pubkey(*update_authority);
  out.mint = tarvo_pubkey::Pubkey(*mint);
  for (std::string* field : {&out.name, &out.symbol, &out.uri}) {
    auto text = r.read_string();
    if (!text) return text.error();
    *field = std::move(*text);
  }
  auto count = r.read_u32();
  if (!count) return count.error();
  // The reservation is capped at 85 whatever the count says. A count larger than the bytes present
  // fails at the first missing key with the reader's length error, as with 4,000,000,000 on an
  // otherwise empty record.
  out.additional_metadata.reserve(std::min<std::size_t>(*count, kMaxReservedPairs));
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto key = r.read_string();
    if (!key) return key.error();
    auto value = r.read_string();
    if (!value) return value.error();
    out.additional_metadata.emplace_back(std::move(*key), std::move(*value));
  }
  // Leftover bytes are refused, so a record must fill data exactly.
  if (r.remaining() != 0) return borsh::Error{borsh::ErrorKind::InvalidData, std::string(borsh::kNotAllBytesRead)};
  return out;
}

borsh::Result<std::vector<std::uint8_t>> write_token_metadata_record(const TokenMetadata& record) {
  borsh::Writer w;
  w.write_fixed(record.update_authority.as_bytes());
  w.write_fixed(record.mint.as_bytes());
  for (const std::string* field : {&record.name, &record.symbol, &record.uri})
    if (auto ok = w.write_string(*field); !ok) return ok.error();
  // Borsh writes the pair count as a u32; checking first keeps a larger size from being cut short
  // by the cast below.
  if (record.additional_metadata.size() > 0xffffffffu)
    return borsh::Error{borsh::ErrorKind::InvalidInput, "Overflow: length does not fit in u32"};
  w.write_u32(static_cast<std::uint32_t>(record.additional_metadata.size()));
  for (const auto& [key, value] : record.additional_metadata) {
    if (auto ok = w.write_string(key); !ok) return ok.error();
    if (auto ok = w.write_string(value); !ok) return ok.error();
  }
  return w.take();
}

}  // namespace vimkel_token_metadata_interface::state
