/*
 * Checks the form of a swap quote body and supplies the Sui coin-type and identifier checks that
 * the withdrawal validator also uses. validate changes the body before it checks anything, then
 * runs through a fixed sequence of checks and returns the first failure's text. The final check
 * depends on chain_id: the target token must be a Sui coin type for 101, a Tarvo pubkey for 900,
 * or a checksummed EVM address for 8453 and 42161.
 */
#include "models/swap/request.hpp"

#include "common/helpers/tarvo_helper.hpp"
#include "helpers/text_result.hpp"
#include "models/address_checks.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace models::swap::request {

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

using Outcome = boost::system::result<void, std::string>;

using helpers::text_result::failure;

}  // namespace

bool is_valid_identifier(std::string_view text) noexcept {
  if (text.empty() || !(is_ascii_letter(text.front()) || text.front() == '_')) return false;
  for (char c : text.substr(1)) {
    if (!(is_ascii_letter(c) || is_digit(c) || c == '_')) return false;
  }
  return true;
}

// The string is split at each "::" into at most three parts. For "0xab::a::b::c", a fourth part is
// refused by the count check at the top of the loop, and "0xab::a" fails with a count of 2.
bool is_valid_sui_coin_type(std::string_view text) noexcept {
  std::string_view parts[3];
  std::size_t count = 0;
  while (true) {
    const auto separator = text.find("::");
    if (count == 3) return false;
    parts[count++] = text.substr(0, separator);
    if (separator == std::string_view::npos) break;
    text.remove_prefix(separator + 2);
  }
  if (count != 3) return false;
  const std::string_view address = parts[0];
  // A length of 66 is "0x" plus 64 hex digits, so short addresses such as "0x2" are refused here.
  if (address.size() != 66 || !address.starts_with("0x")) return false;
  for (char c : address.substr(2)) {
    if (!is_hex_digit(c)) return false;
  }
  return is_valid_identifier(parts[1]) && is_valid_identifier(parts[2]);
}

Outcome RequestSwapBody::validate() {
  // The rewrite happens before any check, so a later failure still leaves the full form in the
  // body.
  if (target_token_address == address_checks::kSuiShortCoinType) {
    target_token_address = std::string(address_checks::kSuiFullCoinType);
  }
  // Range comes first: -20000 gets the range message, while -5 passes it and gets the negative
  // message.
  if (slippage_bps < -10000 || slippage_bps > 10000) return failure("Slippage bps must be between -10000 and 10000");
  // A negative slippage would reach the bridge as a huge unsigned value and promise more
  // output than the quote gives.
  if (slippage_bps < 0) return failure("Slippage bps must not be negative");
  if (tarvo_account_address) {
    auto account = tarvo_pubkey::Pubkey::from_str(*tarvo_account_address);
    if (!account) {
      return failure("Failed to parse tarvo account address to pubkey: " + std::string(tarvo_pubkey::message(account.error())));
    }
  }
  namespace u256 = tarvo_cross_chain_primitives::types::u256;
  // The parsed value is dropped; only whether amount_in parses is kept.
  if (auto amount = u256::parse_decimal(amount_in); !amount) {
    return failure("Failed to parse amount in to U256 integer: " + std::string(u256::message(amount.error())));
  }
  // For Buy, the chain's USDC lookup runs before the chain switch, so an unknown chain_id fails
  // here with the lookup's own message rather than "Invalid chain id".
  if (side == SwapSideDirection::Buy) {
    auto usdc = common::helpers::tarvo_helper::get_chain_usdc_mint(chain_id);
    if (!usdc) return failure(usdc.error().message);
    if (target_token_address == *usdc) return failure("Target token address for BUY side cannot be usdc mint");
  }
  switch (chain_id) {
    case 101:
      if (!is_valid_sui_coin_type(target_token_address)) return failure("Invalid sui token address");
      return {};
    case 900:
      if (!tarvo_pubkey::Pubkey::from_str(target_token_address)) return failure("Invalid solana token address");
      return {};
    case 8453:
    case 42161:
      if (!address_checks::is_checksummed_evm_address(target_token_address)) {
        return failure("Invalid EVM checksummed address for param target_token_address");
      }
      return {};
    default:
      return failure("Invalid chain id: " + std::to_string(chain_id));
  }
}

}  // namespace models::swap::request
