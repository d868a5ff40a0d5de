/*
 * Tests get a Sui repository wired to a fake gas station and a fake Sui node, with deterministic
 * keys and fixed object ids. The constructor points the config at both fakes. `repository()`
 * builds the repository lazily, so a test may still change `config_` before its first call.
 * `script_creation` loads the node with the answers needed to build one sweep-account creation and
 * the station with a sponsorship of that same call. `built`, `sponsored` and `sponsorship` rebuild
 * the expected transaction so that tests can compare against it.
 */
#pragma once
// A Sui repository on a fake gas station and a fake Sui node, with the node scripted for
// one creation of a sweep account and the station for its sponsorship.
#include <memory>
#include <optional>
#include <string>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "config.hpp"
#include "repositories/sui_repository/sui_repository.hpp"
#include "test_support/fake_gas_station.hpp"
#include "test_support/fake_rpc_node.hpp"
#include "test_support/log_capture.hpp"
#include "test_support/manual_clock.hpp"
#include "test_support/run.hpp"
#include "test_support/sui_replies.hpp"

namespace sui_repository_fixture {

namespace replies = test_support::sui_replies;
using repositories::sui_repository::SuiRepository;
using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;
using namespace sui_types::transaction;

// Left-pads `digits` with zeros to 64 hex characters after "0x". For example, "bb" becomes "0x",
// then 62 zeros, then "bb".
inline std::string hex_id(const std::string& digits) { return "0x" + std::string(64 - digits.size(), '0') + digits; }

inline const std::string kApiKey = "station-key";
// A package whose address begins with a zero byte, so that it has a short form too.
inline const std::string kPackage = "0x00" + std::string(60, 'a') + "cd";
// Same address as `kPackage` with the leading "00" byte dropped, leaving 62 hex digits.
inline const std::string kShortPackage = "0x" + std::string(60, 'a') + "cd";
inline const std::string kBank = hex_id("bb");
inline const std::string kTable = hex_id("7ab1e");
inline const std::string kKeeperCoin = hex_id("c0");
inline const std::string kStationCoin = hex_id("5c");
inline const std::string kSweepAccount = hex_id("5a");
inline const std::string kDigest = "GLLsBGqSEjxL7pTfgTyXzgZzWg3bx7j8Z6uaVFbw3w74";
inline const std::string kSweepType = kPackage + "::liquidity_pool::SweepAccount";

// Builds a key pair whose 32-byte secret is `fill` repeated. Equal arguments always give the same
// key, and distinct fills give the keeper and sponsor distinct addresses.
inline sui_types::crypto::SuiKeyPair key_of(sui_types::crypto::SignatureScheme scheme, std::uint8_t fill) {
  std::array<std::uint8_t, 32> secret;
  secret.fill(fill);
  return *sui_types::crypto::SuiKeyPair::from_private_key(scheme, secret);
}

// A user public key of 32 bytes, each equal to `fill`. Lookup tests turn it into the Sui address
// that names a table entry.
inline tarvo_pubkey::Pubkey user_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(fill);
  return tarvo_pubkey::Pubkey(bytes);
}

class SuiRepositoryTest : public ::testing::Test {
 protected:
  // Keeper and sponsor get different fill bytes so their addresses differ. The node answers
  // `rpc.discover` for every test. The config is aimed at the two fakes' URLs and at the package
  // and bank constants.
  SuiRepositoryTest()
      : keeper_(key_of(sui_types::crypto::SignatureScheme::ED25519, 0x11)),
        sponsor_(key_of(sui_types::crypto::SignatureScheme::ED25519, 0x22)) {
    node_.set_result("rpc.discover", boost::json::object{{"info", boost::json::object{{"version", "1.0"}}}});
    config_.sui_gas_station_grpc_url = station_.url();
    config_.sui_gas_station_api_key = kApiKey;
    config_.sui_rpc_url = node_.url();
    config_.sui_keeper_keypair = keeper_.encode();
    config_.sui_liquidity_pool_package_id = kPackage;
    config_.sui_bank = kBank;
    config_.sui_one_time_witness = "LIQUIDITY_POOL";
  }

  // Builds a repository; its result type has no default value, so it is collected by hand.
  repositories::sui_repository::Result<SuiRepository> create(
      repositories::sui_repository::SuiRepositoryOptions options = {}) {
    // `run` drives the coroutine to completion, so `created` is filled before the dereference
    // below.
    std::optional<repositories::sui_repository::Result<SuiRepository>> created;
    test_support::run([&]() -> boost::asio::awaitable<void> {
      created.emplace(co_await SuiRepository::create(config_, clock_, options));
    }());
    return std::move(*created);
  }

  // Created once and cached, so later calls reuse the same repository. A failed creation throws
  // its error text. Any config change must happen before the first call to take effect.
  SuiRepository& repository() {
    if (!repository_) {
      auto created = create();
      if (!created) throw std::runtime_error(created.error());
      repository_.emplace(std::move(*created));
    }
    return *repository_;
  }

  // The node's answers for building the call, and a sponsorship of exactly that call.
  void script_creation(const tarvo_pubkey::Pubkey& user) {
    // A gas price of 750 and the bank's initial shared version 12345 are the values that `built`
    // expects in the finished call. The keeper is given one coin of 50,000,000.
    node_.set_result("suix_getReferenceGasPrice", "750");
    node_.set_result(
        "sui_getNormalizedMoveFunction",
        replies::sweep_account_function(kPackage, replies::mutable_reference_to(kPackage, "liquidity_pool", "Bank")));
    node_.set_result("sui_getObject", replies::object(kBank, 40, std::nullopt, replies::shared_owner(12345)));
    node_.set_result("suix_getOwnedObjects", replies::coin_page({{kKeeperCoin, 50'000'000}}, std::nullopt, false));
    station_.set_sponsor(sponsorship(sponsored(user)));
    gasstation::ReleaseResponse released;
    released.set_released(true);
    station_.set_release(released);
  }

  // What the builder makes of the call for `user`.
  TransactionData built(const tarvo_pubkey::Pubkey& user) const {
    // Inputs are the user's address as a pure argument and the bank as a mutable shared object at
    // version 12345. The Move call's type argument is the one-time-witness struct of the package.
    // Gas comes from the keeper's coin at version 5, with price 750 and budget 9,000,000.
    const auto package = *ObjectID::parse(kPackage);
    TransactionData data;
    data.kind.inputs.push_back(pure_address(SuiAddress(user.to_bytes())));
    data.kind.inputs.push_back(ObjectArg(SharedObject{*ObjectID::parse(kBank), 12345, true}));
    data.kind.commands.push_back(ProgrammableMoveCall{
        package,
        "liquidity_pool",
        "create_sweep_account_for_user",
        {sui_types::type_tag::TypeTag::structure({package.to_address(), "liquidity_pool", "LIQUIDITY_POOL", {}})},
        {Argument::input(0), Argument::input(1)}});
    data.sender = keeper_.address();
    data.gas_data = GasData{{base_types_ref(kKeeperCoin, 5)}, keeper_.address(), 750, 9000000};
    return data;
  }

  // Keeps the call and the gas price and budget of `built`. Only the gas payment changes, to the
  // station's coin at version 77 owned by the sponsor.
  TransactionData sponsored(const tarvo_pubkey::Pubkey& user) const {
    auto data = built(user);
    data.gas_data = GasData{{base_types_ref(kStationCoin, 77)}, sponsor_.address(), 750, 9000000};
    return data;
  }

  // Carries the BCS bytes of `data` as the signed transaction, plus the sponsor's address and
  // base64 signature over that same data. It names the station coin as the gas used.
  gasstation::SponsorResponse sponsorship(const TransactionData& data) const {
    gasstation::SponsorResponse reply;
    const auto bytes = data.to_bcs();
    reply.set_signed_transaction(std::string(bytes.begin(), bytes.end()));
    reply.set_gas_coin_used(kStationCoin);
    reply.set_sponsor_address(sponsor_.address().to_string());
    reply.set_sponsor_signature(sui_types::crypto::sign_transaction(sponsor_, data)->to_base64());
    return reply;
  }

  // Every reference shares one fixed digest, so references differ only by id and version.
  static sui_types::base_types::ObjectRef base_types_ref(const std::string& id, std::uint64_t version) {
    return {*ObjectID::parse(id), version, *sui_types::digests::Digest::parse(replies::kDigest)};
  }

  test_support::LogCapture log_;
  test_support::ManualClock clock_;
  test_support::FakeGasStation station_{kApiKey};
  test_support::FakeRpcNode node_;
  config::AppConfig config_;
  sui_types::crypto::SuiKeyPair keeper_;
  sui_types::crypto::SuiKeyPair sponsor_;
  // Declared last, so it is destroyed first, before the clock and fakes.
  std::optional<SuiRepository> repository_;
};

}  // namespace sui_repository_fixture
