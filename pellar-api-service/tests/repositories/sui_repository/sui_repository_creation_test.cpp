// Creating a user's sweep account through the gas station, on the fakes.
#include <regex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>

#include "pellar_runtime/base64.hpp"
#include "sui_repository_fixture.hpp"

namespace {

using namespace sui_repository_fixture;
using test_support::run;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Turns a brace list of object-change entries into the JSON array that the fake node's transaction
// replies carry.
boost::json::array changes(std::initializer_list<boost::json::value> list) {
  boost::json::array out;
  for (const auto& v : list) out.push_back(v);
  return out;
}

// Checks the whole success path: sponsor, sign, execute, release. Of three object changes, only
// the created object typed as the sweep account is returned; the created coin and the mutated
// object are passed over.
TEST_F(SuiRepositoryTest, CreationSponsorsSignsExecutesReleasesAndGivesTheSweepAccount) {
  const auto user = user_of(0x01);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock",
                   replies::transaction(
                       kDigest, "success",
                       changes({replies::created("0x2::coin::Coin<0x2::sui::SUI>", hex_id("99")),
                                replies::mutated(kSweepType, hex_id("98")),
                                replies::created(kShortPackage + "::liquidity_pool::SweepAccount", kSweepAccount)})));

  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->to_string(), kSweepAccount);

  // The station got our BCS, with the user sent as the address 0x0101…01, and a v4 UUID.
  const auto sponsor_calls = station_.calls("SponsorTransaction");
  ASSERT_EQ(sponsor_calls.size(), 1u);
  const auto& request = *sponsor_calls[0].sponsor;
  // The station must receive exactly the BCS of the transaction the repository builds for this
  // user.
  const auto expected = built(user).to_bcs();
  EXPECT_EQ(request.transaction(), std::string(expected.begin(), expected.end()));
  // Decoding the bytes back shows that the first input is the user as a pure 32-byte address, each
  // byte 0x01 for user_of(0x01).
  auto sent = TransactionData::from_bcs(
      {reinterpret_cast<const std::uint8_t*>(request.transaction().data()), request.transaction().size()});
  ASSERT_TRUE(sent);
  EXPECT_EQ(std::get<Pure>(sent->kind.inputs[0]).bytes, std::vector<std::uint8_t>(32, 0x01));
  EXPECT_EQ(SuiAddress::from_bytes(std::get<Pure>(sent->kind.inputs[0]).bytes)->to_string(),
            "0x0101010101010101010101010101010101010101010101010101010101010101");
  // The request id must be a version-4 UUID: the version nibble is 4 and the variant nibble is 8
  // to b.
  EXPECT_TRUE(std::regex_match(request.request_id(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << request.request_id();

  // Executed: the sponsored bytes, keeper's signature then the sponsor's, seven options, no
  // request type.
  const auto executions = node_.calls("sui_executeTransactionBlock");
  ASSERT_EQ(executions.size(), 1u);
  // The execution params are the base64 sponsored bytes, the two signatures in order, and the
  // options object.
  const auto& params = executions[0].params.as_array();
  ASSERT_EQ(params.size(), 3u);
  const auto sponsored_bytes = sponsored(user).to_bcs();
  EXPECT_EQ(params[0].as_string(), pellar_runtime::base64_encode(sponsored_bytes));
  ASSERT_EQ(params[1].as_array().size(), 2u);
  auto keeper_signature = sui_types::crypto::Signature::from_base64(params[1].as_array()[0].as_string());
  ASSERT_TRUE(keeper_signature);
  EXPECT_EQ(keeper_signature->signer(), keeper_.address());
  // The keeper signs the sponsored bytes, not the bytes it first built, and the sponsor's
  // signature is passed on unchanged.
  EXPECT_TRUE(sui_types::crypto::verify_transaction(*keeper_signature, sponsored_bytes));
  EXPECT_EQ(params[1].as_array()[1].as_string(), sponsorship(sponsored(user)).sponsor_signature());
  EXPECT_EQ(params[2], boost::json::parse(R"({"showInput": true, "showRawInput": true, "showEffects": true,
      "showEvents": true, "showObjectChanges": true, "showBalanceChanges": true, "showRawEffects": true})"));

  // Released with the sponsorship's coin and id; both calls carried the key.
  const auto releases = station_.calls("ReleaseGasCoin");
  ASSERT_EQ(releases.size(), 1u);
  // The release names the coin and request id of this sponsorship, which ties it to that sponsor
  // call.
  EXPECT_EQ(releases[0].release->gas_coin(), kStationCoin);
  EXPECT_EQ(releases[0].release->request_id(), request.request_id());
  EXPECT_EQ(sponsor_calls[0].api_key(), kApiKey);
  EXPECT_EQ(releases[0].api_key(), kApiKey);
  EXPECT_EQ(station_.refused_calls(), 0u);

  // Info lines come in this order, and the sponsor's address appears only at debug. No retry pause
  // is taken, and neither the keeper key nor the API key reaches the log.
  EXPECT_THAT(
      log_.lines_at("info"),
      ElementsAre("Connected to gas station at: " + station_.url(), "Successfully released gas coin: " + kStationCoin,
                  "Sweep account object created for user at transaction digest: " + kDigest + " (gas-sponsored)"));
  EXPECT_THAT(log_.lines_at("debug"), ElementsAre("Transaction sponsored by gas station. Gas coin: " + kStationCoin +
                                                  ", Sponsor: " + sponsor_.address().to_string()));
  EXPECT_TRUE(log_.lines_at("warning").empty());
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_EQ(log_.text().find(config_.sui_keeper_keypair), std::string::npos);
  EXPECT_EQ(log_.text().find(kApiKey), std::string::npos);
}

// A sponsor reply with its error field set ends the creation. Nothing is signed, executed or
// released, even though the reply names a gas coin, and one warning ending in Retrying... is
// logged.
TEST_F(SuiRepositoryTest, AStationErrorEndsBeforeAnythingIsSignedOrReleased) {
  const auto user = user_of(0x02);
  script_creation(user);
  gasstation::SponsorResponse refused;
  refused.set_error("no coins left");
  refused.set_gas_coin_used(kStationCoin);
  station_.push_sponsor(refused);
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "Failed to create sui sweep account for user due to: Gas station failed to sponsor "
            "transaction: no coins left");
  EXPECT_TRUE(node_.calls("sui_executeTransactionBlock").empty());
  EXPECT_TRUE(station_.calls("ReleaseGasCoin").empty());
  EXPECT_THAT(log_.lines_at("warning"),
              ElementsAre("Failed to execute gas station sponsored transaction: Gas station failed to sponsor "
                          "transaction: no coins left. Retrying..."));
}

// A gRPC failure status is rendered as status: CODE, message: "text" inside the creation error.
// With no sponsorship there is no coin to release.
TEST_F(SuiRepositoryTest, AFailedSponsorCallIsItsStatusText) {
  const auto user = user_of(0x02);
  script_creation(user);
  station_.push_sponsor_status(grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, "busy"));
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "Failed to create sui sweep account for user due to: status: RESOURCE_EXHAUSTED, message: \"busy\"");
  EXPECT_TRUE(station_.calls("ReleaseGasCoin").empty());
}

// A transaction executed with status failure still gets its coin released. The creation then fails
// naming the digest, without reading the transaction back.
TEST_F(SuiRepositoryTest, AnExecutionThatFailsOnChainIsReleasedThenReported) {
  const auto user = user_of(0x03);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock", replies::transaction(kDigest, "failure", std::nullopt));
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "Failed to create sui sweep account for user due to: SUI create sweep account for user "
            "transaction submitted but failed at transaction digest: " +
                kDigest + " (gas-sponsored)");
  EXPECT_EQ(station_.calls("ReleaseGasCoin").size(), 1u);
  EXPECT_TRUE(node_.calls("sui_getTransactionBlock").empty());
}

// A node RPC error on execution is reported with its code, and the coin is released all the same.
TEST_F(SuiRepositoryTest, ANodeThatRefusesTheExecutionStillGetsTheCoinReleased) {
  const auto user = user_of(0x03);
  script_creation(user);
  node_.push_error("sui_executeTransactionBlock", -32002, "Transaction validator signing failed");
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(created);
  EXPECT_THAT(created.error(), HasSubstr("due to: Failed to execute sponsored transaction: Sui RPC error -32002"));
  EXPECT_EQ(station_.calls("ReleaseGasCoin").size(), 1u);
}

// Each kind of release failure (a gRPC status, an error field, released left false) is only logged
// as a warning, and the sweep account is still returned. Each case scripts one release reply
// before its own run, and a log capture per case counts its warnings alone.
TEST_F(SuiRepositoryTest, AFailedReleaseIsOnlyAWarning) {
  const auto user = user_of(0x04);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock",
                   replies::transaction(kDigest, "success", changes({replies::created(kSweepType, kSweepAccount)})));
  struct Case {
    std::string name;
    std::function<void(test_support::FakeGasStation&)> script;
    std::string warning;
  };
  const Case cases[] = {
      {"status", [](auto& s) { s.push_release_status(grpc::Status(grpc::StatusCode::UNAVAILABLE, "down")); },
       "Failed to release gas coin " + kStationCoin + ": status: UNAVAILABLE, message: \"down\""},
      {"error",
       [](auto& s) {
         gasstation::ReleaseResponse r;
         r.set_error("unknown coin");
         s.push_release(r);
       },
       "Failed to release gas coin " + kStationCoin + ": Failed to release gas coin: unknown coin"},
      {"not released", [](auto& s) { s.push_release(gasstation::ReleaseResponse()); },
       "Failed to release gas coin " + kStationCoin + ": Gas coin was not released successfully"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(station_);
    test_support::LogCapture log;
    auto created = run(repository().execute_create_sweep_account_for_user(user));
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->to_string(), kSweepAccount);
    EXPECT_THAT(log.lines_at("warning"), ElementsAre(c.warning));
  }
}

// When the execution reply lacks object changes, the transaction is read once by digest. A first
// read that carries the changes needs no pause and logs no warning.
TEST_F(SuiRepositoryTest, ObjectChangesMissingFromTheReplyAreReadFromTheTransaction) {
  const auto user = user_of(0x05);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock", replies::transaction(kDigest, "success", std::nullopt));
  node_.push_result("sui_getTransactionBlock",
                    replies::transaction(kDigest, "success", changes({replies::created(kSweepType, kSweepAccount)})));
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->to_string(), kSweepAccount);
  const auto reads = node_.calls("sui_getTransactionBlock");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].params.as_array()[0].as_string(), kDigest);
  EXPECT_TRUE(clock_.sleeps().empty());
  EXPECT_TRUE(log_.lines_at("warning").empty());
}

// A read without changes logs a warning with retry count 0 and pauses 100 ms on the manual clock
// before the next read, which succeeds.
TEST_F(SuiRepositoryTest, AReadWithoutObjectChangesIsCountedFromZeroAndPaused) {
  const auto user = user_of(0x05);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock", replies::transaction(kDigest, "success", std::nullopt));
  node_.push_result("sui_getTransactionBlock", replies::transaction(kDigest, "success", std::nullopt));
  node_.push_result("sui_getTransactionBlock",
                    replies::transaction(kDigest, "success", changes({replies::created(kSweepType, kSweepAccount)})));
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_TRUE(created) << created.error();
  EXPECT_THAT(log_.lines_at("warning"),
              ElementsAre("No object changes found in retrieved transaction: " + kDigest + ". Retry count: 0"));
  EXPECT_THAT(clock_.sleeps(), ElementsAre(std::chrono::milliseconds(100)));
}

// With the package id configured in short form, the created sweep-account type never matches, so
// reading goes on to the limit. There are eleven reads, each followed by a 100 ms pause, and then
// an error naming the digest.
TEST_F(SuiRepositoryTest, AShortFormPackageIdNeverMatchesAndEndsAfterElevenReads) {
  config_.sui_liquidity_pool_package_id = kShortPackage;
  const auto user = user_of(0x06);
  script_creation(user);
  const auto changed = changes({replies::created(kSweepType, kSweepAccount)});
  node_.set_result("sui_executeTransactionBlock", replies::transaction(kDigest, "success", changed));
  node_.set_result("sui_getTransactionBlock", replies::transaction(kDigest, "success", changed));
  auto created = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "Failed to create sui sweep account for user due to: Failed to retrieve object changes "
            "from executed transaction: " +
                kDigest + " after max retries");
  EXPECT_EQ(node_.calls("sui_getTransactionBlock").size(), 11u);
  EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::milliseconds>(11, std::chrono::milliseconds(100)));
  const auto warnings = log_.lines_at("warning");
  ASSERT_EQ(warnings.size(), 13u);  // the reply, eleven reads, and the creation's own line
  // The first warning is about the execution reply's own changes; the next is about the first
  // read.
  EXPECT_EQ(warnings[0], "Failed to extract sweep account object id from tx: " + kDigest +
                             " object changes: No sweep account object found in object changes");
  EXPECT_EQ(warnings[1],
            "Failed to extract sweep account object id from object changes: No sweep account object "
            "found in object changes");
  // The Move call still names the package in its long form.
  const auto request = station_.calls("SponsorTransaction")[0].sponsor->transaction();
  auto sent = TransactionData::from_bcs({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()});
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->kind.commands[0].type_arguments[0].to_canonical_string(),
            kPackage + "::liquidity_pool::LIQUIDITY_POOL");
}

// Each change to the sponsored data outside its gas part is refused: the user input, the sender,
// an expiration or the called function. The coin is released once per case and nothing is
// executed. releases_before keeps the release count per case.
TEST_F(SuiRepositoryTest, SponsoredDataThatDiffersBeyondItsGasIsReleasedAndNeverExecuted) {
  const auto user = user_of(0x07);
  script_creation(user);
  struct Case {
    std::string name;
    std::function<void(TransactionData&)> alter;
  };
  const Case cases[] = {
      {"another user",
       [](TransactionData& d) { d.kind.inputs[0] = pure_address(SuiAddress(user_of(0x08).to_bytes())); }},
      {"another sender", [](TransactionData& d) { d.sender = SuiAddress(user_of(0x09).to_bytes()); }},
      {"an expiration", [](TransactionData& d) { d.expiration = 7; }},
      {"another function", [](TransactionData& d) { d.kind.commands[0].function = "drain"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto altered = sponsored(user);
    c.alter(altered);
    station_.push_sponsor(sponsorship(altered));
    const auto releases_before = station_.calls("ReleaseGasCoin").size();
    auto created = run(repository().execute_create_sweep_account_for_user(user));
    ASSERT_FALSE(created);
    EXPECT_THAT(created.error(), HasSubstr("The gas station changed the transaction beyond its gas data"));
    EXPECT_EQ(station_.calls("ReleaseGasCoin").size(), releases_before + 1);
  }
  EXPECT_TRUE(node_.calls("sui_executeTransactionBlock").empty());
}

// A sponsored transaction cut short by one byte fails to decode, and a sponsor signature that is
// not base64 fails as a signature. Both sponsorships are queued and taken one per run, each is
// released, and neither is executed.
TEST_F(SuiRepositoryTest, UndecodableSponsorshipsAreReleased) {
  const auto user = user_of(0x07);
  script_creation(user);
  auto truncated = sponsorship(sponsored(user));
  truncated.mutable_signed_transaction()->pop_back();
  auto bad_signature = sponsorship(sponsored(user));
  bad_signature.set_sponsor_signature("not base64");
  station_.push_sponsor(truncated);
  station_.push_sponsor(bad_signature);
  auto first = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(first);
  EXPECT_THAT(first.error(), HasSubstr("Failed to decode the sponsored transaction: "));
  auto second = run(repository().execute_create_sweep_account_for_user(user));
  ASSERT_FALSE(second);
  EXPECT_THAT(second.error(), HasSubstr("Invalid Sui signature: not standard base64"));
  EXPECT_EQ(station_.calls("ReleaseGasCoin").size(), 2u);
  EXPECT_TRUE(node_.calls("sui_executeTransactionBlock").empty());
}

// Three creations for the same user started together share one sponsor call, and all get the
// account. The sharing lasts only while a creation is in flight, since a later call sponsors
// again.
TEST_F(SuiRepositoryTest, ConcurrentCreationsForOneUserShareOneSponsorship) {
  const auto user = user_of(0x0a);
  script_creation(user);
  node_.set_result("sui_executeTransactionBlock",
                   replies::transaction(kDigest, "success", changes({replies::created(kSweepType, kSweepAccount)})));
  auto& repo = repository();
  boost::asio::io_context io;
  std::vector<std::string> results;
  for (int i = 0; i < 3; ++i) {
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto created = co_await repo.execute_create_sweep_account_for_user(user);
          results.push_back(created ? created->to_string() : created.error());
        },
        boost::asio::detached);
  }
  io.run();
  EXPECT_THAT(results, ElementsAre(kSweepAccount, kSweepAccount, kSweepAccount));
  EXPECT_EQ(station_.calls("SponsorTransaction").size(), 1u);
  // Once it has ended, the next creation for the user runs afresh.
  ASSERT_TRUE(run(repo.execute_create_sweep_account_for_user(user)));
  EXPECT_EQ(station_.calls("SponsorTransaction").size(), 2u);
}

// Bad settings or builder inputs each fail before any station call: the package id, an empty bank
// id, the keeper key, a gas-price RPC error, an owned-coin page holding one coin of balance 10,
// and a bad witness type. config_ is changed for one case and restored afterwards, and the error
// must never contain the keeper key.
TEST_F(SuiRepositoryTest, BuilderAndSettingFailuresEndBeforeTheStation) {
  struct Case {
    std::string name;
    std::function<void(config::AppConfig&, test_support::FakeRpcNode&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"package id", [](auto& c, auto&) { c.sui_liquidity_pool_package_id = "0xnot"; },
       "Invalid Sui object id \"0xnot\""},
      {"bank id", [](auto& c, auto&) { c.sui_bank = ""; }, "Invalid Sui object id \"\""},
      {"keeper key", [](auto& c, auto&) { c.sui_keeper_keypair = "suiprivkey1xyz"; },
       "Failed to decode the Sui keeper key: "},
      {"gas price", [](auto&, auto& n) { n.push_error("suix_getReferenceGasPrice", -32000, "down"); },
       "Sui RPC error -32000"},
      {"no coin",
       [](auto&, auto& n) {
         n.push_result("suix_getOwnedObjects", replies::coin_page({{kKeeperCoin, 10}}, std::nullopt, false));
       },
       "Failed to build sui create sweep account for user transaction due to: No SUI coin of "},
      {"witness", [](auto& c, auto&) { c.sui_one_time_witness = "1bad"; },
       "Failed to build sui create sweep account for user transaction due to: Invalid type tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script_creation(user_of(0x0b));
    auto saved = config_;
    c.change(config_, node_);
    // Dropped so that the next repository() call works from the changed config_.
    repository_.reset();
    auto created = run(repository().execute_create_sweep_account_for_user(user_of(0x0b)));
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().rfind(c.error, 0), 0u) << created.error();
    EXPECT_EQ(created.error().find(saved.sui_keeper_keypair), std::string::npos);
    config_ = saved;
  }
  EXPECT_TRUE(station_.calls().empty());
}

}  // namespace
