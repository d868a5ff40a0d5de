/*
 * Tests token metadata lookups through TokenCacheRepository against fake HTTP and RPC servers and
 * a manual clock, so no real network is used and time passes only when a test advances the clock.
 * The fixture builds a repository wired to a fake search server (vessom_), fake nodes for chains
 * 8453 and 42161, and a Sui node, and sums the requests all four have seen. The tests cover which
 * chain ids are refused before any request, how long a cached entry lives, how cache keys are
 * formed, exact request bodies and targets, and how each kind of reply becomes metadata or an
 * error text. The last test calls the JSON record reader directly.
 */
#include "repositories/token_cache_repository.hpp"

#include <string>
#include <vector>

#include <boost/json/parse.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support/fake_http_server.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"

namespace {

using namespace std::chrono_literals;
using repositories::token_cache_repository::TokenCacheRepository;
using repositories::token_cache_repository::TokenMetadata;
using test_support::FakeHttpServer;
using test_support::FakeReply;
using test_support::FakeRpcNode;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kVessomKey = "vessom-key-1";
constexpr const char* kMint = "So11111111111111111111111111111111111111112";
constexpr const char* kEvmToken = "0x4200000000000000000000000000000000000006";
constexpr const char* kSuiCoin = "0x2::sui::SUI";
// Each error checked below starts with this text, followed by the specific reason.
constexpr const char* kPrefix = "Failed to retrieve token metadata: ";

// Builds the result object of a token metadata reply, splicing decimals and logo in as raw JSON so
// rows can pass "null", "7" or a quoted string; evm_result("6", "null") gives {"name":"Wrapped
// Ether","symbol":"WETH","decimals":6,"logo":null}.
std::string evm_result(const std::string& decimals, const std::string& logo = R"("https://logo")") {
  return R"({"name":"Wrapped Ether","symbol":"WETH","decimals":)" + decimals + R"(,"logo":)" + logo + "}";
}

class TokenCacheRepositoryTest : public ::testing::Test {
 protected:
  // The repository is held in an optional because it comes from a fallible factory and needs the
  // fakes' URLs, which exist only once the members are built.
  void SetUp() override { repository_.emplace(make(kVessomKey)); }

  // Points the config at the fakes and maps chain ids 8453 and 42161 to their node URLs, so no
  // other EVM chain has a node to ask.
  TokenCacheRepository make(const std::string& vessom_key) {
    config::AppConfig config;
    config.vessom_key = vessom_key;
    config.vessom_base_url = vessom_.base_url();
    config.sui_rpc_url = sui_.url();
    auto repository =
        TokenCacheRepository::create(config, {{8453, base_.url()}, {42161, arbitrum_.url()}}, clock_);
    EXPECT_TRUE(repository) << repository.error();
    return std::move(*repository);
  }

  // Drives the asynchronous get_token_meta call through test_support::run and returns its metadata
  // or error text.
  boost::system::result<TokenMetadata, std::string> lookup(const std::string& address, std::uint32_t chain) {
    return test_support::run(repository_->get_token_meta(address, chain));
  }
  // Total requests seen by all four fakes; zero shows that a case was settled without any network
  // call.
  std::size_t requests() const {
    return vessom_.requests().size() + base_.calls().size() + arbitrum_.calls().size() + sui_.calls().size();
  }

  // Shared with the repository, so cache expiry moves only when a test calls advance.
  test_support::ManualClock clock_;
  FakeHttpServer vessom_;
  FakeRpcNode base_;
  FakeRpcNode arbitrum_;
  FakeRpcNode sui_;
  std::optional<TokenCacheRepository> repository_;
};

// Ids 1, 10, 56, 137 and 43114 get "not found" while 0, 7 and the largest uint32 get "invalid
// chain id"; neither group contacts any fake.
TEST_F(TokenCacheRepositoryTest, ChainsWithoutASourceAreRefusedWithoutARequest) {
  struct Case {
    std::uint32_t chain;
    const char* error;
  };
  const Case cases[] = {{1, "Token metadata not found"},  {10, "Token metadata not found"},
                        {56, "Token metadata not found"}, {137, "Token metadata not found"},
                        {43114, "Token metadata not found"}, {0, "Invalid chain id provided"},
                        {7, "Invalid chain id provided"}, {4294967295u, "Invalid chain id provided"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    auto meta = lookup(kEvmToken, c.chain);
    ASSERT_FALSE(meta);
    EXPECT_EQ(meta.error(), std::string(kPrefix) + c.error);
  }
  // Checked after the loop, so it covers all eight cases together.
  EXPECT_EQ(requests(), 0u);
}

// An entry lives for exactly one day: at 24h minus 1ms the lookup still returns decimals 18
// although the node now answers 6, and one more millisecond makes the next lookup reach the node,
// giving 6 and a second call.
TEST_F(TokenCacheRepositoryTest, HitWithinADayIgnoresTheSourceAndAfterItTheSourceIsAsked) {
  base_.set_result("alchemy_getTokenMetadata", boost::json::parse(evm_result("18")));
  auto first = lookup(kEvmToken, 8453);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->decimals, 18);
  base_.set_result("alchemy_getTokenMetadata", boost::json::parse(evm_result("6")));
  clock_.advance(24h - 1ms);
  auto cached = lookup(kEvmToken, 8453);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *first);
  EXPECT_EQ(base_.calls().size(), 1u);
  // Elapsed time is now exactly 24h, which already counts as expired.
  clock_.advance(1ms);
  auto refreshed = lookup(kEvmToken, 8453);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->decimals, 6);
  EXPECT_EQ(base_.calls().size(), 2u);
}

// The cache key keeps the address exactly as given, together with the chain id. The repeated
// lowercase address is a hit, the 0X form costs another Base call, and the same address on 42161
// goes to the arbitrum_ node.
TEST_F(TokenCacheRepositoryTest, OtherCaseOrChainIsAnEntryOfItsOwn) {
  base_.set_result("alchemy_getTokenMetadata", boost::json::parse(evm_result("18")));
  arbitrum_.set_result("alchemy_getTokenMetadata", boost::json::parse(evm_result("8")));
  ASSERT_TRUE(lookup(kEvmToken, 8453));
  ASSERT_TRUE(lookup("0x4200000000000000000000000000000000000006", 8453));
  auto other_case = lookup("0X4200000000000000000000000000000000000006", 8453);
  ASSERT_TRUE(other_case);
  EXPECT_EQ(other_case->address, "0X4200000000000000000000000000000000000006");
  auto arbitrum = lookup(kEvmToken, 42161);
  ASSERT_TRUE(arbitrum);
  EXPECT_EQ(arbitrum->decimals, 8);
  EXPECT_EQ(arbitrum->chain_id, 42161u);
  // The repeated lowercase lookup was a cache hit, so only the first and the uppercase lookups
  // reached the node.
  EXPECT_EQ(base_.calls().size(), 2u);
  EXPECT_EQ(arbitrum_.calls().size(), 1u);
  // Shows the key format "<address>:<chain>" with the address in its original case.
  EXPECT_TRUE(repository_->cache().get("0X4200000000000000000000000000000000000006:8453"));
}

// The JSON-RPC body is compared byte for byte, including key order and the fixed id 42.
TEST_F(TokenCacheRepositoryTest, EvmRequestBodyIsExact) {
  base_.set_result("alchemy_getTokenMetadata", boost::json::parse(evm_result("18")));
  auto meta = lookup(kEvmToken, 8453);
  ASSERT_TRUE(meta) << meta.error();
  ASSERT_EQ(base_.calls().size(), 1u);
  EXPECT_EQ(base_.calls()[0].body, std::string(R"({"jsonrpc":"2.0","method":"alchemy_getTokenMetadata","params":[")") +
                                       kEvmToken + R"("],"id":42})");
  // Field order is address, chain id, decimals, symbol, name, icon, and the reply's logo becomes
  // the icon.
  EXPECT_EQ(*meta, (TokenMetadata{kEvmToken, 8453u, 18, "WETH", "Wrapped Ether", "https://logo"}));
}

// Each row queues one raw reply body and checks either the resulting icon or the start of the
// error. Decimals 0, 256 and 300 fail while 255 passes. A logo that is empty, null or not a string
// gives no icon rather than an error.
TEST_F(TokenCacheRepositoryTest, EvmRepliesAndWhatTheyGive) {
  struct Case {
    const char* name;
    std::string raw_body;  // the whole reply body
    std::string error;     // empty: success
    std::optional<std::string> icon;
  };
  const auto reply = [](const std::string& result) { return R"({"jsonrpc":"2.0","id":42,"result":)" + result + "}"; };
  // Chain 8453 is named Base in this message.
  const std::string bad_decimals = std::string(kPrefix) + "Invalid decimals for token: " + kEvmToken + ", chain_id: Base";
  // Field errors name the field and whether its value or its type was wrong. The non-JSON row's
  // message ends with the node's port, so only its start is compared.
  const std::vector<Case> cases = {
      {"decimals 0", reply(evm_result("0")), bad_decimals, std::nullopt},
      {"decimals 256", reply(evm_result("256")), bad_decimals, std::nullopt},
      {"decimals 300", reply(evm_result("300")), bad_decimals, std::nullopt},
      {"decimals 255", reply(evm_result("255")), "", "https://logo"},
      {"empty logo", reply(evm_result("6", R"("")")), "", std::nullopt},
      {"null logo", reply(evm_result("6", "null")), "", std::nullopt},
      {"logo of another type", reply(evm_result("6", "7")), "", std::nullopt},
      {"no result", R"({"jsonrpc":"2.0","id":42,"error":{"code":-32000,"message":"boom"}})",
       std::string(kPrefix) + "Invalid token metadata reply for token: " + kEvmToken + ": \"result\" is not an object", {}},
      {"result null", reply("null"), std::string(kPrefix) + "Invalid token metadata reply", {}},
      {"name not a text", reply(R"({"name":1,"symbol":"S","decimals":6})"),
       std::string(kPrefix) + "Invalid token metadata reply for token: " + kEvmToken + ": \"name\" is not a text", {}},
      {"negative decimals", reply(R"({"name":"N","symbol":"S","decimals":-1})"),
       std::string(kPrefix) + "Invalid token metadata reply for token: " + kEvmToken + ": \"decimals\": invalid value",
       {}},
      {"fractional decimals", reply(R"({"name":"N","symbol":"S","decimals":6.5})"),
       std::string(kPrefix) + "Invalid token metadata reply for token: " + kEvmToken + ": \"decimals\": invalid type",
       {}},
      {"not JSON", "<html>", std::string(kPrefix) + "error decoding response body from http://127.0.0.1:", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Queues this row's body as the node's next reply to the metadata method.
    base_.push_raw_body("alchemy_getTokenMetadata", c.raw_body);
    auto meta = test_support::run(repository_->get_token_meta(kEvmToken, 8453));
    if (c.error.empty()) {
      ASSERT_TRUE(meta) << meta.error();
      EXPECT_EQ(meta->icon, c.icon);
      repository_->cache().sweep();
      clock_.advance(24h);  // let the entry go, so the next row asks again
    } else {
      ASSERT_FALSE(meta);
      EXPECT_THAT(meta.error(), StartsWith(c.error));
      // A failed reply leaves nothing cached under address:8453, so the next row is not answered
      // from the cache.
      EXPECT_FALSE(repository_->cache().get(std::string(kEvmToken) + ":8453"));
    }
  }
}

// A 503 status is reported as not found, not as a transport or decoding failure.
TEST_F(TokenCacheRepositoryTest, EvmHttpStatusIsNotFound) {
  arbitrum_.push_http(FakeReply::text("busy", 503));
  auto meta = lookup(kEvmToken, 42161);
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error(), std::string(kPrefix) + "Token metadata not found");
}

// For chain 900 the search endpoint is asked and the first record is taken even though its address
// and chain differ. The result keeps the asked address and chain and takes decimals 0, symbol and
// name from the record, with a null icon becoming none. The second element uses the array form and
// must still be valid.
TEST_F(TokenCacheRepositoryTest, VessomSearchTakesTheFirstRecordAsTheAskedToken) {
  vessom_.on("GET", "/v1/assets/search",
             {FakeReply::json(R"([{"address":"Other","chainId":1,"decimals":0,"symbol":"A","name":"Alpha","icon":null},)"
                              R"(["Second",2,9,"B","Beta","https://b"]])")});
  auto meta = lookup(kMint, 900);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_EQ(*meta, (TokenMetadata{kMint, 900u, 0, "A", "Alpha", std::nullopt}));
  ASSERT_EQ(vessom_.requests().size(), 1u);
  EXPECT_EQ(vessom_.requests()[0].target, std::string("/v1/assets/search?query=") + kMint);
  // The configured key is sent in this header.
  EXPECT_EQ(vessom_.requests()[0].header("tarvo-pellar-token-api-key"), kVessomKey);
}

// Statuses 401 and 404 and an empty list all mean not found, even when the 401 body holds a valid
// token. A body that is not a list, or a list with any invalid element such as decimals 256, is a
// decoding error.
TEST_F(TokenCacheRepositoryTest, VessomRepliesWithoutATokenAreNotFound) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"401", FakeReply::json(R"([{"decimals":6,"symbol":"A","name":"A"}])", 401), "Token metadata not found"},
      {"404", FakeReply::text("no", 404), "Token metadata not found"},
      {"empty list", FakeReply::json("[]"), "Token metadata not found"},
      {"not a list", FakeReply::json(R"({"tokens":[]})"), "error decoding response body from "},
      {"one bad element", FakeReply::json(R"([{"decimals":6,"symbol":"A","name":"A"},{"decimals":256,"symbol":"B","name":"B"}])"),
       "error decoding response body from "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vessom_.on("GET", "/v1/assets/search", {c.reply});
    auto meta = lookup("mint with space&more", 900);
    ASSERT_FALSE(meta);
    EXPECT_THAT(meta.error(), StartsWith(std::string(kPrefix) + c.error));
  }
  // The query is percent-encoded, with space as %20 and & as %26, so the address cannot add query
  // parameters of its own.
  EXPECT_EQ(vessom_.requests().back().target, "/v1/assets/search?query=mint%20with%20space%26more");
}

// A key containing a line break cannot be a header value, so the lookup fails before sending and
// its error does not echo the key.
TEST_F(TokenCacheRepositoryTest, VessomKeyThatIsNoHeaderValueFailsBeforeAnyRequest) {
  auto repository = make("key\nwith-a-line-break");
  auto meta = test_support::run(repository.get_token_meta(kMint, 900));
  ASSERT_FALSE(meta);
  EXPECT_THAT(meta.error(), StartsWith(kPrefix));
  EXPECT_THAT(meta.error(), Not(HasSubstr("with-a-line-break")));
  EXPECT_EQ(vessom_.requests().size(), 0u);
}

TEST_F(TokenCacheRepositoryTest, SuiCoinMetadata) {
  // A null result from the node means not found.
  sui_.push_result("suix_getCoinMetadata", nullptr);
  auto missing = lookup(kSuiCoin, 101);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), std::string(kPrefix) + "Token metadata not found");
  // A failure is not remembered: the next lookup asks again, and zero places are fine.
  sui_.set_result("suix_getCoinMetadata",
                  boost::json::parse(R"({"decimals":0,"name":"Sui","symbol":"SUI","description":"d","iconUrl":null,"id":null})"));
  auto found = lookup(kSuiCoin, 101);
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, (TokenMetadata{kSuiCoin, 101u, 0, "SUI", "Sui", std::nullopt}));
  ASSERT_TRUE(lookup(kSuiCoin, 101));
  // The third lookup is a cache hit, so the node saw only two calls, and the first carries the
  // coin type as the only parameter.
  ASSERT_EQ(sui_.calls("suix_getCoinMetadata").size(), 2u);
  EXPECT_EQ(sui_.calls("suix_getCoinMetadata")[0].params, boost::json::parse(R"(["0x2::sui::SUI"])"));
}

// A list record without an address is stored under the empty address, so only a lookup with an
// empty string finds it. Because the entry is inserted straight into the cache, no fake is
// contacted.
TEST_F(TokenCacheRepositoryTest, ListRecordWithoutAddressIsFoundOnlyByTheEmptyAddress) {
  auto list = repositories::token_cache_repository::token_metadata_list_from_text(
      R"([{"chainId":8453,"decimals":6,"symbol":"U","name":"USD"}])");
  ASSERT_TRUE(list) << list.error().message();
  const auto& token = list->front();
  repository_->cache().insert(
      repositories::token_cache_repository::token_metadata_key(token.address.value_or(""), *token.chain_id), token);
  auto found = lookup("", 8453);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->symbol, "U");
  EXPECT_EQ(requests(), 0u);
}

// The reader accepts an object, ignoring unknown fields such as "extra", or a six-element array in
// the order address, chainId, decimals, symbol, name, icon. It refuses missing decimals, decimals
// outside 0..255, a chainId above the uint32 range, arrays of five or seven elements, and a name
// that is not text.
TEST(TokenMetadataReaderTest, ReadsBothFormsAndRefusesBadOnes) {
  using repositories::token_cache_repository::token_metadata_from_text;
  auto object = token_metadata_from_text(R"({"name":"N","symbol":"S","decimals":6,"extra":[1],"icon":null})");
  ASSERT_TRUE(object) << object.error().message();
  EXPECT_EQ(*object, (TokenMetadata{std::nullopt, std::nullopt, 6, "S", "N", std::nullopt}));
  auto array = token_metadata_from_text(R"([null,null,6,"S","N",null])");
  ASSERT_TRUE(array) << array.error().message();
  EXPECT_EQ(*array, *object);
  const char* bad[] = {R"({"name":"N","symbol":"S"})",        R"({"name":"N","symbol":"S","decimals":256})",
                       R"({"name":"N","symbol":"S","decimals":-1})", R"({"name":"N","symbol":"S","decimals":6,"chainId":4294967296})",
                       R"([null,null,6,"S","N"])",            R"([null,null,6,"S","N",null,1])",
                       R"({"name":1,"symbol":"S","decimals":6})"};
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(token_metadata_from_text(text));
  }
}

}  // namespace
