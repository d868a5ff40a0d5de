// Building the Sui repository at start-up: the API key, the gas-station URL and
// connection, TLS, and the Sui node.
#include <string>

#include <gmock/gmock.h>

#include "sui_repository_fixture.hpp"

namespace {

using namespace sui_repository_fixture;
using repositories::sui_repository::SuiRepositoryOptions;
using test_support::run;
using ::testing::ElementsAre;

// Returns the port of a fake node that is destroyed when the function returns, so tests use it as
// an address where nothing is expected to listen.
std::uint16_t closed_port() {
  test_support::FakeRpcNode gone;
  return gone.http().port();
}

// The station URL points at a closed port, so a key that passed the check would fail later with a
// connection error instead of the middleware message expected here.
TEST_F(SuiRepositoryTest, ApiKeysWithBytesGrpcRefusesStopStartUpBeforeAnyConnection) {
  config_.sui_gas_station_grpc_url = "http://127.0.0.1:" + std::to_string(closed_port());
  // Each key holds a newline, tab, NUL, DEL, carriage return or a non-ASCII byte; the NUL case
  // needs the explicit length 4 because the literal alone would end at the NUL.
  const std::string cases[] = {"line\nfeed", "tab\there", std::string("nul\0", 4), "del\x7f", "caf\xc3\xa9", "\r"};
  for (const auto& key : cases) {
    SCOPED_TRACE(testing::PrintToString(key));
    config_.sui_gas_station_api_key = key;
    auto created = create();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().rfind("Failed to create gas station apikey middleware: ", 0), 0u) << created.error();
    // The refused key must not be quoted anywhere in the error text.
    EXPECT_EQ(created.error().find(key), std::string::npos);
  }
  // No "Connected to gas station" info line may appear, which shows every key was refused before a
  // connection was tried.
  EXPECT_TRUE(log_.lines_at("info").empty());
}

TEST_F(SuiRepositoryTest, UrlsThatAreNotHttpOrHttpsWithAHostAreInvalid) {
  for (const std::string url : {"", "not a url", "127.0.0.1:50051", "ftp://127.0.0.1:21", "http://", "unix:/tmp/s"}) {
    SCOPED_TRACE(url);
    config_.sui_gas_station_grpc_url = url;
    auto created = create();
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().rfind("Invalid gas station URL: ", 0), 0u) << created.error();
  }
}

TEST_F(SuiRepositoryTest, AClosedPortFailsStartUpAtOnce) {
  const auto port = closed_port();
  config_.sui_gas_station_grpc_url = "http://127.0.0.1:" + std::to_string(port) + "/";
  SuiRepositoryOptions options;
  options.gas_station.connect_timeout = std::chrono::hours(1);  // a refusal must not wait for it
  auto created = create(options);
  ASSERT_FALSE(created);
  // The whole message is compared, so it must name the host and the refused port.
  EXPECT_EQ(created.error(), "Failed to connect to gas station: transport error: could not connect to 127.0.0.1:" +
                                 std::to_string(port));
}

TEST_F(SuiRepositoryTest, ConnectsAndLogsTheUrl) {
  // repository() builds from the fixture's default config, which points at the fixture's station
  // and node.
  ASSERT_NO_THROW(repository());
  EXPECT_THAT(log_.lines_at("info"), ElementsAre("Connected to gas station at: " + station_.url()));
  // Start-up makes exactly one rpc.discover call to the Sui node.
  EXPECT_EQ(node_.calls("rpc.discover").size(), 1u);
}

TEST_F(SuiRepositoryTest, AnHttpsUrlReachesTheStationOverTls) {
  test_support::FakeGasStation tls_station(kApiKey, test_support::FakeGasStation::Tls::on);
  gasstation::ReleaseResponse released;
  released.set_released(true);
  tls_station.set_release(released);
  config_.sui_gas_station_grpc_url = tls_station.url();
  SuiRepositoryOptions options;
  // The station's test CA is added to the trusted roots; the release below then checks that the
  // key travels over the TLS channel.
  options.gas_station.extra_ca_pem = tls_station.ca_certificate_pem();
  auto created = create(options);
  ASSERT_TRUE(created) << created.error();
  auto release = run(created->release_gas_coin("coin", "id"));
  ASSERT_TRUE(release) << release.error();
  const auto calls = tls_station.calls("ReleaseGasCoin");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].api_key(), kApiKey);

  // Without the test CA the station's certificate is not trusted.
  auto untrusted = create();
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().rfind("Failed to connect to gas station: ", 0), 0u) << untrusted.error();
}

TEST_F(SuiRepositoryTest, AWrongKeyIsRefusedByTheStation) {
  config_.sui_gas_station_api_key = "another-key";
  auto& repo = repository();
  auto release = run(repo.release_gas_coin("coin", "id"));
  ASSERT_FALSE(release);
  // The station's gRPC status is passed through as "status: CODE, message: \"text\"", and the
  // station counts the refused call.
  EXPECT_EQ(release.error(), "status: UNAUTHENTICATED, message: \"invalid api key\"");
  EXPECT_EQ(station_.refused_calls(), 1u);
}

TEST_F(SuiRepositoryTest, ASuiNodeThatDoesNotAnswerStopsStartUp) {
  // The queued error answers the start-up rpc.discover call, so creation fails with the node's
  // JSON-RPC code at the front of the message.
  node_.push_error("rpc.discover", -32601, "Method not found");
  auto created = create();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().rfind("Sui RPC error -32601", 0), 0u) << created.error();
  // An unparseable node URL is refused under its own prefix.
  config_.sui_rpc_url = "not-a-url";
  auto invalid = create();
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().rfind("Invalid Sui node URL", 0), 0u) << invalid.error();
}

TEST_F(SuiRepositoryTest, ReleaseOutcomes) {
  struct Case {
    std::string name;
    std::function<void(test_support::FakeGasStation&)> script;
    std::string error;  // empty: success
  };
  // Each case queues one reply, and one repository and one station serve all cases, so the cases
  // run in table order against the same station.
  const Case cases[] = {
      {"released",
       [](auto& s) {
         gasstation::ReleaseResponse r;
         r.set_released(true);
         s.push_release(r);
       },
       ""},
      {"error wins over released",
       [](auto& s) {
         gasstation::ReleaseResponse r;
         r.set_released(true);
         // With both released and error set, the error decides the outcome.
         r.set_error("late");
         s.push_release(r);
       },
       "Failed to release gas coin: late"},
      {"not released", [](auto& s) { s.push_release(gasstation::ReleaseResponse()); },
       "Gas coin was not released successfully"},
      {"status", [](auto& s) { s.push_release_status(grpc::Status(grpc::StatusCode::INTERNAL, "x")); },
       "status: INTERNAL, message: \"x\""},
  };
  auto& repo = repository();
  // Scripting comes before the capture, so each capture holds only the lines of its own release.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(station_);
    test_support::LogCapture log;
    auto released = run(repo.release_gas_coin("0xcoin", "rid"));
    if (c.error.empty()) {
      EXPECT_TRUE(released);
      // Only a successful release logs, and it names the coin.
      EXPECT_THAT(log.lines_at("info"), ElementsAre("Successfully released gas coin: 0xcoin"));
    } else {
      ASSERT_FALSE(released);
      EXPECT_EQ(released.error(), c.error);
    }
  }
  const auto calls = station_.calls("ReleaseGasCoin");
  // Failed releases still reach the station, so all four cases count as calls; the first call
  // carries the coin and request id unchanged.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].release->gas_coin(), "0xcoin");
  EXPECT_EQ(calls[0].release->request_id(), "rid");
}

TEST_F(SuiRepositoryTest, ExtractionTakesTheFirstCreatedSweepAccountOnly) {
  auto& repo = repository();
  using sui_sdk::rpc_types::ObjectChange;
  // Builds an ObjectChange; a given id must parse, since the parse result is dereferenced.
  auto change = [](std::string kind, std::optional<std::string> type, std::optional<std::string> id) {
    return ObjectChange{std::move(kind), std::move(type), id ? std::optional(*ObjectID::parse(*id)) : std::nullopt};
  };
  struct Case {
    std::string name;
    std::vector<ObjectChange> changes;
    std::string expected;  // empty: not found
  };
  // Only a "created" change whose type equals kSweepType exactly counts; in "after others" the
  // changes with id 1 and the published one are skipped and id 2 wins over the later id 3, while
  // generic arguments, another module, a bare name or "mutated" never match.
  const Case cases[] = {
      {"none", {}, ""},
      {"after others",
       {change("created", "0x2::coin::Coin<0x2::sui::SUI>", hex_id("1")),
        change("published", std::nullopt, std::nullopt), change("created", kSweepType, hex_id("2")),
        change("created", kSweepType, hex_id("3"))},
       hex_id("2")},
      {"with type arguments", {change("created", kSweepType + "<u8>", hex_id("2"))}, ""},
      {"only mutated", {change("mutated", kSweepType, hex_id("2"))}, ""},
      {"another module", {change("created", kPackage + "::pool::SweepAccount", hex_id("2"))}, ""},
      {"unreadable type", {change("created", "SweepAccount", hex_id("2"))}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = repo.extract_sweep_account_object_id_from_object_changes(c.changes);
    if (c.expected.empty()) {
      ASSERT_FALSE(found);
      // Every case without a match gives this same error text.
      EXPECT_EQ(found.error(), "No sweep account object found in object changes");
    } else {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(found->to_string(), c.expected);
    }
  }
}

}  // namespace

namespace {

using namespace sui_repository_fixture;

// The station is shut down after start-up; the hour-long call timeout means the calls must fail
// from the refusal itself, with UNKNOWN "Service was not ready" or UNAVAILABLE.
TEST_F(SuiRepositoryTest, CallsToAStationThatWentAwayFailWithoutWaiting) {
  auto station = std::make_unique<test_support::FakeGasStation>(kApiKey);
  config_.sui_gas_station_grpc_url = station->url();
  repositories::sui_repository::SuiRepositoryOptions options;
  options.gas_station_call_timeout = std::chrono::hours(1);  // a refusal must not wait for it
  auto repo = create(options);
  ASSERT_TRUE(repo) << repo.error();
  station.reset();
  // Two calls check that a second attempt on the same repository also fails at once.
  for (int i = 0; i < 2; ++i) {
    auto released = test_support::run(repo->release_gas_coin("coin", "id"));
    ASSERT_FALSE(released);
    EXPECT_TRUE(released.error().rfind("status: UNKNOWN, message: \"Service was not ready: ", 0) == 0 ||
                released.error().rfind("status: UNAVAILABLE, message: ", 0) == 0)
        << released.error();
  }
}

}  // namespace
