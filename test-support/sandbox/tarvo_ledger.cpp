/*
 * Keeps the sandbox's Tarvo ledger in memory and applies only the instruction kinds it recognises,
 * writing the account bytes itself. submit decodes and checks a wire transaction, then runs
 * apply_all on a copy of the accounts. It keeps that copy only when every instruction succeeded
 * and apply is true, so a refused or simulated transaction changes nothing. submit also requires a
 * blockhash that latest_blockhash handed out earlier. Cross-chain deposits are recorded on their
 * own list, and each one also gets a deposit request account once the user has a deposit-addresses
 * account. Every public method except the constructor locks mutex_ before it reads or changes the
 * ledger's state.
 */
#include "tarvo_ledger.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "omnichain_ledger_common/mint.hpp"
#include "p_bridge/instructions/builder.hpp"
#include "p_bridge/instructions/request_swap.hpp"
#include "p_bridge/instructions/request_withdrawal.hpp"
#include "p_deposit_addresses/instructions/builder.hpp"
#include "p_minter/instructions/builder.hpp"
#include "p_multichain_deposit_forwarder/instructions/builder.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/keypair.hpp"
#include "tarvo_sha256_hasher/sha256_hasher.hpp"
#include "test_support/mint_fixture.hpp"
#include "test_support/request_accounts.hpp"

namespace pellar_sandbox {

namespace {

using tarvo_pubkey::Pubkey;
using U256 = tarvo_cross_chain_primitives::U256;

// Data lengths of the accounts this ledger creates. expire_request and deposit_request_account
// tell account kinds apart by exact length, so changing a value changes which accounts they
// recognise.
constexpr std::size_t kSwapLen = 592;
constexpr std::size_t kWithdrawalLen = 672;
constexpr std::size_t kChainConfigLen = 112;
constexpr std::size_t kTokenAccountLen = 165;
constexpr std::size_t kDepositAddressesLen = 3304;
// The receiver account holds 8 leading bytes, then the 128-byte receiver text at offset 8, then
// the 4-byte chain id at 136, for 140 bytes in all.
constexpr std::size_t kReceiverLen = 8 + 128 + 4;
constexpr std::size_t kDepositRequestLen = 504;

// A deterministic address of `length` bytes for `user` on one chain family.
std::vector<std::uint8_t> derived_address(std::string_view family, const Pubkey& user, std::size_t length) {
  // Hashing a fixed label, the family name and the user's 32 key bytes gives the same address for
  // the same user and family on every run, and unrelated bytes for different families.
  std::string seed = "pellar-sandbox deposit address " + std::string(family) + " ";
  seed.append(reinterpret_cast<const char*>(user.to_bytes().data()), 32);
  const auto hash = tarvo_sha256_hasher::hash(
      tarvo_sha256_hasher::ByteSpan(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  const auto bytes = hash.to_bytes();
  // length cannot exceed the 32 bytes of the hash; callers ask for 20 or 32.
  return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// Every failed check during simulation or application uses code -32002, with the message prefixed
// as a node's simulation failure.
Refusal refused(std::string message) { return Refusal{-32002, "Transaction simulation failed: " + std::move(message)}; }

// The key of instruction account `position`, or a refusal naming what is missing.
struct Keys {
  const tarvo_program::message::Message& message;
  const tarvo_program::message::CompiledInstruction& instruction;
  std::size_t index;

  // Checks both that the instruction has a slot at that position and that the slot's index lies
  // inside the message's key list, because both come from the decoded wire bytes. Example: with
  // slots {0, 5} and 3 keys, at(1) is refused.
  boost::system::result<Pubkey, Refusal> at(std::size_t position, const char* what) const {
    if (position >= instruction.accounts.size() || instruction.accounts[position] >= message.accountKeys.size()) {
      return refused("instruction " + std::to_string(index) + " has no " + what + " account");
    }
    return message.accountKeys[instruction.accounts[position]];
  }
  // The first numRequiredSignatures keys are the message's signers, and a key counts only if it is
  // among them. submit checks those signatures only when verify_signatures is true.
  bool signed_by(const Pubkey& key) const {
    for (std::size_t i = 0; i < message.header.numRequiredSignatures && i < message.accountKeys.size(); ++i) {
      if (message.accountKeys[i] == key) return true;
    }
    return false;
  }
};

// Text written into a fixed-width field, zero padded; longer text does not fit.
bool put_text(test_support::request_accounts::Account& account, std::size_t at, std::size_t width,
              std::string_view text) {
  if (text.size() > width) return false;
  account.text(at, text);
  return true;
}

// Builds the bridge's chain configuration account: the chain id at offset 12, then minimum_fee,
// fee_bps and withdrawal_fee at 80, 82 and 84, all little-endian. The rest of the 112 bytes stay
// as the Account constructor leaves them.
std::vector<std::uint8_t> chain_config_data(const ChainSettings& chain) {
  test_support::request_accounts::Account account(kChainConfigLen, 3);
  account.le<std::uint32_t>(12, chain.chain_id)
      .le<std::uint16_t>(80, chain.minimum_fee)
      .le<std::uint16_t>(82, chain.fee_bps)
      .le<std::uint16_t>(84, chain.withdrawal_fee);
  return account.data();
}

}  // namespace

TarvoLedger::TarvoLedger(std::int64_t now_seconds, std::int64_t request_validity_seconds)
    : now_(now_seconds), validity_(request_validity_seconds) {}

// Replaces any account already stored at the address.
void TarvoLedger::put_account(const Pubkey& address, LedgerAccount account) {
  std::lock_guard lock(mutex_);
  accounts_.insert_or_assign(address, std::move(account));
}

std::optional<LedgerAccount> TarvoLedger::account(const Pubkey& address) const {
  std::lock_guard lock(mutex_);
  auto found = accounts_.find(address);
  if (found == accounts_.end()) return std::nullopt;
  return found->second;
}

// Scans accounts in address order and returns copies. A filter whose bytes would run past the end
// of the data rejects the account instead of reading beyond it, and an empty filter list matches
// every account of the program. Example: with 10 bytes of data, a 3-byte filter at offset 8 fails
// because 11 > 10.
std::vector<std::pair<Pubkey, LedgerAccount>> TarvoLedger::program_accounts(const Pubkey& program,
                                                                            const std::vector<Memcmp>& filters,
                                                                            std::optional<std::size_t> data_size) const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<Pubkey, LedgerAccount>> out;
  for (const auto& [address, account] : accounts_) {
    if (account.owner != program) continue;
    if (data_size && account.data.size() != *data_size) continue;
    const bool matches = std::all_of(filters.begin(), filters.end(), [&](const Memcmp& filter) {
      return filter.offset + filter.bytes.size() <= account.data.size() &&
             std::equal(filter.bytes.begin(), filter.bytes.end(), account.data.begin() + filter.offset);
    });
    if (matches) out.emplace_back(address, account);
  }
  return out;
}

void TarvoLedger::add_chain(const ChainSettings& chain) {
  // The configuration account's address only needs to be unique here.
  const auto address = p_tarvo::derive({tarvo_pubkey::seed_of("chain_config"), p_tarvo::u32_le(chain.chain_id)},
                                       tarvo_program_ids::BRIDGE_PROGRAM_ID);
  // Adding a chain id again replaces its settings and its configuration account. If the derivation
  // yields no address, the settings are still stored, so requests on that chain are still priced
  // but no configuration account exists.
  std::lock_guard lock(mutex_);
  chains_.insert_or_assign(chain.chain_id, chain);
  if (address) accounts_.insert_or_assign(*address, LedgerAccount{tarvo_program_ids::BRIDGE_PROGRAM_ID, chain_config_data(chain)});
}

// Each call advances the slot and hashes it, so every call gives a new blockhash; with slot_
// starting at 100, the first call gives slot 101. Every blockhash is kept, so a transaction is
// refused only for a blockhash this ledger never handed out, never for an old one.
std::pair<tarvo_hash::Hash, std::uint64_t> TarvoLedger::latest_blockhash() {
  std::lock_guard lock(mutex_);
  ++slot_;
  const std::string seed = "pellar-sandbox blockhash " + std::to_string(slot_);
  const auto hash = tarvo_sha256_hasher::hash(
      tarvo_sha256_hasher::ByteSpan(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
  tarvo_hash::Hash blockhash(hash.to_bytes());
  blockhashes_.insert(blockhash);
  return {blockhash, slot_};
}

std::uint64_t TarvoLedger::slot() const {
  std::lock_guard lock(mutex_);
  return slot_;
}

// The steps before the lock look only at the transaction itself. The blockhash check, the
// duplicate check and the apply step run under the lock, so two submissions cannot both build on
// the same account state.
boost::system::result<std::string, Refusal> TarvoLedger::submit(const std::string& wire_base64, bool apply,
                                                                bool verify_signatures) {
  const auto wire = pellar_runtime::base64_decode(wire_base64);
  if (!wire) return Refusal{-32602, "invalid transaction: the data is not base64"};
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  if (!tx) return Refusal{-32602, "invalid transaction: failed to deserialize the transaction"};
  const auto& message = tx->message;
  // A transaction must carry exactly one signature per required signer, and its message must list
  // at least that many keys. That lets the verification loop index accountKeys by signature
  // position.
  if (tx->signatures.size() != message.header.numRequiredSignatures ||
      message.accountKeys.size() < message.header.numRequiredSignatures) {
    return Refusal{-32602, "invalid transaction: the signature count does not match the message"};
  }
  if (verify_signatures) {
    const auto data = tx->message_data();
    for (std::size_t i = 0; i < tx->signatures.size(); ++i) {
      if (!tarvo_sdk::verify_signature(message.accountKeys[i], data, tx->signatures[i].get_signature())) {
        return Refusal{-32003, "Transaction signature verification failure"};
      }
    }
  }
  // The first signature's text identifies the transaction. A transaction with no signatures gets
  // the empty string, so only one such transaction can ever land.
  const auto signature = tx->signature() ? tx->signature()->to_string() : std::string();

  std::lock_guard lock(mutex_);
  if (!blockhashes_.contains(message.recentBlockhash)) return refused("Blockhash not found");
  // Simulation skips the duplicate check, so a transaction that already landed can still be
  // simulated.
  if (apply && transactions_.contains(signature)) return refused("This transaction has already been processed");
  // Instructions run against a copy, so a refusal partway through also discards the changes made
  // by earlier instructions in the same transaction.
  Accounts working = accounts_;
  if (auto applied = apply_all(*tx, working); !applied) return applied.error();
  if (apply) {
    accounts_ = std::move(working);
    // Each landed transaction takes a new slot from the same counter latest_blockhash uses, and
    // records the current clock as its block time.
    ++slot_;
    transactions_.insert_or_assign(signature, LandedTransaction{wire_base64, slot_, now_});
  }
  return signature;
}

// Runs the instructions in order, and each one sees the accounts as earlier ones left them. The
// first instruction it cannot apply stops the walk with a refusal that names its index.
// Compute-budget instructions are accepted and have no effect.
boost::system::result<void, Refusal> TarvoLedger::apply_all(const tarvo_sdk::Transaction& tx, Accounts& accounts) const {
  const auto& message = tx.message;
  for (std::size_t index = 0; index < message.instructions.size(); ++index) {
    const auto& instruction = message.instructions[index];
    if (instruction.programIdIndex >= message.accountKeys.size()) {
      return refused("instruction " + std::to_string(index) + " names no program");
    }
    const Pubkey program = message.accountKeys[instruction.programIdIndex];
    const Keys keys{message, instruction, index};
    const std::string where = "instruction " + std::to_string(index) + ": ";
    const auto& data = instruction.data;

    if (program == tarvo_program_ids::COMPUTE_BUDGET_PROGRAM_ID) continue;

    if (program == tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID) {
      // Accounts: payer, the token account, its wallet, the mint, system and token programs.
      auto token_account = keys.at(1, "token");
      auto wallet = keys.at(2, "wallet");
      auto mint = keys.at(3, "mint");
      if (!token_account) return token_account.error();
      if (!wallet) return wallet.error();
      if (!mint) return mint.error();
      // An existing token account is left as it is, so repeating the creation succeeds.
      if (accounts.contains(*token_account)) continue;  // idempotent
      // The new 165-byte account holds the mint at 0, the wallet at 32 and a 1 at 108; every other
      // byte is zero.
      std::vector<std::uint8_t> bytes(kTokenAccountLen, 0);
      std::memcpy(bytes.data(), mint->to_bytes().data(), 32);
      std::memcpy(bytes.data() + 32, wallet->to_bytes().data(), 32);
      bytes[108] = 1;  // initialised
      accounts.insert_or_assign(*token_account, LedgerAccount{tarvo_program_ids::TOKEN_PROGRAM_ID, std::move(bytes)});
      continue;
    }

    // init_mint creates the mint with zero supply and the record's metadata. A second init at the
    // same mint address is refused rather than overwriting the first.
    if (program == tarvo_program_ids::MINTER_PROGRAM_ID && !data.empty() && data[0] == p_minter::instructions::kInitMintTag) {
      auto record = p_minter::InitMint::deserialize_reader(std::span(data).subspan(1));
      if (!record) return refused(where + "the init_mint record cannot be read");
      auto mint = keys.at(2, "mint");
      if (!mint) return mint.error();
      if (accounts.contains(*mint)) return refused(where + "the mint " + mint->to_string() + " already exists");
      test_support::mint_fixture::MintFixture fixture;
      fixture.supply = 0;
      fixture.decimals = record->decimals;
      fixture.name = record->name;
      fixture.symbol = record->symbol;
      fixture.uri = record->icon;
      const std::string token(record->token_address.begin(), record->token_address.end());
      // Example: chain_id 5 and token address abc give the extra metadata {derived_from: 5, 5:
      // abc}.
      fixture.additional = {{"derived_from", std::to_string(record->chain_id)}, {std::to_string(record->chain_id), token}};
      accounts.insert_or_assign(*mint, LedgerAccount{tarvo_program_ids::TOKEN_PROGRAM_ID,
                                                     test_support::mint_fixture::mint_with_metadata(fixture)});
      continue;
    }

    if (program == tarvo_program_ids::BRIDGE_PROGRAM_ID && !data.empty() &&
        (data[0] == p_bridge::instructions::kRequestSwapTag || data[0] == p_bridge::instructions::kRequestWithdrawalTag)) {
      const bool swap = data[0] == p_bridge::instructions::kRequestSwapTag;
      auto authority = keys.at(0, "authority");
      auto user = keys.at(1, "user");
      // A withdrawal's request account sits at position 3, because its position 2 holds the
      // unified mint read below.
      auto request = keys.at(swap ? 2 : 3, "request");
      if (!authority) return authority.error();
      if (!user) return user.error();
      if (!request) return request.error();
      if (!keys.signed_by(*authority) || !keys.signed_by(*user)) {
        return refused(where + "the authority and the user must both sign");
      }
      if (accounts.contains(*request)) return refused(where + "the request account already exists");

      std::vector<std::uint8_t> request_id;
      std::uint32_t chain_id = 0;
      if (swap) {
        auto record = p_bridge::instructions::RequestSwap::deserialize_reader(std::span(data).subspan(1));
        if (!record) return refused(where + "the swap request record cannot be read");
        request_id = record->request_id;
        chain_id = record->chain_id;
      } else {
        auto record = p_bridge::instructions::RequestWithdrawal::deserialize_reader(std::span(data).subspan(1));
        if (!record) return refused(where + "the withdrawal request record cannot be read");
        request_id = record->request_id;
        chain_id = record->chain_id;
      }
      // The request account must be the program address derived from the user and the request id,
      // so each user gets one request per id. Reusing an id lands on an existing account, which
      // the check above already refuses.
      auto expected = swap ? p_bridge::pda::swap_request_address(tarvo_program_ids::BRIDGE_PROGRAM_ID, *user, request_id)
                           : p_bridge::pda::withdrawal_request_address(tarvo_program_ids::BRIDGE_PROGRAM_ID, *user,
                                                                       request_id);
      if (!expected || *expected != *request) {
        return refused(where + "the request account is not the program address of the user and the request id");
      }
      // The chain must have been added with add_chain first, since its fee settings price swaps.
      auto chain = chains_.find(chain_id);
      if (chain == chains_.end()) return refused(where + "chain " + std::to_string(chain_id) + " is not configured");

      test_support::request_accounts::Account account(swap ? kSwapLen : kWithdrawalLen, swap ? 1 : 2);
      // Layout shared by both kinds: status 0 at 8, user at 12, chain id at 44, valid_till (now
      // plus validity) at 176, creation time at 184, request id text at 192 and authority at 224.
      account.byte(8, 0)  // Pending
          .le<std::uint32_t>(44, chain_id)
          .le<std::int64_t>(176, now_ + validity_)
          .le<std::int64_t>(184, now_);
      account.bytes(12, user->to_bytes());
      account.bytes(224, authority->to_bytes());
      // The request id bytes go into a 32-byte zero-padded text field, and longer ids are refused.
      if (!put_text(account, 192, 32, std::string_view(reinterpret_cast<const char*>(request_id.data()), request_id.size()))) {
        return refused(where + "the request id is longer than 32 bytes");
      }
      if (swap) {
        // This second read of the same bytes cannot fail, because the first read above succeeded.
        const auto record = *p_bridge::instructions::RequestSwap::deserialize_reader(std::span(data).subspan(1));
        const U256 amount = record.input_amount.to_u256();
        // The minimum fee is turned into base units by multiplying by 10000, so the default of 1
        // becomes 10000. A fee equal to or above the input is refused, which keeps the after-fee
        // amount written at 320 positive. The input is written at 256 and the fee at 288.
        auto fee = p_bridge::instructions::request_swap::compute_fee_amount(
            amount, U256(chain->second.fee_bps), U256(chain->second.minimum_fee) * U256(10000));
        if (!fee || *fee >= amount) return refused(where + "the input amount does not cover the swap fee");
        account.amount(256, amount).amount(288, *fee).amount(320, amount - *fee);
        if (!put_text(account, 416, 128, record.target_token_address)) {
          return refused(where + "the target token address is longer than 128 bytes");
        }
        // The direction byte is 1 for Buy and 0 otherwise; the minimum output goes at 552 and the
        // slippage at 584.
        account.byte(544, record.swap_direction == p_bridge::instructions::request_swap::SwapDirection::Buy ? 1 : 0)
            .amount(552, record.minimum_output_amount.to_u256())
            .le<std::uint16_t>(584, record.slippage_bps);
      } else {
        const auto record = *p_bridge::instructions::RequestWithdrawal::deserialize_reader(std::span(data).subspan(1));
        auto unified = keys.at(2, "unified-mint");
        auto mint = keys.at(4, "mint");
        if (!unified) return unified.error();
        if (!mint) return mint.error();
        // The unified mint goes at 256 and the mint at 288. The token address and the destination
        // are 128-byte text fields at 320 and 448.
        account.bytes(256, unified->to_bytes());
        account.bytes(288, mint->to_bytes());
        if (!put_text(account, 320, 128, record.mint_external_token_address) ||
            !put_text(account, 448, 128, record.destination_address)) {
          return refused(where + "a token or destination address is longer than 128 bytes");
        }
        const U256 amount = record.amount.to_u256();
        // No fee is taken here: the fee at 608 is zero, and the amount at 640 equals the amount at
        // 576, whatever the chain's withdrawal_fee is.
        account.amount(576, amount).amount(608, U256(0)).amount(640, amount);
      }
      accounts.insert_or_assign(*request, LedgerAccount{tarvo_program_ids::BRIDGE_PROGRAM_ID, account.data()});
      continue;
    }

    // This instruction is recognised only by data of exactly 33 bytes: tag 0 followed by 32 bytes,
    // which are copied to offset 104.
    if (program == p_deposit_addresses::ID && data.size() == 33 && data[0] == 0) {
      // Accounts: the user, the payer (S W), the user's deposit-addresses account, system.
      auto user = keys.at(0, "user");
      auto payer = keys.at(1, "payer");
      auto account = keys.at(2, "deposit-addresses");
      if (!user) return user.error();
      if (!payer) return payer.error();
      if (!account) return account.error();
      if (!keys.signed_by(*payer)) return refused(where + "the payer must sign");
      auto expected = p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, *user);
      if (!expected || *expected != *account) {
        return refused(where + "the deposit-addresses account is not the program address of the user");
      }
      if (accounts.contains(*account)) return refused(where + "the deposit-addresses account already exists");
      // The index counts the deposit-addresses accounts that already exist, so the first one gets
      // 0. The count runs over the working copy, so two creations in one transaction get
      // consecutive indexes.
      std::uint64_t index = 0;
      for (const auto& [address, existing] : accounts) {
        index += existing.owner == p_deposit_addresses::ID && existing.data.size() == kDepositAddressesLen;
      }
      test_support::request_accounts::Account created(kDepositAddressesLen, 0);
      // deposit_request_account later reads back the three address fields written here, at 48, 72
      // and 104, choosing one by chain.
      created.bytes(8, user->to_bytes())
          .le<std::uint64_t>(40, index)
          .bytes(48, derived_address("evm", *user, 20))
          .bytes(72, derived_address("solana", *user, 32))
          .bytes(104, std::span(data).subspan(1, 32));
      accounts.insert_or_assign(*account, LedgerAccount{p_deposit_addresses::ID, created.data()});
      continue;
    }

    if (program == p_multichain_deposit_forwarder::ID && data.size() == 133 && data[0] == 0) {
      // Accounts: the payer (S W), the receiver account, system. Data: the receiver text
      // (128 bytes, zero padded) and the chain id.
      auto payer = keys.at(0, "payer");
      auto account = keys.at(1, "receiver");
      if (!payer) return payer.error();
      if (!account) return account.error();
      if (!keys.signed_by(*payer)) return refused(where + "the payer must sign");
      std::array<std::uint8_t, 128> receiver{};
      // Data bytes 1 to 128 are the receiver text. Bytes 129 to 132 are the chain id in
      // little-endian, so 01 00 00 00 gives chain 1.
      std::copy(data.begin() + 1, data.begin() + 129, receiver.begin());
      const std::uint32_t chain_id = static_cast<std::uint32_t>(data[129]) | (static_cast<std::uint32_t>(data[130]) << 8) |
                                     (static_cast<std::uint32_t>(data[131]) << 16) |
                                     (static_cast<std::uint32_t>(data[132]) << 24);
      auto expected = p_multichain_deposit_forwarder::pda::receiver_address(p_multichain_deposit_forwarder::ID,
                                                                            receiver, chain_id);
      if (!expected || *expected != *account) {
        return refused(where + "the receiver account is not the program address of the receiver and chain");
      }
      if (accounts.contains(*account)) return refused(where + "the receiver account already exists");
      test_support::request_accounts::Account created(kReceiverLen, 0);
      created.bytes(8, receiver).le<std::uint32_t>(136, chain_id);
      accounts.insert_or_assign(*account, LedgerAccount{p_multichain_deposit_forwarder::ID, created.data()});
      continue;
    }

    // Any other program, or a known program with an unrecognised tag or data length, refuses the
    // whole transaction.
    return refused(where + "program " + program.to_string() + " with instruction tag " +
                   (data.empty() ? std::string("(none)") : std::to_string(data[0])) + " is not applied by the sandbox");
  }
  return {};
}

std::optional<LandedTransaction> TarvoLedger::transaction(const std::string& signature) const {
  std::lock_guard lock(mutex_);
  auto found = transactions_.find(signature);
  if (found == transactions_.end()) return std::nullopt;
  return found->second;
}

// A deposit is identified by chain id and tx hash together, so the same hash on another chain
// counts as new. The deposit is recorded even when no request account can be made, with
// request_account left empty.
std::string TarvoLedger::submit_cross_chain_deposit(const std::string& chain_id, const std::string& tx_hash,
                                                    const std::string& user, const std::string& mint,
                                                    const std::string& amount) {
  std::lock_guard lock(mutex_);
  for (const auto& deposit : deposits_) {
    if (deposit.chain_id == chain_id && deposit.tx_hash == tx_hash) return "Duplicate";
  }
  CrossChainDeposit deposit{chain_id, tx_hash, user, mint, amount, ""};
  // A request account made here replaces any account already stored at its address.
  if (auto request = deposit_request_account(deposit)) {
    deposit.request_account = request->first.to_string();
    accounts_.insert_or_assign(request->first, std::move(request->second));
  }
  deposits_.push_back(std::move(deposit));
  return "Submitted";
}

std::optional<std::pair<Pubkey, LedgerAccount>> TarvoLedger::deposit_request_account(
    const CrossChainDeposit& deposit) const {
  auto user = Pubkey::from_str(deposit.user);
  auto amount = tarvo_cross_chain_primitives::types::u256::parse_decimal(deposit.amount);
  std::uint32_t chain = 0;
  // The chain id must be a decimal number that fits in 32 bits, with nothing after it. Input such
  // as 8453x or -1 yields no account.
  const auto [end, error] = std::from_chars(deposit.chain_id.data(), deposit.chain_id.data() + deposit.chain_id.size(), chain);
  if (!user || !amount || error != std::errc() || end != deposit.chain_id.data() + deposit.chain_id.size()) {
    return std::nullopt;
  }
  // The user's deposit address on the deposit's chain, as text.
  const LedgerAccount* addresses = nullptr;
  // If several deposit-addresses accounts name the same user, the loop does not stop early, so the
  // last one in address order is used.
  for (const auto& [address, account] : accounts_) {
    if (account.owner == p_deposit_addresses::ID && account.data.size() == kDepositAddressesLen &&
        std::equal(user->to_bytes().begin(), user->to_bytes().end(), account.data.begin() + 8)) {
      addresses = &account;
    }
  }
  if (addresses == nullptr) return std::nullopt;
  // Gives length bytes of the deposit-addresses data starting at offset at, as lowercase hex with
  // a 0x prefix.
  auto hex = [&](std::size_t at, std::size_t length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (std::size_t i = 0; i < length; ++i) {
      out.push_back(kDigits[addresses->data[at + i] >> 4]);
      out.push_back(kDigits[addresses->data[at + i] & 15]);
    }
    return out;
  };
  std::string deposit_address;
  // The chain id chooses the stored address. Chains 8453 and 42161 take the 20 bytes at 48 as hex,
  // 900 takes the 32 bytes at 72 as a key string, and 101 takes the 32 bytes at 104 as hex. Any
  // other chain gets no request account.
  if (chain == 8453 || chain == 42161) {
    deposit_address = hex(48, 20);
  } else if (chain == 900) {
    std::array<std::uint8_t, 32> key{};
    std::copy_n(addresses->data.begin() + 72, 32, key.begin());
    deposit_address = Pubkey(key).to_string();
  } else if (chain == 101) {
    deposit_address = hex(104, 32);
  } else {
    return std::nullopt;
  }
  auto mint = omnichain_ledger_common::mint::get_tarvo_mint(deposit.mint, chain);
  const auto hashed = tarvo_sha256_hasher::hash(tarvo_sha256_hasher::bytes_of(deposit.tx_hash)).to_bytes();
  // The address comes from the chain id and the SHA-256 of the tx hash text, so the same deposit
  // always maps to the same account.
  auto address = p_tarvo::derive({tarvo_pubkey::seed_of("deposit_request"), p_tarvo::u32_le(chain), hashed},
                                 tarvo_program_ids::BRIDGE_PROGRAM_ID);
  // There is no account when the mint has no Tarvo counterpart for the chain, when the derivation
  // fails, or when the tx hash is longer than 128 characters.
  if (!mint || !address || deposit.tx_hash.size() > 128) return std::nullopt;
  // Layout: user at 8, Tarvo mint at 40, amount at 72, deposit address text at 104, chain id at
  // 232, sweep status at 236, tx hash text at 240 and creation time at 496.
  test_support::request_accounts::Account account(kDepositRequestLen, 0);
  account.bytes(8, user->to_bytes())
      .bytes(40, mint->to_bytes())
      .amount(72, *amount)
      .text(104, deposit_address)
      .le<std::uint32_t>(232, chain)
      .byte(236, 0)  // sweep pending
      .text(240, deposit.tx_hash)
      .le<std::int64_t>(496, now_);
  return std::make_pair(*address, LedgerAccount{tarvo_program_ids::BRIDGE_PROGRAM_ID, account.data()});
}

std::vector<TarvoLedger::CrossChainDeposit> TarvoLedger::cross_chain_deposits() const {
  std::lock_guard lock(mutex_);
  return deposits_;
}

// Only accounts and transactions made after the call see the new time. valid_till values already
// written stay as they are.
void TarvoLedger::advance_clock(std::int64_t seconds) {
  std::lock_guard lock(mutex_);
  now_ += seconds;
}

bool TarvoLedger::expire_request(const Pubkey& address) {
  std::lock_guard lock(mutex_);
  auto found = accounts_.find(address);
  if (found == accounts_.end()) return false;
  auto& data = found->second.data;
  // A swap request is recognised as 592 bytes with first byte 1, and a withdrawal as 672 bytes
  // with first byte 2. Other accounts are left untouched.
  const bool request = (data.size() == kSwapLen && data[0] == 1) || (data.size() == kWithdrawalLen && data[0] == 2);
  if (!request) return false;
  // valid_till at 176 becomes now minus one, written little-endian over 8 bytes, so the request is
  // just past due at the current clock. For example, now 1000 writes 999.
  const std::int64_t past = now_ - 1;
  for (int i = 0; i < 8; ++i) data[176 + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(past) >> (8 * i));
  return true;
}

}  // namespace pellar_sandbox
