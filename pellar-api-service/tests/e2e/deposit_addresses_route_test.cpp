// GET "/deposit-addresses" and "/multichain-receiver-deposit-addresses" through HTTP: queries
// the framework refuses, and failures of the gateways behind the handler.
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/service_world.hpp"
#include "test_support/log_capture.hpp"

namespace {

using ::testing::StartsWith;

// The user address sent as the deposit-address query value.
const std::string kUserAddress = "4Nd1mBQtrMJVYVfKf2PJy9NZUZdTAsp7D4xWLs4gDB4T";
// "0x", sixty-two zeros and "bb": 66 characters, set as the config's sui_bank.
const std::string kBank = "0x" + std::string(62, '0') + "bb";

// Each target either lacks a required parameter or spells it in the wrong case
// (tarvoaccountaddress). The query extractor refuses it with plain text before the handler runs.
TEST(DepositAddressRoutes, AQueryWithoutItsParametersGetsTheFrameworksReply) {
  e2e::ServiceWorld world;
  for (const std::string& target : std::vector<std::string>{"/deposit-addresses", "/deposit-addresses?tarvoaccountaddress=" + kUserAddress, "/multichain-receiver-deposit-addresses",
        "/multichain-receiver-deposit-addresses?chainId=8453", "/multichain-receiver-deposit-addresses?destinationAddress=x"}) {
    SCOPED_TRACE(target);
    const auto reply = world.get(target);
    EXPECT_EQ(reply.status, 400u);
    EXPECT_THAT(reply.body, StartsWith("Query deserialize error: "));  // no error record
  }
  // No node was asked anything, which shows each refusal came before any gateway call.
  EXPECT_TRUE(world.tarvo_node.calls().empty());
  EXPECT_TRUE(world.sui_node.calls("sui_getObject").empty());
}

TEST(DepositAddressRoutes, AFailingGatewayIsAServerErrorWithItsText) {
  const std::string prefix = "Failed to retrieve or initialise user deposit addresses due to: ";
  struct Case {
    const char* name;
    bool tarvo_read_fails;
    std::string message_start;
    std::size_t sui_reads;
  };
  // If the account read succeeds with no account, the handler goes on to the bank lookup on the
  // SUI node, which fails. If the account read fails, the SUI node is never asked.
  const std::vector<Case> cases = {
      {"the bank lookup fails", false,
       prefix + "Failed to verify if user has a sweep account already initialised on SUI due to: ", 1},
      {"the account read fails: no lookup", true, prefix + "Failed to retrieve account data for account: ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new world, so the call counts it checks start from zero.
    e2e::ServiceWorld world([](config::AppConfig& config) { config.sui_bank = kBank; });
    if (c.tarvo_read_fails) {
      world.tarvo_node.set_error("getAccountInfo", -32603, "Internal error");
    } else {
      world.tarvo_node.set_result("getAccountInfo", e2e::account_result(std::nullopt));
    }
    world.sui_node.set_error("sui_getObject", -32000, "node overloaded");
    // The camelCase parameter name here is the one the route accepts.
    const auto reply = world.get("/deposit-addresses?tarvoAccountAddress=" + kUserAddress);
    EXPECT_EQ(reply.status, 500u);
    const auto body = boost::json::parse(reply.body).as_object();
    EXPECT_EQ(body.at("code"), "InternalServerError");
    EXPECT_THAT(std::string(body.at("message").as_string()), StartsWith(c.message_start));
    EXPECT_EQ(world.sui_node.calls("sui_getObject").size(), c.sui_reads);
    EXPECT_TRUE(world.tarvo_node.calls("sendTransaction").empty());
    EXPECT_TRUE(world.gas_station.calls().empty());
  }
}

// A failing read of the receiver account ends in 500 with the nested text, logs an error and sends
// no transaction.
TEST(DepositAddressRoutes, AReceiverReadFailingAtTheNodeIsAServerErrorAndSendsNothing) {
  e2e::ServiceWorld world;
  world.tarvo_node.set_error("getAccountInfo", -32603, "Internal error");
  test_support::LogCapture log;
  const auto reply = world.get("/multichain-receiver-deposit-addresses?chainId=8453&destinationAddress="
                               "0x52908400098527886E0F7030069857D2E4169EE7");
  EXPECT_EQ(reply.status, 500u);
  const auto body = boost::json::parse(reply.body).as_object();
  EXPECT_EQ(body.at("code"), "InternalServerError");
  EXPECT_THAT(std::string(body.at("message").as_string()),
              StartsWith("Failed to initialise multichain receiver PDA account due to: Failed to read multichain "
                         "receiver account "));
  EXPECT_THAT(log.lines_at("error"), ::testing::Contains(StartsWith("Failed to initialise multichain receiver PDA due to: ")));
  EXPECT_TRUE(world.tarvo_node.calls("sendTransaction").empty());
}

}  // namespace
