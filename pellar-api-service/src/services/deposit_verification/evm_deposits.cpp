/*
 * Decides which amounts one EVM transaction delivered to users' deposit addresses. It walks the
 * receipt's logs, decodes Transfer logs (indexed or all-in-data layout) and native-received logs,
 * maps each receiving address text to a user, and adds every amount into DepositSums per user and
 * token. If no well-formed native-received log appeared and the receipt shows success, the
 * transaction's own value sent to a deposit address is credited as native coin under the chain's
 * wrapped native token. A last pass keeps only the summed records whose canonical mint is
 * whitelisted and whose total passes above_minimum against that mint's minimum_deposit.
 */
#include "services/deposit_verification/evm_deposits.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <span>
#include <utility>

#include <boost/multiprecision/cpp_int.hpp>
#include <spdlog/spdlog.h>

#include <omnichain_ledger_common/address.hpp>

namespace services::deposit_verification {

namespace {

using chain_rpc::evm::Address;
using chain_rpc::evm::B256;

// The only chain ids wrapped_native_token knows; on any other id, native deposits are dropped with
// a warning.
constexpr std::uint32_t kBase = 8453;
constexpr std::uint32_t kArbitrum = 42161;

// True when every byte is zero; used to skip mints and burns and zero emitters or destinations.
bool is_zero(const Address& address) {
  return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

// Copies the first out.size() bytes of the span, so the span must hold at least that many; callers
// start it at byte 12 of a 32-byte word, where a left-padded address begins.
Address address_at(std::span<const std::uint8_t> word_tail) {
  Address out{};
  std::copy_n(word_tail.begin(), out.size(), out.begin());
  return out;
}

// Big-endian, 8 bits per chunk, most significant first: bytes {0x01, 0x00} give 256, and an empty
// span gives 0.
U256 read_u256_be(std::span<const std::uint8_t> bytes) {
  U256 value = 0;
  boost::multiprecision::import_bits(value, bytes.begin(), bytes.end(), 8, true);
  return value;
}

// The EIP-55 text of an address, as the deposit-address map keys it.
std::string address_text(const Address& address) {
  // Falls back to plain hex text only when checksum_address yields nothing.
  const auto checksummed =
      omnichain_ledger_common::address::checksum_address(omnichain_ledger_common::address::to_lower_hex(address));
  // 40 hexadecimal digits always have a checksum form.
  return checksummed ? *checksummed : chain_rpc::evm::to_hex(address);
}

// Deposits summed by user and token, in the order the keys first appear.
class DepositSums {
 public:
  // The hash text is stamped on every record this object creates.
  DepositSums(std::string tx_hash) : tx_hash_(std::move(tx_hash)) {}

  // The first add for a key appends a record; later adds with the same user and token raise that
  // record through checked_add, which on overflow returns an error and leaves the record
  // unchanged. Example: add(u, T, 5) then add(u, T, 7) leaves one record of 12, keeping the
  // chain_id of the first add.
  Result<void> add(const Pubkey& user, const std::string& token, const U256& amount, std::uint32_t chain_id) {
    const std::string user_text = user.to_string();
    // try_emplace inserts only for a new key, so records_.size() is the position the record pushed
    // just below will take.
    auto [at, inserted] = index_.try_emplace(user_text + token, records_.size());
    if (inserted) {
      records_.push_back({chain_id, tx_hash_, user_text, token, amount});
      return {};
    }
    auto& record = records_[at->second];
    auto sum = tarvo_cross_chain_primitives::types::u256::checked_add(record.amount, amount);
    if (!sum) {
      return "Deposited amounts of token: " + token + " to user: " + user_text + " exceed the largest amount (2^256 - 1)";
    }
    record.amount = *sum;
    return {};
  }

  // Mutable so the caller can move records out once summing is done.
  Deposits& records() { return records_; }

 private:
  std::string tx_hash_;
  // Keyed by user text followed by token text; records_ holds first-appearance order, which the
  // sorted map would not.
  std::map<std::string, std::size_t> index_;
  Deposits records_;
};

// Credits a native deposit under the chain's wrapped native coin.
Result<void> credit_native(DepositSums& sums, const Pubkey& user, const U256& amount, std::uint32_t chain_id,
                           const WhitelistedMints& whitelisted_mints) {
  // An unknown chain or a wrapped token that is not whitelisted warns and succeeds with nothing
  // credited, so the other deposits still count.
  const auto wrapped = wrapped_native_token(chain_id);
  if (!wrapped || !whitelisted_mints.contains(std::string(*wrapped))) {
    spdlog::warn("Deposited mint is not whitelisted");
    return {};
  }
  return sums.add(user, std::string(*wrapped), amount, chain_id);
}

}  // namespace

std::optional<std::string_view> wrapped_native_token(std::uint32_t chain_id) {
  switch (chain_id) {
    case kBase:
      return "0x4200000000000000000000000000000000000006";
    case kArbitrum:
      return "0x82aF49447D8a07e3bd95BD0d56f35241523fBab1";
    default:
      return std::nullopt;
  }
}

Result<Deposits> verify_evm_deposit_request(const EvmTopics& topics, const chain_rpc::evm::Transaction& transaction,
                                            const std::optional<chain_rpc::evm::Receipt>& receipt,
                                            const TextDepositAccounts& evm_deposit_accounts,
                                            const WhitelistedMints& whitelisted_mints,
                                            const UnifiedMints& unified_mints, std::uint32_t chain_id) {
  DepositSums sums(chain_rpc::evm::to_hex(transaction.hash));
  // Set by any 32-byte native-received log, even one from the zero address or a non-deposit
  // address; it turns off the direct-value credit below.
  bool native_received = false;

  if (receipt) {
    for (const auto& log : receipt->logs) {
      // topics[0] is the event signature, so a log without topics cannot match either event.
      if (log.topics.empty()) continue;
      // A configured topic that does not parse fails the whole call, not just this log.
      const auto transfer_topic = chain_rpc::evm::parse_b256(topics.transfer);
      if (!transfer_topic) return transfer_topic.error();
      const auto native_topic = chain_rpc::evm::parse_b256(topics.native_received);
      if (!native_topic) return native_topic.error();

      if (log.topics[0] == *transfer_topic) {
        Address sender{};
        Address recipient{};
        std::span<const std::uint8_t> amount_bytes;
        // With three or more topics, sender and recipient are indexed and the data is the amount;
        // otherwise all three are 32-byte words in the data, sender at bytes 12–31, recipient at
        // 44–63, amount from byte 64.
        if (log.topics.size() >= 3) {
          sender = address_at(std::span(log.topics[1]).subspan(12));
          recipient = address_at(std::span(log.topics[2]).subspan(12));
          amount_bytes = log.data;
        } else {
          // Fewer than two words cannot hold both addresses; data that is not exactly 96 bytes is
          // then rejected by the amount check.
          if (log.data.size() < 64) continue;
          sender = address_at(std::span(log.data).subspan(12, 20));
          recipient = address_at(std::span(log.data).subspan(44, 20));
          amount_bytes = std::span(log.data).subspan(64);
        }
        // The amount must be exactly one 32-byte word, or the log is skipped.
        if (amount_bytes.size() != 32) continue;
        const U256 amount = read_u256_be(amount_bytes);
        // A transfer from the zero address is a mint; the zero address is nobody's deposit
        // address, so it is never looked up.
        if (is_zero(sender) || is_zero(recipient)) continue;
        // Looked up by EIP-55 text, the form the map is keyed by.
        const auto user = evm_deposit_accounts.get(address_text(recipient));
        if (!user) continue;
        // The sum is filed under the emitting contract's text; its canonical form serves only for
        // the whitelist check and is recomputed in the last pass.
        const std::string token = address_text(log.address);
        auto canonical = canonical_mint(token, chain_id, unified_mints);
        if (!canonical) return canonical.error();
        if (!whitelisted_mints.contains(*canonical)) {
          spdlog::warn("Deposited mint is not whitelisted: {}", token);
          continue;
        }
        if (auto added = sums.add(*user, token, amount, chain_id); !added) return added.error();
      } else if (log.topics[0] == *native_topic) {
        // Here the emitter itself is the credited deposit address, and the data is the amount as
        // one word.
        if (log.data.size() != 32) continue;
        const U256 amount = read_u256_be(log.data);
        native_received = true;
        if (is_zero(log.address)) continue;
        const auto user = evm_deposit_accounts.get(address_text(log.address));
        if (!user) continue;
        if (auto added = credit_native(sums, *user, amount, chain_id, whitelisted_mints); !added) return added.error();
      }
    }
  }

  // Native coin sent directly counts only when the transaction was mined and succeeded: an
  // unmined or reverted transaction moved nothing.
  const bool succeeded = receipt && receipt->status == std::uint8_t{1};
  // Skipped when `to` is absent or zero, when the transaction reverted or has no receipt, or when
  // a native-received log already appeared.
  if (!native_received && succeeded && transaction.to && !is_zero(*transaction.to)) {
    if (const auto user = evm_deposit_accounts.get(address_text(*transaction.to))) {
      if (auto added = credit_native(sums, *user, transaction.value, chain_id, whitelisted_mints); !added) {
        return added.error();
      }
    }
  }

  // Minimums apply to totals, so two transfers of 4 with a minimum of 6 can pass together although
  // neither would alone.
  Deposits result;
  for (auto& record : sums.records()) {
    auto canonical = canonical_mint(record.mint, record.chain_id, unified_mints);
    if (!canonical) return canonical.error();
    const auto entry = whitelisted_mints.get(*canonical);
    if (!entry) {
      spdlog::warn("Deposited mint is not whitelisted: {}", record.mint);
      continue;
    }
    const U256 minimum = minimum_deposit(*entry);
    if (!above_minimum(record.amount, minimum)) {
      spdlog::warn("Deposited amount is less than the minimum deposit required: [{}/{}]",
                   tarvo_cross_chain_primitives::types::u256::to_string(record.amount),
                   tarvo_cross_chain_primitives::types::u256::to_string(minimum));
      continue;
    }
    // Moved out, so sums' records are not read again after this loop.
    result.push_back(std::move(record));
  }
  return result;
}

}  // namespace services::deposit_verification
