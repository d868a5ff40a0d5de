// The Tarvo repository's reads, deposit submission, keeper-paid transactions, instruction
// builders and shared maps, against loopback nodes.
#include "repositories/tarvo_repository.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <omnichain_ledger_common/address.hpp>
#include <sui_types/base_types.hpp>
#include <tarvo_program_ids/program_ids.hpp>

#include "pellar_runtime/base64.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/outcome.hpp"
#include "test_support/run.hpp"

namespace {

using repositories::tarvo_repository::TarvoRepository;
using tarvo_pubkey::Pubkey;
using tarvo_rpc_client::RpcClient;
using test_support::FakeRpcNode;
using test_support::run;
using testing::HasSubstr;
using testing::StartsWith;

// A 32-byte key with every byte set to fill; key(3) is the owner used in account replies.
Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

// The keeper's public key, compared with account 0 of crafted transactions and instructions.
const Pubkey kKeeper = *Pubkey::from_str(test_support::kKeeperPubkeyBase58);

std::string b64(const std::vector<std::uint8_t>& bytes) { return pellar_runtime::base64_encode(std::span(bytes)); }

// getAccountInfo-style account JSON with the data base64-encoded and space equal to its length; an
// empty vector gives empty data and space 0.
std::string account_json(const std::vector<std::uint8_t>& data) {
  return R"({"lamports":1000,"data":[")" + b64(data) + R"(","base64"],"owner":")" + key(3).to_string() +
         R"(","executable":false,"rentEpoch":0,"space":)" + std::to_string(data.size()) + "}";
}

// Wraps a value in the context/value envelope; "null" models an absent account.
std::string account_reply(const std::string& value) { return R"({"context":{"slot":5},"value":)" + value + "}"; }

// One entry of a getProgramAccounts result.
std::string keyed(const Pubkey& address, const std::vector<std::uint8_t>& data) {
  return R"({"pubkey":")" + address.to_string() + R"(","account":)" + account_json(data) + "}";
}

class TarvoRepositoryTest : public ::testing::Test {
 protected:
  // clock_, sending_ and reading_ are declared before repository_, so they exist when it is built
  // from their URLs.
  TarvoRepositoryTest()
      : repository_(*TarvoRepository::from_clients(std::make_shared<RpcClient>(RpcClient::new_client(sending_.url())),
                                                   std::make_shared<RpcClient>(RpcClient::new_client(reading_.url())),
                                                   std::string(test_support::kKeeperKeypairBase58),
                                                   "https://explorer.example", clock_)) {}

  // The configuration object of the only call of `method`.
  std::string config_of(const FakeRpcNode& node, const std::string& method) const {
    // With no call it returns an empty string instead of indexing an empty list, so the test fails
    // on the count check instead of crashing.
    const auto calls = node.calls(method);
    EXPECT_EQ(calls.size(), 1u);
    // params[1] of the last call is the request's configuration object.
    return calls.empty() ? "" : boost::json::serialize(calls.back().params.as_array().at(1));
  }

  test_support::ManualClock clock_;
  FakeRpcNode sending_;
  FakeRpcNode reading_;
  TarvoRepository repository_;
};

TEST_F(TarvoRepositoryTest, ReadsAccountDataAndTellsAbsentFromFailedReads) {
  const Pubkey address = key(9);
  const std::string name = address.to_string();
  struct Case {
    const char* name;
    std::function<void(FakeRpcNode&)> script;
    bool found;
    std::vector<std::uint8_t> data;
    std::string error;
  };
  // A null value and a null result both count as an absent account; an RPC error is wrapped with
  // the account name around the client's own text.
  const std::vector<Case> cases = {
      {"account with data",
       [](FakeRpcNode& n) { n.push_result("getAccountInfo", boost::json::parse(account_reply(account_json({1, 2, 3})))); },
       true, {1, 2, 3}, ""},
      {"account without data",
       [](FakeRpcNode& n) { n.push_result("getAccountInfo", boost::json::parse(account_reply(account_json({})))); },
       true, {}, ""},
      {"value null", [](FakeRpcNode& n) { n.push_result("getAccountInfo", boost::json::parse(account_reply("null"))); },
       false, {}, "Account: " + name + " not found"},
      {"result null", [](FakeRpcNode& n) { n.push_result("getAccountInfo", nullptr); }, false, {},
       "Account: " + name + " not found"},
      {"error reply",
       [](FakeRpcNode& n) { n.push_error("getAccountInfo", -32603, "Internal error"); }, false, {},
       "Failed to retrieve account data for account: " + name + ", due to: AccountNotFound: pubkey=" + name +
           ": RPC response error -32603: Internal error; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRpcNode reading;
    // Each case gets a fresh reading node so calls do not carry over; the sending client is shared
    // and must stay unused.
    auto repository = *TarvoRepository::from_clients(
        repository_.tx_sending_rpc_client, std::make_shared<RpcClient>(RpcClient::new_client(reading.url())),
        std::string(test_support::kKeeperKeypairBase58), "", clock_);
    c.script(reading);
    const auto data = run(repository.get_account_data(address));
    if (c.found) {
      ASSERT_TRUE(data) << data.error();
      EXPECT_EQ(*data, c.data);
    } else {
      ASSERT_FALSE(data);
      EXPECT_EQ(data.error(), c.error);
    }
    // Checked for every case, the failing one too: reads ask for base64+zstd at processed
    // commitment.
    EXPECT_EQ(config_of(reading, "getAccountInfo"),
              R"({"encoding":"base64+zstd","dataSlice":null,"commitment":"processed","minContextSlot":null})");
  }
  EXPECT_TRUE(sending_.calls().empty());
}

TEST_F(TarvoRepositoryTest, RefusesChainsWithoutDepositAddressesBeforeAnyRequest) {
  // Each of these chain ids is refused with the same message before any read.
  for (const std::uint32_t chain : {43114u, 1u, 10u, 56u, 137u, 7u}) {
    SCOPED_TRACE(chain);
    const auto data = run(repository_.get_tarvo_deposit_addresses_pda_account_data(chain, "0x" + std::string(40, 'a')));
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), "Invalid chain id: " + std::to_string(chain));
  }
  EXPECT_TRUE(reading_.calls().empty());
}

// Renders bytes as a JSON array of decimals: {7, 8} gives "[7,8]", and an empty vector gives "[]".
std::string raw_bytes_json(const std::vector<std::uint8_t>& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) out += (i ? "," : "") + std::to_string(bytes[i]);
  return out + "]";
}

TEST_F(TarvoRepositoryTest, MatchesEachChainsAddressAtItsOffsetAndReturnsTheFirstMatch) {
  // The 20 address bytes the EVM cases must send, at offset 48.
  const std::vector<std::uint8_t> evm = {0x52, 0x90, 0x8a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78,
                                         0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc};
  // A short Sui address is left-padded to 32 bytes: "0xAbC" becomes 61 zeros then "abc", so only
  // bytes 30 and 31 are set, to 0x0a and 0xbc.
  std::vector<std::uint8_t> sui(32, 0);
  sui[30] = 0x0a;
  sui[31] = 0xbc;
  const Pubkey solana = key(0x44);
  struct Case {
    std::uint32_t chain;
    std::string address;
    std::uint64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  // Address text is normalized before matching: with or without 0x and in any letter case the same
  // bytes are sent, at offset 48 for chains 8453 and 42161, 72 for 900 and 104 for 101.
  const std::vector<Case> cases = {
      {8453, "0x52908abcdef0123456789abcdef0123456789abc", 48, evm},
      {42161, "52908ABCDEF0123456789ABCDEF0123456789ABC", 48, evm},
      {8453, "0x52908aBcDeF0123456789abcdef0123456789AbC", 48, evm},
      {900, solana.to_string(), 72, {solana.to_bytes().begin(), solana.to_bytes().end()}},
      {101, "0xAbC", 104, sui},
      {101, "0x" + std::string(61, '0') + "abc", 104, sui},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    FakeRpcNode reading;
    auto repository = *TarvoRepository::from_clients(
        repository_.tx_sending_rpc_client, std::make_shared<RpcClient>(RpcClient::new_client(reading.url())),
        std::string(test_support::kKeeperKeypairBase58), "", clock_);
    // Two accounts come back; only the first one's data, {7, 7}, is returned.
    reading.push_result("getProgramAccounts",
                        boost::json::parse("[" + keyed(key(1), {7, 7}) + "," + keyed(key(2), {8}) + "]"));
    const auto data = run(repository.get_tarvo_deposit_addresses_pda_account_data(c.chain, c.address));
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(*data, (std::vector<std::uint8_t>{7, 7}));
    const auto calls = reading.calls("getProgramAccounts");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].params.as_array().at(0).as_string(), tarvo_program_ids::DEPOSIT_ADDRESSES_PROGRAM_ID.to_string());
    // The filter bytes go out as a raw JSON array with encoding "bytes", against the
    // deposit-addresses program at confirmed commitment.
    EXPECT_EQ(boost::json::serialize(calls[0].params.as_array().at(1)),
              R"({"filters":[{"memcmp":{"offset":)" + std::to_string(c.offset) + R"(,"encoding":"bytes","bytes":)" +
                  raw_bytes_json(c.bytes) +
                  R"(}}],"encoding":"base64","dataSlice":null,"commitment":"confirmed","minContextSlot":null,)"
                  R"("withContext":null,"sortResults":null})");
  }
}

TEST_F(TarvoRepositoryTest, ReportsUnreadableAddressesMissingAccountsAndFailedQueries) {
  // 39 hex digits are one short of an EVM address; the parser's own message is returned unchanged.
  const auto short_evm = run(repository_.get_tarvo_deposit_addresses_pda_account_data(8453, "0x" + std::string(39, 'a')));
  ASSERT_FALSE(short_evm);
  EXPECT_EQ(short_evm.error(),
            omnichain_ledger_common::address::parse_evm_address("0x" + std::string(39, 'a')).error().message);
  // "0OIl" uses only characters that base58 leaves out.
  const auto bad_solana = run(repository_.get_tarvo_deposit_addresses_pda_account_data(900, "0OIl"));
  ASSERT_FALSE(bad_solana);
  // 65 hex digits do not fit in 32 bytes; the Sui parser's error is returned unchanged.
  const auto bad_sui = run(repository_.get_tarvo_deposit_addresses_pda_account_data(101, "0x" + std::string(65, '1')));
  ASSERT_FALSE(bad_sui);
  EXPECT_EQ(bad_sui.error(), sui_types::base_types::SuiAddress::parse("0x" + std::string(65, '1')).error());
  // None of the unreadable addresses led to a request.
  EXPECT_TRUE(reading_.calls().empty());

  const std::string evm = "0x52908abcdef0123456789abcdef0123456789abc";
  // An empty result means no account matched the address.
  reading_.push_result("getProgramAccounts", boost::json::parse("[]"));
  const auto none = run(repository_.get_tarvo_deposit_addresses_pda_account_data(8453, evm));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No deposit addresses PDA found for chain: 8453, external chain deposit address: " + evm);

  // A client error is wrapped with the chain and address; the client's own text ends in "; ".
  reading_.push_error("getProgramAccounts", -32010, "excluded from account secondary indexes");
  const auto failed = run(repository_.get_tarvo_deposit_addresses_pda_account_data(8453, evm));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Failed to get deposit addresses PDA for chain: 8453, external chain deposit address: " +
                                evm + " due to: RPC response error -32010: excluded from account secondary indexes; ");
}

// Fields are positional; the U256 amount of 1000000 is sent as the decimal string "1000000".
models::tarvo_deposit_tx::TarvoCrossChainDepositRequest deposit(std::uint32_t chain_id) {
  return {chain_id, "0xfeed", key(4).to_string(), "0xc0ffee", tarvo_cross_chain_primitives::U256(1000000)};
}

TEST_F(TarvoRepositoryTest, SubmitsDepositsOfServedChainsAndReturnsTheChainsAnswer) {
  using tarvo_rpc_client_api::CrossChainResponse;
  struct Case {
    std::uint32_t chain;
    const char* answer;  // nullptr: no request expected
    std::string error;   // empty: answered
    CrossChainResponse expected = CrossChainResponse::Submitted;
  };
  // Two kinds of refusal come before any request: 137, 43114 and 1 are invalid chain ids, while 5
  // and 0 cannot be parsed as a chain id from the u32 at all.
  const std::vector<Case> cases = {
      {137, nullptr, "Invalid chain id provided: 137"},
      {43114, nullptr, "Invalid chain id provided: 43114"},
      {1, nullptr, "Invalid chain id provided: 1"},
      {5, nullptr, "Failed to parse chain_id from u32 for chain: 5"},
      {0, nullptr, "Failed to parse chain_id from u32 for chain: 0"},
      {42161, "Submitted", "", CrossChainResponse::Submitted},
      {900, "Submitted", "", CrossChainResponse::Submitted},
      {101, "Duplicate", "", CrossChainResponse::Duplicate},
      {8453, "ValidationFailed", "", CrossChainResponse::ValidationFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    FakeRpcNode sending;
    auto repository = *TarvoRepository::from_clients(std::make_shared<RpcClient>(RpcClient::new_client(sending.url())),
                                                     repository_.read_rpc_client,
                                                     std::string(test_support::kKeeperKeypairBase58), "", clock_);
    if (c.answer) {
      // The answer is the enum's name, which the repository maps back to CrossChainResponse.
      sending.push_result("submitCrossChainDeposit",
                          boost::json::parse(std::string(R"({"context":{"slot":1},"value":")") + c.answer + "\"}"));
    }
    const auto submitted = run(repository.submit_cross_chain_deposit_request(deposit(c.chain)));
    if (c.error.empty()) {
      ASSERT_TRUE(submitted) << submitted.error();
      EXPECT_EQ(*submitted, c.expected);
    } else {
      ASSERT_FALSE(submitted);
      EXPECT_EQ(submitted.error(), c.error);
    }
    const auto calls = sending.calls("submitCrossChainDeposit");
    ASSERT_EQ(calls.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      // Every param is a string, in order: the chain id, the three text fields, then the amount.
      EXPECT_EQ(boost::json::serialize(calls[0].params), "[\"" + std::to_string(c.chain) + "\",\"0xfeed\",\"" +
                                                             key(4).to_string() + "\",\"0xc0ffee\",\"1000000\"]");
    }
  }
  // Deposit submission uses only the sending client.
  EXPECT_TRUE(reading_.calls().empty());
}

TEST_F(TarvoRepositoryTest, RefusesAUserKeyThatIsNoBase58KeyAndPassesClientErrorsOn) {
  auto bad_user = deposit(900);
  // The user must be a base58 key; this one is refused without a request.
  bad_user.user = "0OIl";
  EXPECT_FALSE(run(repository_.submit_cross_chain_deposit_request(bad_user)));
  EXPECT_TRUE(sending_.calls().empty());

  sending_.push_error("submitCrossChainDeposit", -32602, "Invalid params");
  const auto failed = run(repository_.submit_cross_chain_deposit_request(deposit(900)));
  ASSERT_FALSE(failed);
  // A client error is passed on with its text unchanged.
  EXPECT_EQ(failed.error(), "RPC response error -32602: Invalid params; ");
}

// A getLatestBlockhash reply carrying hash.
std::string blockhash_reply(const tarvo_hash::Hash& hash) {
  return R"({"context":{"slot":2},"value":{"blockhash":")" + hash.to_string() + R"(","lastValidBlockHeight":300}})";
}

// A hash with every byte set to fill.
tarvo_hash::Hash hash_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return tarvo_hash::Hash(bytes);
}

TEST_F(TarvoRepositoryTest, CraftsAnUnsignedTransactionPaidByTheKeeperOnTheNodesBlockhash) {
  sending_.push_result("getLatestBlockhash", boost::json::parse(blockhash_reply(hash_of(6))));
  const auto user = key(21);
  std::vector<tarvo_instruction::Instruction> instructions = {tarvo_instruction::Instruction::new_with_bytes(
      tarvo_program_ids::BRIDGE_PROGRAM_ID, {1}, {tarvo_instruction::InstructionAccountRef::writable(user, true)})};
  const auto tx = run(repository_.craft_unsigned_tarvo_transaction(instructions));
  ASSERT_TRUE(tx) << tx.error();
  ASSERT_FALSE(tx->message.accountKeys.empty());
  // The keeper pays, so it is the first account key.
  EXPECT_EQ(tx->message.accountKeys[0], kKeeper);
  // Two signers: the keeper and the user, who is marked as a signer in the bridge instruction.
  EXPECT_EQ(tx->message.header.numRequiredSignatures, 2);
  EXPECT_EQ(tx->message.recentBlockhash, hash_of(6));
  // Both signature slots hold default signatures; the transaction comes back unsigned.
  EXPECT_EQ(tx->signatures, std::vector<tarvo_signature::TypedSignature>(2));
  // The blockhash is read from the sending node at processed commitment, and the reading node is
  // not used.
  EXPECT_EQ(boost::json::serialize(sending_.calls("getLatestBlockhash").at(0).params), R"([{"commitment":"processed"}])");
  EXPECT_TRUE(reading_.calls().empty());
}

TEST_F(TarvoRepositoryTest, LogsAndReturnsAFailedBlockhashReadWhenCrafting) {
  sending_.push_error("getLatestBlockhash", -32603, "Internal error");
  test_support::LogCapture log;
  const auto tx = run(repository_.craft_unsigned_tarvo_transaction({}));
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error(), "Failed to get latest tarvo blockhash due to: RPC response error -32603: Internal error; ");
  // The failure is logged once, with the same text that is returned.
  EXPECT_EQ(log.lines_at("error"), std::vector<std::string>{tx.error()});
}

TEST_F(TarvoRepositoryTest, ComputeUnitsAreTheFixedFigureOnceABlockhashIsRead) {
  // A standing answer, so both calls below get a blockhash.
  sending_.set_result("getLatestBlockhash", boost::json::parse(blockhash_reply(hash_of(6))));
  // The figure is 500000 whatever the instructions are, and no simulateTransaction call is made.
  EXPECT_EQ(run(repository_.simulate_transaction_for_compute_units_required({})), 500000u);
  std::vector<tarvo_instruction::Instruction> instructions = {
      tarvo_instruction::Instruction::new_with_bytes(key(8), {1, 2}, {})};
  EXPECT_EQ(run(repository_.simulate_transaction_for_compute_units_required(instructions)), 500000u);
  EXPECT_TRUE(sending_.calls("simulateTransaction").empty());

  FakeRpcNode failing;
  auto repository = *TarvoRepository::from_clients(std::make_shared<RpcClient>(RpcClient::new_client(failing.url())),
                                                   repository_.read_rpc_client,
                                                   std::string(test_support::kKeeperKeypairBase58), "", clock_);
  failing.push_error("getLatestBlockhash", -32603, "Internal error");
  test_support::LogCapture log;
  const auto units = run(repository.simulate_transaction_for_compute_units_required({}));
  ASSERT_FALSE(units);
  // Unlike crafting, a failed blockhash read here returns the client's text without a prefix and
  // logs nothing.
  EXPECT_EQ(units.error(), "RPC response error -32603: Internal error; ");
  EXPECT_TRUE(log.lines_at("error").empty());
}

TEST_F(TarvoRepositoryTest, BuildsTheKeepersInstructionsWithTheKeeperFirst) {
  const Pubkey user = key(1), request = key(2), unified = key(3), mint = key(4), token_account = key(5),
               operator_account = key(6);
  p_bridge::instructions::RequestSwap swap;
  swap.request_id = {'a', 'b'};
  auto swap_ix = repository_.craft_swap_request_instruction(user, request, unified, mint, token_account,
                                                            operator_account, swap);
  ASSERT_TRUE(swap_ix) << swap_ix.error();
  EXPECT_EQ(swap_ix->program_id, tarvo_program_ids::BRIDGE_PROGRAM_ID);
  // Every builder puts the keeper first, as a signer.
  EXPECT_EQ(swap_ix->accounts.at(0).pubkey, kKeeper);
  EXPECT_TRUE(swap_ix->accounts.at(0).is_signer);
  EXPECT_EQ(swap_ix->accounts.at(1).pubkey, user);
  EXPECT_EQ(swap_ix->accounts.at(2).pubkey, request);
  EXPECT_EQ(swap_ix->accounts.at(3).pubkey, unified);

  p_bridge::instructions::RequestWithdrawal withdrawal;
  auto withdrawal_ix = repository_.craft_withdrawal_request_instruction(user, request, unified, mint, token_account,
                                                                        operator_account, withdrawal);
  ASSERT_TRUE(withdrawal_ix) << withdrawal_ix.error();
  EXPECT_EQ(withdrawal_ix->accounts.at(0).pubkey, kKeeper);
  // Withdrawal puts unified before request, the reverse of the swap order.
  EXPECT_EQ(withdrawal_ix->accounts.at(2).pubkey, unified);
  EXPECT_EQ(withdrawal_ix->accounts.at(3).pubkey, request);

  auto mint_ix = repository_.craft_initialise_mint_instruction(mint, p_minter::InitMint{});
  ASSERT_TRUE(mint_ix) << mint_ix.error();
  EXPECT_EQ(mint_ix->program_id, tarvo_program_ids::MINTER_PROGRAM_ID);
  EXPECT_EQ(mint_ix->accounts.at(0).pubkey, kKeeper);
  EXPECT_TRUE(mint_ix->accounts.at(0).is_signer);

  auto ata_ix = repository_.craft_withholding_ata_instruction(request, mint);
  ASSERT_TRUE(ata_ix) << ata_ix.error();
  EXPECT_EQ(ata_ix->program_id, tarvo_program_ids::ASSOCIATED_TOKEN_ACCOUNT_PROGRAM_ID);
  EXPECT_EQ(ata_ix->accounts.at(0).pubkey, kKeeper);
  EXPECT_EQ(ata_ix->accounts.at(2).pubkey, request);
  // The associated-token instruction has the keeper at 0, request at 2 and the token program last.
  EXPECT_EQ(ata_ix->accounts.back().pubkey, tarvo_program_ids::TOKEN_PROGRAM_ID);
}

TEST_F(TarvoRepositoryTest, AnInstructionTheBuilderCannotMakeIsAnError) {
  p_bridge::instructions::RequestWithdrawal withdrawal;
  // A NaN price is refused by the builder and comes back as an error under the builder's prefix.
  withdrawal.price = std::nan("");
  const auto built = repository_.craft_withdrawal_request_instruction(key(1), key(2), key(3), key(4), key(5), key(6),
                                                                     withdrawal);
  ASSERT_FALSE(built);
  EXPECT_THAT(built.error(), StartsWith("Failed to build withdrawal request instruction due to: "));
}

TEST_F(TarvoRepositoryTest, CopiesShareTheClientsAndTheMaps) {
  // A copy shares the clients and the maps, so writes through the copy show in the original.
  TarvoRepository copy = repository_;
  EXPECT_EQ(copy.tx_sending_rpc_client, repository_.tx_sending_rpc_client);
  EXPECT_EQ(copy.read_rpc_client, repository_.read_rpc_client);
  copy.chain_configs.insert_or_assign(42161, p_bridge::state::pda::chain_config::ChainConfig{});
  copy.evm_deposit_accounts.insert_or_assign("0x52908aBcDeF0123456789abcdef0123456789AbC", key(7));
  copy.solana_deposit_accounts.insert_or_assign(key(1), key(7));
  // One entry after one insert shows chain_configs starts empty here.
  EXPECT_EQ(repository_.chain_configs.size(), 1u);
  EXPECT_EQ(repository_.evm_deposit_accounts.get("0x52908aBcDeF0123456789abcdef0123456789AbC"), key(7));
  EXPECT_EQ(repository_.solana_deposit_accounts.get(key(1)), key(7));
  // The untouched map stays empty in both.
  EXPECT_EQ(repository_.sui_deposit_accounts.size(), 0u);
  EXPECT_EQ(copy.explorer_url, "https://explorer.example");
}

TEST(TarvoKeeperKey, RefusesTextsThatAreNoKeyPairWithoutQuotingThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  // The "not base58" case inserts an "l", which base58 leaves out, at position 20 of the valid
  // text.
  const std::string valid(test_support::kKeeperKeypairBase58);
  // No expected message quotes the text it was given, only its decoded length or the reason.
  const std::vector<Case> cases = {
      {"valid", valid, ""},
      {"not base58", valid.substr(0, 20) + "l" + valid.substr(20), "Invalid TARVO_KEEPER_KEYPAIR: the text is not base58"},
      {"empty", "", "Invalid TARVO_KEEPER_KEYPAIR: it decodes to 0 bytes, a key pair has 64"},
      {"63 bytes", "iMAznqj7GGUQaqyYasFi9CnfsfSgfMb4Hs9kqUxtSkgBYTxbF3nk8JsAPNJt4DsepDk4JPcD3vZfhShAo9H4Nc",
       "Invalid TARVO_KEEPER_KEYPAIR: it decodes to 63 bytes, a key pair has 64"},
      {"32 bytes", std::string(test_support::kKeeperPubkeyBase58),
       "Invalid TARVO_KEEPER_KEYPAIR: it decodes to 32 bytes, a key pair has 64"},
      {"halves of two key pairs",
       "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmmAKmRtx9Zv4guQziLvixpzbwmuov52LhLMddT2YyY2gT",
       "Invalid TARVO_KEEPER_KEYPAIR: its public half is not the public key of its secret half"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = repositories::tarvo_repository::check_keeper_keypair(c.text);
    // An empty expected error means the text must be accepted.
    EXPECT_TRUE(test_support::outcome_is(checked, c.error));
  }
}

}  // namespace
