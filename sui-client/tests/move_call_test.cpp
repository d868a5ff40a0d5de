/*
 * Tests SuiClient::move_call against a FakeRpcNode that serves canned replies for each RPC method.
 * The fixture sets up a function whose second parameter is a mutable reference to a Bank struct,
 * and a bank object with a shared owner. Each test then queues pages of SUI coins, runs move_call
 * to completion, and checks both the built transaction data and the parameters the client sent.
 * Together the tests cover argument resolution, the choice of the gas coin across pages, and the
 * errors for bad requests and for pagination that would never end.
 */
#include <memory>
#include <string>

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

#include "sui_sdk/sui_client.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/run.hpp"
#include "test_support/sui_replies.hpp"

namespace {

using namespace sui_types::transaction;
namespace replies = test_support::sui_replies;
using sui_sdk::MoveCallRequest;
using sui_sdk::SuiClient;
using test_support::run;

const std::string kPackage = "0x" + std::string(62, 'a') + "cd";
const std::string kBank = "0x" + std::string(64, 'b');
const std::string kSender = "0x" + std::string(64, 'e');
const std::string kUser = "0x" + std::string(64, '1');
// Builds a 64-digit id from one repeated hex digit, so each digit gives a distinct coin id.
std::string coin(char c) { return "0x" + std::string(64, c); }

class MoveCallTest : public ::testing::Test {
 protected:
  // The replies given with set_result here serve every test; tests add their own per-call replies
  // with push_result.
  MoveCallTest() : client_(node_.url(), *http_client::Client::create()) {
    node_.set_result(
        "sui_getNormalizedMoveFunction",
        replies::sweep_account_function(kPackage, replies::mutable_reference_to(kPackage, "liquidity_pool", "Bank")));
    node_.set_result("sui_getObject", replies::object(kBank, 40, std::nullopt, replies::shared_owner(12345)));
  }

  // A valid request: one type argument, two arguments (the user address and the bank id), and a
  // gas budget of 9000000 at price 750.
  MoveCallRequest request() const {
    MoveCallRequest r;
    r.sender = *SuiAddress::parse(kSender);
    r.package = *ObjectID::parse(kPackage);
    r.module = "liquidity_pool";
    r.function = "create_sweep_account_for_user";
    r.type_arguments = {kPackage + "::liquidity_pool::LIQUIDITY_POOL"};
    r.arguments = {json_record::Value(kUser), json_record::Value(kBank)};
    r.gas_budget = 9000000;
    r.gas_price = 750;
    return r;
  }

  test_support::FakeRpcNode node_;
  SuiClient client_;
};

TEST_F(MoveCallTest, ResolvesTheCallAndPicksTheFirstCoinThatCoversTheBudget) {
  // The only coin on page one holds 8999999, one below the budget, so the client must follow the
  // "page-2" cursor. There the coin of exactly 9000000 covers the budget and is chosen ahead of
  // the larger one.
  node_.push_result("suix_getOwnedObjects", replies::coin_page({{coin('2'), 8999999}}, "page-2", true));
  node_.push_result("suix_getOwnedObjects",
                    replies::coin_page({{coin('3'), 9000000}, {coin('4'), 1u << 30}}, std::nullopt, false));
  auto data = run(client_.move_call(request()));
  ASSERT_TRUE(data) << data.error().text();

  ASSERT_EQ(data->kind.inputs.size(), 2u);
  EXPECT_EQ(data->kind.inputs[0], CallArg(pure_address(*SuiAddress::parse(kUser))));
  // The bank becomes a shared-object input at initial version 12345, mutable because its parameter
  // is a mutable reference.
  EXPECT_EQ(data->kind.inputs[1], CallArg(ObjectArg(SharedObject{*ObjectID::parse(kBank), 12345, true})));
  ASSERT_EQ(data->kind.commands.size(), 1u);
  EXPECT_EQ(data->kind.commands[0].function, "create_sweep_account_for_user");
  EXPECT_EQ(data->kind.commands[0].type_arguments[0].to_canonical_string(),
            kPackage + "::liquidity_pool::LIQUIDITY_POOL");
  EXPECT_EQ(data->kind.commands[0].arguments, (std::vector<Argument>{Argument::input(0), Argument::input(1)}));
  ASSERT_EQ(data->gas_data.payment.size(), 1u);
  EXPECT_EQ(data->gas_data.payment[0].object_id.to_string(), coin('3'));
  // The sender pays for gas, so the gas owner equals the sender.
  EXPECT_EQ(data->gas_data.owner, data->sender);
  EXPECT_EQ(data->gas_data.price, 750u);
  EXPECT_EQ(data->gas_data.budget, 9000000u);
  EXPECT_FALSE(data->expiration);

  const auto pages = node_.calls("suix_getOwnedObjects");
  ASSERT_EQ(pages.size(), 2u);
  // The third param is the cursor, null on the first request. The filter asks only for SUI coins,
  // with content shown.
  EXPECT_EQ(pages[0].params, boost::json::parse(R"([")" + kSender + R"(", {"filter": {"StructType":
      "0x2::coin::Coin<0x2::sui::SUI>"}, "options": {"showType": false, "showOwner": false,
      "showPreviousTransaction": false, "showDisplay": false, "showContent": true, "showBcs": false,
      "showStorageRebate": false}}, null, null])"));
  EXPECT_EQ(pages[1].params.as_array()[2], "page-2");
  const auto reads = node_.calls("sui_getObject");
  ASSERT_EQ(reads.size(), 1u);
  // The owner must be requested, because it decides whether the bank goes in as shared or as
  // owned.
  EXPECT_EQ(reads[0].params.as_array()[1].at("showOwner"), true);
  EXPECT_EQ(node_.calls("sui_getNormalizedMoveFunction")[0].params,
            boost::json::parse(R"([")" + kPackage + R"(", "liquidity_pool", "create_sweep_account_for_user"])"));
}

TEST_F(MoveCallTest, ImmutableReferenceToASharedObjectIsNotMutableAndOwnedObjectsGoByReference) {
  auto by_reference = replies::mutable_reference_to(kPackage, "liquidity_pool", "Bank");
  // Swaps MutableReference for Reference while keeping the same inner type.
  by_reference = boost::json::object{{"Reference", by_reference.at("MutableReference")}};
  node_.set_result("sui_getNormalizedMoveFunction", replies::sweep_account_function(kPackage, by_reference));
  node_.push_result("suix_getOwnedObjects", replies::coin_page({{coin('2'), 9000000}}, std::nullopt, false));
  auto shared = run(client_.move_call(request()));
  ASSERT_TRUE(shared) << shared.error().text();
  // The same shared input as before, but not mutable.
  EXPECT_EQ(shared->kind.inputs[1], CallArg(ObjectArg(SharedObject{*ObjectID::parse(kBank), 12345, false})));

  // Now the bank belongs to the sender, so it must go in by reference, with version 40 and the
  // digest from the object reply.
  node_.set_result("sui_getObject", replies::object(kBank, 40, std::nullopt, replies::address_owner(kSender)));
  node_.push_result("suix_getOwnedObjects",
                    replies::coin_page({{kBank, 1u << 30}, {coin('2'), 9000000}}, std::nullopt, false));
  auto owned = run(client_.move_call(request()));
  ASSERT_TRUE(owned) << owned.error().text();
  const auto& ref = std::get<ObjectRef>(std::get<ObjectArg>(owned->kind.inputs[1]));
  EXPECT_EQ(ref.version, 40u);
  EXPECT_EQ(ref.digest.to_string(), replies::kDigest);
  // The bank is an input, so it cannot pay gas even though its "balance" would.
  EXPECT_EQ(owned->gas_data.payment[0].object_id.to_string(), coin('2'));
}

TEST_F(MoveCallTest, CallsThatDoNotFitAndPagesThatNeverEndAreErrors) {
  struct Case {
    std::string name;
    std::function<void(MoveCallRequest&, test_support::FakeRpcNode&)> change;
    std::string text;
  };
  // Each case changes the valid request or queues extra node replies, then looks for its text
  // inside the error.
  const Case cases[] = {
      {"type argument not a type", [](MoveCallRequest& r, auto&) { r.type_arguments = {"0x2::"}; }, "Invalid type tag"},
      {"two type arguments", [](MoveCallRequest& r, auto&) { r.type_arguments.push_back("u8"); },
       "Expected 1 type arguments, got 2"},
      {"one argument", [](MoveCallRequest& r, auto&) { r.arguments.pop_back(); }, "Expected 2 arguments, got 1"},
      {"user not an address", [](MoveCallRequest& r, auto&) { r.arguments[0] = json_record::Value("0xzz"); },
       "Invalid Sui address"},
      {"missing bank",
       [](auto&, test_support::FakeRpcNode& n) { n.push_result("sui_getObject", replies::missing_object(kBank)); },
       "Object " + kBank + " does not exist"},
      {"no coin covers the budget",
       [](auto&, test_support::FakeRpcNode& n) {
         // A single coin of 10 and no next page leave nothing that covers 9000000.
         n.push_result("suix_getOwnedObjects", replies::coin_page({{coin('2'), 10}}, std::nullopt, false));
       },
       "No SUI coin of " + kSender + " covers the gas budget 9000000"},
      {"next page without cursor",
       [](auto&, test_support::FakeRpcNode& n) {
         // A next page is claimed but no cursor is given, so there would be no way to fetch it.
         n.push_result("suix_getOwnedObjects", replies::coin_page({}, std::nullopt, true));
       },
       "Failed to decode the reply of suix_getOwnedObjects: a next page without a cursor"},
      {"repeated cursor",
       [](auto&, test_support::FakeRpcNode& n) {
         // Two pages that both end at cursor c1 would loop forever, so the client must refuse the
         // repeat.
         n.push_result("suix_getOwnedObjects", replies::coin_page({}, "c1", true));
         n.push_result("suix_getOwnedObjects", replies::coin_page({}, "c1", true));
       },
       "Failed to decode the reply of suix_getOwnedObjects: the node repeated the cursor c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request();
    // Each case starts from a fresh valid request; the replies it queues sit on top of the
    // fixture's replies.
    c.change(r, node_);
    auto data = run(client_.move_call(r));
    ASSERT_FALSE(data);
    EXPECT_NE(data.error().text().find(c.text), std::string::npos) << data.error().text();
  }
}

}  // namespace
