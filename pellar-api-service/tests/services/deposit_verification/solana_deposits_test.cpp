// Solana deposit verification over read transactions and the shared maps, each case run
// with the checks on the worker pool and one after the other.
#include "services/deposit_verification/solana_deposits.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/deposit_verification/deposit_maps.hpp"
#include "test_support/log_capture.hpp"

namespace solana_deposits_test {
namespace {

using namespace services::deposit_verification;
using chain_rpc::solana::ConfirmedTransaction;
using chain_rpc::solana::TokenBalance;
using chain_rpc::solana::TransactionStatusMeta;
using deposit_maps::key;
using deposit_maps::whitelist_entry;

// The signature the records expect as their hash; transaction() places it as the only signature.
const std::string kSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";
// Lamports are credited under this mint text, which the fixture whitelists with a minimum of
// 1000000.
const std::string kSol(kNativeSolMint);
const std::string kUsdc = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";
const std::string kBonk = "DezXAZ8z7PnrnRJjz3wXBoRgixCa6xjnB7YaB1pPB263";

// key() fills all 32 bytes, so these are distinct fixed keys. Only kDeposit and kOtherDeposit are
// filed as deposit accounts.
const Pubkey kDeposit = key(21);
const Pubkey kOtherDeposit = key(22);
const Pubkey kStranger = key(31);
const Pubkey kPayer = key(41);
const Pubkey kUser = key(7);
const Pubkey kOtherUser = key(8);

// A nullopt owner models a token balance entry without owner. The amount stays text so cases can
// feed unparsable amounts.
TokenBalance balance(std::uint8_t index, const std::string& mint, std::optional<Pubkey> owner, std::string amount) {
  return {index, mint, owner ? std::optional(owner->to_string()) : std::nullopt, std::move(amount)};
}

// Builds a JSON-encoded, signed transaction whose metadata says it did not fail. pre and post are
// lamport balances indexed like account_keys, and token balances are matched between pre and post
// by their account index.
ConfirmedTransaction transaction(std::vector<Pubkey> keys, std::vector<std::uint64_t> pre, std::vector<std::uint64_t> post,
                                 std::vector<TokenBalance> pre_tokens = {}, std::vector<TokenBalance> post_tokens = {}) {
  ConfirmedTransaction tx;
  tx.json_encoded = true;
  tx.signatures = {kSignature};
  for (const auto& k : keys) tx.account_keys.push_back(k.to_string());
  tx.meta = TransactionStatusMeta{false, std::move(pre), std::move(post), std::move(pre_tokens), std::move(post_tokens)};
  return tx;
}

// 900 is the chain id the Solana verifier stamps on records, as every expectation in this file
// shows.
const deposit_maps::DepositRecords record{900, kSignature};

class SolanaDepositsTest : public ::testing::Test {
 protected:
  // Deposit accounts are keyed by Pubkey here, unlike the text keys used for EVM and Sui.
  SolanaDepositsTest() {
    deposits_.insert_or_assign(kDeposit, kUser);
    deposits_.insert_or_assign(kOtherDeposit, kOtherUser);
    whitelist_.insert_or_assign(kSol, whitelist_entry(kSol, 1000000));
    whitelist_.insert_or_assign(kUsdc, whitelist_entry(kUsdc, 1000));
  }

  SolanaDepositAccounts deposits_;
  WhitelistedMints whitelist_;
  UnifiedMints unified_;
};

TEST_F(SolanaDepositsTest, CreditsGrownLamportAndTokenBalancesOfDepositAddresses) {
  struct Case {
    const char* name;
    ConfirmedTransaction tx;
    Deposits expected;
    std::vector<std::string> warnings;
    std::vector<std::string> errors = {};
  };
  // A lamport credit is post minus pre for each key that is a deposit account, and it must exceed
  // the minimum strictly. 5000100 - 100 = 5000000 passes, while 1000100 - 100 = 1000000 is dropped
  // without any log line. A missing pre balance counts as zero, and a missing post balance skips
  // the key.
  const std::vector<Case> cases = {
      {"lamports to a deposit address",
       transaction({kPayer, kDeposit}, {9000000, 100}, {3995000, 5000100}), {record(kUser, kSol, 5000000)}, {}},
      {"increase equal to the minimum",
       transaction({kPayer, kDeposit}, {9000000, 100}, {7995000, 1000100}), {}, {}},
      {"balance that falls", transaction({kDeposit, kStranger}, {9000000, 0}, {3995000, 5000000}), {}, {}},
      {"key beyond the pre balances counts from zero", transaction({kPayer, kDeposit}, {9000000}, {3995000, 5000000}),
       {record(kUser, kSol, 5000000)}, {}},
      {"key beyond the post balances is not looked at", transaction({kPayer, kDeposit}, {9000000, 0}, {3995000}), {}, {}},
      {"two deposit addresses in key order",
       transaction({kPayer, kOtherDeposit, kDeposit}, {90000000, 0, 0}, {1, 2000001, 3000001}),
       {record(kOtherUser, kSol, 2000001), record(kUser, kSol, 3000001)}, {}},
      {"token deposit", transaction({kPayer}, {1}, {1}, {balance(3, kUsdc, kDeposit, "100")}, {balance(3, kUsdc, kDeposit, "2600")}),
       {record(kUser, kUsdc, 2500)}, {}},
      {"token account created in the transaction",
       transaction({kPayer}, {1}, {1}, {balance(2, kBonk, kStranger, "5")}, {balance(3, kUsdc, kDeposit, "2500")}),
       {record(kUser, kUsdc, 2500)}, {}},
      {"no pre token balances at all: the account is new",
       transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, kDeposit, "2500")}), {record(kUser, kUsdc, 2500)}, {}},
      {"new token account with nothing in it",
       transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, kDeposit, "0")}), {},
       {"Deposited amount is less than the minimum deposit amount required: [0/1000]"}},
      {"token balance unchanged",
       transaction({kPayer}, {1}, {1}, {balance(3, kUsdc, kDeposit, "100")}, {balance(3, kUsdc, kDeposit, "100")}), {}, {}},
      {"token balance at the minimum",
       transaction({kPayer}, {1}, {1}, {balance(3, kUsdc, kDeposit, "100")}, {balance(3, kUsdc, kDeposit, "1100")}), {},
       {"Deposited amount is less than the minimum deposit amount required: [1000/1000]"}},
      {"token not whitelisted", transaction({kPayer}, {1}, {1}, {}, {balance(3, kBonk, kDeposit, "99999999")}), {},
       {"Deposited mint is not whitelisted: " + kBonk}},
      {"token owner not a deposit address", transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, kStranger, "5000")}),
       {}, {}},
      {"token entry without owner", transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, std::nullopt, "5000")}), {}, {}},
      {"two token accounts of one user and mint are not summed",
       transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, kDeposit, "5000"), balance(4, kUsdc, kDeposit, "6000")}),
       {record(kUser, kUsdc, 5000), record(kUser, kUsdc, 6000)}, {}},
      {"amount texts that are no unsigned 64-bit decimals give nothing",
       transaction({kPayer}, {1}, {1}, {balance(5, kUsdc, kDeposit, "-1")},
                   {balance(3, kUsdc, kDeposit, "abc"), balance(4, kUsdc, kDeposit, "18446744073709551616"),
                    balance(5, kUsdc, kDeposit, "9000"), balance(6, kUsdc, kDeposit, "+7000"),
                    balance(7, kUsdc, kDeposit, "")}),
       {record(kUser, kUsdc, 7000)}, {}},
      {"native first, then tokens",
       transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000}, {}, {balance(3, kUsdc, kOtherDeposit, "5000")}),
       {record(kUser, kSol, 5000000), record(kOtherUser, kUsdc, 5000)}, {}},
  };
  // Each case runs under both execution modes and must give the same records and the same warning
  // and error lines.
  for (const auto execution : {Execution::parallel, Execution::sequential}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (execution == Execution::parallel ? " (parallel)" : " (sequential)"));
      test_support::LogCapture log;
      const auto deposits = verify_solana_deposit_request(c.tx, deposits_, whitelist_, unified_, execution);
      ASSERT_TRUE(deposits) << deposits.error();
      EXPECT_EQ(*deposits, c.expected);
      EXPECT_EQ(log.lines_at("warning"), c.warnings);
      EXPECT_EQ(log.lines_at("error"), c.errors);
    }
  }
}

TEST_F(SolanaDepositsTest, NativeSolNotWhitelistedIsAnErrorLineAndTokensStillCount) {
  // Without native SOL in the whitelist, the lamport credit is dropped with an error line rather
  // than a warning, and the token credit still goes through.
  WhitelistedMints tokens_only;
  tokens_only.insert_or_assign(kUsdc, whitelist_entry(kUsdc, 1000));
  test_support::LogCapture log;
  const auto deposits = verify_solana_deposit_request(
      transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000}, {}, {balance(3, kUsdc, kDeposit, "5000")}), deposits_,
      tokens_only, unified_);
  ASSERT_TRUE(deposits) << deposits.error();
  EXPECT_EQ(*deposits, (Deposits{record(kUser, kUsdc, 5000)}));
  EXPECT_THAT(log.lines_at("error"), testing::ElementsAre("Deposited mint is not whitelisted: " + kSol));
}

TEST_F(SolanaDepositsTest, RefusesFailedUnreadableAndUnsignedTransactions) {
  auto failed = transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000});
  failed.meta->failed = true;
  auto no_meta = transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000});
  no_meta.meta.reset();
  auto binary = transaction({}, {}, {});
  binary.json_encoded = false;
  binary.signatures.clear();
  auto unsigned_tx = transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000});
  unsigned_tx.signatures.clear();
  auto bad_key = transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000});
  // These characters fall outside the base58 alphabet, so reading the key fails the call.
  bad_key.account_keys[0] = "0OIl";
  auto short_key = transaction({kPayer, kDeposit}, {9000000, 0}, {1, 5000000});
  // This text is valid base58 but decodes to fewer bytes than a key needs.
  short_key.account_keys[1] = "111";
  auto bad_owner = transaction({kPayer}, {1}, {1}, {}, {balance(3, kUsdc, std::nullopt, "1")});
  // Setting the owner after building bypasses balance()'s Pubkey, which puts an undecodable owner
  // text in place.
  bad_owner.meta->post_token_balances[0].owner = "not-base58!";

  const std::vector<std::pair<const char*, std::pair<ConfirmedTransaction, std::string>>> cases = {
      {"failed on chain", {failed, "Transaction error"}},
      {"no status metadata", {no_meta, "Transaction error"}},
      {"binary encoding", {binary, "Transaction is not in json encoding format"}},
      {"no signature", {unsigned_tx, "Transaction error"}},
      {"account key not base58", {bad_key, "Invalid Base58 string"}},
      {"account key of the wrong size", {short_key, "String is the wrong size"}},
      {"token owner not base58", {bad_owner, "Invalid Base58 string"}},
  };
  // Each of these fails the whole call with the listed error instead of returning an empty result.
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    const auto deposits = verify_solana_deposit_request(c.first, deposits_, whitelist_, unified_);
    ASSERT_FALSE(deposits);
    EXPECT_EQ(deposits.error(), c.second);
  }
  // A message in the raw form has no account keys, so no native deposit.
  auto raw = transaction({}, {9000000, 0}, {1, 5000000});
  const auto none = verify_solana_deposit_request(raw, deposits_, whitelist_, unified_);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(SolanaDepositsTest, ParallelChecksKeepCandidateOrderOnManyAccounts) {
  // 200 deposit accounts, with users repeating every 40 accounts. key(i + 50) stays within 50 to
  // 249, so the addresses are distinct and never collide with the fixture's keys.
  constexpr int kAccounts = 200;
  const auto address = [](int i) { return key(static_cast<std::uint8_t>(i + 50)); };
  const auto user = [](int i) { return key(static_cast<std::uint8_t>(i % 40 + 1)); };
  std::vector<Pubkey> keys;
  std::vector<std::uint64_t> pre, post;
  std::vector<TokenBalance> pre_tokens, post_tokens;
  Deposits expected;
  for (int i = 0; i < kAccounts; ++i) {
    deposits_.insert_or_assign(address(i), user(i));
    keys.push_back(address(i));
    pre.push_back(10);
    // Each lamport increase is 1000001 + i, just above the 1000000 minimum, so all 200 are
    // credited in key order.
    post.push_back(10 + 1000001 + static_cast<std::uint64_t>(i));
    expected.push_back(record(user(i), kSol, 1000001 + static_cast<std::uint64_t>(i)));
    // Every pre token balance is 1 at index i. With the reversed post list, entry r at index 199 -
    // r credits 2000 + r - 1 = 1999 + r.
    pre_tokens.push_back(balance(static_cast<std::uint8_t>(i), kUsdc, address(i), "1"));
  }
  // The post entries list the token accounts in reverse order.
  for (int r = 0; r < kAccounts; ++r) {
    const int index = kAccounts - 1 - r;
    post_tokens.push_back(balance(static_cast<std::uint8_t>(index), kUsdc, address(index), std::to_string(2000 + r)));
    // Expected token records follow the post list's reversed order and come after all native
    // records. Both modes must reproduce this order exactly.
    expected.push_back(record(user(index), kUsdc, 1999 + static_cast<std::uint64_t>(r)));
  }
  const auto tx = transaction(keys, pre, post, pre_tokens, post_tokens);
  const auto parallel = verify_solana_deposit_request(tx, deposits_, whitelist_, unified_, Execution::parallel);
  const auto sequential = verify_solana_deposit_request(tx, deposits_, whitelist_, unified_, Execution::sequential);
  ASSERT_TRUE(parallel && sequential);
  EXPECT_EQ(*parallel, expected);
  EXPECT_EQ(*sequential, expected);
}

}  // namespace
}  // namespace solana_deposits_test
