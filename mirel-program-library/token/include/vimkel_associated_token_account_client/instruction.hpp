#pragma once
// Instructions of the associated-token-account program.
#include <cstdint>

#include <boost/system/result.hpp>

#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace vimkel_associated_token_account_client::instruction {

inline constexpr std::uint8_t kCreate = 0;
inline constexpr std::uint8_t kCreateIdempotent = 1;

/// Accounts: payer (signer, writable), the associated token account of (wallet, mint,
/// token program) (writable), wallet, mint, system program, token program; data: the one
/// instruction byte.
boost::system::result<tarvo_instruction::Instruction, tarvo_pubkey::ProgramAddressError>
build_associated_token_account_instruction(const tarvo_pubkey::Pubkey& payer, const tarvo_pubkey::Pubkey& wallet,
                                           const tarvo_pubkey::Pubkey& mint, const tarvo_pubkey::Pubkey& token_program,
                                           std::uint8_t instruction);

/// Creates the account unless it exists already (instruction byte 1).
boost::system::result<tarvo_instruction::Instruction, tarvo_pubkey::ProgramAddressError>
create_associated_token_account_idempotent(const tarvo_pubkey::Pubkey& payer, const tarvo_pubkey::Pubkey& wallet,
                                           const tarvo_pubkey::Pubkey& mint,
                                           const tarvo_pubkey::Pubkey& token_program);

}  // namespace vimkel_associated_token_account_client::instruction
