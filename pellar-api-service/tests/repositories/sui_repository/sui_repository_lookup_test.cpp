// Finding a user's sweep account in the bank's table, and the package check.
#include <string>

#include <gmock/gmock.h>

#include "sui_repository_fixture.hpp"

namespace {

using namespace sui_repository_fixture;
using test_support::run;

// Tests cover finding a user's sweep account and checking which package a sweep account's type
// comes from. The lookup reads the bank with content only, takes the id of its `sweep_accounts`
// table, then lists the table's dynamic fields page by page, following the node's cursor. It stops
// at the entry whose name is the user's address, whose value is the account id. The package check
// reads an object's type only and compares its package part in canonical form. Tests queue node
// replies one per expected call and inspect the recorded requests afterwards.
const std::string kBankType = kPackage + "::liquidity_pool::Bank";

// One table entry: the name is the address text of `user_of(user)`, and the value is the sweep
// account id.
std::pair<std::string, std::string> entry(std::uint8_t user, const std::string& account) {
  return {SuiAddress(user_of(user).to_bytes()).to_string(), account};
}

class SuiLookupTest : public SuiRepositoryTest {
 protected:
  // Bank at version 3 with no type or owner, whose content holds `kBankType` and a
  // `sweep_accounts` table with id `kTable`.
  void bank_with_table() {
    node_.set_result("sui_getObject",
                     replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
  }
};

// A single page with no entries and no next page gives "none". The listing sends the table id
// followed by two nulls, which means no cursor on the first page. The bank read asks for content
// and nothing else.
TEST_F(SuiLookupTest, AnEmptyTableGivesNoneAfterOneListing) {
  bank_with_table();
  node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({}, std::nullopt, false));
  auto found = run(repository().get_user_sweep_account(user_of(1)));
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(*found);
  const auto listings = node_.calls("suix_getDynamicFields");
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].params, boost::json::parse(R"([")" + kTable + R"(", null, null])"));
  const auto reads = node_.calls("sui_getObject");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].params, boost::json::parse(R"([")" + kBank + R"(", {"showType": false, "showOwner": false,
      "showPreviousTransaction": false, "showDisplay": false, "showContent": true, "showBcs": false,
      "showStorageRebate": false}])"));
}

TEST_F(SuiLookupTest, FieldsWrittenWithTheirTypesAreReadToo) {
  auto content = replies::bank_content(kBankType, kTable);
  auto fields = content.at("fields");
  // Wraps the bank's fields as {type, fields}, the nested form the lookup also accepts.
  content.as_object()["fields"] = boost::json::object{{"type", kBankType}, {"fields", fields}};
  node_.push_result("sui_getObject", replies::object(kBank, 3, std::nullopt, std::nullopt, content));
  node_.push_result("suix_getDynamicFields",
                    replies::dynamic_field_page({entry(1, hex_id("a1"))}, std::nullopt, false));
  auto found = run(repository().get_user_sweep_account(user_of(1)));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->to_string(), hex_id("a1"));
}

// The cursors "c1" and "c2" from the first two pages are sent on the second and third listings.
// The third page still reports a next page, yet only three listings occur, because the search
// stops once the user's entry is found.
TEST_F(SuiLookupTest, AnEntryOnTheThirdPageIsFoundAfterThreeListings) {
  bank_with_table();
  node_.push_result("suix_getDynamicFields",
                    replies::dynamic_field_page({entry(2, hex_id("a2")), entry(3, hex_id("a3"))}, "c1", true));
  node_.push_result("suix_getDynamicFields", replies::dynamic_field_page({entry(4, hex_id("a4"))}, "c2", true));
  node_.push_result("suix_getDynamicFields",
                    replies::dynamic_field_page({entry(5, hex_id("a5")), entry(1, hex_id("a1"))}, "c3", true));
  auto found = run(repository().get_user_sweep_account(user_of(1)));
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->to_string(), hex_id("a1"));
  const auto listings = node_.calls("suix_getDynamicFields");
  ASSERT_EQ(listings.size(), 3u);
  EXPECT_EQ(listings[1].params.as_array()[1].as_string(), "c1");
  EXPECT_EQ(listings[2].params.as_array()[1].as_string(), "c2");
}

// The repository is shared across cases, so the node's call record accumulates. The final check
// therefore shows that none of the four cases listed any dynamic fields.
TEST_F(SuiLookupTest, ABankWhoseSweepAccountsIsNotAStructHasNoEntryAndListsNothing) {
  struct Case {
    std::string name;
    boost::json::value content;
  };
  const Case cases[] = {
      {"an address", replies::move_object_content(kBankType, boost::json::object{{"sweep_accounts", hex_id("1")}})},
      {"a UID", replies::move_object_content(
                    kBankType, boost::json::object{{"sweep_accounts", boost::json::object{{"id", hex_id("1")}}}})},
      {"a number", replies::move_object_content(kBankType, boost::json::object{{"sweep_accounts", 7}})},
      {"a package", boost::json::object{{"dataType", "package"}, {"disassembled", boost::json::object{}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.push_result("sui_getObject", replies::object(kBank, 3, std::nullopt, std::nullopt, c.content));
    auto found = run(repository().get_user_sweep_account(user_of(1)));
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
  }
  EXPECT_TRUE(node_.calls("suix_getDynamicFields").empty());
}

// Each case queues its own replies on the shared node, and only the start of the error text is
// compared. The "alice" name fails the whole lookup even though the user's entry follows it on the
// same page. A reused cursor is reported as an error instead of being followed again.
TEST_F(SuiLookupTest, UnexpectedShapesAndFailedReadsAreErrors) {
  struct Case {
    std::string name;
    std::function<void(test_support::FakeRpcNode&)> script;
    std::string error;
  };
  const auto content = [](boost::json::object fields) { return replies::move_object_content(kBankType, fields); };
  // A table struct whose `id` field is the given value. Cases use it to place a malformed id
  // inside an otherwise well-formed table.
  const auto table = [](boost::json::value id) {
    return boost::json::object{{"type", "0x2::table::Table<address, 0x2::object::ID>"},
                               {"fields", boost::json::object{{"id", id}, {"size", "1"}}}};
  };
  const Case cases[] = {
      {"read fails", [](auto& n) { n.push_error("sui_getObject", -32000, "boom"); }, "Sui RPC error -32000"},
      {"missing bank", [](auto& n) { n.push_result("sui_getObject", replies::missing_object(kBank)); },
       "Bank object " + kBank + " was not found"},
      {"no content", [](auto& n) { n.push_result("sui_getObject", replies::object(kBank, 3)); },
       "Bank object " + kBank + " has no content"},
      {"Move object without fields",
       [](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt,
                                       boost::json::object{{"dataType", "moveObject"}, {"type", kBankType}}));
       },
       "Bank object " + kBank + " has no fields"},
      {"fields not a struct",
       [](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt,
                                       boost::json::object{{"dataType", "moveObject"},
                                                           {"type", kBankType},
                                                           {"fields", boost::json::object{{"id", hex_id("1")}}}}));
       },
       "Bank object " + kBank + " has fields that are not a struct: {\"id\":\"" + hex_id("1") + "\"}"},
      {"fields with their type but not an object",
       [](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt,
                                       boost::json::object{{"dataType", "moveObject"},
                                                           {"type", kBankType},
                                                           {"fields", boost::json::object{{"type", kBankType},
                                                                                          {"fields", 7}}}}));
       },
       "Bank object " + kBank + " has fields that are not a struct"},
      {"no sweep_accounts",
       [&](auto& n) {
         n.push_result("sui_getObject", replies::object(kBank, 3, std::nullopt, std::nullopt, content({{"other", 1}})));
       },
       "Bank object " + kBank + " has no field sweep_accounts"},
      {"table without id",
       [&](auto& n) {
         n.push_result(
             "sui_getObject",
             replies::object(
                 kBank, 3, std::nullopt, std::nullopt,
                 content({{"sweep_accounts",
                           boost::json::object{{"type", "x"}, {"fields", boost::json::object{{"size", "1"}}}}}})));
       },
       "The sweep_accounts table of the bank has no field id"},
      {"table id not a text",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt,
                                       content({{"sweep_accounts", table(boost::json::object{{"id", 5}})}})));
       },
       "The sweep_accounts table id is not an object with an id text: {\"id\":5}"},
      {"table id not an id",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt,
                                       content({{"sweep_accounts", table(boost::json::object{{"id", "0xq"}})}})));
       },
       "Invalid Sui object id \"0xq\""},
      {"entry name not a text",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
         auto page = replies::dynamic_field_page({entry(2, hex_id("a2"))}, std::nullopt, false);
         page.at("data").as_array()[0].at("name").at("value") = boost::json::object{{"x", 1}};
         n.push_result("suix_getDynamicFields", page);
       },
       "A sweep_accounts entry name is not a text: {\"x\":1}"},
      {"entry name not an address",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
         n.push_result(
             "suix_getDynamicFields",
             replies::dynamic_field_page({{"alice", hex_id("a2")}, entry(1, hex_id("a1"))}, std::nullopt, false));
       },
       "Invalid Sui address \"alice\""},
      {"listing fails",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
         n.push_error("suix_getDynamicFields", -32602, "bad cursor");
       },
       "Sui RPC error -32602"},
      {"next page without cursor",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
         n.push_result("suix_getDynamicFields", replies::dynamic_field_page({}, std::nullopt, true));
       },
       "The node reported a next page of dynamic fields without a cursor"},
      {"repeated cursor",
       [&](auto& n) {
         n.push_result("sui_getObject",
                       replies::object(kBank, 3, std::nullopt, std::nullopt, replies::bank_content(kBankType, kTable)));
         n.push_result("suix_getDynamicFields", replies::dynamic_field_page({}, "c1", true));
         n.push_result("suix_getDynamicFields", replies::dynamic_field_page({}, "c1", true));
       },
       "The node repeated the dynamic-field cursor c1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.script(node_);
    auto found = run(repository().get_user_sweep_account(user_of(1)));
    ASSERT_FALSE(found);
    // `rfind(c.error, 0)` returns 0 only when the error begins with `c.error`.
    EXPECT_EQ(found.error().rfind(c.error, 0), 0u) << found.error();
  }
}

// The short-written type matches because it names the same package as `kPackage`. Any module, type
// name or generics of that package count, while another package or the plain "package" type does
// not. A missing object or an object with no type gives false rather than an error. Reads ask for
// the type and not the content.
TEST_F(SuiLookupTest, PackageCheckComparesOnlyTheCanonicalPackagePart) {
  struct Case {
    std::string name;
    boost::json::value reply;
    bool expected;
  };
  const Case cases[] = {
      {"missing object", replies::missing_object(kSweepAccount), false},
      {"no type", replies::object(kSweepAccount, 3), false},
      {"sweep account", replies::object(kSweepAccount, 3, kSweepType), true},
      {"sweep account written short",
       replies::object(kSweepAccount, 3, kShortPackage + "::liquidity_pool::SweepAccount"), true},
      {"another type of the package", replies::object(kSweepAccount, 3, kPackage + "::other::Thing<u8, 0x2::sui::SUI>"),
       true},
      {"another package", replies::object(kSweepAccount, 3, hex_id("abc") + "::liquidity_pool::SweepAccount"), false},
      {"a package object", replies::object(kSweepAccount, 3, "package"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.push_result("sui_getObject", c.reply);
    auto owned = run(repository().is_correct_owner_for_sweep_account(kSweepAccount));
    ASSERT_TRUE(owned) << owned.error();
    EXPECT_EQ(*owned, c.expected);
  }
  const auto reads = node_.calls("sui_getObject");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].params.as_array()[1].at("showType"), true);
  EXPECT_EQ(reads[0].params.as_array()[1].at("showContent"), false);
}

TEST_F(SuiLookupTest, PackageCheckWithAShortFormOptionIsAlwaysFalse) {
  // Set before the first `repository()` call, so the repository is created with the short form.
  // Neither the long nor the short way of writing the type then matches.
  config_.sui_liquidity_pool_package_id = kShortPackage;
  for (const std::string& type : {kSweepType, kShortPackage + "::liquidity_pool::SweepAccount"}) {
    SCOPED_TRACE(type);
    node_.push_result("sui_getObject", replies::object(kSweepAccount, 3, type));
    auto owned = run(repository().is_correct_owner_for_sweep_account(kSweepAccount));
    ASSERT_TRUE(owned) << owned.error();
    EXPECT_FALSE(*owned);
  }
}

TEST_F(SuiLookupTest, PackageCheckErrors) {
  // A malformed id fails before any node call. The single recorded read therefore comes from the
  // second check, the one the node answers with an RPC error.
  auto bad_id = run(repository().is_correct_owner_for_sweep_account("0x12g"));
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().rfind("Invalid Sui object id \"0x12g\"", 0), 0u);
  node_.push_error("sui_getObject", -32000, "down");
  auto failed = run(repository().is_correct_owner_for_sweep_account(kSweepAccount));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("Sui RPC error -32000", 0), 0u) << failed.error();
  EXPECT_TRUE(node_.calls("sui_getObject").size() == 1u);
}

}  // namespace
