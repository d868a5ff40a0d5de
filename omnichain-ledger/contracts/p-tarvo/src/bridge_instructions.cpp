/*
 * Encodes and decodes the bridge's swap and withdrawal records, computes the swap fee, builds the
 * two request instructions and derives the bridge's program addresses. Each serialize writes its
 * fields in one fixed order and the matching deserialize_reader reads them back in that same
 * order, so the two must change together. A builder derives the request account's associated token
 * account, writes the tag byte and the record into one buffer, and lists the accounts in the order
 * the program reads them. Every failure comes back as a result and no instruction is built.
 */
#include <stdexcept>

#include "p_bridge/instructions/builder.hpp"
#include "vimkel_associated_token_account_client/address.hpp"

namespace p_bridge {
namespace {

// Copies 32 bytes as they stand into the amount, the same bytes serialize writes from .bytes, so
// amounts round-trip unchanged.
borsh::Result<p_shared_lib::account::AlignedU256> read_u256(borsh::Reader& r) {
  auto bytes = r.read_array<32>();
  if (!bytes) return bytes.error();
  return p_shared_lib::account::AlignedU256{*bytes};
}

}  // namespace

namespace instructions {
namespace request_swap {

// This order is the wire format. Only the variable-length writes, the request id bytes and the
// target text, have their results checked here.
borsh::Result<void> RequestSwap::serialize(borsh::Writer& w) const {
  if (auto ok = w.write_bytes(request_id); !ok) return ok;
  // Written as the enum's byte, 0 for Sell and 1 for Buy.
  w.write_u8(static_cast<std::uint8_t>(swap_direction));
  w.write_u32(chain_id);
  w.write_fixed(hashed_input_address);
  if (auto ok = w.write_string(target_token_address); !ok) return ok;
  w.write_fixed(input_amount.bytes);
  w.write_u16(slippage_bps);
  w.write_fixed(minimum_output_amount.bytes);
  return {};
}

// Uses a fresh writer, so a failed field returns only the error and no partial bytes.
borsh::Result<std::vector<std::uint8_t>> RequestSwap::try_to_vec() const {
  borsh::Writer w;
  if (auto ok = serialize(w); !ok) return ok.error();
  return w.take();
}

// Stops at the first field that cannot be read and returns its error, discarding the partly filled
// record; bytes after the last field are left unread.
borsh::Result<RequestSwap> RequestSwap::deserialize_reader(std::span<const std::uint8_t> data) {
  borsh::Reader r(data);
  RequestSwap out;
  auto id = r.read_bytes();
  if (!id) return id.error();
  out.request_id = std::move(*id);
  auto direction = r.read_u8();
  if (!direction) return direction.error();
  // Bytes 2 to 255 are refused here, so the cast below only ever sees 0 or 1.
  if (*direction > 1) return borsh::unexpected_variant_tag(*direction);
  out.swap_direction = static_cast<SwapDirection>(*direction);
  auto chain = r.read_u32();
  if (!chain) return chain.error();
  out.chain_id = *chain;
  auto hashed = r.read_array<32>();
  if (!hashed) return hashed.error();
  out.hashed_input_address = *hashed;
  auto target = r.read_string();
  if (!target) return target.error();
  out.target_token_address = std::move(*target);
  auto input = read_u256(r);
  if (!input) return input.error();
  out.input_amount = *input;
  auto slippage = r.read_u16();
  if (!slippage) return slippage.error();
  out.slippage_bps = *slippage;
  auto minimum = read_u256(r);
  if (!minimum) return minimum.error();
  out.minimum_output_amount = *minimum;
  return out;
}

std::string_view message(FeeError) noexcept { return "arithmetic overflow in the fee computation"; }

// Lets value() on a failed fee result throw std::overflow_error carrying the message above.
void throw_exception_from_error(FeeError e, const boost::source_location&) {
  throw std::overflow_error(std::string(message(e)));
}

boost::system::result<tarvo_cross_chain_primitives::U256, FeeError> compute_fee_amount(
    const tarvo_cross_chain_primitives::U256& amount, const tarvo_cross_chain_primitives::U256& fee_bps,
    const tarvo_cross_chain_primitives::U256& minimum_fee) {
  namespace u256 = tarvo_cross_chain_primitives::types::u256;
  // Multiplies before dividing so the floor is taken once. For example, amount 333 at 30 bps gives
  // 9990 / 10000 = 0, while dividing first would already lose the 333.
  const auto product = u256::checked_mul(amount, fee_bps);
  if (!product) return {boost::system::in_place_error, FeeError::Overflow};
  // For example, amount 1,000,000 at 30 bps gives 30,000,000 / 10000 = 3000; with a minimum_fee of
  // 5000 the result is 5000.
  const tarvo_cross_chain_primitives::U256 fee = *product / 10000;
  return {boost::system::in_place_value, fee < minimum_fee ? minimum_fee : fee};
}

}  // namespace request_swap

namespace request_withdrawal {

// Same scheme as the swap record. The price goes last and its write result is returned, so a price
// the writer refuses fails the whole record; try_to_vec and tagged then drop the partly filled
// writer.
borsh::Result<void> RequestWithdrawal::serialize(borsh::Writer& w) const {
  if (auto ok = w.write_bytes(request_id); !ok) return ok;
  w.write_u32(chain_id);
  w.write_u32(mint_chain_id);
  if (auto ok = w.write_string(destination_address); !ok) return ok;
  if (auto ok = w.write_string(mint_external_token_address); !ok) return ok;
  w.write_fixed(hashed_mint_address);
  w.write_fixed(amount.bytes);
  return w.write_f64(price);
}

borsh::Result<std::vector<std::uint8_t>> RequestWithdrawal::try_to_vec() const {
  borsh::Writer w;
  if (auto ok = serialize(w); !ok) return ok.error();
  return w.take();
}

// Mirrors serialize field by field; a short or malformed field returns its error and nothing else.
borsh::Result<RequestWithdrawal> RequestWithdrawal::deserialize_reader(std::span<const std::uint8_t> data) {
  borsh::Reader r(data);
  RequestWithdrawal out;
  auto id = r.read_bytes();
  if (!id) return id.error();
  out.request_id = std::move(*id);
  auto chain = r.read_u32();
  if (!chain) return chain.error();
  out.chain_id = *chain;
  auto mint_chain = r.read_u32();
  if (!mint_chain) return mint_chain.error();
  out.mint_chain_id = *mint_chain;
  auto destination = r.read_string();
  if (!destination) return destination.error();
  out.destination_address = std::move(*destination);
  auto token = r.read_string();
  if (!token) return token.error();
  out.mint_external_token_address = std::move(*token);
  auto hashed = r.read_array<32>();
  if (!hashed) return hashed.error();
  out.hashed_mint_address = *hashed;
  auto amount = read_u256(r);
  if (!amount) return amount.error();
  out.amount = *amount;
  auto price = r.read_f64();
  if (!price) return price.error();
  out.price = *price;
  return out;
}

}  // namespace request_withdrawal

namespace builder {
namespace {

using tarvo_instruction::InstructionAccountRef;

// Puts the tag byte before the record in one buffer and turns a Borsh failure into a BuildError of
// kind Encode.
template <class Record>
BuildResult<std::vector<std::uint8_t>> tagged(std::uint8_t tag, const Record& record) {
  borsh::Writer w;
  w.write_u8(tag);
  if (auto ok = record.serialize(w); !ok) return p_tarvo::BuildError::from(ok.error());
  return w.take();
}

// The associated token account of the request account for this mint under TOKEN_PROGRAM_ID; a
// derivation failure is converted into a BuildError.
BuildResult<Pubkey> request_token_account(const Pubkey& request, const Pubkey& mint) {
  auto ata = vimkel_associated_token_account_client::address::get_associated_token_address_with_program_id(
      request, mint, tarvo_program_ids::TOKEN_PROGRAM_ID);
  if (!ata) return p_tarvo::BuildError::from(ata.error());
  return *ata;
}

}  // namespace

BuildResult<Instruction> request_swap(const Pubkey& program_id, const Pubkey& authority, const Pubkey& user,
                                      const Pubkey& swap_request, const Pubkey& unified_mint, const Pubkey& mint,
                                      const Pubkey& user_token_account, const Pubkey& operator_account,
                                      const RequestSwap& record) {
  // The token account is derived before the data is encoded; either failure returns before an
  // instruction exists.
  auto request_ata = request_token_account(swap_request, mint);
  if (!request_ata) return request_ata.error();
  auto data = tagged(kRequestSwapTag, record);
  if (!data) return data.error();
  // Authority and user are writable signers; the rest are not signers. The derived token account
  // sits at index 6, and the program matches accounts by position, so reordering this list breaks
  // the instruction.
  return Instruction::new_with_bytes(program_id, std::move(*data),
                                     {
                                         InstructionAccountRef::writable(authority, true),
                                         InstructionAccountRef::writable(user, true),
                                         InstructionAccountRef::writable(swap_request, false),
                                         InstructionAccountRef::readonly(unified_mint, false),
                                         InstructionAccountRef::writable(mint, false),
                                         InstructionAccountRef::writable(user_token_account, false),
                                         InstructionAccountRef::writable(*request_ata, false),
                                         InstructionAccountRef::readonly(operator_account, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::TOKEN_PROGRAM_ID, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                     });
}

BuildResult<Instruction> request_withdrawal(const Pubkey& program_id, const Pubkey& authority, const Pubkey& user,
                                            const Pubkey& unified_mint, const Pubkey& withdrawal_request,
                                            const Pubkey& mint, const Pubkey& user_token_account,
                                            const Pubkey& operator_account, const RequestWithdrawal& record) {
  // Same steps as request_swap; only indexes 2 and 3, the unified-mint and request accounts, trade
  // places in the list below.
  auto request_ata = request_token_account(withdrawal_request, mint);
  if (!request_ata) return request_ata.error();
  auto data = tagged(kRequestWithdrawalTag, record);
  if (!data) return data.error();
  return Instruction::new_with_bytes(program_id, std::move(*data),
                                     {
                                         InstructionAccountRef::writable(authority, true),
                                         InstructionAccountRef::writable(user, true),
                                         InstructionAccountRef::readonly(unified_mint, false),
                                         InstructionAccountRef::writable(withdrawal_request, false),
                                         InstructionAccountRef::writable(mint, false),
                                         InstructionAccountRef::writable(user_token_account, false),
                                         InstructionAccountRef::writable(*request_ata, false),
                                         InstructionAccountRef::readonly(operator_account, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::TOKEN_PROGRAM_ID, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                     });
}

}  // namespace builder
}  // namespace instructions

namespace pda {

BuildResult<Pubkey> operator_address(const Pubkey& program_id, std::uint32_t chain_id) {
  // Little-endian bytes: chain 8453 is 0x2105, giving the seed bytes 05 21 00 00.
  const auto chain = p_tarvo::u32_le(chain_id);
  return p_tarvo::derive({tarvo_pubkey::seed_of("operator"), chain}, program_id);
}

BuildResult<Pubkey> swap_request_address(const Pubkey& program_id, const Pubkey& user,
                                         std::span<const std::uint8_t> request_id) {
  // The seeds are used in this order and a request id over 32 bytes fails with a ProgramAddress
  // error. The same id bytes must go into the record, since the request account is found from
  // them.
  return p_tarvo::derive({tarvo_pubkey::seed_of("swap_request"), user.as_bytes(), request_id}, program_id);
}

BuildResult<Pubkey> withdrawal_request_address(const Pubkey& program_id, const Pubkey& user,
                                               std::span<const std::uint8_t> request_id) {
  // The distinct prefix keeps a withdrawal request apart from a swap request with the same user
  // and id.
  return p_tarvo::derive({tarvo_pubkey::seed_of("withdrawal_request"), user.as_bytes(), request_id}, program_id);
}

}  // namespace pda
}  // namespace p_bridge
