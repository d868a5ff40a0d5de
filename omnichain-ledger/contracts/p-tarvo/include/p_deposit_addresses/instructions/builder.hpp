#pragma once
// The deposit-addresses program's instruction that sets up a user's deposit addresses.
#include <array>
#include <cstdint>

#include "p_tarvo/build_error.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace p_deposit_addresses {

inline constexpr const tarvo_pubkey::Pubkey& ID = tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID;

namespace instructions::builder {

/// Accounts: user (W, not a signer), payer (S W), the user's deposit-addresses account (W,
/// derived), system program. Data: tag 0 and the 32 bytes of the Sui deposit address.
p_tarvo::BuildResult<tarvo_instruction::Instruction> initialize_deposit_addresses(
    const tarvo_pubkey::Pubkey& program_id, const tarvo_pubkey::Pubkey& payer, const tarvo_pubkey::Pubkey& user,
    const std::array<std::uint8_t, 32>& sui_deposit_address);

}  // namespace instructions::builder

namespace pda {

/// "deposit_addresses", the user's key.
p_tarvo::BuildResult<tarvo_pubkey::Pubkey> deposit_addresses_address(const tarvo_pubkey::Pubkey& program_id,
                                                                     const tarvo_pubkey::Pubkey& user);

}  // namespace pda
}  // namespace p_deposit_addresses
