#include "sui_sweep_chain.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <variant>

#include <boost/json.hpp>

#include "pellar_runtime/base64.hpp"
#include "sui_types/base_types.hpp"
#include "sui_types/transaction.hpp"
#include "test_support/sui_replies.hpp"

namespace pellar_sandbox {

namespace json = boost::json;
namespace replies = test_support::sui_replies;
using sui_types::base_types::ObjectID;
using sui_types::base_types::SuiAddress;
using test_support::RpcAnswer;
using test_support::RpcCall;

namespace {

// Used both to build Move type names in `type_of` and to check the module of the executed command.
constexpr const char* kModule = "liquidity_pool";
constexpr const char* kCreateFunction = "create_sweep_account_for_user";
// What a node answers for a transaction it will not execute.
constexpr std::int64_t kInvalidParams = -32602;

// Yields an empty string when the key is missing or not a string; callers treat empty as absent or
// let the later parse reject it.
std::string text_at(const json::object& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->value().is_string() ? std::string(found->value().as_string()) : std::string();
}

// Reads two hex digits per byte into a 32-byte Ed25519 secret; for example "0a" at the start gives
// a first byte of 10.
boost::system::result<sui_types::crypto::SuiKeyPair, std::string> key_of(const std::string& hex) {
  std::array<std::uint8_t, 32> secret{};
  // The length check comes first so the sscanf loop below never reads past the 64 digits.
  if (hex.size() != 64) return std::string("a key secret must be 64 hex digits");
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned value = 0;
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return std::string("a key secret must be hex digits");
    secret[i] = static_cast<std::uint8_t>(value);
  }
  auto key = sui_types::crypto::SuiKeyPair::from_private_key(sui_types::crypto::SignatureScheme::ED25519, secret);
  if (!key) return std::string("the key secret is not a valid Ed25519 key");
  return *key;
}

// An object id text of the scenario, read (its canonical form: 0x and 64 hex digits).
boost::system::result<ObjectID, std::string> scenario_id(const json::object& object, const char* key) {
  // The error is prefixed with the key so the caller's message names the bad field.
  auto id = ObjectID::parse(text_at(object, key));
  if (!id) return std::string(key) + ": " + id.error();
  return *id;
}

// Returns an empty string unless params is an array whose first item is a string; the handlers
// then fail to parse it or find nothing.
std::string first_param(const RpcCall& call) {
  if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) return {};
  return std::string(call.params.as_array()[0].as_string());
}

// The ids passed here come from settings already parsed by `read_sui_sweep_settings`, which is why
// the parse results are dereferenced directly; version 77 and the shared digest are fixed.
sui_types::base_types::ObjectRef coin_ref(const std::string& id) {
  return {*ObjectID::parse(id), 77, *sui_types::digests::Digest::parse(replies::kDigest)};
}

}  // namespace

// Both keys are read before any object id, so a bad key is reported first; the ids are stored in
// canonical text so later `to_string()` comparisons match.
boost::system::result<SuiSweepSettings, std::string> read_sui_sweep_settings(const json::value& sui) {
  if (!sui.is_object()) return std::string("\"sui\" must be an object");
  const auto& s = sui.as_object();
  auto keeper = key_of(text_at(s, "keeper_secret_hex"));
  if (!keeper) return "keeper_secret_hex: " + keeper.error();
  auto sponsor = key_of(text_at(s, "sponsor_secret_hex"));
  if (!sponsor) return "sponsor_secret_hex: " + sponsor.error();
  SuiSweepSettings settings{*keeper, *sponsor};
  // Each entry pairs a JSON key with the settings field it fills; the first id that fails to parse
  // ends the read with its error.
  for (auto [key, field] : {std::pair{"package", &settings.package}, std::pair{"bank", &settings.bank},
                            std::pair{"table", &settings.table}, std::pair{"keeper_coin", &settings.keeper_coin},
                            std::pair{"station_coin", &settings.station_coin}}) {
    auto id = scenario_id(s, key);
    if (!id) return id.error();
    *field = id->to_string();
  }
  // Only a non-empty witness overrides the default already in `SuiSweepSettings`.
  if (auto witness = text_at(s, "one_time_witness"); !witness.empty()) settings.one_time_witness = witness;
  return settings;
}

SuiSweepChain::SuiSweepChain(SuiSweepSettings settings) : settings_(std::move(settings)) {}

// For a package "0xab" and name "Bank" this gives "0xab::liquidity_pool::Bank".
std::string SuiSweepChain::type_of(const char* name) const {
  return settings_.package + "::" + kModule + "::" + name;
}

void SuiSweepChain::serve(test_support::FakeRpcNode& node, test_support::FakeGasStation& station,
                          std::vector<test_support::SuiTransactionBlockFixture> deposits) {
  // Deposits are keyed by digest in the same map that `execute` fills, so
  // `sui_getTransactionBlock` finds both; a repeated digest keeps the last block.
  for (const auto& block : deposits) transactions_[block.digest] = block.to_json();
  // The reference gas price goes out as a JSON string.
  node.set_result("suix_getReferenceGasPrice", json::string(std::to_string(settings_.reference_gas_price)));
  node.set_result("sui_getNormalizedMoveFunction",
                  replies::sweep_account_function(settings_.package,
                                                  replies::mutable_reference_to(settings_.package, kModule, "Bank")));
  // The keeper owns one coin worth 50,000,000 on a single page with no next cursor.
  node.set_result("suix_getOwnedObjects", replies::coin_page({{settings_.keeper_coin, 50'000'000}}, std::nullopt, false));
  // These handlers capture `this`, so the node must not call them after the chain is destroyed.
  node.set_handler("sui_getObject", [this](const RpcCall& call) { return get_object(call); });
  node.set_handler("suix_getDynamicFields", [this](const RpcCall& call) { return dynamic_fields(call); });
  node.set_handler("sui_executeTransactionBlock", [this](const RpcCall& call) { return execute(call); });
  node.set_handler("sui_getTransactionBlock", [this](const RpcCall& call) -> RpcAnswer {
    const std::string digest = first_param(call);
    // Locked because `execute` writes `transactions_` from its own handler.
    std::lock_guard lock(mutex_);
    auto found = transactions_.find(digest);
    if (found == transactions_.end()) {
      return RpcAnswer::rpc_error(kInvalidParams,
                                  "Could not find the referenced transaction [TransactionDigest(" + digest + ")].");
    }
    return found->second;
  });

  // Sponsor requests go through `sponsor`; every release is answered as released.
  station.set_sponsor_handler([this](const gasstation::SponsorRequest& request) { return sponsor(request); });
  gasstation::ReleaseResponse released;
  released.set_released(true);
  station.set_release(released);
}

// Returns a copy taken under the lock, so callers iterate without holding `mutex_`.
std::vector<SuiSweepChain::SweepAccount> SuiSweepChain::sweep_accounts() const {
  std::lock_guard lock(mutex_);
  return accounts_;
}

RpcAnswer SuiSweepChain::get_object(const RpcCall& call) const {
  auto id = ObjectID::parse(first_param(call));
  if (!id) return RpcAnswer::rpc_error(kInvalidParams, "Invalid params: " + id.error());
  const std::string text = id->to_string();
  // The bank comes from constant settings, so it is answered before taking the lock, at version 40
  // with its configured shared version.
  if (text == settings_.bank) {
    return replies::object(text, 40, type_of("Bank"), replies::shared_owner(settings_.bank_initial_shared_version),
                           replies::bank_content(type_of("Bank"), settings_.table));
  }
  std::lock_guard lock(mutex_);
  for (const auto& account : accounts_) {
    // A created sweep account is reported shared at version 9, with content holding its id and
    // user.
    if (account.object_id == text) {
      return replies::object(text, 9, type_of("SweepAccount"), replies::shared_owner(9),
                             replies::move_object_content(type_of("SweepAccount"),
                                                          json::object{{"id", json::object{{"id", text}}},
                                                                       {"user", account.user}}));
    }
  }
  return replies::missing_object(text);
}

RpcAnswer SuiSweepChain::dynamic_fields(const RpcCall& call) const {
  auto id = ObjectID::parse(first_param(call));
  if (!id) return RpcAnswer::rpc_error(kInvalidParams, "Invalid params: " + id.error());
  std::vector<std::pair<std::string, std::string>> entries;
  // Only the table's id lists entries, one (user, account id) pair per created account; any other
  // id gets an empty page.
  if (id->to_string() == settings_.table) {
    std::lock_guard lock(mutex_);
    for (const auto& account : accounts_) entries.emplace_back(account.user, account.object_id);
  }
  return replies::dynamic_field_page(entries, std::nullopt, false);
}

// Decodes the BCS transaction, puts the station's coin and the sponsor's address in its gas data,
// signs the result and re-encodes it; failures are reported in the reply's error field rather than
// as a gRPC status.
test_support::GasStationReply<gasstation::SponsorResponse> SuiSweepChain::sponsor(
    const gasstation::SponsorRequest& request) const {
  test_support::GasStationReply<gasstation::SponsorResponse> reply;
  const auto& bytes = request.transaction();
  auto data = sui_types::transaction::TransactionData::from_bcs(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  if (!data) {
    reply.message.set_error("the transaction cannot be read");
    return reply;
  }
  // Whatever gas the client chose is replaced, so the signature and the returned bytes cover the
  // rewritten data, and the sender must sign those sponsored bytes.
  data->gas_data.payment = {coin_ref(settings_.station_coin)};
  data->gas_data.owner = settings_.sponsor.address();
  auto signature = sui_types::crypto::sign_transaction(settings_.sponsor, *data);
  if (!signature) {
    reply.message.set_error("the sponsor cannot sign the transaction");
    return reply;
  }
  const auto sponsored = data->to_bcs();
  // This field carries the re-encoded transaction data, with the sponsor's signature sent
  // separately.
  reply.message.set_signed_transaction(std::string(sponsored.begin(), sponsored.end()));
  reply.message.set_gas_coin_used(settings_.station_coin);
  reply.message.set_sponsor_address(settings_.sponsor.address().to_string());
  reply.message.set_sponsor_signature(signature->to_base64());
  reply.message.set_request_id(request.request_id());
  return reply;
}

// Checks the request in order (shape, decoding, signatures, sender and gas, then the single Move
// call) and answers any failure with -32602 before any state changes.
RpcAnswer SuiSweepChain::execute(const RpcCall& call) {
  auto refuse = [](const std::string& why) { return RpcAnswer::rpc_error(kInvalidParams, "Invalid params: " + why); };
  if (!call.params.is_array() || call.params.as_array().size() < 2 || !call.params.as_array()[0].is_string() ||
      !call.params.as_array()[1].is_array()) {
    return refuse("expected [transaction bytes, signatures, ...]");
  }
  const auto& params = call.params.as_array();
  auto bytes = pellar_runtime::base64_decode(std::string(params[0].as_string()));
  if (!bytes) return refuse("the transaction bytes are not base64");
  auto data = sui_types::transaction::TransactionData::from_bcs(*bytes);
  if (!data) return refuse("the transaction bytes are not transaction data");

  std::set<std::string> signers;
  for (const auto& item : params[1].as_array()) {
    if (!item.is_string()) return refuse("a signature is not a text");
    auto signature = sui_types::crypto::Signature::from_base64(std::string(item.as_string()));
    if (!signature) return refuse("a signature cannot be read");
    // Each signature is verified against the decoded transaction bytes, and its signer's address
    // is collected into `signers`.
    if (!sui_types::crypto::verify_transaction(*signature, *bytes)) return refuse("a signature does not verify");
    signers.insert(signature->signer().to_string());
  }
  const std::string sender = data->sender.to_string();
  const std::string gas_owner = data->gas_data.owner.to_string();
  // Sender and gas owner must each appear among the signers; with a sponsor these are two
  // different addresses, so two signatures are needed.
  if (!signers.contains(sender)) return refuse("the sender " + sender + " did not sign");
  if (!signers.contains(gas_owner)) return refuse("the gas owner " + gas_owner + " did not sign");
  if (sender != settings_.keeper.address().to_string()) return refuse("only the keeper creates sweep accounts");
  if (gas_owner != settings_.sponsor.address().to_string() || data->gas_data.payment.size() != 1 ||
      data->gas_data.payment[0].object_id.to_string() != settings_.station_coin) {
    return refuse("the gas is not paid with the gas station's coin");
  }

  // The one call this chain executes: create_sweep_account_for_user(user, &mut bank).
  const auto& kind = data->kind;
  // Exactly one command is accepted, and it must be the create call with one type argument and two
  // arguments.
  if (kind.commands.size() != 1) return refuse("the transaction must hold one command");
  const auto& command = kind.commands[0];
  if (command.package.to_string() != settings_.package || command.module != kModule ||
      command.function != kCreateFunction || command.type_arguments.size() != 1 || command.arguments.size() != 2) {
    return refuse("the command is not " + type_of(kCreateFunction) + "<W>(user, bank)");
  }
  // Resolves a command argument to its transaction input, or nullptr when the argument is not an
  // input or its index is out of range.
  auto input = [&](std::size_t i) -> const sui_types::transaction::CallArg* {
    const auto& argument = command.arguments[i];
    if (argument.kind != sui_types::transaction::Argument::Kind::Input || argument.index >= kind.inputs.size()) {
      return nullptr;
    }
    return &kind.inputs[argument.index];
  };
  const auto* user_input = input(0);
  const auto* bank_input = input(1);
  const auto* pure = user_input ? std::get_if<sui_types::transaction::Pure>(user_input) : nullptr;
  // A pure input of exactly 32 bytes is read as the user's address.
  if (pure == nullptr || pure->bytes.size() != 32) return refuse("the first argument is not an address");
  const auto* object = bank_input ? std::get_if<sui_types::transaction::ObjectArg>(bank_input) : nullptr;
  const auto* shared = object ? std::get_if<sui_types::transaction::SharedObject>(object) : nullptr;
  // The bank must be passed shared and mutable, with the initial shared version that `get_object`
  // reports.
  if (shared == nullptr || shared->id.to_string() != settings_.bank || !shared->mutable_ ||
      shared->initial_shared_version != settings_.bank_initial_shared_version) {
    return refuse("the second argument is not the bank, shared and mutable");
  }
  sui_types::base_types::AddressBytes user_bytes{};
  std::copy(pure->bytes.begin(), pure->bytes.end(), user_bytes.begin());
  const std::string user = SuiAddress(user_bytes).to_string();
  const std::string digest = data->digest().to_string();

  std::lock_guard lock(mutex_);
  // A digest already recorded, whether an executed transaction or a scenario deposit, returns its
  // stored result without creating a second account.
  if (auto done = transactions_.find(digest); done != transactions_.end()) return done->second;
  // One sweep account per user: a new transaction for a user who already has one is recorded as a
  // failure with no changes.
  const bool exists = std::any_of(accounts_.begin(), accounts_.end(), [&](const SweepAccount& a) { return a.user == user; });
  json::value result;
  if (exists) {
    // The package aborts: the bank's table holds one sweep account a user.
    result = replies::transaction(digest, "failure", json::array{});
  } else {
    // The id hashes the user bytes followed by the whole transaction bytes, so the same
    // transaction always yields the same account id.
    std::vector<std::uint8_t> seed(pure->bytes.begin(), pure->bytes.end());
    seed.insert(seed.end(), bytes->begin(), bytes->end());
    const auto id = ObjectID(sui_types::transaction::blake2b256(seed)).to_string();
    accounts_.push_back({user, id, digest});
    result = replies::transaction(
        digest, "success",
        json::array{replies::created(type_of("SweepAccount"), id), replies::mutated(type_of("Bank"), settings_.bank)});
  }
  // Stored so that a replay and `sui_getTransactionBlock` return the same result.
  transactions_[digest] = result;
  return result;
}

}  // namespace pellar_sandbox
