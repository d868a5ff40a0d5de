// The receiver records while the PostgreSQL server goes away and comes back, through the
// service's own PostgresRepository against a server of the suite's own: each insert during
// the outage fails with its text (and returns: nothing waits for the server), each after it
// succeeds, and the server holds no more of the repository's connections than its pool.
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "own_server.hpp"
#include "repositories/postgres_repository.hpp"
#include "test_support/run.hpp"
#include "tool_run.hpp"

namespace {

using repositories::postgres_repository::kMaxConnections;
using repositories::postgres_repository::PostgresRepository;

TEST(PostgresOutage, InsertsFailWithTheirTextWhileTheServerIsDownAndRecoverWithoutLeakingConnections) {
  outages::OwnServer postgres("postgres");
  const auto psql = [&](const std::string& sql) {
    auto run = tool_run::run(postgres["PELLAR_TEST_PSQL"] + " -c " + tool_run::shell_quote(sql));
    EXPECT_EQ(run.status, 0) << run.output;
    while (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
    return run.output;
  };
  const auto backends = [&] { return std::stoul(psql("SELECT count(*) FROM pg_stat_activity WHERE usename = 'pellar'")); };

  config::AppConfig config;
  config.database_url = postgres["PELLAR_TEST_DATABASE_URL"];
  config.multichain_receiver_table_name = "multichain_receivers";
  auto created = PostgresRepository::create(config);
  ASSERT_TRUE(created) << created.error();
  const PostgresRepository& receivers = *created;
  int n = 0;
  const auto insert = [&] {
    ++n;
    return test_support::run(
        receivers.insert_multichain_receiver_pda_record("Pda" + std::to_string(n), "destination", 8453));
  };
  // Inserts at once, as many HTTP workers would make them; how many failed.
  const auto insert_together = [&](std::size_t count) {
    boost::asio::io_context io;
    std::size_t failed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      ++n;
      boost::asio::co_spawn(
          io,
          [&, pda = "Pda" + std::to_string(n)]() -> boost::asio::awaitable<void> {
            auto done = co_await receivers.insert_multichain_receiver_pda_record(pda, "destination", 8453);
            if (!done) ++failed;
          },
          boost::asio::detached);
    }
    io.run();
    return failed;
  };

  ASSERT_TRUE(insert());
  EXPECT_EQ(backends(), 1u);

  postgres.run("PELLAR_TEST_POSTGRES_STOP");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto failed = insert();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("Failed to get database connection: ", 0), 0u) << failed.error();
  }
  EXPECT_EQ(insert_together(kMaxConnections + 4), kMaxConnections + 4);
  EXPECT_EQ(receivers.pool_stats().waiting, 0u);

  postgres.run("PELLAR_TEST_POSTGRES_START");
  // The connection that died with the old server is replaced, not handed out again.
  const auto after = insert();
  EXPECT_TRUE(after) << after.error();
  EXPECT_EQ(insert_together(kMaxConnections + 4), 0u);
  const auto settled = backends();
  EXPECT_LE(settled, kMaxConnections);
  EXPECT_EQ(settled, receivers.pool_stats().open);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(insert());
  EXPECT_EQ(insert_together(kMaxConnections + 4), 0u);
  // How many connections a burst opens follows how much of it overlaps, which the machine's
  // load decides; but every connection the server holds is one the pool holds, within its bound.
  const auto after_load = backends();
  EXPECT_LE(after_load, kMaxConnections);
  EXPECT_EQ(receivers.pool_stats().open, after_load);
  // Every insert outside the outage is recorded once.
  EXPECT_EQ(psql("SELECT count(*) FROM multichain_receivers"), std::to_string(1 + 1 + 2 * (kMaxConnections + 4) + 20));
}

}  // namespace
