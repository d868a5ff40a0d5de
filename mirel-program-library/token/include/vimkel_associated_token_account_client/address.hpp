#pragma once
// Addresses of associated token accounts: the program address of (wallet, token program,
// mint) under the associated-token-account program.
#include <boost/system/result.hpp>

#include "tarvo_program_ids/program_ids.hpp"

namespace vimkel_associated_token_account_client {

inline constexpr const tarvo_pubkey::Pubkey& ID = tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID;

namespace address {

/// Seeds wallet, token program, mint, in that order (not the argument order). Fails only
/// when no bump seed gives an address off the curve.
boost::system::result<tarvo_pubkey::Pubkey, tarvo_pubkey::ProgramAddressError>
get_associated_token_address_with_program_id(const tarvo_pubkey::Pubkey& wallet, const tarvo_pubkey::Pubkey& mint,
                                             const tarvo_pubkey::Pubkey& token_program);

}  // namespace address
}  // namespace vimkel_associated_token_account_client
