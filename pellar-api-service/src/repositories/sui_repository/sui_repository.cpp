/*
 * Creates and looks up per-user sweep accounts on Sui, with gas paid through the gas station.
 * create checks the API key, connects to the station and the Sui node, and packs everything into a
 * State shared by all copies of the repository. execute_create_sweep_account_for_user lets one
 * creation per user run at a time and hands its outcome to concurrent callers. The leading call
 * builds a Move call, has the station sponsor it, cosigns and executes it, releases the gas coin
 * and reads the new object's ID from the object changes. Lookups read the bank's sweep_accounts
 * table or an object's type.
 */
#include "repositories/sui_repository/sui_repository.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <spdlog/spdlog.h>

#include "pellar_runtime/base64.hpp"
#include "pellar_runtime/retry.hpp"
#include "sui_types/type_tag.hpp"

namespace repositories::sui_repository {

namespace gsc = gasstation::gas_station_client;
namespace rt = sui_sdk::rpc_types;
using json_record::Value;
using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;

// --- the API-key interceptor ------------------------------------------------------------

namespace {

// Puts the API key under x-api-key in each call's initial metadata.
class ApiKeyInterceptor final : public grpc::experimental::Interceptor {
 public:
  explicit ApiKeyInterceptor(std::shared_ptr<const std::string> value) : value_(std::move(value)) {}

  void Intercept(grpc::experimental::InterceptorBatchMethods* methods) override {
    if (methods->QueryInterceptionHookPoint(grpc::experimental::InterceptionHookPoints::PRE_SEND_INITIAL_METADATA)) {
      auto* metadata = methods->GetSendInitialMetadata();
      // Erasing first removes every value already under x-api-key, so the call carries exactly one
      // value, the configured key.
      metadata->erase("x-api-key");
      metadata->emplace("x-api-key", *value_);
    }
    // Proceed is called at every hook point, not only the one acted on, so every stage of the call
    // moves on.
    methods->Proceed();
  }

 private:
  std::shared_ptr<const std::string> value_;
};

class ApiKeyInterceptorFactory final : public grpc::experimental::ClientInterceptorFactoryInterface {
 public:
  explicit ApiKeyInterceptorFactory(std::shared_ptr<const std::string> value) : value_(std::move(value)) {}
  grpc::experimental::Interceptor* CreateClientInterceptor(grpc::experimental::ClientRpcInfo*) override {
    // A new interceptor is made for each call, and all of them share the one key string through
    // the shared_ptr.
    return new ApiKeyInterceptor(value_);
  }

 private:
  std::shared_ptr<const std::string> value_;
};

}  // namespace

Result<GasStationApikeyMiddleware> GasStationApikeyMiddleware::create(std::string_view api_key) {
  // Only bytes 0x20 to 0x7E pass. For example, a newline at index 40 fails with "byte 40 is
  // outside printable ASCII", so no key with control characters reaches the metadata.
  for (std::size_t i = 0; i < api_key.size(); ++i) {
    const auto byte = static_cast<unsigned char>(api_key[i]);
    if (byte < 0x20 || byte > 0x7E) {
      return "invalid metadata value: byte " + std::to_string(i) + " is outside printable ASCII";
    }
  }
  return GasStationApikeyMiddleware(std::make_shared<const std::string>(api_key));
}

std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface> GasStationApikeyMiddleware::interceptor_factory()
    const {
  return std::make_unique<ApiKeyInterceptorFactory>(value_);
}

// --- state ----------------------------------------------------------------------------

namespace {

using UserKey = std::array<std::uint8_t, 32>;

// One creation under way for a user, and those who wait for its outcome.
struct Flight {
  std::mutex mutex;
  std::optional<Result<ObjectID>> outcome;
  std::vector<std::function<void(Result<ObjectID>)>> waiters;

  // Only the first completion counts: a later call, such as EndFlight's after the leader finished,
  // finds outcome set and returns.
  void complete(Result<ObjectID> result) {
    std::vector<std::function<void(Result<ObjectID>)>> woken;
    {
      std::lock_guard lock(mutex);
      if (outcome) return;
      outcome = result;
      woken = std::move(waiters);
    }
    // Waiters are called after the lock is released. Each waiter only posts its handler, so no
    // follower runs while the flight's mutex is held.
    for (auto& w : woken) w(result);
  }
};

}  // namespace

// Held by shared_ptr in SuiRepository, so all copies share the clients, the configuration and the
// flight table. The flight members are mutable so that const methods can register and remove
// flights.
struct SuiRepository::State {
  explicit State(gsc::GasStationClient client) : gas_station(std::move(client)) {}

  gsc::GasStationClient gas_station;
  std::string keeper_keypair;  // secret
  std::string package_id;
  std::string bank_id;
  std::string one_time_witness;
  std::shared_ptr<sui_sdk::SuiClient> sui_client;
  // Points at the Clock passed to create and is not owned, so that Clock must outlive every
  // repository copy.
  pellar_runtime::Clock* clock = nullptr;

  mutable std::mutex flights_mutex;
  mutable std::map<UserKey, std::shared_ptr<Flight>> flights;
};

std::string new_request_id() {
  // Each thread keeps its own generator, so no generator is shared between threads.
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

bool same_but_gas_data(const sui_types::transaction::TransactionData& built,
                       const sui_types::transaction::TransactionData& sponsored) {
  // Compares kind, sender and expiration only, so a sponsored transaction may differ from the
  // built one in gas data alone. Any other difference makes execute_with_gas_station release the
  // coin and fail.
  return built.kind == sponsored.kind && built.sender == sponsored.sender && built.expiration == sponsored.expiration;
}

// --- construction -----------------------------------------------------------------------

boost::asio::awaitable<Result<SuiRepository>> SuiRepository::create(const config::AppConfig& config,
                                                                    pellar_runtime::Clock& clock,
                                                                    SuiRepositoryOptions options) {
  // The key is checked and the URL parsed before any connection is tried, so a bad configuration
  // fails without network use.
  auto middleware = GasStationApikeyMiddleware::create(config.sui_gas_station_api_key);
  if (!middleware) co_return "Failed to create gas station apikey middleware: " + middleware.error();
  auto endpoint = gsc::parse_endpoint(config.sui_gas_station_grpc_url);
  if (!endpoint) co_return "Invalid gas station URL: " + endpoint.error();
  std::vector<std::unique_ptr<grpc::experimental::ClientInterceptorFactoryInterface>> interceptors;
  interceptors.push_back(middleware->interceptor_factory());
  // connect blocks the current thread until the channel is ready or fails, for at most
  // options.gas_station.connect_timeout.
  auto channel = gsc::connect(*endpoint, std::move(interceptors), options.gas_station);
  if (!channel) co_return "Failed to connect to gas station: " + channel.error();
  spdlog::info("Connected to gas station at: {}", config.sui_gas_station_grpc_url);
  gsc::GasStationClient gas_station(std::move(*channel), options.gas_station_call_timeout);

  auto sui_client = sui_sdk::SuiClient::create(config.sui_rpc_url, std::move(options.sui_http));
  if (!sui_client) co_return sui_client.error().text();
  // A node that cannot be reached fails create here, so a repository is returned only after both
  // the station and the node have answered.
  if (auto checked = co_await (*sui_client)->check_connection(); !checked) co_return checked.error().text();

  auto state = std::make_shared<State>(std::move(gas_station));
  state->keeper_keypair = config.sui_keeper_keypair;
  state->package_id = config.sui_liquidity_pool_package_id;
  state->bank_id = config.sui_bank;
  state->one_time_witness = config.sui_one_time_witness;
  state->sui_client = std::move(*sui_client);
  state->clock = &clock;
  co_return SuiRepository(std::move(state));
}

// --- creation ---------------------------------------------------------------------------

boost::asio::awaitable<Result<ObjectID>> SuiRepository::execute_create_sweep_account_for_user(
    const tarvo_pubkey::Pubkey& user) const {
  // Flights are keyed by the user's 32 raw key bytes. Concurrent calls for the same user join one
  // creation, while different users proceed independently.
  const UserKey key = user.to_bytes();
  std::shared_ptr<Flight> flight;
  bool leader = false;
  {
    std::lock_guard lock(state_->flights_mutex);
    // operator[] inserts an empty slot for a user with no flight. The call that finds the slot
    // empty creates the Flight and becomes the leader.
    auto& slot = state_->flights[key];
    if (!slot) {
      slot = std::make_shared<Flight>();
      leader = true;
    }
    flight = slot;
  }

  // A follower never builds a transaction. It waits for the leader's outcome, success or error,
  // and returns a copy of it.
  if (!leader) {
    // Named, not a temporary of the co_await expression: g++ 12 may destroy such
    // temporaries twice.
    auto initiation = [flight](auto handler) {
      using Handler = decltype(handler);
      auto executor = boost::asio::get_associated_executor(handler);
      struct Waiter {
        Handler handler;
        decltype(boost::asio::make_work_guard(executor)) work;
      };
      auto waiter = std::make_shared<Waiter>(Waiter{std::move(handler), boost::asio::make_work_guard(executor)});
      auto wake = [waiter](Result<ObjectID> result) {
        boost::asio::post(waiter->work.get_executor(), [waiter, result = std::move(result)]() mutable {
          auto h = std::move(waiter->handler);
          waiter->work.reset();
          std::move(h)(std::move(result));
        });
      };
      // Checking outcome under the flight's mutex closes the race with complete. Either the
      // outcome is already set and is delivered now, or wake is queued before complete takes the
      // waiter list.
      std::unique_lock lock(flight->mutex);
      if (flight->outcome) {
        auto outcome = *flight->outcome;
        lock.unlock();
        // Even here the result goes through post to the follower's executor, so the handler never
        // runs inside the initiation.
        wake(std::move(outcome));
      } else {
        flight->waiters.push_back(std::move(wake));
      }
    };
    auto shared = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Result<ObjectID>)>(
        std::move(initiation), boost::asio::use_awaitable);
    co_return shared;
  }

  // Ends the flight however this coroutine ends, so that no waiter is left behind.
  struct EndFlight {
    const State& state;
    UserKey key;
    std::shared_ptr<Flight> flight;
    // Also runs after a normal finish; by then outcome is set, so complete does nothing. The
    // pointer comparison keeps it from erasing a newer flight that another call started for the
    // same user after this entry was removed.
    ~EndFlight() {
      {
        std::lock_guard lock(state.flights_mutex);
        auto it = state.flights.find(key);
        if (it != state.flights.end() && it->second == flight) state.flights.erase(it);
      }
      flight->complete(std::string("Sweep account creation was abandoned"));
    }
  } end_flight{*state_, key, flight};

  auto outcome = co_await create_sweep_account(user);
  {
    std::lock_guard lock(state_->flights_mutex);
    // The entry is removed before complete, so a call arriving from here on starts a new creation
    // instead of joining this one.
    state_->flights.erase(key);
  }
  flight->complete(outcome);
  co_return outcome;
}

boost::asio::awaitable<Result<ObjectID>> SuiRepository::create_sweep_account(const tarvo_pubkey::Pubkey& user) const {
  const State& s = *state_;
  // The configured IDs and the keeper key are parsed on every call, so a bad value fails this call
  // with the parser's error.
  auto package = ObjectID::parse(s.package_id);
  if (!package) co_return package.error();
  auto bank = ObjectID::parse(s.bank_id);
  if (!bank) co_return bank.error();
  auto keeper = sui_types::crypto::SuiKeyPair::decode(s.keeper_keypair);
  if (!keeper) co_return "Failed to decode the Sui keeper key: " + keeper.error();
  const SuiAddress sender = keeper->address();

  auto price = co_await s.sui_client->get_reference_gas_price();
  if (!price) co_return price.error().text();

  sui_sdk::MoveCallRequest request;
  request.sender = sender;
  request.package = *package;
  request.module = std::string(kModule);
  request.function = std::string(kCreateFunction);
  // The single type argument is the package text, the module and the witness joined by ::, as in
  // P::module::Witness.
  request.type_arguments = {package->to_string() + "::" + std::string(kModule) + "::" + s.one_time_witness};
  // The arguments go as JSON text: the user's key bytes read as a Sui address, then the bank ID.
  request.arguments = {Value(SuiAddress(user.to_bytes()).to_string()), Value(bank->to_string())};
  request.gas_budget = kGasBudget;
  request.gas_price = *price;
  auto transaction = co_await s.sui_client->move_call(std::move(request));
  if (!transaction) {
    co_return "Failed to build sui create sweep account for user transaction due to: " + transaction.error().text();
  }

  auto created = co_await execute_with_gas_station(std::move(*transaction), *keeper);
  if (!created) {
    spdlog::warn("Failed to execute gas station sponsored transaction: {}. Retrying...", created.error());
    co_return "Failed to create sui sweep account for user due to: " + created.error();
  }
  co_return *created;
}

namespace {

// Releases the coin of a sponsorship; a failure is only logged.
boost::asio::awaitable<void> release_logged(const SuiRepository& repository, std::string gas_coin,
                                            std::string request_id) {
  // Takes both strings by value, so the coroutine frame keeps its own copies across the
  // suspension.
  if (auto released = co_await repository.release_gas_coin(gas_coin, std::move(request_id)); !released) {
    spdlog::warn("Failed to release gas coin {}: {}", gas_coin, released.error());
  }
}

}  // namespace

boost::asio::awaitable<Result<ObjectID>> SuiRepository::execute_with_gas_station(
    sui_types::transaction::TransactionData transaction, const sui_types::crypto::SuiKeyPair& keeper) const {
  const State& s = *state_;
  // The same request id goes with the sponsorship and with the release of its coin.
  const std::string request_id = new_request_id();
  const auto bytes = transaction.to_bcs();

  gasstation::SponsorRequest sponsor_request;
  sponsor_request.set_transaction(std::string(bytes.begin(), bytes.end()));
  sponsor_request.set_request_id(request_id);
  const gsc::GasStationClient gas_station = s.gas_station;  // a fresh copy per call
  auto sponsored = co_await gas_station.sponsor_transaction(std::move(sponsor_request));
  if (!sponsored) co_return sponsored.error().text();
  // A reply can carry an error text with an OK gRPC status. A non-empty error counts as failure
  // before any coin is taken from the reply.
  if (!sponsored->error().empty()) co_return "Gas station failed to sponsor transaction: " + sponsored->error();
  const std::string gas_coin = sponsored->gas_coin_used();
  spdlog::debug("Transaction sponsored by gas station. Gas coin: {}, Sponsor: {}", gas_coin,
                sponsored->sponsor_address());

  // From here the station holds a coin for this sponsorship: every way out releases it.

  const auto& signed_bytes = sponsored->signed_transaction();
  // The station's bytes are decoded and checked against the original before the keeper signs, so
  // the keeper never signs a transaction whose kind, sender or expiration differs from the one
  // built.
  auto sponsored_data = sui_types::transaction::TransactionData::from_bcs(
      {reinterpret_cast<const std::uint8_t*>(signed_bytes.data()), signed_bytes.size()});
  if (!sponsored_data) {
    co_await release_logged(*this, gas_coin, request_id);
    co_return "Failed to decode the sponsored transaction: " + sponsored_data.error();
  }
  if (!same_but_gas_data(transaction, *sponsored_data)) {
    co_await release_logged(*this, gas_coin, request_id);
    co_return std::string("The gas station changed the transaction beyond its gas data");
  }
  // The keeper signs the sponsored data, gas data included, not the transaction that was built.
  auto keeper_signature = sui_types::crypto::sign_transaction(keeper, *sponsored_data);
  if (!keeper_signature) {
    co_await release_logged(*this, gas_coin, request_id);
    co_return keeper_signature.error();
  }
  auto sponsor_signature = sui_types::crypto::Signature::from_base64(sponsored->sponsor_signature());
  if (!sponsor_signature) {
    co_await release_logged(*this, gas_coin, request_id);
    co_return sponsor_signature.error();
  }

  const auto options = rt::SuiTransactionBlockResponseOptions::full_content();
  std::vector<sui_types::crypto::Signature> signatures;  // keeper first, then sponsor
  signatures.push_back(*keeper_signature);
  signatures.push_back(*sponsor_signature);
  const auto sponsored_bytes = sponsored_data->to_bcs();
  auto executed = co_await s.sui_client->execute_transaction_block(sponsored_bytes, signatures, options);
  // The coin is released right after execution, whether or not execution succeeded, and before any
  // result is checked.
  co_await release_logged(*this, gas_coin, request_id);
  if (!executed) co_return "Failed to execute sponsored transaction: " + executed.error().text();

  const std::string digest = executed->digest.to_string();
  // Without effects, success cannot be confirmed, so a missing effects block is an error carrying
  // the digest.
  if (!executed->effects) co_return "The execution reply of transaction " + digest + " has no effects";
  if (!executed->effects->status.success()) {
    co_return "SUI create sweep account for user transaction submitted but failed at transaction digest: " + digest +
        " (gas-sponsored)";
  }

  // If the execution reply lacks object changes, or they hold no sweep account, the transaction is
  // read back from the node below.
  if (executed->object_changes) {
    auto found = extract_sweep_account_object_id_from_object_changes(*executed->object_changes);
    if (found) {
      spdlog::info("Sweep account object created for user at transaction digest: {} (gas-sponsored)", digest);
      co_return *found;
    }
    spdlog::warn("Failed to extract sweep account object id from tx: {} object changes: {}", digest, found.error());
  }

  // Each attempt re-reads the transaction by digest. The callback answers nullopt when the changes
  // are missing or hold no sweep account. A failed read is answered as an error Result rather than
  // nullopt.
  auto settled = co_await pellar_runtime::retry_times(
      *s.clock, kMaxObjectChangeRetries + 1, kObjectChangePause,
      [&](unsigned counter) -> boost::asio::awaitable<std::optional<Result<ObjectID>>> {
        auto read = co_await s.sui_client->get_transaction_block(executed->digest, options);
        if (!read) co_return Result<ObjectID>(read.error().text());
        if (!read->object_changes) {
          spdlog::warn("No object changes found in retrieved transaction: {}. Retry count: {}", digest, counter);
          co_return std::nullopt;
        }
        auto found = extract_sweep_account_object_id_from_object_changes(*read->object_changes);
        if (found) {
          spdlog::info("Sweep account object created for user at transaction digest: {} (gas-sponsored)", digest);
          co_return Result<ObjectID>(*found);
        }
        spdlog::warn("Failed to extract sweep account object id from object changes: {}", found.error());
        co_return std::nullopt;
      });
  // settled holds the first Result an attempt gave, success or error. When empty, the fixed
  // give-up message with the digest is returned.
  if (settled) co_return std::move(*settled);
  co_return "Failed to retrieve object changes from executed transaction: " + digest + " after max retries";
}

boost::asio::awaitable<Result<void>> SuiRepository::release_gas_coin(std::string gas_coin,
                                                                     std::string request_id) const {
  // Three failures are told apart: the gRPC call failing, the station reporting an error text, and
  // a reply with no error whose released flag is false.
  gasstation::ReleaseRequest request;
  request.set_gas_coin(gas_coin);
  request.set_request_id(std::move(request_id));
  const gsc::GasStationClient gas_station = state_->gas_station;  // a fresh copy per call
  auto reply = co_await gas_station.release_gas_coin(std::move(request));
  if (!reply) co_return reply.error().text();
  if (!reply->error().empty()) co_return "Failed to release gas coin: " + reply->error();
  if (!reply->released()) co_return std::string("Gas coin was not released successfully");
  spdlog::info("Successfully released gas coin: {}", gas_coin);
  co_return Result<void>();
}

Result<ObjectID> SuiRepository::extract_sweep_account_object_id_from_object_changes(
    const std::vector<rt::ObjectChange>& object_changes) const {
  // For package_id P this is P::module::name. A created object matches only when its canonical
  // type text equals this string, so package_id has to be written in the form to_canonical_string
  // produces.
  const std::string expected = state_->package_id + "::" + std::string(kModule) + "::" + std::string(kSweepAccountName);
  for (const auto& change : object_changes) {
    // Only created objects with both a type and an ID are considered, and the first one that
    // matches is returned.
    if (change.kind != "created" || !change.object_type || !change.object_id) continue;
    auto type = sui_types::type_tag::StructTag::parse(*change.object_type);
    if (type && type->to_canonical_string() == expected) return *change.object_id;
  }
  return std::string("No sweep account object found in object changes");
}

// --- lookups ----------------------------------------------------------------------------

namespace {

// The named fields of a Move struct value as the node writes it: {"type", "fields": {…}} or
// a plain object of fields; nothing for other values (a UID {"id": text} included).
const Value* struct_fields(const Value& v) {
  if (!v.is_object()) return nullptr;
  const Value* type = v.find("type");
  const Value* fields = v.find("fields");
  // When a type is present, fields that are not an object give nullptr rather than the wrapper
  // itself.
  if (type != nullptr && type->is_string() && fields != nullptr) return fields->is_object() ? fields : nullptr;
  if (v.members().size() == 1 && v.members().front().key == "id" && v.members().front().value.is_string()) {
    return nullptr;
  }
  return &v;
}

}  // namespace

boost::asio::awaitable<Result<std::optional<ObjectID>>> SuiRepository::get_user_sweep_account(
    const tarvo_pubkey::Pubkey& user) const {
  const State& s = *state_;
  // Walks from the bank to sweep_accounts to the table's id, then pages through the table's
  // dynamic fields for a name equal to the user's address.
  auto bank = ObjectID::parse(s.bank_id);
  if (!bank) co_return bank.error();
  auto object = co_await s.sui_client->get_object(*bank, rt::SuiObjectDataOptions::with_content());
  if (!object) co_return object.error().text();
  if (!object->data) co_return "Bank object " + bank->to_string() + " was not found";
  if (!object->data->content) co_return "Bank object " + bank->to_string() + " has no content";
  const Value& content = *object->data->content;
  const Value* data_type = content.is_object() ? content.find("dataType") : nullptr;
  const Value* raw_fields = content.is_object() ? content.find("fields") : nullptr;
  // Only content that is not a Move object means "no sweep account"; a Move object without
  // readable fields is a reply we cannot trust, and answering "none" would have the caller
  // create a second sweep account for a user who has one.
  if (data_type == nullptr || !data_type->is_string() || data_type->as_string() != "moveObject") {
    co_return std::optional<ObjectID>();
  }
  if (raw_fields == nullptr) co_return "Bank object " + bank->to_string() + " has no fields";
  const Value* fields = struct_fields(*raw_fields);
  if (fields == nullptr) {
    co_return "Bank object " + bank->to_string() + " has fields that are not a struct: " +
        json_record::write_json(*raw_fields);
  }
  const Value* sweep_accounts = fields->find("sweep_accounts");
  if (sweep_accounts == nullptr) co_return "Bank object " + bank->to_string() + " has no field sweep_accounts";
  const Value* table = struct_fields(*sweep_accounts);
  // A sweep_accounts value that is not a struct counts as no table, and therefore as no account
  // for the user.
  if (table == nullptr) co_return std::optional<ObjectID>();
  const Value* id_field = table->find("id");
  if (id_field == nullptr) co_return std::string("The sweep_accounts table of the bank has no field id");
  const Value* id_text = id_field->is_object() ? id_field->find("id") : nullptr;
  if (id_text == nullptr || !id_text->is_string()) {
    co_return "The sweep_accounts table id is not an object with an id text: " + json_record::write_json(*id_field);
  }
  auto table_id = ObjectID::parse(id_text->as_string());
  if (!table_id) co_return table_id.error();

  std::optional<std::string> cursor;
  // Keeps every cursor already followed. A node that hands back one of them again ends the lookup
  // with an error instead of paging forever.
  std::vector<std::string> seen;
  for (;;) {
    auto page = co_await s.sui_client->get_dynamic_fields(*table_id, cursor);
    if (!page) co_return page.error().text();
    for (const auto& entry : page->data) {
      if (!entry.name.value.is_string()) {
        co_return "A sweep_accounts entry name is not a text: " + json_record::write_json(entry.name.value);
      }
      auto address = SuiAddress::parse(entry.name.value.as_string());
      if (!address) co_return address.error();
      // Names are compared as address bytes, not as text, against the user's key bytes.
      if (address->bytes() == user.to_bytes()) co_return std::optional<ObjectID>(entry.object_id);
    }
    // The last page without a match means the user has no sweep account.
    if (!page->has_next_page) co_return std::optional<ObjectID>();
    if (!page->next_cursor) co_return std::string("The node reported a next page of dynamic fields without a cursor");
    if (std::find(seen.begin(), seen.end(), *page->next_cursor) != seen.end()) {
      co_return "The node repeated the dynamic-field cursor " + *page->next_cursor;
    }
    seen.push_back(*page->next_cursor);
    cursor = page->next_cursor;
  }
}

boost::asio::awaitable<Result<bool>> SuiRepository::is_correct_owner_for_sweep_account(
    std::string_view object_id) const {
  const State& s = *state_;
  // Answers whether the object's type belongs to the configured package. A missing object or a
  // missing type gives false, not an error, while an unparseable type is an error.
  auto id = ObjectID::parse(object_id);
  if (!id) co_return id.error();
  auto object = co_await s.sui_client->get_object(*id, rt::SuiObjectDataOptions::with_type());
  if (!object) co_return object.error().text();
  if (!object->data || !object->data->type) co_return false;
  std::string type = *object->data->type;
  // A package object's type is the plain text package. It is not parsed and is compared whole.
  if (type != "package") {
    auto tag = sui_types::type_tag::StructTag::parse(type);
    if (!tag) co_return "Failed to read the type of object " + id->to_string() + ": " + tag.error();
    type = tag->to_canonical_string();
  }
  const auto cut = type.find("::");
  // For example, a canonical type P::m::S gives P, which must equal package_id exactly as written.
  co_return (cut == std::string::npos ? type : type.substr(0, cut)) == s.package_id;
}

}  // namespace repositories::sui_repository
