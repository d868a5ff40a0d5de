#pragma once
// Every program address the service uses, in one place. The five programs of the Tarvo
// deployment (bridge, minter, deposit addresses, multichain deposit forwarder, token
// program) are fixed addresses of the service, not configuration; the others are the
// standard addresses of the SVM family.
#include "tarvo_pubkey/pubkey.hpp"
#include "tarvo_sdk/compute_budget.hpp"

namespace tarvo_program_ids {

using tarvo_pubkey::Pubkey;

/// Bridge program: swap and withdrawal requests, chain configurations.
inline constexpr Pubkey BRIDGE_PROGRAM_ID = Pubkey::from_str_const("dozUvADiviREDizezUvu7VER4iRiv9EVuvURid6o8R1");
/// Minter: Tarvo mints of external tokens, unified-mint and whitelisted deposit-mint accounts.
inline constexpr Pubkey MINTER_PROGRAM_ID = Pubkey::from_str_const("VU2roz336Ar8e4zad4a5zaZU5z5eZE5r8iduvo15ZiD");
/// Deposit-addresses program: a user's deposit addresses on the external chains.
inline constexpr Pubkey DEPOSIT_ADDRESSES_PROGRAM_ID =
    Pubkey::from_str_const("rovazAzEZure1d6o77D8uZADoRiZeVezA81VUvo2dAD");
/// Multichain deposit forwarder: receiver accounts.
inline constexpr Pubkey MULTICHAIN_DEPOSIT_FORWARDER_PROGRAM_ID =
    Pubkey::from_str_const("RiD8UVovaVUV3EVedUduVedu9VoR1oDiruRir1odovU");
/// The deployment's token program (mints with extensions).
inline constexpr Pubkey TOKEN_PROGRAM_ID = Pubkey::from_str_const("Deviruv9uvEz7iRovURiR6oDo7VAZuziZodezERidav");

/// The Tarvo USDC mint: the Tarvo mint of the Solana USDC under chain 900, which stands for
/// the USDC of every served chain.
inline constexpr Pubkey TARVO_USDC_MINT = Pubkey::from_str_const("7Mmzbq3LE4BcyDtC881JkngX3xnZhD3cM6wdfN2ZiL4Z");

inline constexpr Pubkey ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID =
    Pubkey::from_str_const("ATokenGPvbdGVxr1b2hvZbsiqW5xWH25efTNsLJA8knL");
inline constexpr Pubkey COMPUTE_BUDGET_PROGRAM_ID = tarvo_sdk::compute_budget::ID;
inline constexpr Pubkey RENT_SYSVAR_ID = Pubkey::from_str_const("SysvarRent111111111111111111111111111111111");
/// The system program is the all-zero key.
inline constexpr Pubkey SYSTEM_PROGRAM_ID = Pubkey();

}  // namespace tarvo_program_ids
