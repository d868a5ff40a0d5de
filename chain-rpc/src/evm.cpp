/*
 * Reads EVM node results into Transaction and Receipt records and runs the two EVM calls. Each
 * field goes through hex_text, which checks the "0x" prefix and the digits. One of read_data,
 * read_fixed or read_quantity then adds its length rule and decodes the field. read_log and
 * read_receipt walk their lists with these helpers and stop at the first refused field. Reasons
 * travel as Reason inside the file and leave the public readers as plain texts, which the client
 * methods wrap with json_rpc::decode_error. The client methods also refuse a record whose hash
 * differs from the one requested.
 */
#include "chain_rpc/evm.hpp"

#include <utility>

namespace chain_rpc::evm {

namespace {

using json_record::Value;
// Why a node text was refused. A type of its own, since some read types (hex digit views,
// 256-bit numbers) convert from texts.
struct Reason {
  // The refusal text, for example "field `to`: expected 20 bytes"; the public readers hand it out
  // as their error string.
  std::string text;
};
template <class T>
using Read = boost::system::result<T, Reason>;

// Gives the "field `{name}`: {what}" form, which every refusal uses except a missing field.
Reason field_reason(std::string_view name, std::string_view what) {
  return Reason{"field `" + std::string(name) + "`: " + std::string(what)};
}

// Value of one hexadecimal digit of either case, or -1: 'B' gives 11 and 'g' gives -1. decode_into
// does not check for -1, so its callers must check the digits first.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Also true for an empty view, so hex_text accepts a bare "0x"; the callers' length checks decide
// whether an empty run of digits is allowed.
bool all_hex(std::string_view digits) {
  for (const char c : digits) {
    if (hex_digit(c) < 0) return false;
  }
  return true;
}

// The digits after "0x" of a node text, or why it is none.
Read<std::string_view> hex_text(const Value* value, std::string_view name) {
  // The prefix must be "0" and a lower-case "x", so "0X12" is refused. The size test comes first
  // so that text[1] is never read for a text of length 0 or 1.
  if (value == nullptr) return Reason{"missing field `" + std::string(name) + "`"};
  if (!value->is_string()) return field_reason(name, "expected a hex text");
  std::string_view text = value->as_string();
  if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return field_reason(name, "expected a text beginning with 0x");
  text.remove_prefix(2);
  if (!all_hex(text)) return field_reason(name, "expected hexadecimal digits");
  return {boost::system::in_place_value, text};
}

// Writes digits.size()/2 bytes, two digits per byte, high digit first: "0aff" gives 0x0a and 0xff.
// out needs room for that many bytes. An odd last digit would not be written, which is why
// read_data checks the count first.
void decode_into(std::string_view digits, std::uint8_t* out) {
  for (std::size_t i = 0; i < digits.size() / 2; ++i) {
    out[i] = static_cast<std::uint8_t>(hex_digit(digits[2 * i]) * 16 + hex_digit(digits[2 * i + 1]));
  }
}

// DATA of any even length.
Read<std::vector<std::uint8_t>> read_data(const Value* value, std::string_view name) {
  auto digits = hex_text(value, name);
  if (!digits) return digits.error();
  // An odd count such as "0xabc" is refused here rather than losing its last digit in decode_into;
  // "0x" alone passes and yields empty data.
  if (digits->size() % 2 != 0) return field_reason(name, "expected an even number of hex digits");
  std::vector<std::uint8_t> out(digits->size() / 2);
  decode_into(*digits, out.data());
  return out;
}

// DATA of exactly N bytes.
template <std::size_t N>
Read<std::array<std::uint8_t, N>> read_fixed(const Value* value, std::string_view name) {
  auto digits = hex_text(value, name);
  if (!digits) return digits.error();
  // Needs exactly 2*N digits: 40 for an address and 64 for a hash. A value whose leading zeros
  // were dropped is refused, not padded.
  if (digits->size() != 2 * N) return field_reason(name, "expected " + std::to_string(N) + " bytes");
  std::array<std::uint8_t, N> out{};
  decode_into(*digits, out.data());
  return out;
}

// QUANTITY of at most 256 bits.
Read<U256> read_quantity(const Value* value, std::string_view name) {
  auto digits = hex_text(value, name);
  if (!digits) return digits.error();
  // A QUANTITY needs at least one digit, so "0x" is refused while "0x0" reads as zero; leading
  // zeros are accepted.
  if (digits->empty()) return field_reason(name, "expected at least one hex digit");
  // With at most 64 digits of 4 bits each, the value fits in 256 bits and the shifts below lose no
  // high bits.
  if (digits->size() > kMaxQuantityDigits) return field_reason(name, "more than 256 bits");
  U256 out = 0;
  // Adds four bits per digit. For "0x1f4" the value runs 0x1, 0x1f, 0x1f4 and ends at 500.
  for (const char c : *digits) out = (out << 4) | static_cast<unsigned>(hex_digit(c));
  return {boost::system::in_place_value, out};
}

// Builds field paths such as "logs[2].address" for refusal texts.
std::string indexed(std::string_view list, std::size_t i, std::string_view name) {
  return std::string(list) + "[" + std::to_string(i) + "]." + std::string(name);
}

// index only names the entry in the texts. The fields are read in the order address, topics, data,
// and the first refusal ends the read.
Read<Log> read_log(const Value& value, std::size_t index) {
  if (!value.is_object()) return field_reason("logs[" + std::to_string(index) + "]", "expected an object");
  Log log;
  auto address = read_fixed<20>(value.find("address"), indexed("logs", index, "address"));
  if (!address) return address.error();
  log.address = *address;

  const std::string topics_name = indexed("logs", index, "topics");
  const Value* topics = value.find("topics");
  if (topics == nullptr) return Reason{"missing field `" + topics_name + "`"};
  if (!topics->is_array()) return field_reason(topics_name, "expected a list");
  // The count is checked before any topic is decoded, so a log with five topics is refused at once
  // and Log::topics never holds more than kMaxTopics entries.
  if (topics->items().size() > kMaxTopics) return field_reason(topics_name, "more than 4 topics");
  for (std::size_t t = 0; t < topics->items().size(); ++t) {
    // Each topic's name carries both indices, for example "logs[0].topics[3]".
    auto topic = read_fixed<32>(&topics->items()[t], topics_name + "[" + std::to_string(t) + "]");
    if (!topic) return topic.error();
    log.topics.push_back(*topic);
  }

  auto data = read_data(value.find("data"), indexed("logs", index, "data"));
  if (!data) return data.error();
  log.data = std::move(*data);
  return log;
}

}  // namespace

// Unlike the node readers, this takes the "0x" prefix as optional and does not need JSON input.
// The position in the invalid-character text counts from after any removed prefix, so a bad first
// digit after "0x" is reported at position 0.
boost::system::result<B256, std::string> parse_b256(std::string_view text) {
  if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') text.remove_prefix(2);
  // The length is checked before the characters, so a 63-digit text with a bad character reports
  // only the length.
  if (text.size() != 64) return std::string("Invalid string length");
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex_digit(text[i]) < 0) {
      return "Invalid character '" + std::string(1, text[i]) + "' at position " + std::to_string(i);
    }
  }
  B256 out{};
  decode_into(text, out.data());
  return {boost::system::in_place_value, out};
}

// Always lower-case with a "0x" prefix, and an empty span gives "0x". For byte 0xab, the high
// nibble gives 'a' and the low nibble gives 'b'.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "0x";
  out.reserve(2 + 2 * bytes.size());
  for (const std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

// Reads only hash, to and value and ignores every other member. A missing "to" and a null "to"
// both leave Transaction::to empty.
boost::system::result<Transaction, std::string> read_transaction(const Value& result) {
  if (!result.is_object()) return std::string("expected a transaction object");
  Transaction tx;
  auto hash = read_fixed<32>(result.find("hash"), "hash");
  if (!hash) return hash.error().text;
  tx.hash = *hash;
  if (const Value* to = result.find("to"); to != nullptr && !to->is_null()) {
    auto address = read_fixed<20>(to, "to");
    if (!address) return address.error().text;
    tx.to = *address;
  }
  // "value" is required; when it is absent the reason is "missing field `value`".
  auto value = read_quantity(result.find("value"), "value");
  if (!value) return value.error().text;
  tx.value = *value;
  return tx;
}

// status is optional and null reads as none. logs is required but may be an empty list.
boost::system::result<Receipt, std::string> read_receipt(const Value& result) {
  if (!result.is_object()) return std::string("expected a receipt object");
  Receipt receipt;
  auto hash = read_fixed<32>(result.find("transactionHash"), "transactionHash");
  if (!hash) return hash.error().text;
  receipt.transaction_hash = *hash;
  if (const Value* status = result.find("status"); status != nullptr && !status->is_null()) {
    auto number = read_quantity(status, "status");
    if (!number) return number.error().text;
    // Only 0 and 1 get past this check, so the cast below cannot truncate; "0x02" is refused even
    // though it is a valid quantity.
    if (*number > 1) return std::string("field `status`: expected 0x0 or 0x1");
    receipt.status = static_cast<std::uint8_t>(*number);
  }
  const Value* logs = result.find("logs");
  if (logs == nullptr) return std::string("missing field `logs`");
  if (!logs->is_array()) return std::string("field `logs`: expected a list");
  receipt.logs.reserve(logs->items().size());
  for (std::size_t i = 0; i < logs->items().size(); ++i) {
    // One refused log refuses the whole receipt, and the reason carries the log's index.
    auto log = read_log(logs->items()[i], i);
    if (!log) return log.error().text;
    receipt.logs.push_back(std::move(*log));
  }
  return receipt;
}

// Only wraps json_rpc::Caller::create and passes its error text through unchanged.
boost::system::result<EvmClient, std::string> EvmClient::create(std::shared_ptr<http_client::Client> http,
                                                                std::string url, std::chrono::milliseconds timeout) {
  auto caller = json_rpc::Caller::create(std::move(http), std::move(url), timeout);
  if (!caller) return caller.error();
  return EvmClient(std::move(*caller));
}

boost::asio::awaitable<json_rpc::Result<std::optional<Transaction>>> EvmClient::get_transaction_by_hash(
    const B256& hash) const {
  // The only parameter is the hash as a lower-case "0x" text.
  Value params = Value::array({Value(to_hex(hash))});
  auto result = co_await caller_.call("eth_getTransactionByHash", std::move(params));
  if (!result) co_return result.error();
  // A null result becomes an empty optional, not an error, so read_transaction never sees null.
  if (result->is_null()) co_return std::optional<Transaction>();
  auto tx = read_transaction(*result);
  if (!tx) co_return json_rpc::decode_error("transaction", caller_.origin(), tx.error());
  // The comparison comes after the read, so a well-formed reply for another hash is still turned
  // into a decode error and never returned.
  if (tx->hash != hash) {
    co_return json_rpc::decode_error("transaction", caller_.origin(), "the node answered with another transaction");
  }
  co_return std::optional<Transaction>(std::move(*tx));
}

boost::asio::awaitable<json_rpc::Result<std::optional<Receipt>>> EvmClient::get_transaction_receipt(
    const B256& hash) const {
  Value params = Value::array({Value(to_hex(hash))});
  auto result = co_await caller_.call("eth_getTransactionReceipt", std::move(params));
  if (!result) co_return result.error();
  // A null result becomes an empty optional before read_receipt is called.
  if (result->is_null()) co_return std::optional<Receipt>();
  auto receipt = read_receipt(*result);
  if (!receipt) co_return json_rpc::decode_error("receipt", caller_.origin(), receipt.error());
  // As for transactions, a valid receipt carrying another hash is a decode error.
  if (receipt->transaction_hash != hash) {
    co_return json_rpc::decode_error("receipt", caller_.origin(), "the node answered with another transaction's receipt");
  }
  co_return std::optional<Receipt>(std::move(*receipt));
}

}  // namespace chain_rpc::evm
