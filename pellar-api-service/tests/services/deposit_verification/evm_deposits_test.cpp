// EVM deposit verification over read transactions and receipts and the shared maps.
#include "services/deposit_verification/evm_deposits.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omnichain_ledger_common/address.hpp>

#include "services/deposit_verification/deposit_maps.hpp"
#include "test_support/log_capture.hpp"

namespace evm_deposits_test {
namespace {

using namespace services::deposit_verification;
using chain_rpc::evm::Address;
using chain_rpc::evm::B256;
using chain_rpc::evm::Log;
using chain_rpc::evm::Receipt;
using chain_rpc::evm::Transaction;
using deposit_maps::key;
using deposit_maps::whitelist_entry;

// The verifier parses both topic texts it is given; the failure test later swaps in unparsable
// texts to show that a bad topic fails the whole call instead of skipping logs.
constexpr char kTransferTopic[] = "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
constexpr char kNativeTopic[] = "0x3d0ce9bfc3ed7d6862dbb28b2dea94561fe714a1b4d019aa8af39730d1ad7c3d";
// Native coin is credited under these mint texts: kBaseWeth on chain 8453 and kArbitrumWeth on
// chain 42161, as the native cases expect. Both are whitelisted by the fixture with a minimum of
// 1000.
constexpr char kBaseWeth[] = "0x4200000000000000000000000000000000000006";
constexpr char kArbitrumWeth[] = "0x82aF49447D8a07e3bd95BD0d56f35241523fBab1";

// Byte 0 is set after the fill so every test address differs from kZero. For example,
// address(0x11) is 5a followed by nineteen 11 bytes.
Address address(std::uint8_t fill) {
  Address a{};
  a.fill(fill);
  a[0] = 0x5a;  // not all zero, whatever the fill
  return a;
}
const Address kZero{};

// Deposit maps, whitelist keys and expected records all use the mixed-case checksum text, so every
// lookup key here must be built the same way. The dereference expects checksum_address to succeed
// for a 20-byte address.
std::string eip55(const Address& a) {
  return *omnichain_ledger_common::address::checksum_address(omnichain_ledger_common::address::to_lower_hex(a));
}

// Writes the value big-endian into 32 bytes by putting the low byte in the last slot and shifting
// right by 8. For example, 2000000 (0x1E8480) ends as bytes 1E 84 80 at indexes 29 to 31, with
// zeros before them.
B256 word(const U256& value) {
  B256 out{};
  U256 v = value;
  for (int i = 31; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
  return out;
}
// Left-pads the 20-byte address into a 32-byte word, with the address in bytes 12 to 31, the
// layout used both for topics and for data words.
B256 address_word(const Address& a) {
  B256 out{};
  std::copy(a.begin(), a.end(), out.begin() + 12);
  return out;
}
B256 topic(const char* text) { return *chain_rpc::evm::parse_b256(text); }
std::vector<std::uint8_t> bytes(const B256& w) { return {w.begin(), w.end()}; }

// The indexed form: sender and recipient sit in topics 1 and 2, and the data is the single 32-byte
// amount word.
Log transfer(const Address& token, const Address& from, const Address& to, const U256& amount) {
  return {token, {topic(kTransferTopic), address_word(from), address_word(to)}, bytes(word(amount))};
}
// The older form with the addresses in the data: one topic, three words.
Log transfer_in_data(const Address& token, const Address& from, const Address& to, const U256& amount) {
  // The data becomes 96 bytes: from, to and amount, each a 32-byte word, in that order.
  std::vector<std::uint8_t> data = bytes(address_word(from));
  for (const auto& w : {address_word(to), word(amount)}) data.insert(data.end(), w.begin(), w.end());
  return {token, {topic(kTransferTopic)}, data};
}
// A one-topic log whose 32-byte data is the amount. The emitter, not the transaction's recipient,
// is the address that gets looked up as a deposit address.
Log native_received(const Address& emitter, const U256& amount) {
  return {emitter, {topic(kNativeTopic)}, bytes(word(amount))};
}

const Address kToken = address(0x11);
const Address kOtherToken = address(0x12);
const Address kDeposit = address(0x21);
const Address kOtherDeposit = address(0x22);
const Address kStranger = address(0x31);
const Address kSender = address(0x41);
const Pubkey kUser = key(7);
const Pubkey kOtherUser = key(8);
// Bytes A0 to BF give a fixed hash, so records built from kHashText match the hash carried by both
// the transaction and the mined receipt.
const B256 kHash = [] {
  B256 h{};
  for (std::size_t i = 0; i < h.size(); ++i) h[i] = static_cast<std::uint8_t>(0xA0 + i);
  return h;
}();
const std::string kHashText = chain_rpc::evm::to_hex(kHash);

class EvmDepositsTest : public ::testing::Test {
 protected:
  // Two deposit addresses map to two users. The two test tokens get a minimum of 1000000 and the
  // two wrapped-native entries a minimum of 1000, each entry's origin text equal to its map key.
  EvmDepositsTest() {
    deposits_.insert_or_assign(eip55(kDeposit), kUser);
    deposits_.insert_or_assign(eip55(kOtherDeposit), kOtherUser);
    whitelist_.insert_or_assign(eip55(kToken), whitelist_entry(eip55(kToken), 1000000));
    whitelist_.insert_or_assign(eip55(kOtherToken), whitelist_entry(eip55(kOtherToken), 1000000));
    whitelist_.insert_or_assign(kBaseWeth, whitelist_entry(kBaseWeth, 1000));
    whitelist_.insert_or_assign(kArbitrumWeth, whitelist_entry(kArbitrumWeth, 1000));
  }

  // Defaults to chain 8453 and the two real topic texts. unified_ stays empty unless a test files
  // a canonical mint, so whitelist lookups use the token's own text.
  Result<Deposits> verify(const Transaction& tx, const std::optional<Receipt>& receipt, std::uint32_t chain = 8453,
                          EvmTopics topics = {kTransferTopic, kNativeTopic}) {
    return verify_evm_deposit_request(topics, tx, receipt, deposits_, whitelist_, unified_, chain);
  }

  TextDepositAccounts deposits_;
  WhitelistedMints whitelist_;
  UnifiedMints unified_;
};

// Record builders that carry the chain id and hash text the verifier is expected to stamp on each
// credited deposit, one per chain under test.
const deposit_maps::DepositRecords record{8453, kHashText};
const deposit_maps::DepositRecords arbitrum_record{42161, kHashText};

// Status 1 marks success; the reverted native case passes 0, which stops the direct transfer from
// being credited.
Receipt mined(std::vector<Log> logs, std::uint8_t status = 1) { return {kHash, status, std::move(logs)}; }

TEST_F(EvmDepositsTest, CreditsTransfersAndNativeCoinToDepositAddressesSummedByUserAndToken) {
  struct Case {
    const char* name;
    Transaction tx;
    std::optional<Receipt> receipt;
    Deposits expected;
    std::vector<std::string> warnings;
    std::uint32_t chain = 8453;
  };
  // plain goes to the token contract with no value, so only receipt logs can credit.
  // native_to_deposit sends 5000 straight to a deposit address.
  const Transaction plain{kHash, kToken, 0};
  const Transaction native_to_deposit{kHash, kDeposit, 5000};
  const U256 max = tarvo_cross_chain_primitives::types::u256::max_value();
  // The minimum is strict and applies to the sum per user and token. 1000000 against a minimum of
  // 1000000 is refused with a warning, while 600000 + 600000 = 1200000 passes as one record.
  // Expected records list token credits before the native one.
  const std::vector<Case> cases = {
      {"one transfer", plain, mined({transfer(kToken, kSender, kDeposit, 2000000)}),
       {record(kUser, eip55(kToken), 2000000)}, {}},
      {"sum equal to the minimum", plain, mined({transfer(kToken, kSender, kDeposit, 1000000)}), {},
       {"Deposited amount is less than the minimum deposit required: [1000000/1000000]"}},
      {"two transfers below the minimum pass together", plain,
       mined({transfer(kToken, kSender, kDeposit, 600000), transfer(kToken, kStranger, kDeposit, 600000)}),
       {record(kUser, eip55(kToken), 1200000)}, {}},
      {"two users, two tokens", plain,
       mined({transfer(kToken, kSender, kDeposit, 2000000), transfer(kToken, kSender, kOtherDeposit, 3000000),
              transfer(kOtherToken, kSender, kDeposit, 4000000)}),
       {record(kUser, eip55(kToken), 2000000), record(kOtherUser, eip55(kToken), 3000000),
        record(kUser, eip55(kOtherToken), 4000000)},
       {}},
      {"token not whitelisted", plain, mined({transfer(address(0x13), kSender, kDeposit, 2000000)}), {},
       {"Deposited mint is not whitelisted: " + eip55(address(0x13))}},
      {"recipient not a deposit address", plain, mined({transfer(kToken, kSender, kStranger, 2000000)}), {}, {}},
      {"sender zero: a mint", plain, mined({transfer(kToken, kZero, kDeposit, 2000000)}), {}, {}},
      {"addresses in the data words", plain, mined({transfer_in_data(kToken, kSender, kDeposit, 2000000)}),
       {record(kUser, eip55(kToken), 2000000)}, {}},
      // Two topics are still the data form: the second topic names another deposit address,
      // so reading the addresses from the topics would credit the wrong user or none.
      {"two topics, addresses in the data words", plain,
       mined({[] {
         Log log = transfer_in_data(kToken, kSender, kDeposit, 2000000);
         log.topics.push_back(address_word(kOtherDeposit));
         return log;
       }()}),
       {record(kUser, eip55(kToken), 2000000)}, {}},
      {"31 bytes of amount", plain,
       mined({Log{kToken, {topic(kTransferTopic), address_word(kSender), address_word(kDeposit)},
                  std::vector<std::uint8_t>(31, 0xff)}}),
       {}, {}},
      {"33 bytes of amount", plain,
       mined({Log{kToken, {topic(kTransferTopic), address_word(kSender), address_word(kDeposit)},
                  std::vector<std::uint8_t>(33, 0x01)}}),
       {}, {}},
      {"data words too short", plain,
       mined({Log{kToken, {topic(kTransferTopic)}, std::vector<std::uint8_t>(63, 0x01)}}), {}, {}},
      {"log without topics and log of another event", plain,
       mined({Log{kToken, {}, bytes(word(5))}, Log{kToken, {B256{1}}, bytes(word(5))}}),
       {}, {}},
      {"direct native transfer, mined and succeeded", native_to_deposit, mined({}),
       {record(kUser, kBaseWeth, 5000)}, {}},
      {"direct native transfer on arbitrum", native_to_deposit, mined({}),
       {arbitrum_record(kUser, kArbitrumWeth, 5000)}, {}, 42161},
      {"direct native transfer, reverted", native_to_deposit, mined({}, 0), {}, {}},
      {"direct native transfer, not mined", native_to_deposit, std::nullopt, {}, {}},
      {"direct native transfer below the minimum", Transaction{kHash, kDeposit, 1000}, mined({}), {},
       {"Deposited amount is less than the minimum deposit required: [1000/1000]"}},
      {"native-received event credits and suppresses the direct transfer", native_to_deposit,
       mined({native_received(kDeposit, 7000)}), {record(kUser, kBaseWeth, 7000)}, {}},
      {"native-received event of another emitter still suppresses it", native_to_deposit,
       mined({native_received(kStranger, 7000)}), {}, {}},
      {"native-received event with 33 bytes is ignored", native_to_deposit,
       mined({Log{kDeposit, {topic(kNativeTopic)}, std::vector<std::uint8_t>(33, 1)}}),
       {record(kUser, kBaseWeth, 5000)}, {}},
      {"contract creation", Transaction{kHash, std::nullopt, 5000}, mined({}), {}, {}},
      {"sum of token and native", native_to_deposit, mined({transfer(kToken, kSender, kDeposit, 2000000)}),
       {record(kUser, eip55(kToken), 2000000), record(kUser, kBaseWeth, 5000)}, {}},
      {"largest amount", plain, mined({transfer(kToken, kSender, kDeposit, max)}),
       {record(kUser, eip55(kToken), max)}, {}},
  };
  // Each case gets a fresh log capture so the expected warning lines belong to that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture log;
    const auto deposits = verify(c.tx, c.receipt, c.chain);
    // Every case here must succeed as a call: refusals show up as an empty result plus warnings,
    // never as an error.
    ASSERT_TRUE(deposits) << deposits.error();
    EXPECT_EQ(*deposits, c.expected);
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
  }
}

TEST_F(EvmDepositsTest, NeverLooksUpTheZeroAddress) {
  deposits_.insert_or_assign(eip55(kZero), kUser);  // a zero key would credit every burn
  // With the zero address now filed to kUser, each case would credit kUser if the verifier looked
  // that address up.
  const std::vector<std::pair<const char*, std::pair<Transaction, Receipt>>> cases = {
      {"transfer to zero (a burn)", {Transaction{kHash, kToken, 0}, mined({transfer(kToken, kSender, kZero, 2000000)})}},
      {"native-received from zero", {Transaction{kHash, kToken, 0}, mined({native_received(kZero, 7000)})}},
      {"native coin to zero", {Transaction{kHash, kZero, 7000}, mined({})}},
  };
  for (const auto& [name, input] : cases) {
    SCOPED_TRACE(name);
    const auto deposits = verify(input.first, input.second);
    ASSERT_TRUE(deposits) << deposits.error();
    EXPECT_TRUE(deposits->empty());
  }
}

TEST_F(EvmDepositsTest, WhitelistsUnderTheCanonicalMintButCreditsTheTokenText) {
  const std::string canonical = "0xC0FFEE0000000000000000000000000000000001";
  // Files a canonical mint for token 0x14 on chain 8453 only. The whitelist lookup then uses the
  // canonical text, whose minimum of 10 is beaten by 11, yet the record still names the token's
  // own checksum text.
  deposit_maps::add_unified_mint(unified_, eip55(address(0x14)), 8453, canonical);
  whitelist_.insert_or_assign(canonical, whitelist_entry(canonical, 10));
  const auto deposits = verify({kHash, kToken, 0}, mined({transfer(address(0x14), kSender, kDeposit, 11)}));
  ASSERT_TRUE(deposits) << deposits.error();
  EXPECT_EQ(*deposits, (Deposits{record(kUser, eip55(address(0x14)), 11)}));

  // The canonical mint is per chain: on Arbitrum the same token has none and is refused.
  test_support::LogCapture log;
  const auto arbitrum = verify({kHash, kToken, 0}, mined({transfer(address(0x14), kSender, kDeposit, 11)}), 42161);
  ASSERT_TRUE(arbitrum);
  EXPECT_TRUE(arbitrum->empty());
  EXPECT_THAT(log.lines_at("warning"), testing::ElementsAre("Deposited mint is not whitelisted: " + eip55(address(0x14))));
}

TEST_F(EvmDepositsTest, NativeCoinWithoutAWhitelistedWrappedTokenIsRefused) {
  // An empty whitelist leaves the native coin without its wrapped-token entry. The 5000 sent to
  // the deposit address is then dropped with a warning that names no mint.
  WhitelistedMints without_weth;
  test_support::LogCapture log;
  const auto deposits = verify_evm_deposit_request({kTransferTopic, kNativeTopic}, {kHash, kDeposit, 5000}, mined({}),
                                                   deposits_, without_weth, unified_, 8453);
  ASSERT_TRUE(deposits);
  EXPECT_TRUE(deposits->empty());
  EXPECT_THAT(log.lines_at("warning"), testing::ElementsAre("Deposited mint is not whitelisted"));
}

TEST_F(EvmDepositsTest, FailsWholeOnBadTopicsUnreadableCanonicalMintsAndOverflowingSums) {
  const U256 max = tarvo_cross_chain_primitives::types::u256::max_value();
  const Transaction plain{kHash, kToken, 0};

  // A topic text that fails to parse fails the call with exactly the error parse_b256 returns, so
  // the test compares against the parser's own error.
  const auto bad_transfer_topic = verify(plain, mined({transfer(kToken, kSender, kDeposit, 2)}), 8453, {"0x12", kNativeTopic});
  ASSERT_FALSE(bad_transfer_topic);
  EXPECT_EQ(bad_transfer_topic.error(), chain_rpc::evm::parse_b256("0x12").error());
  const auto bad_native_topic =
      verify(plain, mined({transfer(kToken, kSender, kDeposit, 2)}), 8453, {kTransferTopic, std::string(64, 'g')});
  ASSERT_FALSE(bad_native_topic);
  EXPECT_EQ(bad_native_topic.error(), chain_rpc::evm::parse_b256(std::string(64, 'g')).error());
  // Topics are only read for a log that has topics.
  EXPECT_TRUE(verify(plain, mined({Log{kToken, {}, {}}}), 8453, {"0x12", "0x34"}));

  const std::string not_utf8 = "\xff\xfe";
  // A canonical mint whose bytes are not valid UTF-8 makes the whitelist lookup fail the whole
  // verification, instead of skipping that one log.
  deposit_maps::add_unified_mint(unified_, eip55(kToken), 8453, not_utf8);
  const auto unreadable = verify(plain, mined({transfer(kToken, kSender, kDeposit, 2000000)}));
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error(), "Invalid String");
  // Clears the map so the overflow check below uses the token's own whitelist entry.
  unified_ = UnifiedMints();

  // Two transfers of 2^256 - 1 to one user and token overflow their sum. That fails the call with
  // a message naming the token and the user, instead of wrapping around.
  const auto overflow = verify(plain, mined({transfer(kToken, kSender, kDeposit, max), transfer(kToken, kSender, kDeposit, max)}));
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), "Deposited amounts of token: " + eip55(kToken) + " to user: " + kUser.to_string() +
                                  " exceed the largest amount (2^256 - 1)");
}

}  // namespace
}  // namespace evm_deposits_test
