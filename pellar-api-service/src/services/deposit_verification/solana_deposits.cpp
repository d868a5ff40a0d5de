/*
 * Finds deposits in one confirmed Solana transaction in two passes. The first picks account keys
 * that are deposit addresses and credits each one's lamport increase as native SOL; the second
 * picks post token balances owned by deposit addresses and credits each account's increase, or its
 * whole post amount when it has no pre entry. Each pass gathers candidates on the caller's thread,
 * checks them through map_candidates, and then collect logs and appends results in candidate
 * order, so output and log order do not depend on Execution. Amounts are 64-bit and nothing is
 * summed across accounts.
 */
#include "services/deposit_verification/solana_deposits.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_invoke.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <spdlog/spdlog.h>

namespace services::deposit_verification {

namespace {

using chain_rpc::solana::TokenBalance;

// Chain id stamped on every deposit found here.
constexpr std::uint32_t kSolanaChainId = 900;
// Balance lists shorter than this are searched in one piece.
constexpr std::size_t kSearchGrain = 64;

// What one account's check gives: a deposit, a line to log, both or neither.
struct Checked {
  // Checks may run concurrently, so they return their log line rather than logging; collect emits
  // it later in candidate order.
  std::optional<TarvoCrossChainDepositRequest> deposit;
  std::optional<LogLine> line;
};

// Runs `check(i)` for every candidate index and keeps the results in candidate order.
template <class Check>
std::vector<Checked> map_candidates(std::size_t count, Execution execution, const Check& check) {
  // Sized up front so each index writes only its own slot and no locking is needed; in parallel
  // mode `check` must be callable from several threads at once.
  std::vector<Checked> results(count);
  if (execution == Execution::sequential) {
    for (std::size_t i = 0; i < count; ++i) results[i] = check(i);
  } else {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count), [&](const tbb::blocked_range<std::size_t>& range) {
      for (std::size_t i = range.begin(); i != range.end(); ++i) results[i] = check(i);
    });
  }
  return results;
}

// The first entry of `balances` for the account index.
const TokenBalance* find_balance(const std::vector<TokenBalance>& balances, std::uint8_t account_index,
                                 Execution execution) {
  // size() serves as the not-found value.
  const std::size_t none = balances.size();
  std::size_t found = none;
  // Sequential mode and short lists use a plain scan that stops at the first match.
  if (execution == Execution::sequential || balances.size() <= kSearchGrain) {
    for (std::size_t i = 0; i < balances.size(); ++i) {
      if (balances[i].account_index == account_index) {
        found = i;
        break;
      }
    }
  } else {
    // Each chunk returns the first match below the running `first` and the join keeps the smaller,
    // so the result is the lowest matching index, as in the scan: matches at 10 and 200 give 10.
    // Chunks stop at `first` since later indexes cannot win.
    found = tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, balances.size(), kSearchGrain), none,
        [&](const tbb::blocked_range<std::size_t>& range, std::size_t first) {
          for (std::size_t i = range.begin(); i != range.end() && i < first; ++i) {
            if (balances[i].account_index == account_index) return i;
          }
          return first;
        },
        [](std::size_t a, std::size_t b) { return std::min(a, b); });
  }
  return found == none ? nullptr : &balances[found];
}

// An unsigned 64-bit decimal text: digits only, one optional "+" in front.
std::optional<std::uint64_t> read_amount(std::string_view text) {
  // "+42" gives 42; "" and "+" give nothing; "-1", " 1" and "1.5" fail the digit check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  // Digit-only text can still overflow: "18446744073709551616" fails here with
  // result_out_of_range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Logs the pass's lines and appends its deposits, both in candidate order.
void collect(std::vector<Checked>& pass, Deposits& deposits) {
  // Runs on the caller's thread after the pass has finished.
  for (auto& checked : pass) {
    if (checked.line) spdlog::log(checked.line->level, "{}", checked.line->text);
    if (checked.deposit) deposits.push_back(std::move(*checked.deposit));
  }
}

std::string decimal(std::uint64_t value) { return std::to_string(value); }

}  // namespace

Result<Deposits> verify_solana_deposit_request(const chain_rpc::solana::ConfirmedTransaction& transaction,
                                               const SolanaDepositAccounts& solana_deposit_accounts,
                                               const WhitelistedMints& whitelisted_mints,
                                               const UnifiedMints& /*unified_mints*/, Execution execution) {
  // Missing metadata or on-chain failure is checked before encoding and signatures.
  if (!transaction.meta || transaction.meta->failed) return std::string("Transaction error");
  if (!transaction.json_encoded) return std::string("Transaction is not in json encoding format");
  if (transaction.signatures.empty()) return std::string("Transaction error");
  const auto& meta = *transaction.meta;
  // The first signature is the tx hash on every deposit.
  const std::string& signature = transaction.signatures.front();
  const auto& keys = transaction.account_keys;

  // Native SOL: deposit addresses among the account keys, in key order.
  struct NativeCandidate {
    std::size_t index;
    Pubkey user;
  };
  std::vector<NativeCandidate> native_candidates;
  // Only keys that have a post balance are considered.
  const std::size_t key_count = std::min(meta.post_balances.size(), keys.size());
  for (std::size_t j = 0; j < key_count; ++j) {
    const auto key = Pubkey::from_str(keys[j]);
    // One unparseable key fails the whole transaction instead of being skipped.
    if (!key) return std::string(tarvo_pubkey::message(key.error()));
    if (auto user = solana_deposit_accounts.get(*key)) native_candidates.push_back({j, *user});
  }
  auto native = map_candidates(native_candidates.size(), execution, [&](std::size_t i) -> Checked {
    const auto& candidate = native_candidates[i];
    // A missing pre balance counts as 0. Example: pre 1000, post 3500 gives 2500; post not above
    // pre gives nothing.
    const std::uint64_t pre = candidate.index < meta.pre_balances.size() ? meta.pre_balances[candidate.index] : 0;
    const std::uint64_t post = candidate.index < meta.post_balances.size() ? meta.post_balances[candidate.index] : 0;
    if (post <= pre) return {};
    const std::uint64_t amount = post - pre;
    // A missing whitelist entry logs at ERROR here, unlike the token pass's WARN.
    const auto entry = whitelisted_mints.get(std::string(kNativeSolMint));
    if (!entry) {
      return {std::nullopt, LogLine{spdlog::level::err, "Deposited mint is not whitelisted: " + std::string(kNativeSolMint)}};
    }
    // A native amount below the minimum is dropped without a log line.
    if (!above_minimum(U256(amount), minimum_deposit(*entry))) return {};
    return {TarvoCrossChainDepositRequest{kSolanaChainId, signature, candidate.user.to_string(),
                                          std::string(kNativeSolMint), U256(amount)},
            std::nullopt};
  });
  Deposits deposits;
  collect(native, deposits);

  // Tokens: token accounts owned by deposit addresses, in the order of the post balances.
  // A missing or empty pre list means every such account is new in this transaction.
  std::vector<std::uint8_t> token_candidates;
  // Balances without an owner are skipped; an owner that does not parse fails the whole
  // transaction.
  for (const auto& balance : meta.post_token_balances) {
    if (!balance.owner) continue;
    const auto owner = Pubkey::from_str(*balance.owner);
    if (!owner) return std::string(tarvo_pubkey::message(owner.error()));
    if (solana_deposit_accounts.contains(*owner)) token_candidates.push_back(balance.account_index);
  }
  auto tokens = map_candidates(token_candidates.size(), execution, [&](std::size_t i) -> Checked {
    const std::uint8_t account_index = token_candidates[i];
    const TokenBalance* pre = nullptr;
    const TokenBalance* post = nullptr;
    // In parallel mode the two searches run at once, each writing only its own pointer.
    if (execution == Execution::sequential) {
      pre = find_balance(meta.pre_token_balances, account_index, execution);
      post = find_balance(meta.post_token_balances, account_index, execution);
    } else {
      tbb::parallel_invoke([&] { pre = find_balance(meta.pre_token_balances, account_index, execution); },
                           [&] { post = find_balance(meta.post_token_balances, account_index, execution); });
    }
    if (!post || !post->owner) return {};
    const auto post_amount = read_amount(post->amount);
    if (!post_amount) return {};
    std::uint64_t amount = *post_amount;
    // No pre entry means the account is new, so the whole post amount counts. Example: pre "100",
    // post "250" gives 150; an unreadable pre or post not above pre gives nothing.
    if (pre) {
      const auto pre_amount = read_amount(pre->amount);
      if (!pre_amount || *post_amount <= *pre_amount) return {};
      amount = *post_amount - *pre_amount;
    }
    // Unlike the candidate scan, a bad owner here skips the account rather than failing the call.
    const auto owner = Pubkey::from_str(*post->owner);
    if (!owner) return {};
    const auto user = solana_deposit_accounts.get(*owner);
    if (!user) return {};
    // The mint is looked up as written; unified_mints is not used by this function.
    const auto entry = whitelisted_mints.get(post->mint);
    if (!entry) return {std::nullopt, LogLine{spdlog::level::warn, "Deposited mint is not whitelisted: " + post->mint}};
    const U256 minimum = minimum_deposit(*entry);
    if (!above_minimum(U256(amount), minimum)) {
      return {std::nullopt,
              LogLine{spdlog::level::warn, "Deposited amount is less than the minimum deposit amount required: [" +
                                               decimal(amount) + "/" +
                                               tarvo_cross_chain_primitives::types::u256::to_string(minimum) + "]"}};
    }
    return {TarvoCrossChainDepositRequest{kSolanaChainId, signature, user->to_string(), post->mint, U256(amount)},
            std::nullopt};
  });

  // Token deposits follow the native ones.
  collect(tokens, deposits);
  return deposits;
}

}  // namespace services::deposit_verification
