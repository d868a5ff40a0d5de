#pragma once
// The service's gateway to Sui for per-user sweep accounts: it creates a user's sweep
// account through a Move call whose gas the gas station pays, finds a user's sweep account
// in the bank's table, and checks that an object comes from the sweep-account package.
//
// Built once at start-up; copies share everything. The keeper key stays a text and is
// decoded at each use; it never reaches a log line or an error text.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "config.hpp"
#include "helpers/text_result.hpp"
#include "pellar_runtime/clock.hpp"
#include "repositories/sui_repository/gasstation/gas_station_client.hpp"
#include "sui_sdk/sui_client.hpp"
#include "sui_types/crypto.hpp"
#include "sui_types/transaction.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace repositories::sui_repository {

inline constexpr std::string_view kModule = "liquidity_pool";
inline constexpr std::string_view kCreateFunction = "create_sweep_account_for_user";
inline constexpr std::string_view kSweepAccountName = "SweepAccount";
inline constexpr std::uint64_t kGasBudget = 9000000;
/// Reads of an executed transaction while its object changes are looked for, and the pause
/// after each unsuccessful one.
inline constexpr int kMaxObjectChangeRetries = 10;
inline constexpr std::chrono::milliseconds kObjectChangePause{100};

using helpers::text_result::Result;

/// The metadata value "x-api-key" put on every gas-station call.
class GasStationApikeyMiddleware {
 public:
  /// Refuses a key with a byte outside 0x20–0x7E, the bytes gRPC lets through in a
  /// metadata value; the cause names the position, never the key.
  static Result<GasStationApikeyMiddleware> create(std::string_view api_key);

  /// A factory of interceptors that set "x-api-key", replacing any entry of that name.
  std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> interceptor_factory() const;

 private:
  explicit GasStationApikeyMiddleware(std::shared_ptr<const std::string> value) : value_(std::move(value)) {}
  std::shared_ptr<const std::string> value_;
};

/// What start-up may change for tests.
struct SuiRepositoryOptions {
  gasstation::gas_station_client::ConnectOptions gas_station;
  std::chrono::milliseconds gas_station_call_timeout = gasstation::gas_station_client::kDefaultCallTimeout;
  /// Options of the Sui client's HTTP client (its time-out is always the Sui client's).
  http_client::ClientOptions sui_http;
};

class SuiRepository {
 public:
  /// Builds the gas-station client (key check, URL, connection, "Connected to gas station
  /// at: {url}") and the Sui client (checked against the node), then keeps the settings.
  static boost::asio::awaitable<Result<SuiRepository>> create(const config::AppConfig& config,
                                                              pellar_runtime::Clock& clock,
                                                              SuiRepositoryOptions options = {});

  /// Creates the user's sweep account and gives its object id. Creations for a user whose
  /// creation is under way wait for it and share its outcome.
  boost::asio::awaitable<Result<sui_types::base_types::ObjectID>> execute_create_sweep_account_for_user(
      const tarvo_pubkey::Pubkey& user) const;

  /// Has the gas station sponsor `transaction` (sender: the keeper), co-signs, executes,
  /// releases the gas coin and gives the created sweep account's id.
  boost::asio::awaitable<Result<sui_types::base_types::ObjectID>> execute_with_gas_station(
      sui_types::transaction::TransactionData transaction, const sui_types::crypto::SuiKeyPair& keeper) const;

  /// Hands a sponsorship's gas coin back to the gas station.
  boost::asio::awaitable<Result<void>> release_gas_coin(std::string gas_coin, std::string request_id) const;

  /// The id of the first created object whose canonical type is
  /// "{package_id}::liquidity_pool::SweepAccount".
  Result<sui_types::base_types::ObjectID> extract_sweep_account_object_id_from_object_changes(
      const std::vector<sui_sdk::rpc_types::ObjectChange>& object_changes) const;

  /// The user's entry in the bank's sweep-account table, or none.
  boost::asio::awaitable<Result<std::optional<sui_types::base_types::ObjectID>>> get_user_sweep_account(
      const tarvo_pubkey::Pubkey& user) const;

  /// Whether the object exists and its type's package part equals `package_id`.
  boost::asio::awaitable<Result<bool>> is_correct_owner_for_sweep_account(std::string_view object_id) const;

  struct State;

 private:
  explicit SuiRepository(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  boost::asio::awaitable<Result<sui_types::base_types::ObjectID>> create_sweep_account(
      const tarvo_pubkey::Pubkey& user) const;
  std::shared_ptr<const State> state_;
};

/// Whether the sponsored data is the built data with only its gas data changed.
bool same_but_gas_data(const sui_types::transaction::TransactionData& built,
                       const sui_types::transaction::TransactionData& sponsored);

/// A random version-4 UUID, hyphenated and lower case.
std::string new_request_id();

}  // namespace repositories::sui_repository
