// A user's deposit addresses against loopback Tarvo and Sui nodes: which reads, lookups and
// transactions each state of the account leads to, the log lines and the outcome.
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <p_deposit_addresses/instructions/builder.hpp>

#include "pellar_runtime/base64.hpp"
#include "repositories/sui_repository/sui_repository_fixture.hpp"
#include "services/deposit_address_operations.hpp"
#include "test_support/fake_http_server.hpp"
#include "repositories/database_fixture.hpp"
#include "test_support/keeper_key.hpp"
#include "test_support/services.hpp"

namespace {

using namespace sui_repository_fixture;
using repositories::tarvo_repository::TarvoRepository;
using tarvo_rpc_client::RpcClient;
using test_support::FakeRpcNode;
using test_support::RpcAnswer;
using test_support::RpcCall;
using models::deposit_addresses::StatusInfo;
namespace da = services::deposit_addresses;

const tarvo_pubkey::Pubkey kUser = user_of(1);
// The fixture's user 1; `entry(1, …)` names this user in a table page, so entries built for users
// 2 and 3 belong to other users and must be skipped by the lookup.
const std::string kBankType = kPackage + "::liquidity_pool::Bank";
// Transaction meta with a null error and an Ok status; `getTransaction` returns it so the landed
// transaction reads as succeeded.
constexpr std::string_view kMetaOk =
    R"({"err":null,"status":{"Ok":null},"fee":5000,"preBalances":[],"postBalances":[],"computeUnitsConsumed":4100})";

// Lays out a deposit-addresses account as the reader expects it: 3304 bytes with type byte 0 at
// offset 0, the 20-byte EVM address at 48..67, the 32-byte SVM key at 72..103 and the 32-byte Sui
// sweep id from 104. For example, `account_data(0x11, 0x22, bound)` yields EVM bytes all 0x11, an
// SVM key that the tests expect to read back as `user_of(0x22)`, and `bound` as the sweep account.
std::vector<std::uint8_t> account_data(std::uint8_t evm, std::uint8_t svm, const std::string& sweep_hex) {
  std::vector<std::uint8_t> data(3304, 0);
  std::fill(data.begin() + 48, data.begin() + 68, evm);
  std::fill(data.begin() + 72, data.begin() + 104, svm);
  // The hex must parse, since the optional is dereferenced unchecked.
  const auto sweep = ObjectID::parse(sweep_hex)->bytes();
  std::copy(sweep.begin(), sweep.end(), data.begin() + 104);
  return data;
}

// Wraps raw account bytes as a `getAccountInfo` reply: base64 data owned by the deposit-addresses
// program, with `space` equal to the byte count. Any byte vector works, including the short ones
// the receiver tests use only to show the account exists.
boost::json::value account_reply(const std::vector<std::uint8_t>& data) {
  return boost::json::parse(R"({"context":{"slot":5},"value":{"lamports":1000,"data":[")" +
                            pellar_runtime::base64_encode(std::span(data)) + R"(","base64"],"owner":")" +
                            p_deposit_addresses::ID.to_string() +
                            R"(","executable":false,"rentEpoch":0,"space":)" + std::to_string(data.size()) + "}}");
}

// One (name, value) table entry: the name is the Sui address made from `user_of(user)`'s 32 bytes,
// and the value is the sweep account id mapped to that user.
std::pair<std::string, std::string> entry(std::uint8_t user, const std::string& account) {
  return {SuiAddress(user_of(user).to_bytes()).to_string(), account};
}

// The Sui repository of the fixture, with loopback Tarvo nodes that land what they are sent.
struct World : SuiRepositoryTest {
  // Sends go to `sending` and reads to `reading`, both loopback nodes. `tarvo` can use their URLs
  // in this initialiser only because both nodes are declared before it.
  World()
      : tarvo(*TarvoRepository::from_clients(std::make_shared<RpcClient>(RpcClient::new_client(sending.url())),
                                             std::make_shared<RpcClient>(RpcClient::new_client(reading.url())),
                                             std::string(test_support::kKeeperKeypairBase58), "", clock_)) {
    // Only what `gateways()` passes to `PostgresRepository::create`; `ReceiverTest` overwrites
    // both database settings with a live URL and its own table.
    config_.database_url = "postgresql://pellar@127.0.0.1:1/pellar";
    config_.multichain_receiver_table_name = "receivers";
    // Points the liquidity client at the local fake HTTP server, so status tests can script its
    // replies and failures.
    config_.liquidity_api_url = liquidity.base_url();
    sending.set_result("getLatestBlockhash",
                       boost::json::parse(R"({"context":{"slot":2},"value":{"blockhash":")" + kBlockhash +
                                          R"(","lastValidBlockHeight":300}})"));
    sending.set_result("simulateTransaction",
                       boost::json::parse(R"({"context":{"slot":3},"value":{"err":null,"logs":[],"unitsConsumed":1}})"));
    // Records the base64 wire of every sent transaction, so the `getTransaction` handler and the
    // assertions see exactly what was sent. It answers with the signature copied from the wire.
    sending.set_handler("sendTransaction", [this](const RpcCall& call) -> RpcAnswer {
      sent_wire = std::string(call.params.as_array().at(0).as_string());
      const auto wire = *pellar_runtime::base64_decode(*sent_wire);
      std::array<std::uint8_t, 64> signature{};
      std::copy_n(wire.begin() + 3, 64, signature.begin());  // count, length, type byte, signature
      return boost::json::value(tarvo_signature::Signature(signature).to_string());
    });
    // Echoes the last sent wire back with a successful meta, so confirming the transaction finds
    // the same bytes. Before any send, it falls back to an empty transaction string.
    reading.set_handler("getTransaction", [this](const RpcCall&) -> RpcAnswer {
      return boost::json::parse(R"({"slot":9,"transaction":[")" + sent_wire.value_or("") + R"(","base64"],"meta":)" +
                                std::string(kMetaOk) + "}");
    });
  }
  // `testing::Test::TestBody` is pure virtual; overriding it lets a `World` be built directly
  // inside a `TEST` or as a fixture member.
  void TestBody() override {}
  using SuiRepositoryTest::node_;
  using SuiRepositoryTest::repository;
  using SuiRepositoryTest::station_;
  using SuiRepositoryTest::clock_;
  using SuiRepositoryTest::config_;
  using SuiRepositoryTest::script_creation;

  // The gateways over the nodes, the configured database and the liquidity server.
  da::DepositAddressGateways gateways() {
    // The Postgres repository is created on the first call and kept, so later calls reuse it. A
    // creation error becomes an exception, so the test stops there.
    if (!postgres) {
      auto created = repositories::postgres_repository::PostgresRepository::create(config_);
      if (!created) throw std::runtime_error(created.error());
      postgres.emplace(std::move(*created));
    }
    // The Quillan client is created and kept in the same way, with the fixture's clock.
    if (!quillan) {
      auto created = repositories::quillan_client_repository::QuillanClientRepository::create(config_, clock_);
      if (!created) throw std::runtime_error(created.error());
      quillan.emplace(std::move(*created));
    }
    // The gateways bundle Tarvo, the Sui repository, both lazily made repositories and the default
    // chain-status options held in `statuses`.
    return {tarvo, repository(), *postgres, *quillan, statuses};
  }

  // Runs the user-address operation for `kUser` to completion and returns its result or error
  // text.
  da::Result<da::UserDepositAddressesResponse> addresses() {
    return test_support::run(da::get_or_initialise_user_deposit_addresses(gateways(), kUser.to_string()));
  }

  // Queues the bank object whose content names `kTable`, the read the lookup makes before listing
  // the table's pages.
  void bank_with_table() {
    node_.push_result("sui_getObject",
                      replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
  }
  // Queues the reply to one type check of `id`: an object of that type, or a missing object when
  // no type is given.
  void sweep_type(const std::string& id, std::optional<std::string> type) {
    node_.push_result("sui_getObject", type ? replies::object(id, 3, *type) : replies::missing_object(id));
  }

  // A 44-character base58 text the sending node returns as the latest blockhash.
  inline static const std::string kBlockhash = std::string(43, '2') + "1";
  FakeRpcNode sending;
  FakeRpcNode reading;
  test_support::FakeHttpServer liquidity;
  // Must stay declared after `sending` and `reading`, whose URLs its initialiser reads.
  TarvoRepository tarvo;
  // Base64 of the last transaction `sendTransaction` received; it stays empty until a send
  // happens.
  std::optional<std::string> sent_wire;
  std::optional<repositories::postgres_repository::PostgresRepository> postgres;
  std::optional<repositories::quillan_client_repository::QuillanClientRepository> quillan;
  da::ChainStatusOptions statuses;
};

// The deposit-addresses account of `kUser`, derived from the program id. Every account read and
// account error text in the user test names it.
const tarvo_pubkey::Pubkey kAccount = *p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, kUser);

// True when `part` occurs contiguously in `bytes`; an empty `part` always matches, because
// `std::search` then returns `begin`.
bool holds(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Each case queues its replies in call order on fresh loopback nodes and then runs the operation
// once. The test checks the result, the number of Sui type checks and table listings, the cursor
// of each listing, whether one binding transaction was sent, the log lines by level, and the sent
// wire.
TEST(UserDepositAddresses, EachAccountStateLeadsToItsReadsLookupsAndTransaction) {
  // The sweep account the table maps to `kUser`; every succeeding case ends with it as the Sui
  // deposit address.
  const std::string bound = hex_id("a1");
  const std::string other_package_type = hex_id("ee") + "::liquidity_pool::SweepAccount";
  const std::string not_found = "Account: " + kAccount.to_string() + " not found";
  const std::string warn_absent =
      "Failed to get user deposit address due to: " + not_found + ". Trying to initialize deposit address for user";
  const std::string lookup_failure = "Failed to verify if user has a sweep account already initialised on SUI due to: ";
  // Scripts the whole binding path: the bank read, a single last page listing `kUser` → `bound`,
  // and the account re-read after the transaction, now holding `bound`.
  auto binding = [&](World& w) {
    w.bank_with_table();
    w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(1, bound)}, std::nullopt, false));
    w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
  };
  struct Case {
    const char* name;
    std::function<void(World&)> script;
    std::string error;                 // empty: succeeds with the sweep account `bound`
    bool sends;                        // a binding transaction was landed
    std::size_t type_checks, listings; // Sui reads of a sweep account type, table listings
    std::vector<std::string> warnings, errors;
  };
  const std::vector<Case> cases = {
      {"absent: warned, looked up, bound",
       [&](World& w) {
         // A null value means the account does not exist yet. That leads to the warning, then the
         // table lookup and the binding.
         w.reading.push_result("getAccountInfo", boost::json::parse(R"({"context":{"slot":5},"value":null})"));
         binding(w);
       },
       "", true, 0, 1, {warn_absent}, {}},
      {"node error: fails before any lookup or transaction",
       [&](World& w) { w.reading.push_error("getAccountInfo", -32603, "Internal error"); },
       "Failed to retrieve account data for account: " + kAccount.to_string() +
           ", due to: AccountNotFound: pubkey=" + kAccount.to_string() + ": RPC response error -32603: Internal error; ",
       false, 0, 0, {}, {}},
      {"zero sweep account: bound without a type check",
       [&](World& w) {
         // An all-zero sweep id counts as unbound without any Sui read, hence 0 type checks.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("0"))));
         binding(w);
       },
       "", true, 0, 1, {}, {}},
      {"sweep account gone: bound",
       [&](World& w) {
         // The stored sweep account no longer exists on Sui; after one type check, the user is
         // looked up and bound again.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("b2"))));
         w.sweep_type(hex_id("b2"), std::nullopt);
         binding(w);
       },
       "", true, 1, 1, {}, {}},
      {"sweep account of another package: bound",
       [&](World& w) {
         // A sweep object whose type comes from another package is not accepted, so the account is
         // bound again after the lookup.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("b2"))));
         w.sweep_type(hex_id("b2"), other_package_type);
         binding(w);
       },
       "", true, 1, 1, {}, {}},
      {"type check fails: its text, nothing logged",
       [&](World& w) {
         // A failing type check ends the operation with the RPC error's text: no lookup, no send
         // and no log line.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
         w.node_.push_error("sui_getObject", -32000, "boom");
       },
       "Sui RPC error -32000", false, 1, 0, {}, {}},
      {"usable: no transaction, no line",
       [&](World& w) {
         // An account whose sweep id has the expected type is returned as read, with no
         // transaction.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
         w.sweep_type(bound, kSweepType);
       },
       "", false, 1, 0, {}, {}},
      {"user on the third page: three listings",
       [&](World& w) {
         // The third page still reports more pages, yet only three listings are expected, so the
         // lookup stops at the page that holds the user. Pages two and three must carry the
         // cursors `c1` and `c2`.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("0"))));
         w.bank_with_table();
         w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(2, hex_id("a2"))}, "c1", true));
         w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(3, hex_id("a3"))}, "c2", true));
         w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(1, bound)}, "c3", true));
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
       },
       "", true, 0, 3, {}, {}},
      {"bad entry name: the lookup fails with its error line",
       [&](World& w) {
         // The unparsable first name fails the whole lookup, even though `kUser`'s entry follows
         // on the same page. The failure is both the result and an error-level line.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("0"))));
         w.bank_with_table();
         w.node_.push_result("suix_getDynamicFields",
                             replies::dynamic_field_page({{"not-an-address", hex_id("a2")}, entry(1, bound)},
                                                         std::nullopt, false));
       },
       lookup_failure, false, 0, 1, {}, {lookup_failure}},
      {"still zero after the binding: refused",
       [&](World& w) {
         // The binding is sent and lands, but the re-read still shows a zero sweep id. The
         // operation refuses the account instead of returning it.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("0"))));
         w.bank_with_table();
         w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(1, bound)}, std::nullopt, false));
         w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, hex_id("0"))));
       },
       "Deposit addresses account " + kAccount.to_string() + " holds an all-zero Sui deposit address", true, 0, 1, {},
       {}},
      {"zero EVM address on a usable account: refused",
       [&](World& w) {
         // An all-zero EVM address is refused even when the Sui sweep account checks out, and
         // nothing is sent.
         w.reading.push_result("getAccountInfo", account_reply(account_data(0, 0x22, bound)));
         w.sweep_type(bound, kSweepType);
       },
       "Deposit addresses account " + kAccount.to_string() + " holds an all-zero EVM deposit address", false, 1, 0, {},
       {}},
      {"3303 bytes: refused",
       [&](World& w) {
         // One byte short: the reader refuses it before any Sui read.
         auto data = account_data(0x11, 0x22, bound);
         data.pop_back();
         w.reading.push_result("getAccountInfo", account_reply(data));
       },
       "Failed to read deposit addresses account " + kAccount.to_string() + ": it holds 3303 bytes of type 0", false, 0,
       0, {}, {}},
      {"type byte 1: refused",
       [&](World& w) {
         // Correct length, but a type byte other than 0.
         auto data = account_data(0x11, 0x22, bound);
         data[0] = 1;
         w.reading.push_result("getAccountInfo", account_reply(data));
       },
       "Failed to read deposit addresses account " + kAccount.to_string() + ": it holds 3304 bytes of type 1", false, 0,
       0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new `World` per case, so queued replies, recorded calls and `sent_wire` never carry over
    // between cases.
    World w;
    w.repository();
    c.script(w);
    // Capture starts after scripting, so only lines from the operation itself are compared.
    test_support::LogCapture log;
    const auto got = w.addresses();
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error() << "\n" << log.text();
      EXPECT_EQ(got->sui_address, bound);
      EXPECT_EQ(got->svm_address, user_of(0x22).to_string());
      // Only the prefix is checked here; the EVM address's exact text is covered by the pure
      // tests.
      EXPECT_THAT(got->evm_address, testing::StartsWith("0x"));
    } else {
      ASSERT_FALSE(got);
      EXPECT_THAT(got.error(), testing::StartsWith(c.error));
    }
    // Only `sui_getObject` calls whose options ask for the type are counted. The "absent" case
    // makes the bank read yet expects 0, so that read is not counted.
    std::size_t type_checks = 0;
    for (const auto& read : w.node_.calls("sui_getObject")) {
      if (read.params.as_array().at(1).at("showType").as_bool()) ++type_checks;
    }
    EXPECT_EQ(type_checks, c.type_checks);
    const auto listings = w.node_.calls("suix_getDynamicFields");
    EXPECT_EQ(listings.size(), c.listings);
    for (std::size_t i = 0; i < listings.size(); ++i) {  // each page after the first with the cursor before it
      const auto& params = listings[i].params.as_array();
      // The first page is requested with no cursor, or a null one.
      if (i == 0) {
        EXPECT_TRUE(params.size() < 2 || params[1].is_null()) << boost::json::serialize(params);
      } else {
        ASSERT_GE(params.size(), 2u);
        // Listing i must carry the cursor returned by page i; for example, the third listing (i =
        // 2) sends "c2".
        EXPECT_EQ(params[1], ("c" + std::to_string(i)).c_str());
      }
    }
    // No case here creates a sweep account, so the sponsoring station is never called.
    EXPECT_TRUE(w.station_.calls().empty());
    EXPECT_EQ(w.sending.calls("sendTransaction").size(), c.sends ? 1u : 0u);
    // Warnings must match exactly and in order. Error lines are only prefix-matched, because the
    // lookup failure text is followed by its cause.
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
    const auto errors = log.lines_at("error");
    ASSERT_EQ(errors.size(), c.errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_THAT(errors[i], testing::StartsWith(c.errors[i]));
    const auto infos = log.lines_at("info");
    // Exactly one success line per sent binding, and none otherwise.
    const auto binded = std::count_if(infos.begin(), infos.end(), [](const std::string& line) {
      return line.starts_with(
          "Successfully binded user sui deposit address to deposit addresses PDA account at this transaction: ");
    });
    EXPECT_EQ(binded, c.sends ? 1 : 0);
    if (c.sends) {
      // One signature (the keeper's), the deposit-addresses data: tag 0 then the sweep id.
      const auto wire = *pellar_runtime::base64_decode(*w.sent_wire);
      // A first byte of 1: the wire carries a single signature.
      EXPECT_EQ(wire.at(0), 1u);
      std::vector<std::uint8_t> data{0};
      const auto sweep = ObjectID::parse(bound)->bytes();
      data.insert(data.end(), sweep.begin(), sweep.end());
      EXPECT_TRUE(holds(wire, data));
      // A byte 2 followed by the limit as four little-endian bytes: 0xe0 + 0x93·256 + 0x04·65536 =
      // 224 + 37632 + 262144 = 300000.
      const std::array<std::uint8_t, 5> limit{2, 0xe0, 0x93, 0x04, 0x00};  // 300000 LE
      EXPECT_TRUE(holds(wire, {limit.begin(), limit.end()}));
    }
  }
}

// The user is on neither page and the last page reports no more, so a sweep account is created
// through a sponsored Sui transaction. Its id, taken from the created-object change, is then bound
// on Tarvo.
TEST(UserDepositAddresses, AUserMissingFromEveryPageGetsASweepAccountCreatedAndBound) {
  World w;
  w.repository();
  w.reading.push_result("getAccountInfo", boost::json::parse(R"({"context":{"slot":5},"value":null})"));
  w.bank_with_table();
  w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(2, hex_id("a2"))}, "c1", true));
  w.node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(3, hex_id("a3"))}, "c2", false));
  // Queues the replies the creation needs; the sponsorship itself is checked through `station_`
  // below.
  w.script_creation(kUser);
  boost::json::array changes;
  // The change list is where the operation finds the new sweep account's id; the bound id and the
  // returned address must both be `kSweepAccount`.
  changes.push_back(replies::created(kShortPackage + "::liquidity_pool::SweepAccount", kSweepAccount));
  w.node_.set_result("sui_executeTransactionBlock", replies::transaction(kDigest, "success", changes));
  // The re-read after the binding shows the new sweep account stored.
  w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, kSweepAccount)));

  test_support::LogCapture log;
  const auto got = w.addresses();
  ASSERT_TRUE(got) << got.error() << "\n" << log.text();
  EXPECT_EQ(got->sui_address, kSweepAccount);
  const auto listings = w.node_.calls("suix_getDynamicFields");
  ASSERT_EQ(listings.size(), 2u);
  // The second listing resumes from the first page's cursor.
  EXPECT_EQ(listings[1].params.as_array().at(1), "c1");
  EXPECT_EQ(w.station_.calls("SponsorTransaction").size(), 1u);
  EXPECT_EQ(w.node_.calls("sui_executeTransactionBlock").size(), 1u);
  // The binding carries the created account's id.
  ASSERT_EQ(w.sending.calls("sendTransaction").size(), 1u);
  std::vector<std::uint8_t> data{0};
  const auto sweep = ObjectID::parse(kSweepAccount)->bytes();
  data.insert(data.end(), sweep.begin(), sweep.end());
  EXPECT_TRUE(holds(*pellar_runtime::base64_decode(*w.sent_wire), data));
  EXPECT_THAT(log.lines_at("info"),
              testing::Contains("Sweep account object created for user at transaction digest: " + kDigest +
                                " (gas-sponsored)"));
}

// Receivers against the real database: a table of its own per test.
class ReceiverTest : public ::testing::Test {
 protected:
  // Needs the database named by `kDatabaseUrlVar`. A uniquely named table, with the columns the
  // repository writes, keeps runs from sharing rows.
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(url_, test_support::kDatabaseUrlVar);
    admin_.emplace(url_);
    table_ = database_fixture::unique_name("receivers");
    admin_->query("CREATE TABLE " + table_ +
                  " (pda_address text PRIMARY KEY, destination_address text NOT NULL, chain_id bigint NOT NULL)");
    world_.config_.database_url = url_;
    world_.config_.multichain_receiver_table_name = table_;
    // Called after the world's configuration points at the live database and this test's table.
    world_.repository();
  }
  void TearDown() override {
    // Drops the table only if the admin session was opened; `IF EXISTS` also covers a table that
    // was never created.
    if (admin_) admin_->query("DROP TABLE IF EXISTS " + table_);
  }

  // Derives the receiver from the destination and chain, then runs the initialisation. Both
  // results are dereferenced, so the destination must fit the 128-byte field.
  da::Result<void> initialise(const std::string& destination, std::uint32_t chain) {
    const auto receiver = *da::receiver_address(*da::receiver_of(destination, chain));
    return test_support::run(da::initialise_multichain_receiver_pda(world_.gateways(), destination, chain, receiver));
  }
  // All rows, sorted by the receiver address, with every column as text.
  database_fixture::Rows rows() {
    return admin_->query("SELECT pda_address, destination_address, chain_id FROM " + table_ + " ORDER BY 1");
  }

  std::string url_;
  std::string table_;
  std::optional<database_fixture::AdminSession> admin_;
  // Built with the fixture, so its config is still the default until `SetUp` changes it.
  World world_;
};

// A base58 key text, used as a Solana destination (chain 900).
const std::string kSolanaDestination = user_of(0x44).to_string();

// The first call finds no account and sends the initialisation. The second finds it and only
// stores again. The table's primary key on `pda_address` still leaves a single row afterwards.
TEST_F(ReceiverTest, AnAbsentReceiverIsInitialisedOnceAndRecordedOnEveryCall) {
  const auto receiver = da::receiver_address(*da::receiver_of(kSolanaDestination, 900))->to_string();
  world_.reading.push_result("getAccountInfo", boost::json::parse(R"({"context":{"slot":5},"value":null})"));
  // Any existing data counts as found; its content is not read.
  world_.reading.push_result("getAccountInfo", account_reply({1, 2, 3}));
  test_support::LogCapture log;
  ASSERT_TRUE(initialise(kSolanaDestination, 900));
  ASSERT_TRUE(initialise(kSolanaDestination, 900));  // found now: recorded again, nothing sent
  EXPECT_EQ(world_.sending.calls("sendTransaction").size(), 1u);
  const auto reads = world_.reading.calls("getAccountInfo");
  ASSERT_EQ(reads.size(), 2u);
  // The first read is of the receiver address derived from the destination and chain 900.
  EXPECT_EQ(reads[0].params.as_array().at(0).as_string(), receiver);
  const auto infos = log.lines_at("info");
  const auto initialised = std::count_if(infos.begin(), infos.end(), [](const std::string& line) {
    return line.starts_with("Successfully initialised multichain receiver PDA account at this transaction: ");
  });
  EXPECT_EQ(initialised, 1);
  EXPECT_EQ(std::count(infos.begin(), infos.end(), "Successfully stored multichain receiver PDA " + receiver + " into database"), 2);
  // `chain_id` comes back as text, hence "900".
  EXPECT_EQ(rows(), (database_fixture::Rows{{receiver, kSolanaDestination, "900"}}));

  // The wire carries the compute-unit limit and the receiver's 133 bytes of data.
  const auto wire = *pellar_runtime::base64_decode(*world_.sent_wire);
  EXPECT_EQ(wire.at(0), 1u);
  const std::array<std::uint8_t, 5> limit{2, 0xe0, 0x93, 0x04, 0x00};
  EXPECT_TRUE(holds(wire, {limit.begin(), limit.end()}));
  std::vector<std::uint8_t> data{0};
  const auto field = da::receiver_of(kSolanaDestination, 900)->receiver;
  data.insert(data.end(), field.begin(), field.end());
  // The chain as four little-endian bytes: 0x0384 = 900. With the tag byte and the 128-byte field,
  // the data is 1 + 128 + 4 = 133 bytes.
  data.insert(data.end(), {0x84, 0x03, 0, 0});
  EXPECT_TRUE(holds(wire, data));
}

// Three calls in turn: a failed read stops before sending or storing; a failed insert comes after
// the landed transaction; and a later call finds the account, so it only stores.
TEST_F(ReceiverTest, AFailedReadSendsNothingAndAFailedStoreIsRetriedWithoutASecondTransaction) {
  world_.reading.push_error("getAccountInfo", -32603, "Internal error");
  const auto failed = initialise(kSolanaDestination, 900);
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error(), testing::StartsWith("Failed to read multichain receiver account "));
  EXPECT_TRUE(world_.sending.calls("sendTransaction").empty());
  EXPECT_TRUE(rows().empty());

  // With the table renamed away, the insert fails after the transaction has landed. The name is
  // restored before any assertion can stop the test.
  admin_->query("ALTER TABLE " + table_ + " RENAME TO " + table_ + "_away");
  world_.reading.push_result("getAccountInfo", boost::json::parse(R"({"context":{"slot":5},"value":null})"));
  const auto unstored = initialise(kSolanaDestination, 900);
  admin_->query("ALTER TABLE " + table_ + "_away RENAME TO " + table_);
  ASSERT_FALSE(unstored);
  EXPECT_THAT(unstored.error(), testing::StartsWith("Failed to insert multichain receiver: "));
  EXPECT_EQ(world_.sending.calls("sendTransaction").size(), 1u);

  // The receiver exists now, so the retry stores the row without a second send.
  world_.reading.push_result("getAccountInfo", account_reply({1}));
  ASSERT_TRUE(initialise(kSolanaDestination, 900));
  EXPECT_EQ(world_.sending.calls("sendTransaction").size(), 1u);
  EXPECT_EQ(rows().size(), 1u);
}

// Per case, the liquidity server gives either a Base status or an HTTP 503. An EVM destination on
// Arbitrum must replace the EVM address, while the SVM and Sui addresses come from the receiver's
// own deposit-addresses account.
TEST_F(ReceiverTest, TheReplyCarriesTheDestinationAndTheLiquidityOrFallsBackToConfiguration) {
  const std::string bound = hex_id("a1");
  struct Case {
    const char* name;
    std::vector<test_support::FakeReply> liquidity;
    StatusInfo base;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"liquidity lowers base", {test_support::FakeReply::json(R"({"chains":[{"chainId":8453,"status":{"code":2,"name":"down"}}]})")},
       {1, "degraded"}, {}},
      {"liquidity unavailable", {test_support::FakeReply::json("{}", 503)}, {0, "healthy"},
       {"Failed to fetch liquidity statuses, falling back to config-only: Liquidity API returned HTTP 503 Service "
        "Unavailable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case, so each case scripts its own liquidity replies; it shares this
    // fixture's table.
    World w;
    w.config_.database_url = url_;
    w.config_.multichain_receiver_table_name = table_;
    w.repository();
    w.liquidity.on("GET", "/liquidity", c.liquidity);
    // A mixed-case EVM text; the reply must carry it unchanged.
    const std::string destination = "0x52908400098527886E0F7030069857D2E4169EE7";
    const auto receiver = *da::receiver_address(*da::receiver_of(destination, 42161));
    // A valid account whose sweep id checks out, so no binding is attempted.
    w.reading.push_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
    w.sweep_type(bound, kSweepType);
    test_support::LogCapture log;
    const auto reply = test_support::run(
        da::get_multichain_deposit_addresses_with_status(w.gateways(), receiver.to_string(), destination, 42161));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->evm.address, destination);
    // Two EVM chains, with Base first; `statuses[0]` is the Base entry that the liquidity reply
    // affects.
    ASSERT_EQ(reply->evm.statuses.size(), 2u);
    EXPECT_EQ(reply->evm.statuses[0].status, c.base);
    EXPECT_EQ(reply->svm.address, user_of(0x22).to_string());
    EXPECT_EQ(reply->sui.address, bound);
    EXPECT_EQ(log.lines_at("warning"), c.warnings);
    // The receiver is the user of its own deposit-addresses account.
    const auto account = *p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, receiver);
    // The account read uses the receiver as the user.
    EXPECT_EQ(w.reading.calls("getAccountInfo").at(0).params.as_array().at(0).as_string(), account.to_string());
  }
}

// The clock moves 0, 12.34 s and then 17.66 s more, 30 s in all. After the first good liquidity
// reply, a failure 12.3 s later is answered from that snapshot, and one at 30 s falls back to
// configuration.
TEST_F(ReceiverTest, AFailedLiquidityCallIsAnsweredFromAYoungSnapshotAndElseFromConfiguration) {
  using namespace std::chrono_literals;
  const std::string bound = hex_id("a1");
  const auto receiver = *da::receiver_address(*da::receiver_of(kSolanaDestination, 900));
  // `set_result` answers every call alike, since the operation runs once per step.
  world_.reading.set_result("getAccountInfo", account_reply(account_data(0x11, 0x22, bound)));
  world_.node_.set_result("sui_getObject", replies::object(bound, 3, kSweepType));
  world_.liquidity.push_next(
      test_support::FakeReply::json(R"({"chains":[{"chainId":8453,"status":{"code":2,"name":"down"}}]})"));
  const std::string unavailable = "Liquidity API returned HTTP 503 Service Unavailable";
  struct Step {
    std::chrono::milliseconds after;
    StatusInfo base;
    std::vector<std::string> warnings;
  };
  const std::vector<Step> steps = {
      {0ms, {1, "degraded"}, {}},
      {12'340ms, {1, "degraded"}, {"Liquidity API call failed, serving cached data (12.3s old): " + unavailable}},
      {17'660ms, {0, "healthy"}, {"Failed to fetch liquidity statuses, falling back to config-only: " + unavailable}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.after.count());
    world_.clock_.advance(step.after);
    // The first step uses the good reply queued above; each later step gets a 503.
    if (step.after != 0ms) world_.liquidity.push_next(test_support::FakeReply::json("{}", 503));
    test_support::LogCapture log;
    const auto reply = test_support::run(
        da::get_multichain_deposit_addresses_with_status(world_.gateways(), receiver.to_string(), kSolanaDestination, 900));
    ASSERT_TRUE(reply) << reply.error();
    // For chain 900, the destination replaces the SVM address.
    EXPECT_EQ(reply->svm.address, kSolanaDestination);
    EXPECT_EQ(reply->evm.statuses.at(0).status, step.base);
    EXPECT_EQ(log.lines_at("warning"), step.warnings);
  }
}

}  // namespace
