/*
 * Tests how `SuiClient` fetches and reads `sui_getTransactionBlock` replies, mostly their balance
 * changes. A fixture block describing a deposit is served by a fake node or turned into JSON. Each
 * test edits that JSON in one place and passes it to the node or straight to `decode_result`. The
 * expected `SuiTransactionBlockResponse` is built from the same unedited values and patched to
 * match each edit. Together the cases fix which owner shapes, amount texts, coin types and digests
 * are accepted. They also fix which inputs become decode errors whose text starts with the method
 * name.
 */
#include "sui_sdk/sui_client.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/serialize.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/chain_fixtures.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/run.hpp"

namespace {

namespace json = boost::json;
using sui_sdk::Error;
using sui_sdk::SuiClient;
using sui_sdk::rpc_types::BalanceChange;
using sui_sdk::rpc_types::I128;
using sui_sdk::rpc_types::Owner;
using sui_sdk::rpc_types::SuiTransactionBlockResponse;
using sui_sdk::rpc_types::SuiTransactionBlockResponseOptions;
using sui_types::base_types::SuiAddress;
using test_support::SuiBalanceChangeFixture;
using test_support::SuiTransactionBlockFixture;
using ::testing::HasSubstr;

// The digest of the fixture block; the fake node serves only this one.
constexpr const char* kDigest = "C8ugGVTZ6rXn13xYLrNN4MAGCJAmtkmpX15whZBAGkba";
constexpr const char* kSweepAccount = "0x5c4f8a3e2b1d0c9f8e7d6c5b4a39281706f5e4d3c2b1a09f8e7d6c5b4a392817";
constexpr const char* kBlockSender = "0x7d20dcdb2bca4f508ea9613994683eb4e76e9c4ed371169677c1be02aaf0b58e";
constexpr const char* kUsdc = "0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC";
// The canonical form of "0x2::sui::SUI", with its address padded to 64 hex digits. This is what
// the reader's `to_canonical_string` must produce.
constexpr const char* kSuiLong = "0x0000000000000000000000000000000000000000000000000000000000000002::sui::SUI";

// A single HTTP client, created on first use, is shared by every test in this file.
std::shared_ptr<http_client::Client> http() {
  static auto client = *http_client::Client::create();
  return client;
}

sui_types::digests::TransactionDigest digest() { return *sui_types::digests::Digest::parse(kDigest); }
SuiAddress address(const char* text) { return *SuiAddress::parse(text); }

// A deposit of 2 SUI and 5 USDC to the sweep account, paid by the sender.
SuiTransactionBlockFixture deposit_block() {
  // The sender's change is 2001747880, which is 1747880 more than the 2000000000 the sweep account
  // receives. The entries keep this order, and the tests index them 0 to 2.
  SuiTransactionBlockFixture block;
  block.digest = kDigest;
  block.sender = kBlockSender;
  block.balance_changes = std::vector<SuiBalanceChangeFixture>{
      {test_support::sui_address_owner(kBlockSender), "0x2::sui::SUI", "-2001747880"},
      {test_support::sui_address_owner(kSweepAccount), "0x2::sui::SUI", "2000000000"},
      {test_support::sui_address_owner(kSweepAccount), kUsdc, "5000000"},
  };
  return block;
}

// Converts by serializing and parsing again, because `decode_result` takes a `json_record` value,
// not a Boost one.
json_record::Value to_record_value(const json::value& value) { return *json_record::parse(json::serialize(value)); }

// Returns a mutable reference to balance change `i` in the reply, so a case can edit a single
// field in place.
json::object& change(json::value& result, std::size_t i) { return result.at("balanceChanges").as_array()[i].as_object(); }

// `full_content` turns on all seven show flags. Comparing the serialized params pins both the flag
// names and their order.
TEST(SuiGetTransactionBlock, AsksForTheDigestWithEveryResponsePart) {
  test_support::FakeRpcNode node;
  test_support::serve_sui_transaction_blocks(node, {deposit_block()});
  SuiClient client(node.url(), http());
  auto response =
      test_support::run(client.get_transaction_block(digest(), SuiTransactionBlockResponseOptions::full_content()));
  ASSERT_TRUE(response) << response.error().text();
  const auto calls = node.calls("sui_getTransactionBlock");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(json::serialize(calls[0].params),
            std::string("[\"") + kDigest +
                R"(",{"showInput":true,"showRawInput":true,"showEffects":true,"showEvents":true,"showObjectChanges":true,"showBalanceChanges":true,"showRawEffects":true}])");
}

// Coin types come back as `TypeTag` values, so the short "0x2::sui::SUI" prints in canonical long
// form. Amounts come back as `I128`.
TEST(SuiGetTransactionBlock, ReadsTheBalanceChangesWithCoinTypesAsTypeTags) {
  test_support::FakeRpcNode node;
  test_support::serve_sui_transaction_blocks(node, {deposit_block()});
  SuiClient client(node.url(), http());
  auto response =
      test_support::run(client.get_transaction_block(digest(), SuiTransactionBlockResponseOptions::full_content()));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->digest, digest());
  ASSERT_TRUE(response->balance_changes.has_value());
  const auto& changes = *response->balance_changes;
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].owner, Owner::address_owner(address(kBlockSender)));
  EXPECT_EQ(changes[0].amount, I128(-2001747880));
  EXPECT_EQ(changes[1].owner.get_owner_address()->to_string(), kSweepAccount);
  EXPECT_EQ(changes[1].coin_type.kind(), sui_types::type_tag::TypeTag::Kind::Struct);
  EXPECT_EQ(changes[1].coin_type.to_canonical_string(), kSuiLong);
  EXPECT_EQ(changes[1].amount, I128(2000000000));
  EXPECT_EQ(changes[2].coin_type.to_canonical_string(), kUsdc);
}

// The node path contains "SECRETKEY" so the test can check that the RPC error text leaves it out.
TEST(SuiGetTransactionBlock, AnUnknownDigestOrAnotherTransactionIsAnError) {
  test_support::FakeRpcNode node("/v1/SECRETKEY");
  test_support::serve_sui_transaction_blocks(node, {deposit_block()});
  SuiClient client(node.url(), http());
  // This digest is not served, so the node answers with RPC error -32602.
  const auto other = *sui_types::digests::Digest::parse("C47TySmRgyfwwgh41SmYGiZoVZiCkVXLTzJvZHNuUHrK");
  auto unknown =
      test_support::run(client.get_transaction_block(other, SuiTransactionBlockResponseOptions::full_content()));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, Error::Kind::rpc);
  EXPECT_EQ(unknown.error().code, -32602);
  EXPECT_THAT(unknown.error().text(), ::testing::Not(HasSubstr("SECRETKEY")));

  // The pushed reply answers the next call and carries the fixture's digest. The client compares
  // it with the requested digest and refuses the mismatch.
  node.push_result("sui_getTransactionBlock", deposit_block().to_json());
  auto mismatched =
      test_support::run(client.get_transaction_block(other, SuiTransactionBlockResponseOptions::full_content()));
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().kind, Error::Kind::decode);
  EXPECT_THAT(mismatched.error().text(), HasSubstr("the node answered with another digest"));

  // Unlike coin metadata, a null result here is a decode error, not an empty value.
  node.push_result("sui_getTransactionBlock", nullptr);
  auto null_result =
      test_support::run(client.get_transaction_block(digest(), SuiTransactionBlockResponseOptions::full_content()));
  ASSERT_FALSE(null_result);
  EXPECT_EQ(null_result.error().kind, Error::Kind::decode);
}

// Each case edits one part of the reply and patches the expected response to match. The "as
// written" case checks the unedited block.
TEST(SuiTransactionBlockReader, ReadsOwnersAmountsAndMissingChanges) {
  struct Case {
    std::string name;
    std::function<void(json::value&)> change;
    std::function<void(SuiTransactionBlockResponse&)> expect;
  };
  const std::vector<Case> cases = {
      {"as written", [](json::value&) {}, [](SuiTransactionBlockResponse&) {}},
      {"object owner", [](json::value& r) { change(r, 1)["owner"] = json::object{{"ObjectOwner", kSweepAccount}}; },
       [](SuiTransactionBlockResponse& e) { (*e.balance_changes)[1].owner = Owner::object_owner(address(kSweepAccount)); }},
      {"consensus address owner",
       [](json::value& r) {
         // The `start_version` is dropped: the expected owner keeps only the address.
         change(r, 1)["owner"] =
             json::object{{"ConsensusAddressOwner", json::object{{"start_version", 77}, {"owner", kSweepAccount}}}};
       },
       [](SuiTransactionBlockResponse& e) {
         (*e.balance_changes)[1].owner = Owner::consensus_address_owner(address(kSweepAccount));
       }},
      {"shared owner", [](json::value& r) { change(r, 1)["owner"] = test_support::sui_shared_owner(9); },
       [](SuiTransactionBlockResponse& e) { (*e.balance_changes)[1].owner = Owner::shared(9); }},
      {"immutable", [](json::value& r) { change(r, 1)["owner"] = "Immutable"; },
       [](SuiTransactionBlockResponse& e) { (*e.balance_changes)[1].owner = Owner::immutable(); }},
      {"short owner address", [](json::value& r) { change(r, 1)["owner"] = test_support::sui_address_owner("0x2"); },
       [](SuiTransactionBlockResponse& e) {
         (*e.balance_changes)[1].owner = Owner::address_owner(address("0x2"));
       }},
      {"largest i128", [](json::value& r) { change(r, 1)["amount"] = "170141183460469231731687303715884105727"; },
       [](SuiTransactionBlockResponse& e) { (*e.balance_changes)[1].amount = (I128(1) << 127) - 1; }},
      {"smallest i128", [](json::value& r) { change(r, 1)["amount"] = "-170141183460469231731687303715884105728"; },
       [](SuiTransactionBlockResponse& e) { (*e.balance_changes)[1].amount = -(I128(1) << 127); }},
      {"no balance changes", [](json::value& r) { r.as_object().erase("balanceChanges"); },
       [](SuiTransactionBlockResponse& e) { e.balance_changes.reset(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = deposit_block().to_json();
    c.change(reply);
    // The expected response repeats the fixture's three changes. The coin types are parsed from
    // text, so both sides go through the same `TypeTag` parser.
    SuiTransactionBlockResponse expected;
    expected.digest = digest();
    expected.balance_changes = std::vector<BalanceChange>{
        {Owner::address_owner(address(kBlockSender)), *sui_types::type_tag::TypeTag::parse("0x2::sui::SUI"), -2001747880},
        {Owner::address_owner(address(kSweepAccount)), *sui_types::type_tag::TypeTag::parse("0x2::sui::SUI"),
         2000000000},
        {Owner::address_owner(address(kSweepAccount)), *sui_types::type_tag::TypeTag::parse(kUsdc), 5000000},
    };
    c.expect(expected);
    // Decodes straight from JSON with no node, so only the reader is tested.
    auto read = SuiClient::decode_result<SuiTransactionBlockResponse>("sui_getTransactionBlock", to_record_value(reply));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->digest, expected.digest);
    // Only the digest and the balance changes are compared, because the fixture's other parts are
    // not part of the expected response.
    EXPECT_EQ(read->balance_changes, expected.balance_changes);
  }
}

// An owner kind the reader does not know still decodes, as `Owner::Kind::other`. Asking it for an
// address gives the error text "Unexpected owner type".
TEST(SuiTransactionBlockReader, AnOwnerOfAnUnknownKindIsReadButHasNoAddress) {
  json::value reply = deposit_block().to_json();
  change(reply, 1)["owner"] = json::object{{"Party", kBlockSender}};
  auto read = SuiClient::decode_result<SuiTransactionBlockResponse>("sui_getTransactionBlock", to_record_value(reply));
  ASSERT_TRUE(read) << read.error().text();
  const auto& owner = (*read->balance_changes)[1].owner;
  EXPECT_EQ(owner.kind, Owner::Kind::other);
  EXPECT_EQ(owner.get_owner_address().error(), "Unexpected owner type");
}

// Amounts must be a string of canonical decimal digits within i128: no plus sign and no leading
// zero. This is stricter than the gas price reader, which accepts "+7" and "0750". The text "0OIl"
// uses only characters that base58 leaves out.
TEST(SuiTransactionBlockReader, RefusesMalformedChanges) {
  struct Case {
    std::string name;
    std::function<void(json::value&)> change;
  };
  const std::vector<Case> cases = {
      {"amount a number", [](json::value& r) { change(r, 1)["amount"] = 2000000000; }},
      {"amount a fraction", [](json::value& r) { change(r, 1)["amount"] = "1.5"; }},
      {"amount with a leading zero", [](json::value& r) { change(r, 1)["amount"] = "02"; }},
      {"amount with a plus", [](json::value& r) { change(r, 1)["amount"] = "+2"; }},
      {"amount past i128", [](json::value& r) { change(r, 1)["amount"] = "170141183460469231731687303715884105728"; }},
      {"amount below i128", [](json::value& r) { change(r, 1)["amount"] = "-170141183460469231731687303715884105729"; }},
      {"amount of 40 digits", [](json::value& r) { change(r, 1)["amount"] = std::string(40, '1'); }},
      {"amount missing", [](json::value& r) { change(r, 1).erase("amount"); }},
      {"coin type not a type", [](json::value& r) { change(r, 1)["coinType"] = "0x2::sui"; }},
      {"coin type missing", [](json::value& r) { change(r, 1).erase("coinType"); }},
      {"owner address not hex", [](json::value& r) { change(r, 1)["owner"] = test_support::sui_address_owner("0xzz"); }},
      {"owner as a bare address owner", [](json::value& r) { change(r, 1)["owner"] = "AddressOwner"; }},
      {"consensus owner without address",
       [](json::value& r) {
         // A consensus owner that has a `start_version` but no `owner` address is refused.
         change(r, 1)["owner"] = json::object{{"ConsensusAddressOwner", json::object{{"start_version", 1}}}};
       }},
      {"balance changes an object", [](json::value& r) { r.as_object()["balanceChanges"] = json::object{}; }},
      {"digest not base58", [](json::value& r) { r.as_object()["digest"] = "0OIl"; }},
      {"digest missing", [](json::value& r) { r.as_object().erase("digest"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::value reply = deposit_block().to_json();
    c.change(reply);
    auto read = SuiClient::decode_result<SuiTransactionBlockResponse>("sui_getTransactionBlock", to_record_value(reply));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, Error::Kind::decode);
    // Every refusal is a decode error, and its text starts with the method name.
    EXPECT_THAT(read.error().text(), ::testing::StartsWith("Failed to decode the reply of sui_getTransactionBlock: "));
  }
}

// Shared and immutable owners have no address. An object owner yields its object's address, just
// as an address owner yields its own.
TEST(SuiOwner, OnlyAddressKindsHaveAnOwnerAddress) {
  EXPECT_EQ(Owner::shared().get_owner_address().error(), "Unexpected owner type");
  EXPECT_EQ(Owner::immutable().get_owner_address().error(), "Unexpected owner type");
  EXPECT_EQ(*Owner::object_owner(address(kBlockSender)).get_owner_address(), address(kBlockSender));
}

}  // namespace
