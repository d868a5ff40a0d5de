/*
 * Encodes and decodes the mint-initialization record, builds the instruction that carries it,
 * derives the minter's program addresses, and reads two of its account types. The record's field
 * order is shared by serialize and deserialize_reader, and init_mint prefixes it with a tag byte.
 * The account readers check only the length and kind byte, keep the whole buffer, and decode
 * fields at fixed offsets when asked.
 */
#include "p_minter/instructions/builder.hpp"
#include "p_minter/state/pda/unified_mint_map.hpp"
#include "p_minter/state/pda/whitelisted_deposit_mint.hpp"

namespace p_minter {

using tarvo_instruction::Instruction;
using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::Pubkey;

// Field order is chain id (u32), length-prefixed token address, 32 hashed bytes with no prefix,
// decimals, then name, symbol and icon as strings. Only the variable-length writes report failure,
// and a failure leaves the writer partly filled.
borsh::Result<void> InitMint::serialize(borsh::Writer& w) const {
  w.write_u32(chain_id);
  if (auto ok = w.write_bytes(token_address); !ok) return ok;
  w.write_fixed(hashed_token_address);
  w.write_u8(decimals);
  if (auto ok = w.write_string(name); !ok) return ok;
  if (auto ok = w.write_string(symbol); !ok) return ok;
  return w.write_string(icon);
}

borsh::Result<std::vector<std::uint8_t>> InitMint::try_to_vec() const {
  borsh::Writer w;
  // On a failed encode only the error is returned; the partial bytes are discarded with the local
  // writer.
  if (auto ok = serialize(w); !ok) return ok.error();
  return w.take();
}

// Reads in the same order serialize writes and returns the first read error. Bytes after the icon
// string are not examined.
borsh::Result<InitMint> InitMint::deserialize_reader(std::span<const std::uint8_t> data) {
  borsh::Reader r(data);
  InitMint out;
  auto chain = r.read_u32();
  if (!chain) return chain.error();
  out.chain_id = *chain;
  auto token = r.read_bytes();
  if (!token) return token.error();
  out.token_address = std::move(*token);
  auto hashed = r.read_array<32>();
  if (!hashed) return hashed.error();
  out.hashed_token_address = *hashed;
  auto decimals = r.read_u8();
  if (!decimals) return decimals.error();
  out.decimals = *decimals;
  // The order name, symbol, icon must match serialize.
  for (std::string* field : {&out.name, &out.symbol, &out.icon}) {
    auto text = r.read_string();
    if (!text) return text.error();
    *field = std::move(*text);
  }
  return out;
}

namespace instructions::builder {

// Derives the mint-authority address first and returns its error before encoding anything.
p_tarvo::BuildResult<Instruction> init_mint(const Pubkey& program_id, const Pubkey& payer, const Pubkey& mint,
                                            const InitMint& record) {
  auto authority = pda::mint_authority_address(program_id);
  if (!authority) return authority.error();
  borsh::Writer w;
  // The tag byte comes before the record, so the program sees the record starting at data offset
  // 1.
  w.write_u8(kInitMintTag);
  if (auto ok = record.serialize(w); !ok) return p_tarvo::BuildError::from(ok.error());
  // Only the payer signs; the mint is writable but not a signer.
  return Instruction::new_with_bytes(program_id, w.take(),
                                     {
                                         InstructionAccountRef::writable(payer, true),
                                         InstructionAccountRef::writable(*authority, false),
                                         InstructionAccountRef::writable(mint, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::RENT_SYSVAR_ID, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::TOKEN_PROGRAM_ID, false),
                                     });
}

}  // namespace instructions::builder

namespace pda {

p_tarvo::BuildResult<Pubkey> mint_authority_address(const Pubkey& program_id) {
  // The single literal seed gives one authority address per program id.
  return p_tarvo::derive({tarvo_pubkey::seed_of("mint_authority")}, program_id);
}

p_tarvo::BuildResult<Pubkey> unified_mint_address(const Pubkey& program_id, std::uint32_t chain_id,
                                                  std::span<const std::uint8_t, 32> hashed_token_address) {
  const auto chain = p_tarvo::u32_le(chain_id);
  // Seeds are "unified", the little-endian chain id and the 32-byte hashed token address, so each
  // (chain, token) pair maps to one address.
  return p_tarvo::derive({tarvo_pubkey::seed_of("unified"), chain, hashed_token_address}, program_id);
}

}  // namespace pda

namespace state::pda {

namespace unified_mint_map {

boost::system::result<UnifiedMintMap, tarvo_program_pack::ProgramError> UnifiedMintMap::from_account_data(
    std::span<const std::uint8_t> data) {
  // The same exact-length and kind-byte check as the other fixed-layout accounts.
  if (data.size() != LEN || data[0] != KIND) return tarvo_program_pack::ProgramError::InvalidAccountData;
  UnifiedMintMap out;
  std::copy(data.begin(), data.end(), out.data.begin());
  return out;
}

std::uint32_t UnifiedMintMap::origin_chain_id() const {
  // Little-endian u32 from bytes 12 to 15.
  return static_cast<std::uint32_t>(data[12]) | (static_cast<std::uint32_t>(data[13]) << 8) |
         (static_cast<std::uint32_t>(data[14]) << 16) | (static_cast<std::uint32_t>(data[15]) << 24);
}

Pubkey UnifiedMintMap::tarvo_mint() const {
  std::array<std::uint8_t, 32> key{};
  // The mint key occupies bytes 16 to 47.
  std::copy(data.begin() + 16, data.begin() + 48, key.begin());
  return Pubkey(key);
}

}  // namespace unified_mint_map

namespace whitelisted_deposit_mint {

boost::system::result<WhitelistedDepositMint, tarvo_program_pack::ProgramError>
WhitelistedDepositMint::from_account_data(std::span<const std::uint8_t> data) {
  if (data.size() != LEN || data[0] != KIND) return tarvo_program_pack::ProgramError::InvalidAccountData;
  WhitelistedDepositMint out;
  std::copy(data.begin(), data.end(), out.data.begin());
  return out;
}

p_shared_lib::account::AlignedU256 WhitelistedDepositMint::minimum_deposit() const {
  // Reads the 32 bytes at offsets 136 to 167; how they are interpreted is up to
  // AlignedU256::from_bytes.
  return p_shared_lib::account::AlignedU256::from_bytes(std::span<const std::uint8_t, 32>(data.data() + 136, 32));
}

}  // namespace whitelisted_deposit_mint
}  // namespace state::pda
}  // namespace p_minter
