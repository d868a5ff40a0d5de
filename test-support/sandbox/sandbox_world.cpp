/*
 * Builds a sandbox of fake chain nodes and HTTP services from a JSON scenario file, for tests of
 * services that talk to Tarvo, Solana, Base, Arbitrum and Sui. load_scenario parses the file into
 * a Scenario and keeps the parsed document. SandboxWorld's constructor seeds a TarvoLedger with
 * chains, mint accounts and scenario accounts, then the serve_* methods register handlers on each
 * fake, several of them closing over their own copy of the scenario's tokens. Quote handlers price
 * swaps from the tokens' USD prices. Control routes let a test move the clock, expire requests,
 * inject faults and read back what each service received, while listening and service_variables
 * report the URLs and settings a service under test needs.
 */
#include "sandbox_world.hpp"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include <boost/json.hpp>

#include "bs58/bs58.hpp"
#include "omnichain_ledger_common/mint.hpp"
#include "p_deposit_addresses/instructions/builder.hpp"
#include "p_tarvo/build_error.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "test_support/request_accounts.hpp"
#include "pellar_runtime/base64.hpp"
#include "tarvo_program_ids/program_ids.hpp"
#include "tarvo_sdk/transaction.hpp"
#include "test_support/chain_fixtures.hpp"
#include "test_support/mint_fixture.hpp"

namespace pellar_sandbox {

namespace json = boost::json;
using test_support::FakeReply;
using test_support::RecordedRequest;
using test_support::RpcAnswer;
using test_support::RpcCall;
using tarvo_pubkey::Pubkey;

namespace {

// A missing key or a value of any other JSON type yields the fallback, so a number given where
// text is expected is quietly replaced rather than rejected.
std::string text_of(const json::object& object, const char* key, std::string fallback = "") {
  auto found = object.find(key);
  if (found == object.end() || !found->value().is_string()) return fallback;
  return std::string(found->value().as_string());
}

// Accepts a value stored either as signed or unsigned; a double such as 1.5, a string or a boolean
// yields the fallback.
std::int64_t int_of(const json::object& object, const char* key, std::int64_t fallback) {
  auto found = object.find(key);
  if (found == object.end()) return fallback;
  if (found->value().is_int64()) return found->value().as_int64();
  // Boost.JSON keeps a parsed integer as uint64 only when it does not fit in int64, so this branch
  // sees only the largest literals.
  if (found->value().is_uint64()) return static_cast<std::int64_t>(found->value().as_uint64());
  return fallback;
}

// The result is a reference, so the missing or non-array case needs an array that outlives the
// call; the function-local static supplies it, and callers can loop over an absent list without
// checking.
const json::array& array_of(const json::object& object, const char* key) {
  static const json::array empty;
  auto found = object.find(key);
  if (found == object.end() || !found->value().is_array()) return empty;
  return found->value().as_array();
}

// Converts 64 hex digits into the 32-byte seed of a Tarvo keypair; load_scenario prefixes the
// error text with the name of the scenario key.
boost::system::result<tarvo_sdk::Keypair, std::string> keypair_of_seed(const std::string& hex) {
  if (hex.size() != 64) return std::string("a key seed must be 64 hex digits");
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < 32; ++i) {
    unsigned value = 0;
    // Each byte is read from its own two-digit window at offset 2 * i; for example a seed starting
    // "0a" gives seed[0] = 10.
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return std::string("a key seed must be hex digits");
    seed[i] = static_cast<std::uint8_t>(value);
  }
  return tarvo_sdk::Keypair::from_seed(seed);
}

// The query parameters of a request target, decoded.
std::map<std::string, std::string> query_of(const std::string& target) {
  // A target with no '?' yields an empty map, so every lookup through operator[] then returns an
  // empty string.
  std::map<std::string, std::string> out;
  const auto mark = target.find('?');
  if (mark == std::string::npos) return out;
  std::stringstream parts(target.substr(mark + 1));
  std::string part;
  // Percent escapes become one byte and '+' becomes a space, so "a%2Fb+c" decodes to "a/b c"; a
  // '%' without two characters after it is kept as it is.
  auto decode = [](const std::string& s) {
    std::string r;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        r.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
        i += 2;
      } else {
        r.push_back(s[i] == '+' ? ' ' : s[i]);
      }
    }
    return r;
  };
  // Parts without '=' are dropped, and a repeated key keeps its last value because map assignment
  // overwrites.
  while (std::getline(parts, part, '&')) {
    const auto eq = part.find('=');
    if (eq == std::string::npos) continue;
    out[decode(part.substr(0, eq))] = decode(part.substr(eq + 1));
  }
  return out;
}

// Text beginning with "0x" compares without regard to case, so checksummed and lower-case hex name
// the same token; any other text, such as base58, must match exactly. Only a's prefix chooses the
// mode.
bool same_address(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const bool hex = a.rfind("0x", 0) == 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (hex ? std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))
            : a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

// Linear scan that returns the first token matching by same_address, or nullptr, which the quote
// handlers turn into a 400 reply and the price handler skips.
const Token* find_token(const std::vector<Token>& tokens, const std::string& address) {
  for (const auto& token : tokens) {
    if (same_address(token.address, address)) return &token;
  }
  return nullptr;
}

// The output of `amount` base units of `in` at the scenario's prices, in base units of `out`.
std::string priced(const Token& in, const Token& out, const std::string& amount) {
  // Converts through USD and rescales decimals: 1000000 units of a 6-decimal token priced 1 into
  // an 18-decimal token priced 2000 gives 1e6 * 1 / 2000 * 10^12 = 5e14. The int casts let the
  // decimal difference go negative; text that is not a number reads as 0.
  const long double value = std::strtold(amount.c_str(), nullptr) * in.usd_price / out.usd_price *
                            std::pow(10.0L, static_cast<int>(out.decimals) - static_cast<int>(in.decimals));
  char text[64];
  // The floored value is printed with no fraction and no exponent, so large amounts stay plain
  // decimal strings as callers expect.
  std::snprintf(text, sizeof text, "%.0Lf", std::floor(value));
  return text;
}

// Shapes a ledger account the way a getAccountInfo reply does: data as a [base64, "base64"] pair,
// never executable, rentEpoch 0, and space equal to the data length.
json::value account_json(const LedgerAccount& account) {
  return json::object{{"data", json::array{json::string(pellar_runtime::base64_encode(account.data)), "base64"}},
                      {"executable", false},
                      {"lamports", account.lamports},
                      {"owner", account.owner.to_string()},
                      {"rentEpoch", 0},
                      {"space", account.data.size()}};
}

// Wraps a result in the {"context": {"slot"}, "value"} envelope that slot-aware RPC methods
// return.
json::value with_context(std::uint64_t slot, json::value value) {
  return json::object{{"context", json::object{{"slot", slot}}}, {"value", std::move(value)}};
}

// Reads a memcmp filter's bytes either as an array of numbers, each cut to one byte, or as a
// string decoded by "encoding", base58 when absent; every unreadable form gives nullopt, which
// getProgramAccounts turns into a -32602 error.
std::optional<std::vector<std::uint8_t>> memcmp_bytes(const json::object& memcmp) {
  const auto encoding = text_of(memcmp, "encoding", "base58");
  auto found = memcmp.find("bytes");
  if (found == memcmp.end()) return std::nullopt;
  if (found->value().is_array()) {
    std::vector<std::uint8_t> out;
    for (const auto& b : found->value().as_array()) {
      if (!b.is_number()) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(b.to_number<std::uint64_t>()));
    }
    return out;
  }
  if (!found->value().is_string()) return std::nullopt;
  const std::string text(found->value().as_string());
  // The base64 decoder's own optional result is returned, so an invalid base64 string also gives
  // nullopt.
  if (encoding == "base64") return pellar_runtime::base64_decode(text);
  auto decoded = bs58::decode(text);
  if (!decoded) return std::nullopt;
  return *decoded;
}

// Hex digits (with or without "0x") of exactly `length` bytes.
std::optional<std::vector<std::uint8_t>> hex_bytes(std::string text, std::size_t length) {
  // Both "0x" and "0X" prefixes are stripped; the length is checked in digits, so 20 bytes need
  // exactly 40 digits and 41 or 39 fail.
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) text = text.substr(2);
  if (text.size() != 2 * length) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned value = 0;
    if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(value));
  }
  return out;
}

}  // namespace

// Reads the whole file, parses it and fills a Scenario, keeping the defaults of Scenario's own
// initializers where keys are absent. The parsed document is kept so the constructor and serve_*
// methods can read the sections this function does not model.
boost::system::result<Scenario, std::string> load_scenario(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "cannot read the scenario " + path;
  std::stringstream content;
  content << in.rdbuf();
  boost::system::error_code error;
  auto document = json::parse(content.str(), error);
  // A parse error and a root that is not an object give the same message.
  if (error || !document.is_object()) return "the scenario " + path + " is not a JSON object";
  const auto& root = document.as_object();

  Scenario scenario;
  // Passing the current member as the fallback keeps Scenario's default whenever the key is
  // missing or not an integer.
  scenario.now_seconds = int_of(root, "now_seconds", scenario.now_seconds);
  scenario.request_validity_seconds = int_of(root, "request_validity_seconds", scenario.request_validity_seconds);
  // Both seeds are required: a missing key reads as empty text, which fails the 64-digit length
  // check.
  auto keeper = keypair_of_seed(text_of(root, "keeper_seed_hex"));
  if (!keeper) return "keeper_seed_hex: " + keeper.error();
  auto user = keypair_of_seed(text_of(root, "user_seed_hex"));
  if (!user) return "user_seed_hex: " + user.error();
  scenario.keeper = *keeper;
  scenario.user = *user;
  scenario.gas_station_api_key = text_of(root, "gas_station_api_key", "sandbox-gas-station-key");
  // Missing chain fields default to chain_id 0, minimum_fee 1, fee_bps 30 and withdrawal_fee 50,
  // given positionally in ChainSettings' field order.
  for (const auto& item : array_of(root, "chains")) {
    if (!item.is_object()) return std::string("every chain must be an object");
    const auto& chain = item.as_object();
    scenario.chains.push_back(ChainSettings{static_cast<std::uint32_t>(int_of(chain, "chain_id", 0)),
                                            static_cast<std::uint16_t>(int_of(chain, "minimum_fee", 1)),
                                            static_cast<std::uint16_t>(int_of(chain, "fee_bps", 30)),
                                            static_cast<std::uint16_t>(int_of(chain, "withdrawal_fee", 50))});
  }
  // Missing token fields default to 6 decimals, price "1", the address as name and "TKN" as
  // symbol. The price is read as text and parsed with strtod, so a price written as a JSON number
  // falls back to "1".
  for (const auto& item : array_of(root, "tokens")) {
    if (!item.is_object()) return std::string("every token must be an object");
    const auto& token = item.as_object();
    Token t;
    t.chain_id = static_cast<std::uint32_t>(int_of(token, "chain_id", 0));
    t.address = text_of(token, "address");
    t.decimals = static_cast<std::uint8_t>(int_of(token, "decimals", 6));
    t.usd_price = std::strtod(text_of(token, "usd_price", "1").c_str(), nullptr);
    t.name = text_of(token, "name", t.address);
    t.symbol = text_of(token, "symbol", "TKN");
    // The flag changes only when the value is a boolean; any other type leaves Token's default.
    if (auto found = token.find("tarvo_mint"); found != token.end() && found->value().is_bool()) {
      t.tarvo_mint = found->value().as_bool();
    }
    // Rejects the whole scenario for an empty address or a price that is zero, negative or NaN;
    // !(x > 0) is also true for NaN, and priced divides by the output token's price.
    if (t.address.empty() || !(t.usd_price > 0)) return "token " + t.address + " needs an address and a positive price";
    scenario.tokens.push_back(std::move(t));
  }
  // The sui section is optional; when present it switches serve_chains to SuiSweepChain and adds
  // the SUI_* service variables.
  if (auto found = root.find("sui"); found != root.end()) {
    auto sui = read_sui_sweep_settings(found->value());
    if (!sui) return "sui: " + sui.error();
    scenario.sui.emplace(std::move(*sui));
  }
  // root is a reference into document, so the document is moved only after the last read through
  // root.
  scenario.document = std::move(document);
  return scenario;
}

// Decodes, parses, partially signs as signer and re-encodes a base64 Tarvo transaction, keeping
// any signatures it already holds; each stage has its own error text.
boost::system::result<std::string, std::string> sign_as(const tarvo_sdk::Keypair& signer, const std::string& base64) {
  using Signed = boost::system::result<std::string, std::string>;
  // Both the value and the error are std::string, so the result is built with explicit in_place
  // tags to pick the side.
  auto fail = [](std::string text) { return Signed(boost::system::in_place_error, std::move(text)); };
  auto wire = pellar_runtime::base64_decode(base64);
  if (!wire) return fail("the input is not base64");
  auto tx = tarvo_sdk::read_tarvo_transaction_bytes(*wire);
  if (!tx) return fail("the input is not a Tarvo transaction");
  // Signing with the message's own recent blockhash leaves the message unchanged, so signatures
  // already present stay valid.
  const auto blockhash = tx->message.recentBlockhash;
  if (auto signed_ = tx->try_partial_sign({signer}, blockhash); !signed_) {
    return fail("cannot sign as " + signer.pubkey().to_string() + ": " + signed_.error().message());
  }
  auto bytes = tarvo_sdk::write_tarvo_transaction_bytes(*tx);
  if (!bytes) return fail("the signed transaction cannot be written");
  return Signed(boost::system::in_place_value, pellar_runtime::base64_encode(*bytes));
}

// ledger_ and gas_station_ read fields of scenario_, so these initializers see the moved-in
// scenario only when scenario_ is initialized before them.
SandboxWorld::SandboxWorld(Scenario scenario)
    : scenario_(std::move(scenario)),
      ledger_(scenario_.now_seconds, scenario_.request_validity_seconds),
      gas_station_(scenario_.gas_station_api_key) {
  // Chains go into the ledger before any account is written.
  for (const auto& chain : scenario_.chains) ledger_.add_chain(chain);
  // Each token flagged tarvo_mint gets a token-program mint account at the address get_tarvo_mint
  // derives from its origin address and chain; a failed derivation skips the token without error.
  for (const auto& token : scenario_.tokens) {
    if (!token.tarvo_mint) continue;
    auto mint = omnichain_ledger_common::mint::get_tarvo_mint(token.address, token.chain_id);
    if (!mint) continue;
    test_support::mint_fixture::MintFixture fixture;
    fixture.decimals = token.decimals;
    fixture.name = token.name;
    fixture.symbol = token.symbol;
    // The metadata records the origin chain id under "derived_from" and maps that chain id to the
    // origin address.
    fixture.additional = {{"derived_from", std::to_string(token.chain_id)}, {std::to_string(token.chain_id), token.address}};
    ledger_.put_account(*mint, LedgerAccount{tarvo_program_ids::TOKEN_PROGRAM_ID,
                                             test_support::mint_fixture::mint_with_metadata(fixture)});
  }
  // Accounts written out whole in the scenario (unified mints, deposit addresses...).
  for (const auto& item : array_of(scenario_.document.as_object(), "accounts")) {
    // Entries that are not objects, or whose address, owner or base64 data cannot be read, are
    // dropped without error.
    if (!item.is_object()) continue;
    const auto& account = item.as_object();
    auto address = Pubkey::from_str(text_of(account, "address"));
    auto owner = Pubkey::from_str(text_of(account, "owner"));
    auto data = pellar_runtime::base64_decode(text_of(account, "data_base64"));
    if (address && owner && data) ledger_.put_account(*address, LedgerAccount{*owner, std::move(*data)});
  }
  // Deposit-addresses accounts, as the deposit-addresses program writes them.
  for (const auto& item : array_of(scenario_.document.as_object(), "deposit_addresses")) {
    if (!item.is_object()) continue;
    const auto& entry = item.as_object();
    // A missing "user" or the word "user" means the scenario's user key; any other text must parse
    // as a key or the entry is dropped.
    const std::string user_text = text_of(entry, "user", "user");
    std::optional<Pubkey> user;
    if (user_text == "user") {
      user = scenario_.user.pubkey();
    } else if (auto parsed = Pubkey::from_str(user_text)) {
      user = *parsed;
    }
    // The EVM address must be 20 bytes of hex, the Sui address 32 bytes, and the Solana address a
    // parsable key; one failure drops the entry.
    auto evm = hex_bytes(text_of(entry, "evm"), 20);
    auto solana = Pubkey::from_str(text_of(entry, "solana"));
    auto sui = hex_bytes(text_of(entry, "sui"), 32);
    if (!user || !evm || !solana || !sui) continue;
    // The account sits at the deposit-addresses program's derived address for this user, so a
    // second entry for the same user targets the same address.
    auto address = p_deposit_addresses::pda::deposit_addresses_address(p_deposit_addresses::ID, *user);
    if (!address) continue;
    test_support::request_accounts::Account account(3304, 0);
    // Writes the user key, EVM, Solana and Sui addresses at fixed offsets into a zero-filled
    // 3304-byte buffer.
    account.bytes(8, user->to_bytes()).bytes(48, *evm).bytes(72, solana->to_bytes()).bytes(104, *sui);
    ledger_.put_account(*address, LedgerAccount{p_deposit_addresses::ID, account.data()});
    // The Sui text is kept as written, prefix included; serve_chains reads this list later to
    // register these users as already having sweep accounts.
    bound_sweep_accounts_.emplace_back(user->to_bytes(), text_of(entry, "sui"));
  }
  // Whitelisted deposit mints of the minter: the token's origin address and least deposit.
  std::uint8_t whitelist_seed = 0;
  // whitelist_seed counts entries in file order and is pre-incremented, so the first entry derives
  // with seed 1; reordering entries changes their addresses.
  for (const auto& item : array_of(scenario_.document.as_object(), "whitelisted_deposit_mints")) {
    if (!item.is_object()) continue;
    const auto& entry = item.as_object();
    const std::string origin = text_of(entry, "origin");
    auto minimum = tarvo_cross_chain_primitives::types::u256::parse_decimal(text_of(entry, "minimum_deposit", "0"));
    // Origins longer than 128 characters or minimums that are not decimal numbers are skipped; an
    // absent minimum reads as "0".
    if (origin.empty() || origin.size() > 128 || !minimum) continue;
    test_support::request_accounts::Account account(232, 1);
    account.text(8, origin).amount(136, *minimum);
    // Only the first 32 characters of the origin enter the seed, while up to 128 are stored in the
    // account at offset 8.
    auto address = p_tarvo::derive({tarvo_pubkey::seed_of("whitelisted_deposit_mint"), tarvo_pubkey::seed_of(origin.substr(0, 32)),
                                    std::array<std::uint8_t, 1>{++whitelist_seed}},
                                   tarvo_program_ids::MINTER_PROGRAM_ID);
    if (address) ledger_.put_account(*address, LedgerAccount{tarvo_program_ids::MINTER_PROGRAM_ID, account.data()});
  }
  // serve_chains must run after the account loops above, since it reads bound_sweep_accounts_; the
  // record limits are applied once every fake is serving.
  serve_tarvo();
  serve_quotes();
  serve_chains();
  serve_http();
  serve_control();
  // A sandbox may serve for hours under load: each fake keeps its newest requests only (its
  // counts for "/requests" still cover every request).
  constexpr std::size_t kRecordLimit = 10'000;
  // The limit is set on the five node fakes and again on their HTTP servers, which fault_target
  // returns along with the plain servers.
  for (auto* node : {&tarvo_, &solana_, &base_, &arbitrum_, &sui_}) node->set_record_limit(kRecordLimit);
  for (const auto& name : fault_services()) fault_target(name)->set_record_limit(kRecordLimit);
}

SandboxWorld::~SandboxWorld() = default;

// Registers JSON-RPC handlers on the Tarvo fake, all answering from ledger_, so what
// sendTransaction lands is what reads and status calls later report.
void SandboxWorld::serve_tarvo() {
  tarvo_.set_handler("getLatestBlockhash", [this](const RpcCall&) -> RpcAnswer {
    // lastValidBlockHeight is the ledger slot plus 150.
    const auto [hash, slot] = ledger_.latest_blockhash();
    return with_context(slot, json::object{{"blockhash", hash.to_string()}, {"lastValidBlockHeight", slot + 150}});
  });
  tarvo_.set_handler("getSlot", [this](const RpcCall&) -> RpcAnswer { return json::value(ledger_.slot()); });
  // A missing, non-string or unparsable address gives -32602; an unknown account gives a null
  // value inside the context envelope, not an error.
  tarvo_.set_handler("getAccountInfo", [this](const RpcCall& call) -> RpcAnswer {
    if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) {
      return RpcAnswer::rpc_error(-32602, "Invalid params: expected an account address");
    }
    auto address = Pubkey::from_str(std::string(call.params.as_array()[0].as_string()));
    if (!address) return RpcAnswer::rpc_error(-32602, "Invalid param: Invalid");
    auto account = ledger_.account(*address);
    return with_context(ledger_.slot(), account ? account_json(*account) : json::value(nullptr));
  });
  tarvo_.set_handler("getProgramAccounts", [this](const RpcCall& call) -> RpcAnswer {
    if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) {
      return RpcAnswer::rpc_error(-32602, "Invalid params: expected a program address");
    }
    auto program = Pubkey::from_str(std::string(call.params.as_array()[0].as_string()));
    if (!program) return RpcAnswer::rpc_error(-32602, "Invalid param: Invalid");
    // Every memcmp filter is collected for program_accounts; a repeated dataSize keeps the last
    // one, and the list is wrapped in a context only when withContext is true.
    std::vector<TarvoLedger::Memcmp> filters;
    std::optional<std::size_t> data_size;
    bool context = false;
    if (call.params.as_array().size() > 1 && call.params.as_array()[1].is_object()) {
      const auto& config = call.params.as_array()[1].as_object();
      if (auto w = config.find("withContext"); w != config.end() && w->value().is_bool()) context = w->value().as_bool();
      for (const auto& filter : array_of(config, "filters")) {
        // Any filter that is not an object, or that has neither a numeric dataSize nor an object
        // memcmp, rejects the whole call with -32602.
        if (!filter.is_object()) return RpcAnswer::rpc_error(-32602, "Invalid params: unsupported filter");
        const auto& f = filter.as_object();
        if (auto size = f.find("dataSize"); size != f.end() && size->value().is_number()) {
          data_size = size->value().to_number<std::size_t>();
        } else if (auto memcmp = f.find("memcmp"); memcmp != f.end() && memcmp->value().is_object()) {
          auto bytes = memcmp_bytes(memcmp->value().as_object());
          if (!bytes) return RpcAnswer::rpc_error(-32602, "Invalid params: unreadable memcmp bytes");
          // The memcmp offset defaults to 0 when absent.
          filters.push_back({static_cast<std::size_t>(int_of(memcmp->value().as_object(), "offset", 0)), *bytes});
        } else {
          return RpcAnswer::rpc_error(-32602, "Invalid params: unsupported filter");
        }
      }
    }
    json::array list;
    for (const auto& [address, account] : ledger_.program_accounts(*program, filters, data_size)) {
      list.push_back(json::object{{"pubkey", address.to_string()}, {"account", account_json(account)}});
    }
    if (context) return with_context(ledger_.slot(), std::move(list));
    return json::value(std::move(list));
  });
  // Returns the first parameter as raw text; decoding and validation are left to ledger_.submit.
  auto transaction_of = [](const RpcCall& call) -> std::optional<std::string> {
    if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) {
      return std::nullopt;
    }
    return std::string(call.params.as_array()[0].as_string());
  };
  tarvo_.set_handler("simulateTransaction", [this, transaction_of](const RpcCall& call) -> RpcAnswer {
    auto wire = transaction_of(call);
    if (!wire) return RpcAnswer::rpc_error(-32602, "Invalid params: expected a transaction");
    bool verify = false;
    if (call.params.as_array().size() > 1 && call.params.as_array()[1].is_object()) {
      const auto& config = call.params.as_array()[1].as_object();
      // Signature checking is off unless sigVerify is exactly true.
      if (auto v = config.find("sigVerify"); v != config.end() && v->value().is_bool()) verify = v->value().as_bool();
    }
    // Errors with code -32602 come back as RPC errors; -32003 becomes err "SignatureFailure" and
    // every other code becomes "AccountNotFound", with the ledger's message as the only log line.
    // A success reports no logs and a fixed 4100 units.
    auto checked = ledger_.submit(*wire, false, verify);
    json::value err = nullptr;
    json::array logs;
    if (!checked) {
      if (checked.error().code == -32602) return RpcAnswer::rpc_error(checked.error().code, checked.error().message);
      err = checked.error().code == -32003 ? json::value("SignatureFailure") : json::value("AccountNotFound");
      logs.push_back(json::string(checked.error().message));
    }
    return with_context(ledger_.slot(), json::object{{"err", err}, {"logs", logs}, {"unitsConsumed", 4100}});
  });
  tarvo_.set_handler("sendTransaction", [this, transaction_of](const RpcCall& call) -> RpcAnswer {
    auto wire = transaction_of(call);
    if (!wire) return RpcAnswer::rpc_error(-32602, "Invalid params: expected a transaction");
    // Unlike simulation, this passes true as submit's second argument and no verify flag; the
    // ledger's error code and message are returned unchanged.
    auto sent = ledger_.submit(*wire, true);
    if (!sent) return RpcAnswer::rpc_error(sent.error().code, sent.error().message);
    return json::value(json::string(*sent));
  });
  tarvo_.set_handler("getTransaction", [this](const RpcCall& call) -> RpcAnswer {
    if (!call.params.is_array() || call.params.as_array().empty() || !call.params.as_array()[0].is_string()) {
      return RpcAnswer::rpc_error(-32602, "Invalid params: expected a signature");
    }
    // An unknown signature gives a null result; a landed one always reports success with fee 5000,
    // 4100 units and empty balance lists, so callers cannot read balance changes here.
    auto landed = ledger_.transaction(std::string(call.params.as_array()[0].as_string()));
    if (!landed) return json::value(nullptr);
    return json::value(json::object{
        {"slot", landed->slot},
        {"transaction", json::array{json::string(landed->wire_base64), "base64"}},
        {"meta", json::object{{"err", nullptr},
                              {"status", json::object{{"Ok", nullptr}}},
                              {"fee", 5000},
                              {"preBalances", json::array{}},
                              {"postBalances", json::array{}},
                              {"computeUnitsConsumed", 4100}}},
        {"blockTime", landed->block_time}});
  });
  // One status per requested signature, in order; non-string or unknown entries give null, and
  // landed ones always report finalized with no error. Malformed params give an empty list rather
  // than an error.
  tarvo_.set_handler("getSignatureStatuses", [this](const RpcCall& call) -> RpcAnswer {
    json::array statuses;
    if (call.params.is_array() && !call.params.as_array().empty() && call.params.as_array()[0].is_array()) {
      for (const auto& signature : call.params.as_array()[0].as_array()) {
        auto landed = signature.is_string() ? ledger_.transaction(std::string(signature.as_string())) : std::nullopt;
        if (!landed) {
          statuses.push_back(nullptr);
          continue;
        }
        statuses.push_back(json::object{{"slot", landed->slot},
                                        {"confirmations", nullptr},
                                        {"err", nullptr},
                                        {"status", json::object{{"Ok", nullptr}}},
                                        {"confirmationStatus", "finalized"}});
      }
    }
    return with_context(ledger_.slot(), std::move(statuses));
  });
  // Takes exactly five string parameters in the order chain id, hash, user, mint and amount, and
  // returns the ledger's string inside the context envelope.
  tarvo_.set_handler("submitCrossChainDeposit", [this](const RpcCall& call) -> RpcAnswer {
    if (!call.params.is_array() || call.params.as_array().size() != 5) {
      return RpcAnswer::rpc_error(-32602, "Invalid params: expected chain id, hash, user, mint and amount");
    }
    std::vector<std::string> fields;
    for (const auto& field : call.params.as_array()) {
      if (!field.is_string()) return RpcAnswer::rpc_error(-32602, "Invalid params: every field is a string");
      fields.emplace_back(field.as_string());
    }
    return with_context(ledger_.slot(),
                        json::string(ledger_.submit_cross_chain_deposit(fields[0], fields[1], fields[2], fields[3], fields[4])));
  });
}

void SandboxWorld::serve_quotes() {
  // Each handler captures its own copy of the token list, so all three quote services price from
  // the tokens loaded at startup.
  const auto tokens = scenario_.tokens;
  // The mirel quote API (Solana).
  mirel_.on("GET", "/quote", [tokens](const RecordedRequest& request) {
    // Lookups through operator[] insert empty strings for absent keys, so a missing amount reads
    // as empty and leads to the 400 reply.
    auto query = query_of(request.target);
    const Token* in = find_token(tokens, query["inputMint"]);
    const Token* out = find_token(tokens, query["outputMint"]);
    if (in == nullptr || out == nullptr || query["amount"].empty()) {
      return FakeReply::json(R"({"error":"Could not find any route","errorCode":"COULD_NOT_FIND_ANY_ROUTE"})", 400);
    }
    // otherAmountThreshold equals outAmount, so quotes allow no slippage; slippageBps is echoed
    // through atoi and is 0 when absent.
    const std::string amount_out = priced(*in, *out, query["amount"]);
    json::object reply{{"inputMint", in->address},
                       {"inAmount", query["amount"]},
                       {"outputMint", out->address},
                       {"outAmount", amount_out},
                       {"otherAmountThreshold", amount_out},
                       {"swapMode", "ExactIn"},
                       {"slippageBps", std::atoi(query["slippageBps"].c_str())},
                       {"priceImpactPct", "0"},
                       {"routePlan", json::array{}}};
    return FakeReply::json(json::serialize(reply));
  });
  // The EVM swap aggregator (Base and Arbitrum).
  aggregator_.on("GET", "/swap", [tokens](const RecordedRequest& request) {
    auto query = query_of(request.target);
    // Tokens match by same_address across every chain in the scenario, not only EVM ones.
    const Token* in = find_token(tokens, query["sellToken"]);
    const Token* out = find_token(tokens, query["buyToken"]);
    if (in == nullptr || out == nullptr || query["sellAmount"].empty()) {
      return FakeReply::json(R"({"message":"no route for this pair"})", 400);
    }
    const std::string amount_out = priced(*in, *out, query["sellAmount"]);
    auto token_json = [](const Token& t) {
      return json::object{{"address", t.address}, {"decimals", t.decimals}, {"symbol", t.symbol},
                          {"name", t.name},       {"price", t.usd_price},   {"chainId", std::to_string(t.chain_id)}};
    };
    // The route repeats the trade data with the same fixed call target, spender and calldata for
    // every pair.
    json::object route{{"name", "sandbox"},
                       {"displayName", "Sandbox"},
                       {"data", json::object{{"sellToken", token_json(*in)},
                                             {"buyToken", token_json(*out)},
                                             {"sellTokenAmount", query["sellAmount"]},
                                             {"buyTokenAmount", amount_out},
                                             {"unitAmt", "1"},
                                             {"slippage", query["slippage"]},
                                             {"priceImpact", "0"},
                                             {"calldata", "0x5ade0000"},
                                             {"to", "0x00000000000000000000000000000000005a4d80"},
                                             {"allowanceSpender", "0x00000000000000000000000000000000005a4d80"},
                                             {"value", "0"}}}};
    // The slippage is echoed as text in the route but as a number here, 0 when absent; average and
    // worst amounts equal the quoted amount.
    json::object reply{{"data", json::object{{"sellToken", token_json(*in)},
                                             {"buyToken", token_json(*out)},
                                             {"sellTokenAmount", query["sellAmount"]},
                                             {"buyTokenAmount", amount_out},
                                             {"avgBuyTokenAmount", amount_out},
                                             {"worstBuyTokenAmount", amount_out},
                                             {"slippage", std::strtod(query["slippage"].c_str(), nullptr)},
                                             {"maxSlippage", 5},
                                             {"totalAggregators", 1}}},
                       {"aggregators", json::array{route}}};
    return FakeReply::json(json::serialize(reply));
  });
  // The Sui quote server.
  sui_quotes_.on("POST", "/quote", [tokens](const RecordedRequest& request) {
    boost::system::error_code error;
    // The Sui quote takes a JSON body; inputAmount must be a JSON string, since a number reads as
    // empty and gets the no-route reply.
    auto body = json::parse(request.body, error);
    if (error || !body.is_object()) return FakeReply::json(R"({"error":"the body is not a JSON object"})", 400);
    const auto& b = body.as_object();
    const Token* in = find_token(tokens, text_of(b, "inputToken"));
    const Token* out = find_token(tokens, text_of(b, "outputToken"));
    const std::string amount = text_of(b, "inputAmount");
    if (in == nullptr || out == nullptr || amount.empty()) return FakeReply::json(R"({"error":"no route"})", 400);
    const std::string amount_out = priced(*in, *out, amount);
    json::object reply{{"inputToken", in->address},     {"outputToken", out->address},
                       {"inputAmount", amount},         {"outputAmount", amount_out},
                       {"minOutputAmount", amount_out}, {"slippageBps", int_of(b, "slippageBps", 0)}};
    return FakeReply::json(json::serialize(reply));
  });
}

void SandboxWorld::serve_chains() {
  // Builds fixtures from the document's transaction sections and hands each list to the matching
  // node fake.
  const auto& root = scenario_.document.as_object();
  // Solana deposit transactions.
  std::vector<test_support::SolanaTransactionFixture> solana;
  for (const auto& item : array_of(root, "solana_transactions")) {
    if (!item.is_object()) continue;
    const auto& t = item.as_object();
    test_support::SolanaTransactionFixture fixture;
    // Each Solana fixture carries exactly one signature, taken from "signature".
    fixture.signatures = {text_of(t, "signature")};
    for (const auto& key : array_of(t, "account_keys")) fixture.account_keys.emplace_back(key.as_string());
    for (const auto& b : array_of(t, "pre_balances")) fixture.pre_balances.push_back(b.to_number<std::uint64_t>());
    for (const auto& b : array_of(t, "post_balances")) fixture.post_balances.push_back(b.to_number<std::uint64_t>());
    auto balances = [](const json::array& list) {
      std::vector<test_support::SolanaTokenBalanceFixture> out;
      for (const auto& entry : list) {
        const auto& e = entry.as_object();
        // Token balance entries default to account index 0 and 6 decimals.
        out.push_back({static_cast<std::uint8_t>(int_of(e, "account_index", 0)), text_of(e, "mint"), text_of(e, "owner"),
                       text_of(e, "amount"), static_cast<std::uint8_t>(int_of(e, "decimals", 6))});
      }
      return out;
    };
    fixture.pre_token_balances = balances(array_of(t, "pre_token_balances"));
    fixture.post_token_balances = balances(array_of(t, "post_token_balances"));
    solana.push_back(std::move(fixture));
  }
  test_support::serve_solana_transactions(solana_, std::move(solana));

  // EVM deposit transactions, each on its chain's node.
  std::vector<test_support::EvmTransactionFixture> base;
  std::vector<test_support::EvmTransactionFixture> arbitrum;
  for (const auto& item : array_of(root, "evm_transactions")) {
    if (!item.is_object()) continue;
    const auto& t = item.as_object();
    test_support::EvmTransactionFixture fixture;
    // Transactions without a chain id default to 8453, which goes to the Base node.
    fixture.chain_id = static_cast<std::uint64_t>(int_of(t, "chain_id", 8453));
    fixture.hash = text_of(t, "hash");
    // from and to keep the fixture's own defaults when absent or, for to, empty.
    fixture.from = text_of(t, "from", fixture.from);
    if (auto to = text_of(t, "to"); !to.empty()) fixture.to = to;
    fixture.value = text_of(t, "value", "0x0");
    test_support::EvmReceiptFixture receipt;
    receipt.status = text_of(t, "status", "0x1");
    for (const auto& log : array_of(t, "logs")) {
      const auto& l = log.as_object();
      test_support::EvmLogFixture entry;
      entry.address = text_of(l, "address");
      for (const auto& topic : array_of(l, "topics")) entry.topics.emplace_back(topic.as_string());
      entry.data = text_of(l, "data", "0x");
      receipt.logs.push_back(std::move(entry));
    }
    fixture.receipt = std::move(receipt);
    (fixture.chain_id == 42161 ? arbitrum : base).push_back(std::move(fixture));
  }
  // Every chain id other than 42161, the default 8453 included, was added to the Base list above.
  test_support::serve_evm_transactions(base_, std::move(base));
  test_support::serve_evm_transactions(arbitrum_, std::move(arbitrum));
  // Each node reports its chain id as lower-case hex, 8453 as "0x2105" and 42161 as "0xa4b1", and
  // the same fixed block number.
  for (auto* node : {&base_, &arbitrum_}) {
    const std::uint64_t chain = node == &base_ ? 8453 : 42161;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(chain));
    node->set_result("eth_chainId", json::string(hex));
    node->set_result("eth_blockNumber", "0x1312d00");
  }

  // Token metadata on the chains' own nodes, for the scenario's tokens.
  const auto tokens = scenario_.tokens;
  for (auto* node : {&base_, &arbitrum_}) {
    const std::uint32_t chain = node == &base_ ? 8453 : 42161;
    // Answers token metadata for tokens of this node's chain, with hex addresses compared
    // regardless of case; a missing parameter reads as empty, which matches no token since
    // load_scenario requires addresses, and unknown tokens give -32602.
    node->set_handler("alchemy_getTokenMetadata", [tokens, chain](const RpcCall& call) -> RpcAnswer {
      const auto& params = call.params;
      const std::string address = params.is_array() && !params.as_array().empty() && params.as_array()[0].is_string()
                                      ? std::string(params.as_array()[0].as_string())
                                      : std::string();
      for (const auto& t : tokens) {
        if (t.chain_id == chain && same_address(t.address, address)) {
          return json::value(
              json::object{{"name", t.name}, {"symbol", t.symbol}, {"decimals", t.decimals}, {"logo", nullptr}});
        }
      }
      return RpcAnswer::rpc_error(-32602, "invalid token contract address");
    });
  }
  // Sui coin metadata matches tokens on chain id 101 by exact coin type text, case included, and
  // returns null, not an error, for unknown types.
  sui_.set_handler("suix_getCoinMetadata", [tokens](const RpcCall& call) -> RpcAnswer {
    const auto& params = call.params;
    const std::string type = params.is_array() && !params.as_array().empty() && params.as_array()[0].is_string()
                                 ? std::string(params.as_array()[0].as_string())
                                 : std::string();
    for (const auto& t : tokens) {
      if (t.chain_id == 101 && t.address == type) {
        return json::value(json::object{{"decimals", t.decimals}, {"name", t.name},     {"symbol", t.symbol},
                                        {"description", ""},      {"iconUrl", nullptr}, {"id", nullptr}});
      }
    }
    return json::value(nullptr);
  });

  // Sui: the node and its deposit transaction blocks.
  std::vector<test_support::SuiTransactionBlockFixture> blocks;
  for (const auto& item : array_of(root, "sui_transactions")) {
    if (!item.is_object()) continue;
    const auto& t = item.as_object();
    test_support::SuiTransactionBlockFixture fixture;
    fixture.digest = text_of(t, "digest");
    fixture.sender = text_of(t, "sender", fixture.sender);
    std::vector<test_support::SuiBalanceChangeFixture> changes;
    for (const auto& change : array_of(t, "balance_changes")) {
      const auto& c = change.as_object();
      // The owner text goes through sui_address_owner; the coin type defaults to "0x2::sui::SUI".
      changes.push_back({test_support::sui_address_owner(text_of(c, "owner")), text_of(c, "coin_type", "0x2::sui::SUI"),
                         text_of(c, "amount")});
    }
    fixture.balance_changes = std::move(changes);
    blocks.push_back(std::move(fixture));
  }
  // With Sui settings, SuiSweepChain serves both the Sui node and the gas station, after the users
  // from deposit_addresses are registered as existing accounts; sui_chain_ is kept for
  // /sui-sweep-accounts.
  if (scenario_.sui) {
    sui_chain_ = std::make_unique<SuiSweepChain>(*scenario_.sui);
    for (const auto& [user, object_id] : bound_sweep_accounts_) sui_chain_->add_existing(user, object_id);
    sui_chain_->serve(sui_, gas_station_, std::move(blocks));
  } else {
    test_support::serve_sui_transaction_blocks(sui_, std::move(blocks));
  }
  sui_.set_result("rpc.discover", json::object{{"info", json::object{{"version", "1.0"}}}});
  // Methods the scenario answers as they are (the sweep-account creation, object reads...).
  if (auto found = root.find("sui_results"); found != root.end() && found->value().is_object()) {
    for (const auto& [method, result] : found->value().as_object()) sui_.set_result(std::string(method), result);
  }
}

void SandboxWorld::serve_http() {
  const auto& root = scenario_.document.as_object();
  // quillan: the origin of a Tarvo mint, and USD prices, from the scenario's tokens.
  const auto tokens = scenario_.tokens;
  // Recomputes the mint for each token on every request, whether or not the token has tarvo_mint
  // set, and matches tarvoMint as exact text; no match gives 404.
  quillan_.on("GET", "/mint-info", [tokens](const RecordedRequest& request) {
    auto query = query_of(request.target);
    for (const auto& token : tokens) {
      auto mint = omnichain_ledger_common::mint::get_tarvo_mint(token.address, token.chain_id);
      if (!mint || mint->to_string() != query["tarvoMint"]) continue;
      return FakeReply::json(json::serialize(json::object{
          {"decimals", token.decimals}, {"originChainId", token.chain_id}, {"originChainMint", token.address}}));
    }
    return FakeReply::json(R"({"error":"mint not found"})", 404);
  });
  // Prices come from a comma-separated "addresses" list, keyed by each address as the caller wrote
  // it; unknown addresses are left out.
  quillan_.on("GET", "/simple-price", [this, tokens](const RecordedRequest& request) {
    auto query = query_of(request.target);
    json::object prices;
    std::stringstream list(query["addresses"]);
    std::string address;
    while (std::getline(list, address, ',')) {
      const Token* token = find_token(tokens, address);
      if (token == nullptr) continue;
      // updateUnixTime reads scenario_.now_seconds, which nothing here changes, so it stays at the
      // start time after /advance-clock.
      prices[address] = json::object{{"value", token->usd_price},
                                     {"updateUnixTime", scenario_.now_seconds},
                                     {"updateHumanTime", "2023-11-14T22:13:20"},
                                     {"priceChange24h", 0.0}};
    }
    return FakeReply::json(json::serialize(prices));
  });
  // Token metadata of the scenario's tokens: vessom for Solana mints, the token list for the
  // EVM chains.
  auto metadata = [](const Token& t) {
    return json::object{{"address", t.address}, {"chainId", t.chain_id}, {"decimals", t.decimals},
                        {"symbol", t.symbol},   {"name", t.name},        {"icon", nullptr}};
  };
  // Search matches tokens on chain 900 by exact address and always replies with an array, empty
  // when none match.
  vessom_.on("GET", "/v1/assets/search", [tokens, metadata](const RecordedRequest& request) {
    auto query = query_of(request.target);
    json::array found;
    for (const auto& token : tokens) {
      if (token.chain_id == 900 && token.address == query["query"]) found.push_back(metadata(token));
    }
    return FakeReply::json(json::serialize(found));
  });
  // The token list holds tokens of chains 8453 and 42161 and is serialized once at startup, so the
  // reply never changes.
  json::array listed;
  for (const auto& token : tokens) {
    if (token.chain_id == 8453 || token.chain_id == 42161) listed.push_back(metadata(token));
  }
  token_list_.on("GET", "/tokens.json",
                 {FakeReply::json(json::serialize(json::object{{"name", "Sandbox token list"}, {"tokens", listed}}))});
  // The liquidity API: the scenario's statuses, else every chain healthy.
  json::array statuses;
  // Liquidity entries default to code 0 and "healthy"; when the section is absent or holds no
  // objects, every scenario chain is reported healthy.
  for (const auto& item : array_of(root, "liquidity")) {
    if (!item.is_object()) continue;
    const auto& l = item.as_object();
    statuses.push_back(json::object{{"chainId", int_of(l, "chain_id", 0)},
                                    {"status", json::object{{"code", int_of(l, "code", 0)},
                                                            {"name", text_of(l, "name", "healthy")}}}});
  }
  if (statuses.empty()) {
    for (const auto& chain : scenario_.chains) {
      statuses.push_back(
          json::object{{"chainId", chain.chain_id}, {"status", json::object{{"code", 0}, {"name", "healthy"}}}});
    }
  }
  liquidity_.on("GET", "/liquidity", {FakeReply::json(json::serialize(json::object{{"chains", statuses}}))});
  // Routes the scenario scripts for the plain HTTP services: {"service": [{"method",
  // "path", "status", "body"}]}; a body that is a string is sent as it is.
  const std::pair<const char*, test_support::FakeHttpServer*> services[] = {
      {"quillan", &quillan_}, {"vessom", &vessom_}, {"liquidity", &liquidity_}, {"token_list", &token_list_}};
  // Scripted routes are read under "quillan", "vessom", "liquidity" and "token_list", with an
  // underscore, unlike the "token-list" name used by /faults.
  auto routes = root.find("http_routes");
  for (const auto& [name, server] : services) {
    // A missing or non-object http_routes section leaves the loop at once, since no service would
    // find routes.
    if (routes == root.end() || !routes->value().is_object()) break;
    for (const auto& route : array_of(routes->value().as_object(), name)) {
      if (!route.is_object()) continue;
      const auto& r = route.as_object();
      auto body = r.find("body");
      // An absent body is sent empty, a string body as it is, and any other JSON value serialized.
      std::string text = body == r.end() ? "" : body->value().is_string() ? std::string(body->value().as_string())
                                                                            : json::serialize(body->value());
      // Method defaults to GET, path to "/" and status to 200; these register after the built-in
      // routes on the same servers.
      server->on(text_of(r, "method", "GET"), text_of(r, "path", "/"),
                 {FakeReply::json(std::move(text), static_cast<unsigned>(int_of(r, "status", 200)))});
    }
  }
  // The chat webhook takes every message.
  chat_.set_fallback(FakeReply::text("", 204));
}

void SandboxWorld::serve_control() {
  // A body without "seconds" advances the clock by 0.
  control_.on("POST", "/advance-clock", [this](const RecordedRequest& request) {
    boost::system::error_code error;
    auto body = json::parse(request.body, error);
    if (error || !body.is_object()) return FakeReply::json(R"({"error":"expected {\"seconds\": N}"})", 400);
    ledger_.advance_clock(int_of(body.as_object(), "seconds", 0));
    return FakeReply::json(R"({"ok":true})");
  });
  control_.on("POST", "/expire-request", [this](const RecordedRequest& request) {
    boost::system::error_code error;
    auto body = json::parse(request.body, error);
    if (error || !body.is_object()) return FakeReply::json(R"({"error":"expected {\"address\": KEY}"})", 400);
    auto address = Pubkey::from_str(text_of(body.as_object(), "address"));
    // A key that cannot be parsed and an address the ledger does not recognise both give the same
    // 404.
    if (!address || !ledger_.expire_request(*address)) {
      return FakeReply::json(R"({"error":"no request account at that address"})", 404);
    }
    return FakeReply::json(R"({"ok":true})");
  });
  // Lists every cross-chain deposit the ledger has recorded through submitCrossChainDeposit, one
  // object per deposit.
  control_.on("GET", "/cross-chain-deposits", [this](const RecordedRequest&) {
    json::array list;
    for (const auto& d : ledger_.cross_chain_deposits()) {
      list.push_back(json::object{
          {"chain_id", d.chain_id}, {"tx_hash", d.tx_hash}, {"user", d.user}, {"mint", d.mint}, {"amount", d.amount},
          {"request_account", d.request_account}});
    }
    return FakeReply::json(json::serialize(list));
  });
  control_.on("POST", "/faults", [this](const RecordedRequest& request) {
    boost::system::error_code error;
    auto body = json::parse(request.body, error);
    if (error || !body.is_object()) {
      return FakeReply::json(R"({"error":"expected {\"service\": NAME, \"method\": METHOD, \"fault\": KIND}"})", 400);
    }
    const auto& object = body.as_object();
    // The gas station is not one of the HTTP fakes, so its faults take their own path and error
    // replies.
    if (text_of(object, "service") == kGasStation) return set_gas_station_fault(object);
    test_support::FakeHttpServer* target = fault_target(text_of(object, "service"));
    if (target == nullptr) return FakeReply::json(R"({"error":"unknown service"})", 404);
    // The method defaults to "*", and "none" clears only that method's fault.
    const std::string method = text_of(object, "method", "*");
    const std::string kind = text_of(object, "fault");
    if (kind == "none") {
      target->clear_fault(method);
      return FakeReply::json(R"({"ok":true})");
    }
    auto named = test_support::Fault::kind_named(kind);
    const std::int64_t ms = int_of(object, "ms", 0);
    const std::int64_t retry_after = int_of(object, "retry_after", -1);
    // ms must lie between 0 and 3,600,000 and retry_after may not exceed 86,400; -1 means no
    // retry-after, and other negatives pass but are never set.
    if (!named || ms < 0 || ms > 3'600'000 || retry_after > 86'400) return FakeReply::json(R"({"error":"unknown fault"})", 400);
    test_support::Fault fault;
    fault.kind = *named;
    fault.delay = std::chrono::milliseconds(ms);
    if (retry_after >= 0) fault.retry_after_seconds = static_cast<unsigned>(retry_after);
    // A body is set only when the key is present; a non-string body becomes empty text.
    if (object.contains("body")) fault.body = text_of(object, "body");
    target->set_fault(method, fault);
    return FakeReply::json(R"({"ok":true})");
  });
  // How many requests each outside service has had, by the name a fault would take.
  control_.on("GET", "/requests", [this](const RecordedRequest&) {
    json::object counts;
    // Counts come from request_counts, which covers every request even though only the newest
    // 10,000 records are kept.
    for (const auto& name : fault_services()) {
      const test_support::FakeHttpServer* server = fault_target(name);
      json::object by_name;
      for (const auto& [key, count] : server->request_counts()) by_name[key] = count;
      counts[name] = std::move(by_name);
    }
    json::object station;
    for (const auto& call : gas_station_.calls()) {
      // operator[] would insert a null that as_int64 cannot read, so the count starts at 0 when
      // the method is not yet present.
      station[call.method] = (station.contains(call.method) ? station[call.method].as_int64() : 0) + 1;
    }
    counts[kGasStation] = std::move(station);
    return FakeReply::json(json::serialize(counts));
  });
  control_.on("DELETE", "/faults", [this](const RecordedRequest&) {
    // Clears faults on every named service and on the gas station in one call.
    for (const auto& name : fault_services()) fault_target(name)->clear_faults();
    gas_station_.clear_faults();
    return FakeReply::json(R"({"ok":true})");
  });
  control_.on("GET", "/sui-sweep-accounts", [this](const RecordedRequest&) {
    json::array list;
    // Without Sui settings there is no sweep chain and the list stays empty.
    if (sui_chain_) {
      for (const auto& a : sui_chain_->sweep_accounts()) {
        if (a.digest.empty()) continue;  // one the scenario started with
        list.push_back(json::object{{"user", a.user}, {"object_id", a.object_id}, {"digest", a.digest}});
      }
    }
    // sponsorships counts the gas station's SponsorTransaction calls.
    return FakeReply::json(json::serialize(json::object{
        {"sponsorships", gas_station_.calls("SponsorTransaction").size()}, {"sweep_accounts", std::move(list)}}));
  });
  control_.on("GET", "/chat-messages", [this](const RecordedRequest&) {
    json::array list;
    // Returns the body of each recorded chat request, limited to the newest 10,000 by the record
    // limit.
    for (const auto& request : chat_.requests()) list.push_back(json::string(request.body));
    return FakeReply::json(json::serialize(list));
  });
}

// A gas-station fault: "delay" with "ms", "hang", "status" with "code" (a gRPC status name
// other than OK) and "message", "malformed" (a reply without its fields), or "none".
FakeReply SandboxWorld::set_gas_station_fault(const json::object& object) {
  // Only SponsorTransaction, ReleaseGasCoin or "*" are accepted, and the method defaults to "*".
  const std::string method = text_of(object, "method", "*");
  if (method != "*" && method != "SponsorTransaction" && method != "ReleaseGasCoin") {
    return FakeReply::json(R"({"error":"the gas station's methods are SponsorTransaction and ReleaseGasCoin"})", 400);
  }
  const std::string kind = text_of(object, "fault");
  if (kind == "none") {
    gas_station_.clear_fault(method);
    return FakeReply::json(R"({"ok":true})");
  }
  const auto named = test_support::GasStationFault::kind_named(kind);
  const std::int64_t ms = int_of(object, "ms", 0);
  if (!named || ms < 0 || ms > 3'600'000) {
    return FakeReply::json(R"({"error":"unknown fault; the gas station takes delay, hang, status and malformed"})", 400);
  }
  test_support::GasStationFault fault;
  fault.kind = *named;
  fault.delay = std::chrono::milliseconds(ms);
  // A status fault takes a named gRPC code, UNAVAILABLE when absent, and a message only when the
  // key is present.
  if (fault.kind == test_support::GasStationFault::Kind::status) {
    const auto code = test_support::GasStationFault::code_named(text_of(object, "code", "UNAVAILABLE"));
    if (!code) return FakeReply::json(R"({"error":"unknown gRPC status code"})", 400);
    fault.code = *code;
    if (object.contains("message")) fault.message = text_of(object, "message");
  }
  gas_station_.set_fault(method, std::move(fault));
  return FakeReply::json(R"({"ok":true})");
}

// Every name here must resolve in fault_target, since /requests, DELETE /faults and the
// constructor dereference its result without checking.
std::vector<std::string> SandboxWorld::fault_services() {
  return {"tarvo", "solana", "base", "arbitrum", "sui", "mirel", "aggregator", "sui-quotes",
          "quillan", "vessom", "liquidity", "chat", "token-list"};
}

// Node fakes are reached through their HTTP servers, so faults and request counts for them apply
// at the HTTP level; unknown names give nullptr, which /faults turns into 404.
test_support::FakeHttpServer* SandboxWorld::fault_target(const std::string& service) {
  if (service == "tarvo") return &tarvo_.http();
  if (service == "solana") return &solana_.http();
  if (service == "base") return &base_.http();
  if (service == "arbitrum") return &arbitrum_.http();
  if (service == "sui") return &sui_.http();
  if (service == "mirel") return &mirel_;
  if (service == "aggregator") return &aggregator_;
  if (service == "sui-quotes") return &sui_quotes_;
  if (service == "quillan") return &quillan_;
  if (service == "vessom") return &vessom_;
  if (service == "liquidity") return &liquidity_;
  if (service == "chat") return &chat_;
  if (service == "token-list") return &token_list_;
  return nullptr;
}

// Pairs a readable label with each fake's URL; the chat webhook and token list include their
// request paths.
std::vector<std::pair<std::string, std::string>> SandboxWorld::listening() const {
  return {{"Tarvo node", tarvo_.url()},
          {"Solana node", solana_.url()},
          {"Base node", base_.url()},
          {"Arbitrum node", arbitrum_.url()},
          {"Sui node", sui_.url()},
          {"Sui gas station (gRPC)", gas_station_.url()},
          {"mirel quote API", mirel_.base_url()},
          {"EVM swap aggregator", aggregator_.base_url()},
          {"Sui quote API", sui_quotes_.base_url()},
          {"quillan API", quillan_.base_url()},
          {"vessom API", vessom_.base_url()},
          {"liquidity API", liquidity_.base_url()},
          {"chat webhook", chat_.base_url() + "/webhook"},
          {"token list", token_list_.base_url() + "/tokens.json"},
          {"sandbox control", control_.base_url()}};
}

std::vector<std::pair<std::string, std::string>> SandboxWorld::service_variables() const {
  // The Tarvo URL serves both sending and reading, and the keeper is given as a base58 keypair
  // string.
  std::vector<std::pair<std::string, std::string>> variables{{"TARVO_TX_SENDING_RPC_URL", tarvo_.url()},
          {"TARVO_READ_RPC_URL", tarvo_.url()},
          {"TARVO_KEEPER_KEYPAIR", scenario_.keeper.to_base58_string()},
          {"SOLANA_RPC_URL", solana_.url()},
          {"SOLANA_QUOTE_URL", mirel_.base_url()},
          {"BASE_RPC_URL", base_.url()},
          {"ARBITRUM_RPC_URL", arbitrum_.url()},
          {"EVM_SWAP_AGGREGATOR_URL", aggregator_.base_url()},
          {"SUI_RPC_URL", sui_.url()},
          {"SUI_SWAP_AGGREGATOR_API", sui_quotes_.base_url()},
          {"SUI_GAS_STATION_GRPC_URL", gas_station_.url()},
          {"SUI_GAS_STATION_API_KEY", scenario_.gas_station_api_key},
          {"QUILLAN_API_URL", quillan_.base_url()},
          {"VESSOM_BASE_URL", vessom_.base_url()},
          {"LIQUIDITY_API_URL", liquidity_.base_url()},
          {"DISCORD_URL", chat_.base_url() + "/webhook"},
          {"EVM_TOKEN_LIST_URL", token_list_.base_url() + "/tokens.json"},
          {"PELLAR_SANDBOX_CONTROL_URL", control_.base_url()},
          {"PELLAR_SANDBOX_USER", user_address()}};
  // Sui settings are added only when the scenario has a sui section, matching when serve_chains
  // starts SuiSweepChain.
  if (scenario_.sui) {
    // The scenario's own test keeper: it signs sweep-account creations on this chain only.
    variables.emplace_back("SUI_KEEPER_KEYPAIR", scenario_.sui->keeper.encode());
    variables.emplace_back("SUI_LIQUIDITY_POOL_PACKAGE_ID", scenario_.sui->package);
    variables.emplace_back("SUI_BANK", scenario_.sui->bank);
    variables.emplace_back("SUI_ONE_TIME_WITNESS", scenario_.sui->one_time_witness);
  }
  return variables;
}

}  // namespace pellar_sandbox
