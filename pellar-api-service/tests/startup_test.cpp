/*
 * Tests the startup helpers: the HTTP worker count derived from a processor count, the machine's
 * processor count, and the checking of a configured listening port against the 16-bit range.
 */
#include "startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

struct WorkerCase {
  std::size_t processors;
  std::size_t workers;
};

class WorkerCount : public ::testing::TestWithParam<WorkerCase> {};

TEST_P(WorkerCount, IsHalfTheProcessorsRoundedDownAndAtLeastOne) {
  EXPECT_EQ(startup::http_worker_count(GetParam().processors), GetParam().workers);
}

// Each case is named from its processor count, as in "Processors8", so the seven counts give seven
// distinct test names.
INSTANTIATE_TEST_SUITE_P(Table, WorkerCount,
                         ::testing::Values(WorkerCase{0, 1}, WorkerCase{1, 1}, WorkerCase{2, 1}, WorkerCase{3, 1},
                                           WorkerCase{8, 4}, WorkerCase{9, 4}, WorkerCase{64, 32}),
                         [](const auto& info) { return "Processors" + std::to_string(info.param.processors); });

TEST(AvailableProcessors, CountsAtLeastOne) {
  const auto processors = startup::available_processors();
  ASSERT_TRUE(processors) << processors.error();
  EXPECT_GE(*processors, 1u);
}

TEST(ListeningPort, TakesEveryPortNumberAndRefusesLargerValuesByName) {
  for (const std::uint64_t port : {0ull, 1ull, 8080ull, 65535ull}) {
    const auto taken = startup::listening_port(port);
    ASSERT_TRUE(taken) << port;
    EXPECT_EQ(*taken, port);
  }
  // 131072 + 80 is 131152, which would read as port 80 if it were cut to 16 bits, so it must be
  // refused rather than wrapped.
  for (const std::uint64_t port : {65536ull, 131072ull + 80ull, 18446744073709551615ull}) {
    const auto taken = startup::listening_port(port);
    ASSERT_FALSE(taken) << port;
    EXPECT_THAT(taken.error(), HasSubstr("api_port"));
    EXPECT_THAT(taken.error(), HasSubstr(std::to_string(port)));
  }
}

}  // namespace
