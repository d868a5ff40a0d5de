#include "repositories/postgres_repository.hpp"

#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database_fixture.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/run.hpp"
#include "test_support/services.hpp"
#include "test_support/tcp_forwarder.hpp"

namespace {

using database_fixture::AdminSession;
using database_fixture::Rows;
using repositories::postgres_repository::Limits;
using repositories::postgres_repository::PostgresRepository;
using repositories::postgres_repository::quoted_table_name;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

config::AppConfig config_for(std::string url, std::string table) {
  config::AppConfig config;
  config.database_url = std::move(url);
  config.multichain_receiver_table_name = std::move(table);
  return config;
}

TEST(QuotedTableName, TakesPlainLowerCaseNamesAndQuotesEachPart) {
  const std::string longest(63, 'a');
  const std::pair<std::string, std::string> taken[] = {
      {"multichain_receivers", "\"multichain_receivers\""},
      {"_r2", "\"_r2\""},
      {"public.receivers", "\"public\".\"receivers\""},
      {longest, "\"" + longest + "\""},
      {longest + "." + longest, "\"" + longest + "\".\"" + longest + "\""},
  };
  for (const auto& [name, quoted] : taken) {
    SCOPED_TRACE(name);
    const auto result = quoted_table_name(name);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, quoted);
  }
  const std::string refused[] = {"",
                                 "x; DROP TABLE y",
                                 "receivers\"; DROP TABLE y; --",
                                 "Receivers",
                                 "1receivers",
                                 "receivers-2",
                                 "multichain receivers",
                                 std::string(64, 'a'),
                                 std::string(64, 'a') + ".receivers",
                                 "a.b.c",
                                 ".receivers",
                                 "public.",
                                 "r\xc3\xa9sultats",
                                 std::string("re\0ceivers", 10)};
  for (const auto& name : refused) {
    SCOPED_TRACE(name);
    const auto result = quoted_table_name(name);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("Invalid multichain_receiver_table_name: "));
  }
}

TEST(PostgresRepositoryCreate, ContactsNothingAndRefusesWhatCannotBeUsedByName) {
  // Nothing listens on port 9: creating the repository must not try.
  const auto repository = PostgresRepository::create(config_for("postgresql://pellar:pw@127.0.0.1:9/pellar", "r"));
  ASSERT_TRUE(repository) << repository.error();
  EXPECT_EQ(repository->insert_statement(),
            "INSERT INTO \"r\" (pda_address, destination_address, chain_id) VALUES ($1, $2, $3) "
            "ON CONFLICT (pda_address) DO NOTHING");
  EXPECT_EQ(repository->pool_stats().open, 0u);

  struct Case {
    const char* url;
    const char* table;
    const char* error;
  };
  const Case cases[] = {
      {"postgresql://pellar:hunter2@[::1/pellar", "r",
       "Failed to create database pool: database_url is not a valid PostgreSQL connection URL"},
      {"postgresql://pellar:hunter2@db.example/pellar?sslmode=disable", "r",
       "Failed to create database pool: sslmode=disable in database_url is refused: database connections always "
       "use TLS with the server's certificate verified"},
      {"postgresql://pellar:hunter2@db.example/pellar", "x; DROP TABLE y",
       "Invalid multichain_receiver_table_name: a table name is lower-case letters, digits and underscores, not "
       "starting with a digit, at most 63 bytes, optionally after a schema name of the same form and a dot"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.error);
    const auto refused = PostgresRepository::create(config_for(row.url, row.table));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), row.error);
  }

  // Without trusted certificates no connection could be verified.
  database_fixture::ScopedEnv missing_roots("SSL_CERT_FILE", "/nonexistent/pellar-roots.pem");
  const auto no_roots = PostgresRepository::create(config_for("postgresql://pellar:hunter2@db.example/pellar", "r"));
  ASSERT_FALSE(no_roots);
  EXPECT_EQ(no_roots.error(),
            "Failed to create SSL connector: the system's trusted certificates are missing: /nonexistent/pellar-roots.pem");
}

// Against the real test database: a table of its own per test, and a fresh application
// name on every connection URL so that the test can count its server processes.
class PostgresRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLAR_REQUIRE_SERVICE(url_, test_support::kDatabaseUrlVar);
    parts_ = database_fixture::parts(url_);
    password_ = parts_.at("password");
    application_ = database_fixture::unique_name("app");
    admin_.emplace(url_);
    table_ = database_fixture::unique_name("receivers");
    admin_->query("CREATE TABLE " + table_ +
                  " (pda_address text PRIMARY KEY, destination_address text NOT NULL, chain_id bigint NOT NULL)");
  }
  void TearDown() override {
    if (admin_) admin_->query("DROP TABLE IF EXISTS " + table_);
    for (const auto& text : texts_) EXPECT_THAT(text, Not(HasSubstr(password_)));
  }

  // The test database's URL in keyword form, with `changes` applied (an empty value drops
  // the keyword).
  std::string url_with(std::map<std::string, std::string> changes = {}) const {
    auto parts = parts_;
    parts["application_name"] = application_;
    for (auto& [keyword, value] : changes) {
      if (value.empty()) {
        parts.erase(keyword);
      } else {
        parts[keyword] = value;
      }
    }
    return database_fixture::keyword_text(parts);
  }

  PostgresRepository repository(const std::string& url, Limits limits = {}) {
    auto created = PostgresRepository::create(config_for(url, table_), limits);
    if (!created) throw std::runtime_error(created.error());
    return std::move(*created);
  }

  // One insert, run to its end; its failure text is kept for the password check.
  boost::system::result<void, std::string> insert(const PostgresRepository& repository, std::string pda,
                                                  std::string destination, std::uint32_t chain_id) {
    auto done = test_support::run(
        repository.insert_multichain_receiver_pda_record(std::move(pda), std::move(destination), chain_id));
    if (!done) texts_.push_back(done.error());
    return done;
  }

  Rows rows() { return admin_->query("SELECT pda_address, destination_address, chain_id FROM " + table_ + " ORDER BY 1"); }

  std::string url_;
  std::map<std::string, std::string> parts_;
  std::string password_;
  std::string application_;
  std::string table_;
  std::optional<AdminSession> admin_;
  std::vector<std::string> texts_;
};

TEST_F(PostgresRepositoryTest, TheFirstInsertFixesTheRowAndValuesAreStoredExactly) {
  const auto receivers = repository(url_);  // the URL form, as the environment gives it
  struct Case {
    const char* pda;
    std::string destination;
    std::uint32_t chain_id;
  };
  const Case cases[] = {
      {"Pda1", "0xAbC'; DROP TABLE receivers; --", 8453},
      {"Pda1", "another destination", 900},  // already stored: success, row unchanged
      {"Pda2", "semi;colon \"quote\" back\\slash $1", 4294967295u},
      {"Pda3", "0x" + std::string(126, 'f') + "\xc3\xa9", 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.pda);
    const auto done = insert(receivers, row.pda, row.destination, row.chain_id);
    EXPECT_TRUE(done) << done.error();
  }
  EXPECT_EQ(rows(), (Rows{{"Pda1", "0xAbC'; DROP TABLE receivers; --", "8453"},
                          {"Pda2", "semi;colon \"quote\" back\\slash $1", "4294967295"},
                          {"Pda3", "0x" + std::string(126, 'f') + "\xc3\xa9", "0"}}));
  // One connection served every insert and stays for the next.
  EXPECT_EQ(receivers.pool_stats().open, 1u);
  EXPECT_EQ(receivers.pool_stats().idle, 1u);
}

TEST_F(PostgresRepositoryTest, AValueThatTextCannotHoldIsRefusedAndTheConnectionKept) {
  const auto receivers = repository(url_with());
  ASSERT_TRUE(insert(receivers, "Pda1", "first", 1));
  const auto zero = insert(receivers, "Pda2", std::string("0xab\0cd", 7), 1);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error(),
            "Failed to insert multichain receiver: a statement parameter holds a zero byte, which PostgreSQL text "
            "cannot store");
  const auto not_utf8 = insert(receivers, "Pda3", "\xff\xfe", 1);
  ASSERT_FALSE(not_utf8);
  EXPECT_THAT(not_utf8.error(), StartsWith("Failed to insert multichain receiver: ERROR: invalid byte sequence"));
  EXPECT_EQ(rows(), (Rows{{"Pda1", "first", "1"}}));
  EXPECT_EQ(admin_->backends(application_), 1);
}

TEST_F(PostgresRepositoryTest, ASchemaQualifiedTableIsTheTableOfThatSchema) {
  const std::string schema = database_fixture::unique_name("schema");
  admin_->query("CREATE SCHEMA " + schema);
  admin_->query("CREATE TABLE " + schema + ".receivers (pda_address text PRIMARY KEY, destination_address text, "
                "chain_id bigint)");
  auto created = PostgresRepository::create(config_for(url_with(), schema + ".receivers"));
  ASSERT_TRUE(created) << created.error();
  const auto done = insert(*created, "Pda1", "dest", 101);
  EXPECT_TRUE(done) << done.error();
  EXPECT_EQ(admin_->query("SELECT pda_address, destination_address, chain_id FROM " + schema + ".receivers"),
            (Rows{{"Pda1", "dest", "101"}}));
  admin_->query("DROP SCHEMA " + schema + " CASCADE");
}

TEST_F(PostgresRepositoryTest, AFailedStatementIsReportedAndItsConnectionGoesBackToThePool) {
  auto created = PostgresRepository::create(config_for(url_with(), table_ + "_missing"));
  ASSERT_TRUE(created);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto done = insert(*created, "Pda1", "dest", 1);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), "Failed to insert multichain receiver: ERROR: relation \"" + table_ +
                                "_missing\" does not exist");
  }
  EXPECT_EQ(created->pool_stats().open, 1u);
  EXPECT_EQ(created->pool_stats().idle, 1u);
  EXPECT_EQ(admin_->backends(application_), 1);
}

TEST_F(PostgresRepositoryTest, SeventeenInsertsShareSixteenConnectionsAndAllSucceedOnceTheTableIsFree) {
  const auto receivers = repository(url_with());
  AdminSession locker(url_);
  locker.query("BEGIN");
  locker.query("LOCK TABLE " + table_ + " IN ACCESS EXCLUSIVE MODE");

  // Three event loops on their own threads, as HTTP workers would run them.
  constexpr int kInserts = 17;
  std::vector<std::unique_ptr<boost::asio::io_context>> loops;
  for (int i = 0; i < 3; ++i) loops.push_back(std::make_unique<boost::asio::io_context>(1));
  std::mutex mutex;
  std::vector<std::string> failures;
  int succeeded = 0;
  for (int i = 0; i < kInserts; ++i) {
    boost::asio::co_spawn(
        *loops[static_cast<std::size_t>(i) % loops.size()],
        receivers.insert_multichain_receiver_pda_record("Pda" + std::to_string(i), "dest", 8453),
        [&](std::exception_ptr error, boost::system::result<void, std::string> done) {
          std::lock_guard lock(mutex);
          if (error) {
            failures.push_back("exception");
          } else if (!done) {
            failures.push_back(done.error());
          } else {
            ++succeeded;
          }
        });
  }
  std::vector<std::thread> threads;
  for (auto& loop : loops) threads.emplace_back([&loop] { loop->run(); });

  // Sixteen statements wait for the lock on their own connections; the seventeenth waits
  // for one of them.
  EXPECT_TRUE(database_fixture::eventually([&] {
    return admin_->backends(application_, true) == 16 && receivers.pool_stats().waiting == 1;
  }));
  EXPECT_EQ(admin_->backends(application_), 16);
  EXPECT_EQ(receivers.pool_stats().open, 16u);
  locker.query("COMMIT");

  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(succeeded, kInserts);
  EXPECT_EQ(rows().size(), static_cast<std::size_t>(kInserts));
  EXPECT_LE(admin_->backends(application_), 16);
  EXPECT_EQ(receivers.pool_stats().waiting, 0u);
}

TEST_F(PostgresRepositoryTest, ADatabaseUnreachableAtStartFailsTheInsertUntilItCanBeReached) {
  test_support::TcpForwarder forwarder;  // refuses until told to forward
  const auto receivers = repository(url_with({{"host", "localhost"}, {"port", std::to_string(forwarder.port())}}));

  const auto refused = insert(receivers, "Pda1", "dest", 900);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("Failed to get database connection: connection to server at \"localhost\""));
  EXPECT_THAT(refused.error(), HasSubstr("port " + std::to_string(forwarder.port()) + " failed: Connection refused"));
  EXPECT_EQ(receivers.pool_stats().open, 0u);

  forwarder.forward_to("127.0.0.1", static_cast<std::uint16_t>(std::stoi(parts_.at("port"))));
  const auto done = insert(receivers, "Pda1", "dest", 900);
  EXPECT_TRUE(done) << done.error();
  EXPECT_EQ(rows(), (Rows{{"Pda1", "dest", "900"}}));
}

TEST_F(PostgresRepositoryTest, ConnectingAndTheStatementAreBoundedAndATimedOutConnectionIsClosed) {
  test_support::TcpForwarder silent;
  silent.hold();  // takes the connection, never answers
  Limits limits;
  limits.connect_timeout = std::chrono::milliseconds(150);
  limits.statement_timeout = std::chrono::milliseconds(150);
  const auto stuck = repository(url_with({{"host", "localhost"}, {"port", std::to_string(silent.port())}}), limits);
  const auto not_connected = insert(stuck, "Pda1", "dest", 1);
  ASSERT_FALSE(not_connected);
  EXPECT_EQ(not_connected.error(), "Failed to get database connection: timed out after 150 ms connecting to localhost:" +
                                       std::to_string(silent.port()));
  EXPECT_EQ(stuck.pool_stats().open, 0u);

  // The real server gets the default connect limit: a TLS and SCRAM handshake on a loaded
  // machine can take longer than the short one above.
  Limits statement_only;
  statement_only.statement_timeout = std::chrono::milliseconds(500);
  const auto receivers = repository(url_with(), statement_only);
  ASSERT_TRUE(insert(receivers, "Pda0", "dest", 1));
  AdminSession locker(url_);
  locker.query("BEGIN");
  locker.query("LOCK TABLE " + table_ + " IN ACCESS EXCLUSIVE MODE");
  const auto waited = insert(receivers, "Pda1", "dest", 1);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "Failed to insert multichain receiver: the statement timed out after 500 ms");
  EXPECT_EQ(receivers.pool_stats().open, 0u);  // closed, not given back
  locker.query("COMMIT");

  const auto again = insert(receivers, "Pda1", "dest", 1);
  EXPECT_TRUE(again) << again.error();
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(PostgresRepositoryTest, AConnectionThatTheServerOrTheNetworkClosedIsReplaced) {
  test_support::TcpForwarder forwarder;
  forwarder.forward_to("127.0.0.1", static_cast<std::uint16_t>(std::stoi(parts_.at("port"))));
  const auto receivers = repository(url_with({{"host", "localhost"}, {"port", std::to_string(forwarder.port())}}));
  ASSERT_TRUE(insert(receivers, "Pda1", "dest", 1));

  // The network path goes away under the idle connection.
  forwarder.sever();
  const auto after_sever = insert(receivers, "Pda2", "dest", 1);
  EXPECT_TRUE(after_sever) << after_sever.error();
  EXPECT_EQ(forwarder.accepted(), 2u);

  EXPECT_EQ(receivers.pool_stats().open, 1u);

  // The server ends the process behind an idle connection (reached directly, so that its
  // goodbye has arrived once the process is gone).
  const std::string direct_name = application_ + "_direct";
  const auto direct = repository(url_with({{"application_name", direct_name}}));
  ASSERT_TRUE(insert(direct, "Pda3", "dest", 1));
  const auto pid_before = admin_->query("SELECT pid FROM pg_stat_activity WHERE application_name = '" + direct_name + "'");
  admin_->query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" + direct_name + "'");
  ASSERT_TRUE(database_fixture::eventually([&] { return admin_->backends(direct_name) == 0; }));
  const auto after_terminate = insert(direct, "Pda4", "dest", 1);
  EXPECT_TRUE(after_terminate) << after_terminate.error();
  EXPECT_EQ(direct.pool_stats().open, 1u);
  EXPECT_NE(admin_->query("SELECT pid FROM pg_stat_activity WHERE application_name = '" + direct_name + "'"),
            pid_before);
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(PostgresRepositoryTest, TheServerCertificateIsAlwaysVerifiedAgainstTheHostName) {
  const std::string wrong_host = "wrong-host.pellar.test";
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    const char* error;  // nullptr: connects
  };
  const Case cases[] = {
      {"another host, verify-full", {{"host", wrong_host}, {"hostaddr", "127.0.0.1"}},
       "does not match host name \"wrong-host.pellar.test\""},
      {"another host, require", {{"host", wrong_host}, {"hostaddr", "127.0.0.1"}, {"sslmode", "require"}},
       "does not match host name \"wrong-host.pellar.test\""},
      {"another host, verify-ca", {{"host", wrong_host}, {"hostaddr", "127.0.0.1"}, {"sslmode", "verify-ca"}},
       "does not match host name \"wrong-host.pellar.test\""},
      {"another host, prefer", {{"host", wrong_host}, {"hostaddr", "127.0.0.1"}, {"sslmode", "prefer"}},
       "does not match host name \"wrong-host.pellar.test\""},
      {"system roots only", {{"sslmode", "require"}, {"sslrootcert", ""}}, "certificate verify failed"},
      {"the right host", {{"sslmode", "require"}}, nullptr},
      {"wrong password", {{"password", "wrong-" + password_}}, "password authentication failed for user \"pellar\""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const auto receivers = repository(url_with(row.changes));
    const auto done = insert(receivers, "Pda1", "dest", 1);
    if (row.error == nullptr) {
      EXPECT_TRUE(done) << done.error();
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_THAT(done.error(), StartsWith("Failed to get database connection: "));
    EXPECT_THAT(done.error(), HasSubstr(row.error));
    EXPECT_EQ(receivers.pool_stats().open, 0u);
  }
  EXPECT_EQ(rows().size(), 1u);
}

TEST_F(PostgresRepositoryTest, TheSystemsTrustedCertificatesAreTheDefaultRoots) {
  // With the test CA as the system's file, a URL that names no root file connects.
  std::optional<database_fixture::ScopedEnv> test_roots;
  test_roots.emplace("SSL_CERT_FILE", parts_.at("sslrootcert").c_str());
  auto created = PostgresRepository::create(config_for(url_with({{"sslrootcert", ""}, {"sslmode", "prefer"}}), table_));
  test_roots.reset();
  ASSERT_TRUE(created) << created.error();
  const auto done = insert(*created, "Pda1", "dest", 1);
  EXPECT_TRUE(done) << done.error();
}

TEST_F(PostgresRepositoryTest, NoTextOrLogLineHoldsThePasswordOrTheUrl) {
  test_support::LogCapture logs;
  test_support::TcpForwarder forwarder;
  std::vector<std::string> seen;
  for (const auto& url : {url_with({{"port", std::to_string(forwarder.port())}}),
                          url_with({{"password", password_ + "x"}}), url_with({{"dbname", password_}}),
                          url_with({{"user", password_}})}) {
    const auto receivers = repository(url);
    const auto done = insert(receivers, "Pda1", "dest", 1);
    ASSERT_FALSE(done);
    seen.push_back(done.error());
  }
  const auto bad = PostgresRepository::create(config_for("postgresql://pellar:" + password_ + "@[::1/x", table_));
  ASSERT_FALSE(bad);
  seen.push_back(bad.error());
  for (const auto& text : seen) {
    SCOPED_TRACE(text);
    EXPECT_THAT(text, Not(HasSubstr(password_)));
    EXPECT_THAT(text, Not(HasSubstr(url_)));
  }
  EXPECT_THAT(logs.text(), Not(HasSubstr(password_)));
}

}  // namespace
