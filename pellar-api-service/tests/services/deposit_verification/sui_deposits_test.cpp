// Sui deposit verification over read transaction blocks and the shared maps.
#include "services/deposit_verification/sui_deposits.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "services/deposit_verification/deposit_maps.hpp"
#include "test_support/log_capture.hpp"

namespace sui_deposits_test {
namespace {

using namespace services::deposit_verification;
using deposit_maps::key;
using deposit_maps::whitelist_entry;
using sui_sdk::rpc_types::BalanceChange;
using sui_sdk::rpc_types::Owner;
using sui_sdk::rpc_types::SuiTransactionBlockResponse;
using sui_types::base_types::SuiAddress;
using sui_types::type_tag::TypeTag;

// The long form of the SUI coin type, used by the whitelist keys and the records. The first case
// feeds the short 0x2 form and still expects this text.
const std::string kSui = "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI";
const std::string kUsdc = "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC";
const std::string kDigest = "HsAQAtKNNnQwQtrWyFbEz5xAXbMNp9xyqgzt9Q4dkdmq";

// Sweep accounts are filed under the text of an address built this way.
SuiAddress address(std::uint8_t fill) {
  sui_types::base_types::AddressBytes bytes{};
  bytes.fill(fill);
  return SuiAddress(bytes);
}
const SuiAddress kSweep = address(0x21);
const SuiAddress kOtherSweep = address(0x22);
const SuiAddress kSender = address(0x31);
const Pubkey kUser = key(7);
const Pubkey kOtherUser = key(8);

// Parses the coin text into a type tag, and the dereference expects the text to parse. Amounts are
// signed, so outgoing changes are negative.
BalanceChange change(Owner owner, const std::string& coin, long long amount) {
  return {std::move(owner), *TypeTag::parse(coin), amount};
}

// nullopt models a response without balance changes, which gives no deposits.
SuiTransactionBlockResponse block(std::optional<std::vector<BalanceChange>> changes) {
  SuiTransactionBlockResponse response;
  response.digest = *sui_types::digests::Digest::parse(kDigest);
  response.balance_changes = std::move(changes);
  return response;
}

// 101 is the chain id stamped on Sui records, with the digest text as their hash.
const deposit_maps::DepositRecords record{101, kDigest};

class SuiDepositsTest : public ::testing::Test {
 protected:
  // The minimums are 1000000000 for SUI and 1000000 for USDC; a change equal to its minimum is
  // refused.
  SuiDepositsTest() {
    deposits_.insert_or_assign(kSweep.to_string(), kUser);
    deposits_.insert_or_assign(kOtherSweep.to_string(), kOtherUser);
    whitelist_.insert_or_assign(kSui, whitelist_entry(kSui, 1000000000));
    whitelist_.insert_or_assign(kUsdc, whitelist_entry(kUsdc, 1000000));
  }

  TextDepositAccounts deposits_;
  WhitelistedMints whitelist_;
  UnifiedMints unified_;
};

TEST_F(SuiDepositsTest, CreditsPositiveChangesOfWhitelistedCoinsToSweepAccounts) {
  struct Case {
    const char* name;
    SuiTransactionBlockResponse response;
    Deposits expected;
    std::vector<std::string> warnings;
  };
  // Each positive change of a whitelisted coin owned by a sweep account is credited on its own,
  // never summed, so three changes give three records. A shared owner has no address and is
  // skipped with a warning, while unknown coins and non-struct types pass silently.
  const std::vector<Case> cases = {
      {"SUI written short by the node, credited in the long form",
       block({{change(Owner::address_owner(kSender), "0x2::sui::SUI", -2001000000),
               change(Owner::address_owner(kSweep), "0x2::sui::SUI", 2000000000)}}),
       {record(kUser, kSui, 2000000000)}, {}},
      {"change equal to the minimum", block({{change(Owner::address_owner(kSweep), kSui, 1000000000)}}), {}, {}},
      {"coin not whitelisted", block({{change(Owner::address_owner(kSweep), "0x5::fake::FAKE", 9000000000)}}), {}, {}},
      {"owner not a sweep account", block({{change(Owner::address_owner(kSender), kSui, 2000000000)}}), {}, {}},
      {"negative change of a sweep account", block({{change(Owner::address_owner(kSweep), kSui, -2000000000)}}), {}, {}},
      {"object and consensus owners give their address",
       block({{change(Owner::object_owner(kSweep), kUsdc, 2000000),
               change(Owner::consensus_address_owner(kOtherSweep), kUsdc, 3000000)}}),
       {record(kUser, kUsdc, 2000000), record(kOtherUser, kUsdc, 3000000)}, {}},
      {"a shared owner is logged and skipped",
       block({{change(Owner::shared(3), kSui, 2000000000), change(Owner::address_owner(kSweep), kUsdc, 2000000)}}),
       {record(kUser, kUsdc, 2000000)}, {"Failed to get owner address for balance change: Unexpected owner type"}},
      {"two coins to one sweep account, not summed",
       block({{change(Owner::address_owner(kSweep), kSui, 2000000000), change(Owner::address_owner(kSweep), kUsdc, 2000000),
               change(Owner::address_owner(kSweep), kUsdc, 3000000)}}),
       {record(kUser, kSui, 2000000000), record(kUser, kUsdc, 2000000), record(kUser, kUsdc, 3000000)}, {}},
      {"a coin type that is no struct", block({{change(Owner::address_owner(kSweep), "u64", 2000000000)}}), {}, {}},
      {"no balance changes", block(std::nullopt), {}, {}},
  };
  // Every case must succeed as a call: refusals appear only as missing records or warnings.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    const auto deposits = verify_sui_deposit_request(c.response, deposits_, whitelist_, unified_);
    ASSERT_TRUE(deposits) << deposits.error();
    EXPECT_EQ(*deposits, c.expected);
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
  }
}

TEST_F(SuiDepositsTest, WhitelistsUnderTheCanonicalMintAndFailsOnAnUnreadableOne) {
  const std::string coin = "0x0000000000000000000000000000000000000000000000000000000000000abc::coin::COIN";
  // The canonical mint is filed for chain 101 under the hash of the long coin text. The short
  // 0xabc form in the change must therefore resolve to that text before the minimum of 5 applies,
  // and 6 passes it.
  deposit_maps::add_unified_mint(unified_, coin, 101, "tarvo-canonical-coin");
  whitelist_.insert_or_assign("tarvo-canonical-coin", whitelist_entry("tarvo-canonical-coin", 5));
  const auto deposits =
      verify_sui_deposit_request(block({{change(Owner::address_owner(kSweep), "0xabc::coin::COIN", 6)}}), deposits_,
                                 whitelist_, unified_);
  ASSERT_TRUE(deposits) << deposits.error();
  EXPECT_EQ(*deposits, (Deposits{record(kUser, coin, 6)}));

  // Refiling the same coin with invalid UTF-8 bytes replaces the entry. The call then fails whole,
  // even though the USDC change listed before it would have been credited.
  deposit_maps::add_unified_mint(unified_, coin, 101, "\xc3\x28");
  const auto unreadable =
      verify_sui_deposit_request(block({{change(Owner::address_owner(kSweep), kUsdc, 2000000),
                                         change(Owner::address_owner(kSweep), coin, 6)}}),
                                 deposits_, whitelist_, unified_);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Invalid String");
}

}  // namespace
}  // namespace sui_deposits_test
