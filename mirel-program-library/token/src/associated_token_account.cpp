/*
 * Derives associated token account addresses and builds the create instructions that need them.
 * Each instruction builder runs the address derivation first, so a derivation failure comes back
 * as the instruction result's error and no instruction is built. The idempotent variant only fixes
 * the instruction byte before calling the general builder.
 */
#include "vimkel_associated_token_account_client/address.hpp"
#include "vimkel_associated_token_account_client/instruction.hpp"

namespace vimkel_associated_token_account_client {

using tarvo_instruction::Instruction;
using tarvo_instruction::InstructionAccountRef;
using tarvo_pubkey::ProgramAddressError;
using tarvo_pubkey::Pubkey;

namespace address {

boost::system::result<Pubkey, ProgramAddressError> get_associated_token_address_with_program_id(
    const Pubkey& wallet, const Pubkey& mint, const Pubkey& token_program) {
  // The seed list is wallet, token program, mint, while the arguments arrive as wallet, mint,
  // token program; reordering the seeds changes every derived address, as the test checks with
  // both orders.
  auto found = tarvo_pubkey::find_program_address({wallet.as_bytes(), token_program.as_bytes(), mint.as_bytes()}, ID);
  if (!found) return found.error();
  // Only the address is kept from the pair the search returns.
  return found->first;
}

}  // namespace address

namespace instruction {

boost::system::result<Instruction, ProgramAddressError> build_associated_token_account_instruction(
    const Pubkey& payer, const Pubkey& wallet, const Pubkey& mint, const Pubkey& token_program,
    std::uint8_t instruction) {
  auto account = address::get_associated_token_address_with_program_id(wallet, mint, token_program);
  if (!account) return account.error();
  // The account order is the program's interface: payer, new account, wallet, mint, system
  // program, token program. Only the payer signs, and only the payer and the new account are
  // writable.
  return Instruction::new_with_bytes(ID, {instruction},
                                     {
                                         InstructionAccountRef::writable(payer, true),
                                         InstructionAccountRef::writable(*account, false),
                                         InstructionAccountRef::readonly(wallet, false),
                                         InstructionAccountRef::readonly(mint, false),
                                         InstructionAccountRef::readonly(tarvo_program_ids::SYSTEM_PROGRAM_ID, false),
                                         InstructionAccountRef::readonly(token_program, false),
                                     });
}

boost::system::result<Instruction, ProgramAddressError> create_associated_token_account_idempotent(
    const Pubkey& payer, const Pubkey& wallet, const Pubkey& mint, const Pubkey& token_program) {
  return build_associated_token_account_instruction(payer, wallet, mint, token_program, kCreateIdempotent);
}

}  // namespace instruction
}  // namespace vimkel_associated_token_account_client
