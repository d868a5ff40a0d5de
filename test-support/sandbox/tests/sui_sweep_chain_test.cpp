// The sandbox's Sui node over HTTP: it executes only a sweep-account creation that the
// keeper sent, the gas station paid for, and both signed; its effects are then read back.
#include "sui_sweep_chain.hpp"

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "pellar_runtime/base64.hpp"
#include "sui_types/transaction.hpp"
#include "test_support/sui_replies.hpp"

namespace {

namespace json = boost::json;
using namespace sui_types::transaction;
using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;

// Runs the sandbox Sui chain behind a fake JSON-RPC node and drives it over real HTTP. The fixture
// reads its settings from kScenario and has the chain serve that node and a fake gas station. Each
// test builds a sweep-account creation, signs it with chosen keys and posts it as
// sui_executeTransactionBlock, then checks both the reply and the sweep accounts the chain
// recorded. The first test follows a valid creation through the object, table and transaction
// reads and shows that a repeat creation fails. The second test changes one field at a time and
// expects every variant to be refused with nothing recorded.
const char* kScenario = R"({
  "keeper_secret_hex": "c5a42b1e6cff00cb6cbe1ff0f18390338fae4f0723a630deeafe7afc8a040c84",
  "sponsor_secret_hex": "f5e5b8184698ad4014734153c4cd348952e751ff58327891cdf9f3211dbc9f95",
  "package": "0x5a0001", "bank": "0x5a00bb", "table": "0x5a07ab",
  "keeper_coin": "0x5a00c0", "station_coin": "0x5a005c"})";

// One JSON-RPC call to the node; its "result" or "error".
json::object call(const std::string& url, const std::string& method, json::array params) {
  namespace http = boost::beast::http;
  const auto port = url.substr(url.rfind(':') + 1, url.find('/', url.rfind(':')) - url.rfind(':') - 1);
  boost::asio::io_context io;
  boost::asio::ip::tcp::resolver resolver(io);
  boost::beast::tcp_stream stream(io);
  stream.connect(resolver.resolve("127.0.0.1", port));
  // The 11 selects HTTP/1.1.
  http::request<http::string_body> request(http::verb::post, "/", 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::content_type, "application/json");
  request.body() = json::serialize(json::object{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}});
  request.prepare_payload();
  http::write(stream, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  // Returns the whole JSON-RPC envelope, so callers test for "result" or "error" themselves.
  // as_object throws if the body is not a JSON object.
  return json::parse(response.body()).as_object();
}

class SuiSweepChainTest : public ::testing::Test {
 protected:
  // settings_ is declared before chain_, so it is already parsed when chain_ is built from it.
  // station_ and node_ are also built before this body runs, so serve() is handed constructed
  // objects.
  SuiSweepChainTest() : settings_(*pellar_sandbox::read_sui_sweep_settings(json::parse(kScenario))), chain_(settings_) {
    chain_.serve(node_, station_, {});
  }

  // The creation for `user` as the service builds it and the gas station sponsors it.
  TransactionData creation(std::uint8_t user_fill) const {
    // Every field is either fixed here or taken from settings_, so two calls with the same fill
    // give equal data. Only the user address varies: all 32 of its bytes are set to user_fill.
    const auto package = *ObjectID::parse(settings_.package);
    sui_types::base_types::AddressBytes user{};
    user.fill(user_fill);
    TransactionData data;
    data.kind.inputs.push_back(pure_address(SuiAddress(user)));
    // Input 1 is the bank as a shared object with its flag set to true. The refusal cases swap its
    // id or set the flag to false, so the chain must check both.
    data.kind.inputs.push_back(ObjectArg(SharedObject{*ObjectID::parse(settings_.bank), 12345, true}));
    // The single Move call passes input 0 (the user) and input 1 (the bank). It instantiates the
    // function with the package's own LIQUIDITY_POOL type.
    data.kind.commands.push_back(ProgrammableMoveCall{
        package,
        "liquidity_pool",
        "create_sweep_account_for_user",
        {sui_types::type_tag::TypeTag::structure({package.to_address(), "liquidity_pool", "LIQUIDITY_POOL", {}})},
        {Argument::input(0), Argument::input(1)}});
    // The keeper is the sender and the sponsor owns the gas payment; the refusal test breaks each
    // of these roles.
    data.sender = settings_.keeper.address();
    const auto digest = *sui_types::digests::Digest::parse(test_support::sui_replies::kDigest);
    data.gas_data = GasData{{{*ObjectID::parse(settings_.station_coin), 77, digest}}, settings_.sponsor.address(), 750, 9000000};
    return data;
  }

  json::object execute(const TransactionData& data, const std::vector<const sui_types::crypto::SuiKeyPair*>& signers) {
    json::array signatures;
    // Each signer signs the same TransactionData, and the signatures keep the order of signers.
    for (const auto* key : signers) signatures.push_back(json::string(sign_transaction(*key, data)->to_base64()));
    const auto bytes = data.to_bcs();
    // The parameters are the base64 BCS bytes, the signature list and an empty options object.
    return call(node_.url(), "sui_executeTransactionBlock",
                json::array{json::string(pellar_runtime::base64_encode(bytes)), signatures, json::object{}});
  }

  pellar_sandbox::SuiSweepSettings settings_;
  pellar_sandbox::SuiSweepChain chain_;
  test_support::FakeGasStation station_{"key"};
  test_support::FakeRpcNode node_;
};

TEST_F(SuiSweepChainTest, ACreationSignedByKeeperAndSponsorMakesASweepAccountThatIsReadBack) {
  const auto reply = execute(creation(0x3c), {&settings_.keeper, &settings_.sponsor});
  ASSERT_TRUE(reply.contains("result")) << json::serialize(reply);
  const auto& result = reply.at("result").as_object();
  EXPECT_EQ(result.at("effects").at("status").at("status"), "success");
  const auto accounts = chain_.sweep_accounts();
  ASSERT_EQ(accounts.size(), 1u);
  std::string user = "0x";
  // Thirty-two bytes of 0x3c print as "0x" followed by 64 characters, "3c" repeated.
  for (int i = 0; i < 32; ++i) user += "3c";
  EXPECT_EQ(accounts[0].user, user);
  // The created SweepAccount must be the first object change, and its id must match the one the
  // chain recorded.
  const auto& created = result.at("objectChanges").as_array().at(0).as_object();
  EXPECT_EQ(created.at("type"), "created");
  EXPECT_EQ(created.at("objectType"), json::string(settings_.package + "::liquidity_pool::SweepAccount"));
  EXPECT_EQ(created.at("objectId"), json::string(accounts[0].object_id));

  // The object, the bank's table and the transaction all answer the creation.
  const auto object = call(node_.url(), "sui_getObject", json::array{json::string(accounts[0].object_id), json::object{}});
  EXPECT_EQ(object.at("result").at("data").at("type"), json::string(settings_.package + "::liquidity_pool::SweepAccount"));
  const auto table = call(node_.url(), "suix_getDynamicFields", json::array{json::string(settings_.table), nullptr, nullptr});
  ASSERT_EQ(table.at("result").at("data").as_array().size(), 1u);
  EXPECT_EQ(table.at("result").at("data").as_array()[0].at("objectId"), json::string(accounts[0].object_id));
  // Reading the transaction back by the recorded digest must give exactly the result that the
  // execution returned.
  const auto read = call(node_.url(), "sui_getTransactionBlock", json::array{json::string(accounts[0].digest), json::object{}});
  EXPECT_EQ(read.at("result"), reply.at("result"));

  // A second creation for the same user aborts in the package: no second account.
  auto again = creation(0x3c);
  // Raising the price makes the bytes differ from the first creation, so this is a new transaction
  // rather than the same one again. The failure then comes from the package itself, and the
  // effects report it.
  again.gas_data.price = 751;
  const auto second = execute(again, {&settings_.keeper, &settings_.sponsor});
  EXPECT_EQ(second.at("result").at("effects").at("status").at("status"), "failure");
  EXPECT_EQ(chain_.sweep_accounts().size(), 1u);
}

TEST_F(SuiSweepChainTest, ATransactionItCannotExecuteIsRefusedAndChangesNothing) {
  // Each case edits a valid creation through change; sponsor_signs decides whether the sponsor's
  // signature is added to the keeper's.
  struct Case {
    const char* name;
    std::function<void(TransactionData&)> change;
    bool sponsor_signs = true;
  };
  const std::vector<Case> cases = {
      {"the sponsor did not sign", [](TransactionData&) {}, false},
      {"the keeper pays its own gas",
       [this](TransactionData& d) {
         // The keeper becomes the gas owner while the sponsor still signs, so the sponsorship no
         // longer matches the signers.
         d.gas_data.owner = settings_.keeper.address();
       }},
      {"another function", [](TransactionData& d) { d.kind.commands[0].function = "drain_bank"; }},
      {"another bank",
       [](TransactionData& d) { d.kind.inputs[1] = ObjectArg(SharedObject{*ObjectID::parse("0x99"), 12345, true}); }},
      {"the bank by immutable reference",
       [this](TransactionData& d) {
         d.kind.inputs[1] = ObjectArg(SharedObject{*ObjectID::parse(settings_.bank), 12345, false});
       }},
      {"another sender", [this](TransactionData& d) { d.sender = settings_.sponsor.address(); }},
  };
  // Each case starts from a fresh creation for user 0x41 and changes one thing, so the refusal is
  // due to that change alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = creation(0x41);
    c.change(data);
    std::vector<const sui_types::crypto::SuiKeyPair*> signers{&settings_.keeper};
    if (c.sponsor_signs) signers.push_back(&settings_.sponsor);
    const auto reply = execute(data, signers);
    ASSERT_TRUE(reply.contains("error")) << json::serialize(reply);
    // Each variant must come back as an error with code -32602, not as a result whose effects
    // failed.
    EXPECT_EQ(reply.at("error").at("code"), -32602);
  }
  // Checked once, after all cases: none of the refused transactions may leave a sweep account
  // behind.
  EXPECT_TRUE(chain_.sweep_accounts().empty());
}

}  // namespace
