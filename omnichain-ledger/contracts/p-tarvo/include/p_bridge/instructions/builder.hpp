#pragma once
// Instructions of the bridge program and the program addresses it expects in them.
#include <cstdint>
#include <span>

#include "p_bridge/instructions/request_swap.hpp"
#include "p_bridge/instructions/request_withdrawal.hpp"
#include "p_tarvo/build_error.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/instruction.hpp"

namespace p_bridge {

inline constexpr const tarvo_pubkey::Pubkey& ID = tarvo_program_ids::BRIDGE_PROGRAM_ID;

namespace instructions {

inline constexpr std::uint8_t kRequestSwapTag = 0;
inline constexpr std::uint8_t kRequestWithdrawalTag = 5;

using request_swap::RequestSwap;
using request_withdrawal::RequestWithdrawal;

namespace builder {

using p_tarvo::BuildResult;
using tarvo_instruction::Instruction;
using tarvo_pubkey::Pubkey;

/// Accounts: authority (S W), user (S W), swap request account (W), unified-mint account,
/// mint (W), user token account (W), the request account's token account of the mint (W,
/// derived), operator account, token program, system program. Data: tag 0 and the record.
BuildResult<Instruction> request_swap(const Pubkey& program_id, const Pubkey& authority, const Pubkey& user,
                                      const Pubkey& swap_request, const Pubkey& unified_mint, const Pubkey& mint,
                                      const Pubkey& user_token_account, const Pubkey& operator_account,
                                      const RequestSwap& record);

/// As `request_swap`, with the unified-mint account (position 2) before the withdrawal
/// request account (position 3). Data: tag 5 and the record; a NaN price builds nothing.
BuildResult<Instruction> request_withdrawal(const Pubkey& program_id, const Pubkey& authority, const Pubkey& user,
                                            const Pubkey& unified_mint, const Pubkey& withdrawal_request,
                                            const Pubkey& mint, const Pubkey& user_token_account,
                                            const Pubkey& operator_account, const RequestWithdrawal& record);

}  // namespace builder
}  // namespace instructions

namespace pda {

using p_tarvo::BuildResult;
using tarvo_pubkey::Pubkey;

/// "operator", chain id u32 LE.
BuildResult<Pubkey> operator_address(const Pubkey& program_id, std::uint32_t chain_id);
/// "swap_request", the user's key, the request id text (at most 32 bytes).
BuildResult<Pubkey> swap_request_address(const Pubkey& program_id, const Pubkey& user,
                                         std::span<const std::uint8_t> request_id);
/// "withdrawal_request", the user's key, the request id text (at most 32 bytes).
BuildResult<Pubkey> withdrawal_request_address(const Pubkey& program_id, const Pubkey& user,
                                               std::span<const std::uint8_t> request_id);

}  // namespace pda
}  // namespace p_bridge
