/*
 * Decodes the body of the second intent calls into a transaction and checks a user-signed
 * transaction against the cached server-built one. `validate_signed_request_transaction` first
 * walks the cached instructions into an `Expectations` record through `expect_from_cached`. It
 * then checks each submitted instruction against that record with `check_submitted`, and compares
 * the header, the account keys and the recent blockhash. It checks the user's signature last. Each
 * step stops at its first failure, and the caller gets that step's text as the error.
 */
#include "models/intent_execution/request.hpp"

#include <optional>
#include <utility>

#include <p_bridge/instructions/builder.hpp>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_sdk/compute_budget.hpp>
#include <tarvo_sdk/keypair.hpp>

#include "pellar_runtime/base64.hpp"

namespace models::intent_execution::request {

namespace {

using p_bridge::instructions::RequestSwap;
using p_bridge::instructions::RequestWithdrawal;
using tarvo_pubkey::Pubkey;
using tarvo_sdk::compute_budget::ComputeBudgetInstruction;
using Check = boost::system::result<void, std::string>;

// These texts are returned unchanged as the error of the checks below, so they reach the caller
// exactly as written here.
constexpr std::string_view kAdditionalSigners = "Additional signers detected in tx";
constexpr std::string_view kAdditionalInstructions = "Additional instructions found in transaction";
constexpr std::string_view kUnexpectedBridge = "Unexpected p_bridge program instruction";
constexpr std::string_view kUnitLimit = "Compute Unit Limits had been modified";
constexpr std::string_view kUnitPrice = "Compute Unit Price had been modified";
constexpr std::string_view kUnexpectedComputeBudget = "Unexpected compute budget instruction";
constexpr std::string_view kIncorrectAta = "Incorrect vimkel_associated_token_account program instruction";
constexpr std::string_view kBridgeAccounts = "Bridge instruction accounts ordering had been modified";
constexpr std::string_view kBridgeRecord = "Failed to deserialize p_bridge request swap instruction data";
constexpr std::string_view kHeader = "Transaction message header had been modified";
constexpr std::string_view kAccountKeys = "Transaction account keys had been modified";
constexpr std::string_view kBlockhash = "Transaction recent blockhash had been modified";
constexpr std::string_view kUserSignature = "User signature verification failed";

// Copies the text into a failed `Check`, because `Check` owns a `std::string` and the view may not
// outlive the call.
Check refuse(std::string_view text) { return Check(boost::system::in_place_error, std::string(text)); }

// Returns false as soon as a program index or an account index reaches the key count; with 3 keys,
// index 3 fails and 2 passes.
bool indexes_within_keys(const tarvo_program::message::Message& message) {
  const std::size_t keys = message.accountKeys.size();
  for (const auto& instruction : message.instructions) {
    if (instruction.programIdIndex >= keys) return false;
    for (std::uint8_t index : instruction.accounts) {
      if (index >= keys) return false;
    }
  }
  return true;
}

// What the walk over the cached transaction remembers; the last instruction of a kind wins.
struct Expectations {
  // An empty limit or price means the cached transaction set none, so any submitted instruction of
  // that kind is refused.
  std::optional<std::uint32_t> unit_limit;
  std::optional<std::uint64_t> unit_price;
  // Left empty when the cached transaction has no bridge instruction; it then matches only a
  // submitted bridge instruction with no accounts.
  std::vector<Pubkey> bridge_keys;
  // Optional, so that a cached associated-token-account instruction with no accounts is told apart
  // from having no such instruction at all.
  std::optional<std::vector<Pubkey>> ata_keys;
  std::optional<RequestSwap> swap;
  std::optional<RequestWithdrawal> withdrawal;
};

// Drops the one-byte tag. The data must hold at least one byte, and every caller checks for empty
// data before calling.
std::span<const std::uint8_t> after_tag(const std::vector<std::uint8_t>& data) {
  return std::span<const std::uint8_t>(data).subspan(1);
}

// Compute-budget instructions of other kinds, and programs other than the three named, are skipped
// here. `check_submitted` refuses them on the submitted side.
Check expect_from_cached(const std::vector<ExtractedInstruction>& instructions, Expectations& out) {
  for (const auto& instruction : instructions) {
    if (instruction.program_id == tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID) {
      auto read = tarvo_sdk::compute_budget::read_compute_budget_instruction(instruction.data);
      if (!read) return refuse(read.error().message);
      if (read->kind == ComputeBudgetInstruction::Kind::SetComputeUnitLimit) {
        out.unit_limit = static_cast<std::uint32_t>(read->value);
      } else if (read->kind == ComputeBudgetInstruction::Kind::SetComputeUnitPrice) {
        out.unit_price = read->value;
      }
    } else if (instruction.program_id == tarvo_program_ids::BRIDGE_PROGRAM_ID) {
      if (instruction.data.empty()) return refuse(kUnexpectedBridge);
      out.bridge_keys = instruction.account_keys;
      const std::uint8_t tag = instruction.data[0];
      if (tag == p_bridge::instructions::kRequestSwapTag) {
        // A cached record that fails to decode leaves `swap` empty, so a submitted swap that does
        // decode is later refused as unexpected.
        if (auto record = RequestSwap::deserialize_reader(after_tag(instruction.data))) out.swap = std::move(*record);
      } else if (tag == p_bridge::instructions::kRequestWithdrawalTag) {
        if (auto record = RequestWithdrawal::deserialize_reader(after_tag(instruction.data))) {
          out.withdrawal = std::move(*record);
        }
      } else {
        return refuse(kUnexpectedBridge);
      }
    } else if (instruction.program_id == tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID) {
      out.ata_keys = instruction.account_keys;
    }
  }
  return {};
}

// Compares field by field and returns the text naming the first field that differs.
Check compare_swap(const RequestSwap& expected, const RequestSwap& got) {
  if (got.request_id != expected.request_id) return refuse("Request swap instruction data's request id had been modified");
  if (got.swap_direction != expected.swap_direction) {
    return refuse("Request swap instruction data's swap direction had been modified");
  }
  if (got.chain_id != expected.chain_id) return refuse("Request swap instruction data's chain id had been modified");
  if (got.hashed_input_address != expected.hashed_input_address) {
    return refuse("Request swap instruction data's hashed input address had been modified");
  }
  if (got.target_token_address != expected.target_token_address) {
    return refuse("Request swap instruction data's target token address had been modified");
  }
  if (got.input_amount != expected.input_amount) {
    return refuse("Request swap instruction data's input amount had been modified");
  }
  // The slippage is the user's to choose and is not compared.
  if (got.minimum_output_amount != expected.minimum_output_amount) {
    return refuse("Request swap instruction data's minimum output amount had been modified");
  }
  return {};
}

Check compare_withdrawal(const RequestWithdrawal& expected, const RequestWithdrawal& got) {
  if (got.request_id != expected.request_id) {
    return refuse("Request withdrawal instruction data's request id had been modified");
  }
  if (got.chain_id != expected.chain_id) return refuse("Request withdrawal instruction data's chain id had been modified");
  if (got.mint_chain_id != expected.mint_chain_id) {
    return refuse("Request withdrawal instruction data's mint chain id had been modified");
  }
  if (got.destination_address != expected.destination_address) {
    return refuse("Request withdrawal instruction data's destination address had been modified");
  }
  if (got.mint_external_token_address != expected.mint_external_token_address) {
    return refuse("Request withdrawal instruction data's mint external token address had been modified");
  }
  if (got.hashed_mint_address != expected.hashed_mint_address) {
    return refuse("Request withdrawal instruction data's hashed mint address had been modified");
  }
  if (got.amount != expected.amount) return refuse("Request withdrawal instruction data's amount had been modified");
  if (!(got.price == expected.price)) return refuse("Request withdrawal instruction data's price had been modified");
  return {};
}

// Checks one submitted instruction against the values the cached walk kept. For example, if the
// cached limit is 200000 and the submitted limit is 300000, it returns `kUnitLimit`. A program not
// handled here is refused with `kAdditionalInstructions`.
Check check_submitted(const ExtractedInstruction& instruction, const Expectations& expected) {
  if (instruction.program_id == tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID) {
    auto read = tarvo_sdk::compute_budget::read_compute_budget_instruction(instruction.data);
    if (!read) return refuse(read.error().message);
    if (read->kind == ComputeBudgetInstruction::Kind::SetComputeUnitLimit) {
      if (!expected.unit_limit || *expected.unit_limit != read->value) return refuse(kUnitLimit);
    } else if (read->kind == ComputeBudgetInstruction::Kind::SetComputeUnitPrice) {
      if (!expected.unit_price || *expected.unit_price != read->value) return refuse(kUnitPrice);
    } else {
      return refuse(kUnexpectedComputeBudget);
    }
    return {};
  }
  if (instruction.program_id == tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID) {
    // The data must be exactly the single byte 1, and the accounts must equal those of the last
    // cached instruction of this program.
    if (instruction.data != std::vector<std::uint8_t>{1} || !expected.ata_keys ||
        *expected.ata_keys != instruction.account_keys) {
      return refuse(kIncorrectAta);
    }
    return {};
  }
  if (instruction.program_id == tarvo_program_ids::BRIDGE_PROGRAM_ID) {
    if (instruction.data.empty()) return refuse(kUnexpectedBridge);
    // Accounts are compared before the tag is read, so reordered accounts are reported as such
    // even when the data is also changed.
    if (instruction.account_keys != expected.bridge_keys) return refuse(kBridgeAccounts);
    const std::uint8_t tag = instruction.data[0];
    if (tag == p_bridge::instructions::kRequestSwapTag) {
      auto record = RequestSwap::deserialize_reader(after_tag(instruction.data));
      // A submitted record that does not decode is refused before the expectation is looked at. An
      // undecodable record therefore reports `kBridgeRecord`, not `kUnexpectedBridge`.
      if (!record) return refuse(kBridgeRecord);
      if (!expected.swap) return refuse(kUnexpectedBridge);
      return compare_swap(*expected.swap, *record);
    }
    if (tag == p_bridge::instructions::kRequestWithdrawalTag) {
      auto record = RequestWithdrawal::deserialize_reader(after_tag(instruction.data));
      if (!record) return refuse(kBridgeRecord);
      if (!expected.withdrawal) return refuse(kUnexpectedBridge);
      return compare_withdrawal(*expected.withdrawal, *record);
    }
    return refuse(kUnexpectedBridge);
  }
  return refuse(kAdditionalInstructions);
}

// The user's slot: an Ed25519 typed signature (type 0, 65 bytes) of the message bytes by
// the second account key.
bool user_signature_valid(const tarvo_sdk::Transaction& submitted) {
  // Slot 1 and key 1 are read below, so both lists need at least two entries.
  if (submitted.signatures.size() < 2 || submitted.message.accountKeys.size() < 2) return false;
  // The typed form is one type byte followed by the plain signature bytes. The size and the type
  // are checked before the remaining bytes are copied.
  const auto typed = submitted.signatures[1].bytes();
  if (typed.size() != tarvo_signature::ED25519_TYPED_SIGNATURE_LEN ||
      typed[0] != tarvo_signature::ED25519_SIGNATURE_TYPE) {
    return false;
  }
  std::array<std::uint8_t, tarvo_signature::SIGNATURE_BYTES> bytes{};
  std::copy(typed.begin() + 1, typed.end(), bytes.begin());
  // Verifies over the message's serialized bytes with the second account key as the public key.
  return tarvo_sdk::verify_signature(submitted.message.accountKeys[1], submitted.message_data(),
                                     tarvo_signature::Signature(bytes));
}

}  // namespace

// Runs three steps, and every failure names `kind`. For example, a bad base64 text with
// `kSwapRequestKind` yields "Failed to decode base64 transaction for swap intent execution
// request". The parsed address is only checked, then dropped.
boost::system::result<tarvo_sdk::Transaction, std::string> validate_intent_execution_request(
    std::string_view request_account_address, std::string_view transaction, std::string_view kind) {
  using Out = boost::system::result<tarvo_sdk::Transaction, std::string>;
  if (auto address = tarvo_pubkey::Pubkey::from_str(request_account_address); !address) {
    return Out(boost::system::in_place_error, "Failed to parse " + std::string(kind) + " request pda: " +
                                                  std::string(tarvo_pubkey::message(address.error())));
  }
  auto bytes = pellar_runtime::base64_decode(transaction);
  if (!bytes) {
    return Out(boost::system::in_place_error, "Failed to decode base64 transaction for " + std::string(kind));
  }
  auto decoded = tarvo_sdk::read_tarvo_transaction_bytes(*bytes);
  // An index outside the key list is reported with the same text as a failed decode. Later code
  // can then resolve indexes without meeting a missing key.
  if (!decoded || !indexes_within_keys(decoded->message)) {
    return Out(boost::system::in_place_error, "Failed to deserialize transaction for " + std::string(kind));
  }
  return std::move(*decoded);
}

// Resolves the instructions in message order, one entry per compiled instruction.
// `validate_signed_request_transaction` relies on this when it compares counts.
std::vector<ExtractedInstruction> extract_instructions(const tarvo_program::message::Message& message) {
  const auto key_at = [&](std::uint8_t index) {
    return index < message.accountKeys.size() ? message.accountKeys[index] : tarvo_pubkey::Pubkey();
  };
  std::vector<ExtractedInstruction> out;
  out.reserve(message.instructions.size());
  for (const auto& compiled : message.instructions) {
    ExtractedInstruction instruction;
    instruction.program_id = key_at(compiled.programIdIndex);
    instruction.account_keys.reserve(compiled.accounts.size());
    for (std::uint8_t index : compiled.accounts) instruction.account_keys.push_back(key_at(index));
    instruction.data = compiled.data;
    out.push_back(std::move(instruction));
  }
  return out;
}

boost::system::result<void, std::string> validate_signed_request_transaction(const tarvo_sdk::Transaction& cached,
                                                                             const tarvo_sdk::Transaction& submitted) {
  // Exactly two slots are accepted; more and fewer are both refused with the same text.
  if (submitted.signatures.size() != 2) return refuse(kAdditionalSigners);

  Expectations expected;
  // A cached transaction whose instructions cannot be read fails the call too, with the reader's
  // own text.
  if (auto walked = expect_from_cached(extract_instructions(cached.message), expected); !walked) return walked;

  const auto instructions = extract_instructions(submitted.message);
  // The totals must match because each submitted instruction is checked only against the kept
  // values. The check never looks at position.
  if (instructions.size() != cached.message.instructions.size()) return refuse(kAdditionalInstructions);
  for (const auto& instruction : instructions) {
    if (auto checked = check_submitted(instruction, expected); !checked) return checked;
  }

  // The instruction checks above leave the rest of the message open: the header and the key
  // list fix which accounts sign and which are written, the blockhash fixes the lifetime.
  if (submitted.message.header != cached.message.header) return refuse(kHeader);
  if (submitted.message.accountKeys != cached.message.accountKeys) return refuse(kAccountKeys);
  if (submitted.message.recentBlockhash != cached.message.recentBlockhash) return refuse(kBlockhash);
  // The keys already equal the cached ones, so the signer checked here is the second key of the
  // server-built message.
  if (!user_signature_valid(submitted)) return refuse(kUserSignature);
  return {};
}

}  // namespace models::intent_execution::request
