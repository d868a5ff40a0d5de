/*
 * Checks that transaction_id has the form of a transaction on chain_id, without looking anything
 * up. The chain picks the parser: a Sui digest for 101, a Tarvo signature for 900, and a 32-byte
 * hex hash for 8453 and 42161. Each failure becomes one message that includes the parser's error
 * text.
 */
#include "models/tarvo_deposit_tx/verify_request.hpp"

#include <string_view>

#include "helpers/text_result.hpp"
#include "omnichain_ledger_common/hex_hash.hpp"
#include "sui_types/digests.hpp"
#include "tarvo_signature/signature.hpp"

namespace models::tarvo_deposit_tx {

namespace {

using Outcome = boost::system::result<void, std::string>;

using helpers::text_result::failure;

// An EVM transaction hash: every leading "0x" removed, the rest lower-cased, then the hash
// parse (which itself takes one more "0x", as an upper-case "0X" becomes).
Outcome check_evm_hash(std::string_view text, std::string_view chain_word) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  // The lower-cased copy keeps the original text untouched; for example, "0x0XAB" becomes "0xab"
  // after stripping, which the hash parse then accepts.
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The parsed hash is dropped; only success or failure is used.
  auto hash = omnichain_ledger_common::hex_hash::parse_hash32_hex(lower);
  if (!hash) {
    return failure("Invalid " + std::string(chain_word) + " transaction signature: " + hash.error().message());
  }
  return {};
}

}  // namespace

Outcome VerifyTarvoDepositTxRequest::validate() const {
  switch (chain_id) {
    case 101:
      if (auto digest = sui_types::digests::Digest::parse(transaction_id); !digest) {
        return failure("Invalid sui transaction digest: " + digest.error());
      }
      return {};
    case 900:
      if (auto signature = tarvo_signature::Signature::from_str(transaction_id); !signature) {
        return failure("Invalid transaction signature: " + signature.error().debug());
      }
      return {};
    case 8453:
      // chain_word only names the chain in the failure text; both EVM chains share the same check.
      return check_evm_hash(transaction_id, "base");
    case 42161:
      return check_evm_hash(transaction_id, "arbitrum");
    default:
      return failure("Unsupported chain id: " + std::to_string(chain_id));
  }
}

}  // namespace models::tarvo_deposit_tx
