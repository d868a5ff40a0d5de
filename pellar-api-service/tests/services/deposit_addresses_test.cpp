// The pure steps of the deposit-address operations: chain statuses, chain names, the
// receiver of a destination and the reading of deposit-addresses accounts.
#include <array>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <p_deposit_addresses/instructions/builder.hpp>
#include <tarvo_sha256_hasher/sha256_hasher.hpp>
#include <tarvo_sdk/compute_budget.hpp>

#include "services/deposit_addresses.hpp"
#include "test_support/log_capture.hpp"

namespace {

using models::deposit_addresses::ChainStatus;
using models::deposit_addresses::StatusInfo;
using omnichain_ledger_common::chain_id::ChainId;
using services::deposit_addresses::ChainStatuses;
using services::deposit_addresses::ChainStatusOptions;
using tarvo_pubkey::Pubkey;
namespace da = services::deposit_addresses;

// Codes 0 to 3, with the names the reply must show.
const StatusInfo kHealthy{0, "healthy"};
const StatusInfo kDegraded{1, "degraded"};
const StatusInfo kDown{2, "down"};
const StatusInfo kUnknown{3, "unknown"};

// A key with all 32 bytes equal to `fill`.
Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

// The EVM, SVM and Sui addresses, in that order.
const da::UserDepositAddressesResponse kAddresses{"0xEvm", "Svm", "0xsui"};

// Options and expectations follow chain order: Base, Arbitrum, Solana and Sui. Configured codes 0
// to 2 are taken as given; any other code, 3 included, becomes unknown with one warning per chain.
// A liquidity status only ever turns a healthy chain into degraded. A configured down stays down,
// liquidity never raises a status, and chains outside the four are ignored.
TEST(ChainStatuses, ConfiguredStatusesAreLoweredOnlyFromHealthyToDegradedByLiquidity) {
  struct Case {
    const char* name;
    ChainStatusOptions options;
    ChainStatuses liquidity;
    std::array<StatusInfo, 4> expected;  // Base, Arbitrum, Solana, Sui
    std::vector<std::string> warnings;
  };
  const std::string unknown = "Unrecognised chain status code '";
  const std::vector<Case> cases = {
      {"all healthy, no liquidity", {}, {}, {kHealthy, kHealthy, kHealthy, kHealthy}, {}},
      {"arbitrum down", {0, 2, 0, 0}, {}, {kHealthy, kDown, kHealthy, kHealthy}, {}},
      {"sui 7 is unknown", {0, 0, 0, 7}, {}, {kHealthy, kHealthy, kHealthy, kUnknown},
       {unknown + "7', defaulting to unknown"}},
      {"solana 3 is not accepted either", {0, 0, 3, 0}, {}, {kHealthy, kHealthy, kUnknown, kHealthy},
       {unknown + "3', defaulting to unknown"}},
      {"liquidity 2 on a healthy base gives degraded", {}, {{8453, kDown}}, {kDegraded, kHealthy, kHealthy, kHealthy}, {}},
      {"a configured down base stays down", {2, 0, 0, 0}, {{8453, kDegraded}}, {kDown, kHealthy, kHealthy, kHealthy}, {}},
      {"liquidity 0 never improves", {0, 0, 1, 0}, {{900, kHealthy}}, {kHealthy, kHealthy, kDegraded, kHealthy}, {}},
      {"chains not served are ignored", {}, {{1, kDown}}, {kHealthy, kHealthy, kHealthy, kHealthy}, {}},
      {"unknown stays unknown", {0, 0, 0, 9}, {{101, kUnknown}}, {kHealthy, kHealthy, kHealthy, kUnknown},
       {unknown + "9', defaulting to unknown"}},
      {"every chain unrecognised, warned in chain order", {4, 5, 6, 255}, {},
       {kUnknown, kUnknown, kUnknown, kUnknown},
       {unknown + "4', defaulting to unknown", unknown + "5', defaulting to unknown",
        unknown + "6', defaulting to unknown", unknown + "255', defaulting to unknown"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    const auto reply = da::build_status_response(kAddresses, c.liquidity, c.options);
    EXPECT_EQ(reply.evm.address, "0xEvm");
    EXPECT_EQ(reply.svm.address, "Svm");
    EXPECT_EQ(reply.sui.address, "0xsui");
    EXPECT_EQ(reply.evm.statuses, (std::vector<ChainStatus>{{8453, "Base", c.expected[0]},
                                                              {42161, "Arbitrum", c.expected[1]}}));
    EXPECT_EQ(reply.svm.statuses, (std::vector<ChainStatus>{{900, "Solana", c.expected[2]}}));
    EXPECT_EQ(reply.sui.statuses, (std::vector<ChainStatus>{{101, "Sui", c.expected[3]}}));
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
    // No log line other than the warnings is allowed.
    EXPECT_EQ(log.lines().size(), c.warnings.size());
  }
}

// Keys come out as `evm`, `svm`, `sui`, and each status entry as `chainId`, `chainName`, `status`.
TEST(ChainStatuses, TheReplyIsWrittenWithItsKeysInOrder) {
  const auto reply = da::build_status_response(kAddresses, {}, {});
  EXPECT_EQ(json_record::write_json(reply),
            R"({"evm":{"address":"0xEvm","statuses":[{"chainId":8453,"chainName":"Base","status":{"code":0,"name":"healthy"}},)"
            R"({"chainId":42161,"chainName":"Arbitrum","status":{"code":0,"name":"healthy"}}]},)"
            R"("svm":{"address":"Svm","statuses":[{"chainId":900,"chainName":"Solana","status":{"code":0,"name":"healthy"}}]},)"
            R"("sui":{"address":"0xsui","statuses":[{"chainId":101,"chainName":"Sui","status":{"code":0,"name":"healthy"}}]}})");
}

// `NotSupported` has an empty name.
TEST(ChainStatuses, ChainNamesAreTheDisplayTextsCapitalised) {
  const std::vector<std::pair<ChainId, std::string>> cases = {
      {ChainId::Base, "Base"},     {ChainId::Arbitrum, "Arbitrum"},   {ChainId::Solana, "Solana"},
      {ChainId::Sui, "Sui"},       {ChainId::Ethereum, "Ethereum"},   {ChainId::NotSupported, ""},
  };
  for (const auto& [chain, name] : cases) {
    SCOPED_TRACE(static_cast<unsigned>(chain));
    EXPECT_EQ(da::capitalize_chain_name(chain), name);
  }
}

// Chain 900 replaces the SVM address, 101 the Sui address, and 8453 or 42161 the EVM address. Any
// other chain, such as 5, leaves all three as they were, and the statuses stay untouched.
TEST(ChainStatuses, TheDestinationTakesThePlaceOfItsOwnFamilysAddress) {
  struct Case {
    std::uint32_t chain;
    da::UserDepositAddressesResponse expected;
  };
  const std::vector<Case> cases = {{900, {"0xEvm", "dest", "0xsui"}},
                                   {101, {"0xEvm", "Svm", "dest"}},
                                   {8453, {"dest", "Svm", "0xsui"}},
                                   {42161, {"dest", "Svm", "0xsui"}},
                                   {5, {"0xEvm", "Svm", "0xsui"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    auto reply = da::build_status_response(kAddresses, {}, {});
    da::substitute_destination(reply, c.chain, "dest");
    EXPECT_EQ(reply.evm.address, c.expected.evm_address);
    EXPECT_EQ(reply.svm.address, c.expected.svm_address);
    EXPECT_EQ(reply.sui.address, c.expected.sui_address);
    EXPECT_EQ(reply.evm.statuses.size(), 2u);
  }
}

// The destination's text bytes are copied into a zero-padded 128-byte field. The receiver is the
// forwarder program's derived address from the seeds "multichain", the SHA-256 of that field, and
// the chain as four little-endian bytes, so the same destination on another chain gets another
// address.
TEST(Receivers, TheAddressIsDerivedFromTheHashOfThePaddedFieldAndTheChain) {
  const std::string destination = "0x52908400098527886E0F7030069857D2E4169EE7";
  auto receiver = da::receiver_of(destination, 8453);
  ASSERT_TRUE(receiver) << receiver.error();
  std::array<std::uint8_t, 128> field{};
  std::copy(destination.begin(), destination.end(), field.begin());
  EXPECT_EQ(receiver->receiver, field);
  const auto digest = tarvo_sha256_hasher::hash(field);
  const std::array<std::uint8_t, 4> chain{0x05, 0x21, 0, 0};  // 8453 little-endian
  const auto expected = Pubkey::find_program_address(
      {tarvo_pubkey::seed_of("multichain"), digest.as_bytes(), chain}, p_multichain_deposit_forwarder::ID);
  auto address = da::receiver_address(*receiver);
  ASSERT_TRUE(address) << address.error();
  ASSERT_TRUE(expected);
  EXPECT_EQ(*address, expected->first);

  // Another chain, another receiver.
  auto other = da::receiver_address(*da::receiver_of(destination, 42161));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *address);
}

// A 128-byte destination fills the field exactly and is accepted; one byte more is refused with
// its length in the text.
TEST(Receivers, DestinationsOverTheFieldAreRefusedAndTheFieldFilledExactly) {
  EXPECT_TRUE(da::receiver_of(std::string(128, 'a'), 900));
  const auto refused = da::receiver_of(std::string(129, 'a'), 900);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Destination address is 129 bytes long, at most 128 are allowed");
}

// Two instructions: the 300000 compute-unit limit first, then the forwarder call. Its 133 bytes of
// data name the receiver address as the second account.
TEST(Receivers, TheInitialisationSetsTheComputeLimitThenCreatesTheReceiver) {
  const Pubkey keeper = key(0x31);
  const auto receiver = *da::receiver_of("dest", 101);
  const auto instructions = da::receiver_instructions(keeper, receiver);
  ASSERT_TRUE(instructions) << instructions.error();
  ASSERT_EQ(instructions->size(), 2u);
  EXPECT_EQ((*instructions)[0], tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(300000));
  EXPECT_EQ((*instructions)[1].program_id, p_multichain_deposit_forwarder::ID);
  EXPECT_EQ((*instructions)[1].data.size(), 133u);
  EXPECT_EQ((*instructions)[1].accounts.at(1).pubkey, *da::receiver_address(receiver));
}

// The same layout as the account reader expects, with the Sui sweep id filled with one byte at
// 104..135.
std::vector<std::uint8_t> account_data(std::uint8_t evm, std::uint8_t svm, std::uint8_t sui) {
  std::vector<std::uint8_t> data(3304, 0);
  std::fill(data.begin() + 48, data.begin() + 68, evm);
  std::fill(data.begin() + 72, data.begin() + 104, svm);
  std::fill(data.begin() + 104, data.begin() + 136, sui);
  return data;
}

TEST(DepositAddressesAccounts, AreReadIntoTheirThreeTexts) {
  const Pubkey account = key(0x32);
  auto data = account_data(0, 7, 0x5a);
  // The EIP-55 test address 0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed.
  const std::array<std::uint8_t, 20> evm{0x5a, 0xae, 0xb6, 0x05, 0x3f, 0x3e, 0x94, 0xc9, 0xb9, 0xa0,
                                         0x9f, 0x33, 0x66, 0x94, 0x35, 0xe7, 0xef, 0x1b, 0xea, 0xed};
  std::copy(evm.begin(), evm.end(), data.begin() + 48);
  // The EVM bytes come out as 0x plus mixed-case hex, the SVM key as the base58 text of its 32
  // bytes, and the Sui id as 0x plus lower-case hex.
  const auto read = da::read_deposit_addresses_account(account, data);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->addresses.evm_address, "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed");
  std::array<std::uint8_t, 32> svm{};
  svm.fill(7);
  EXPECT_EQ(read->addresses.svm_address, Pubkey(svm).to_string());
  std::string sui = "0x";
  for (int i = 0; i < 32; ++i) sui += "5a";
  EXPECT_EQ(read->addresses.sui_address, sui);
}

TEST(DepositAddressesAccounts, OtherDataAndAllZeroAddressesAreRefused) {
  const Pubkey account = key(0x32);
  auto short_data = account_data(1, 1, 1);
  short_data.pop_back();
  auto typed = account_data(1, 1, 1);
  typed[0] = 1;
  for (const auto& [data, error] : std::vector<std::pair<std::vector<std::uint8_t>, std::string>>{
           {short_data, " holds 3303 bytes of type 0"}, {typed, " holds 3304 bytes of type 1"}, {{}, " holds 0 bytes"}}) {
    SCOPED_TRACE(error);
    const auto read = da::read_deposit_addresses_account(account, data);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), "Failed to read deposit addresses account " + account.to_string() + ": it" + error +
                                ", a deposit addresses account holds 3304 bytes of type 0");
  }

  // The reader accepts zero addresses; only `usable_addresses` refuses them, naming the family
  // that is all zero.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> zeros = {
      {account_data(0, 1, 1), "EVM"}, {account_data(1, 0, 1), "Solana"}, {account_data(1, 1, 0), "Sui"}};
  for (const auto& [data, family] : zeros) {
    SCOPED_TRACE(family);
    const auto used = da::usable_addresses(account, *da::read_deposit_addresses_account(account, data));
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error(), "Deposit addresses account " + account.to_string() + " holds an all-zero " + family +
                                " deposit address");
  }
  const auto zero_evm = *da::read_deposit_addresses_account(account, account_data(0, 1, 1));
  // A zero EVM address still reads as 0x followed by 40 zeros.
  EXPECT_EQ(zero_evm.addresses.evm_address, "0x" + std::string(40, '0'));
  EXPECT_TRUE(da::usable_addresses(account, *da::read_deposit_addresses_account(account, account_data(1, 1, 1))));
}

// The binding's data is tag 0 then the 32 sweep bytes. The keeper is the second account and signs;
// the first account does not sign.
TEST(DepositAddressesAccounts, TheBindingSetsTheComputeLimitThenInitialisesWithTheSweepAccount) {
  const Pubkey keeper = key(0x32);
  const Pubkey user = key(0x33);
  std::array<std::uint8_t, 32> sweep{};
  sweep.fill(0x5a);
  const auto instructions = da::binding_instructions(keeper, user, sweep);
  ASSERT_TRUE(instructions) << instructions.error();
  ASSERT_EQ(instructions->size(), 2u);
  EXPECT_EQ((*instructions)[0], tarvo_sdk::compute_budget::ComputeBudgetInstruction::set_compute_unit_limit(300000));
  std::vector<std::uint8_t> data{0};
  data.insert(data.end(), sweep.begin(), sweep.end());
  EXPECT_EQ((*instructions)[1].data, data);
  EXPECT_EQ((*instructions)[1].program_id, p_deposit_addresses::ID);
  EXPECT_EQ((*instructions)[1].accounts.at(1).pubkey, keeper);
  EXPECT_TRUE((*instructions)[1].accounts.at(1).is_signer);
  EXPECT_FALSE((*instructions)[1].accounts.at(0).is_signer);
}

}  // namespace
