/*
 * Decodes the bridge program's swap, withdrawal and deposit request accounts from raw bytes at
 * fixed offsets and renders each as a JSON object. Each from_program_account checks the data
 * length against the type's LEN and then reads through Reader, which relies on that check and does
 * no bounds checking. Swap and withdrawal accounts share a header at bytes 8 to 255: read_head
 * reads it once, move_head moves it into the request, and head_to_json writes it back out. Deposit
 * accounts have their own layout and take name, symbol, decimals and origin data from a
 * TokenMetadata the caller already decoded. An unknown status byte or a text field that is not
 * valid UTF-8 fails the whole decode.
 */
#include "common/shared_structs/bridge_program_pda.hpp"

#include <array>
#include <cstring>
#include <optional>

#include "p_shared_lib/account.hpp"
#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace common::shared_structs::bridge_program_pda {

using boost::system::result;
using common::helpers::tarvo_helper::bytes_to_string_without_padding;

namespace {

// Little-endian reads at fixed offsets of data whose length was checked first.
class Reader {
 public:
  // Holds a view, not a copy, so the data must outlive the Reader.
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  // Builds the value in the unsigned type of the same width and casts at the end, so bytes 01 02
  // read as 513 and eight FF bytes read as int64 -1.
  template <class T>
  T integer(std::size_t offset) const {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    // Each byte is widened to U before shifting, so shifts up to 56 bits stay inside the value's
    // width.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(static_cast<U>(data_[offset + i]) << (8 * i));
    return static_cast<T>(value);
  }
  std::uint8_t byte(std::size_t offset) const { return data_[offset]; }
  // The 32 bytes at offset become the public key's text form.
  std::string key(std::size_t offset) const {
    std::array<std::uint8_t, 32> bytes{};
    std::memcpy(bytes.data(), data_.data() + offset, 32);
    return tarvo_pubkey::Pubkey(bytes).to_string();
  }
  // The 32 bytes at offset, decoded by AlignedU256, become decimal text, keeping the full 256-bit
  // range.
  std::string amount(std::size_t offset) const {
    auto aligned = p_shared_lib::account::AlignedU256::from_bytes(std::span<const std::uint8_t, 32>(data_.data() + offset, 32));
    return tarvo_cross_chain_primitives::types::u256::to_string(aligned.to_u256());
  }
  // Fixed-width text field: zero bytes are dropped and invalid UTF-8 is an error.
  result<std::string, TarvoHelperError> text(std::size_t offset, std::size_t width) const {
    return bytes_to_string_without_padding(data_.subspan(offset, width));
  }

 private:
  std::span<const std::uint8_t> data_;
};

TarvoHelperError length_error(std::string_view account, std::size_t expected, std::size_t got) {
  return TarvoHelperError{"Invalid " + std::string(account) + " account data length: expected " +
                          std::to_string(expected) + " bytes, got " + std::to_string(got)};
}

// Bytes 0 to 3 map to the four names; any other byte gives nullopt, which read_head turns into an
// error.
std::optional<std::string> request_status_name(std::uint8_t value) {
  switch (value) {
    case 0:
      return "Pending";
    case 1:
      return "Completed";
    case 2:
      return "Claimed";
    case 3:
      return "Failed";
    default:
      return std::nullopt;
  }
}

// Only 0, 1 and 3 are known; 2 or anything above 3 gives nullopt and fails the deposit decode.
std::optional<std::string> sweep_status_name(std::uint8_t value) {
  switch (value) {
    case 0:
      return "Pending";
    case 1:
      return "Completed";
    case 3:
      return "Fatal";
    default:
      return std::nullopt;
  }
}

// The fields at bytes 8 to 255 that swap and withdrawal requests share.
struct RequestHead {
  // Header layout: status byte 8, user key 12 to 43, external chain id 44 to 47, hash text 48 to
  // 175, valid_till 176 to 183, created_at 184 to 191, request_id text 192 to 223, payer key 224
  // to 255; bytes 0 to 7 and 9 to 11 are not read.
  std::string status;
  std::string user;
  std::uint32_t external_chain_id = 0;
  std::string ext_chain_tx_hash;
  std::int64_t valid_till = 0;
  std::int64_t created_at = 0;
  std::string request_id;
  std::string payer;
};

result<RequestHead, TarvoHelperError> read_head(const Reader& r) {
  RequestHead head;
  // The status is checked first, so an unknown status is reported even when later text fields are
  // also bad.
  auto status = request_status_name(r.byte(8));
  if (!status) return TarvoHelperError{"Invalid request status: " + std::to_string(r.byte(8))};
  head.status = std::move(*status);
  head.user = r.key(12);
  head.external_chain_id = r.integer<std::uint32_t>(44);
  auto hash = r.text(48, 128);
  // A text error returns at once and later fields are not read.
  if (!hash) return hash.error();
  head.ext_chain_tx_hash = std::move(*hash);
  head.valid_till = r.integer<std::int64_t>(176);
  head.created_at = r.integer<std::int64_t>(184);
  auto request_id = r.text(192, 32);
  if (!request_id) return request_id.error();
  head.request_id = std::move(*request_id);
  head.payer = r.key(224);
  return head;
}

json_record::Value text(const std::string& s) { return json_record::Value(s); }

// Swap and withdrawal requests name the external transaction hash differently; the
// caller passes its own field for it.
template <class Request>
void move_head(RequestHead&& head, Request& v, std::string& tx_hash) {
  // Fields are moved out, so head is spent afterwards; tx_hash receives the external hash under
  // the caller's own field for it.
  v.status = std::move(head.status);
  v.user = std::move(head.user);
  v.external_chain_id = head.external_chain_id;
  tx_hash = std::move(head.ext_chain_tx_hash);
  v.valid_till = head.valid_till;
  v.created_at = head.created_at;
  v.request_id = std::move(head.request_id);
  v.payer = std::move(head.payer);
}

// Writes the shared header members in a fixed order, using the caller's key for the hash so JSON
// keys match the struct's field names.
template <class Request>
json_record::Value head_to_json(const Request& v, std::string_view tx_hash_key, const std::string& tx_hash) {
  auto o = json_record::Value::object();
  o.push_member("status", text(v.status));
  o.push_member("user", text(v.user));
  // Chain ids and timestamps go out as JSON numbers; keys and texts go out as strings.
  o.push_member("external_chain_id", json_record::Value::from_uint64(v.external_chain_id));
  o.push_member(std::string(tx_hash_key), text(tx_hash));
  o.push_member("valid_till", json_record::Value::from_int64(v.valid_till));
  o.push_member("created_at", json_record::Value::from_int64(v.created_at));
  o.push_member("request_id", text(v.request_id));
  o.push_member("payer", text(v.payer));
  return o;
}

}  // namespace

result<BridgeSwapRequestPda, TarvoHelperError> BridgeSwapRequestPda::from_program_account(
    std::span<const std::uint8_t> data) {
  // The last read is the u16 at 584, ending at byte 586, so LEN must be at least 586 for the
  // unchecked reads below to stay in range.
  if (data.size() < LEN) return length_error("swap request", LEN, data.size());
  Reader r(data);
  auto head = read_head(r);
  if (!head) return head.error();
  BridgeSwapRequestPda v;
  move_head(std::move(*head), v, v.ext_chain_swap_or_claim_tx_hash);
  // Five consecutive 32-byte amounts fill bytes 256 to 383.
  v.input_amount = r.amount(256);
  v.input_fee_amount = r.amount(288);
  v.nett_input_amount = r.amount(320);
  v.output_fee_amount = r.amount(352);
  v.nett_output_amount = r.amount(384);
  auto target = r.text(416, 128);
  if (!target) return target.error();
  v.target_token_address = std::move(*target);
  // Any nonzero byte counts as true; bytes 545 to 551 are skipped.
  v.is_buy = r.byte(544) != 0;
  v.minimum_output_amount = r.amount(552);
  v.slippage_bps = r.integer<std::uint16_t>(584);
  return v;
}

json_record::Value BridgeSwapRequestPda::to_json() const {
  auto o = head_to_json(*this, "ext_chain_swap_or_claim_tx_hash", ext_chain_swap_or_claim_tx_hash);
  // Amounts go out as decimal strings so 256-bit values survive JSON number limits.
  o.push_member("input_amount", text(input_amount));
  o.push_member("input_fee_amount", text(input_fee_amount));
  o.push_member("nett_input_amount", text(nett_input_amount));
  o.push_member("output_fee_amount", text(output_fee_amount));
  o.push_member("nett_output_amount", text(nett_output_amount));
  o.push_member("target_token_address", text(target_token_address));
  o.push_member("is_buy", json_record::Value(is_buy));
  o.push_member("minimum_output_amount", text(minimum_output_amount));
  o.push_member("slippage_bps", json_record::Value::from_uint64(slippage_bps));
  return o;
}

result<BridgeWithdrawalRequestPda, TarvoHelperError> BridgeWithdrawalRequestPda::from_program_account(
    std::span<const std::uint8_t> data) {
  // The last read is nett_amount at 640, ending at byte 672, so LEN must be at least 672.
  if (data.size() < LEN) return length_error("withdrawal request", LEN, data.size());
  Reader r(data);
  auto head = read_head(r);
  if (!head) return head.error();
  BridgeWithdrawalRequestPda v;
  move_head(std::move(*head), v, v.ext_chain_withdraw_or_claim_tx_hash);
  // Two keys at 256 and 288, then two 128-byte text fields at 320 and 448.
  v.unified_mint_map = r.key(256);
  v.mint = r.key(288);
  auto token = r.text(320, 128);
  if (!token) return token.error();
  v.external_token_address = std::move(*token);
  auto destination = r.text(448, 128);
  if (!destination) return destination.error();
  v.destination_address = std::move(*destination);
  v.amount = r.amount(576);
  v.fee = r.amount(608);
  v.nett_amount = r.amount(640);
  return v;
}

json_record::Value BridgeWithdrawalRequestPda::to_json() const {
  auto o = head_to_json(*this, "ext_chain_withdraw_or_claim_tx_hash", ext_chain_withdraw_or_claim_tx_hash);
  o.push_member("unified_mint_map", text(unified_mint_map));
  o.push_member("mint", text(mint));
  o.push_member("external_token_address", text(external_token_address));
  o.push_member("destination_address", text(destination_address));
  o.push_member("amount", text(amount));
  o.push_member("fee", text(fee));
  o.push_member("nett_amount", text(nett_amount));
  return o;
}

result<BridgeDepositRequestPda, TarvoHelperError> BridgeDepositRequestPda::from_program_account(
    std::span<const std::uint8_t> data, std::uint64_t user_deposit_addresses_idx,
    const common::shared_structs::token::TokenMetadata& metadata) {
  // The last read is created_at at 496, ending at byte 504, so LEN must be at least 504; this
  // layout has no shared header.
  if (data.size() < LEN) return length_error("deposit request", LEN, data.size());
  Reader r(data);
  // The sweep status sits at byte 236, after the 4-byte chain id at 232, and is checked before
  // anything else is built.
  auto sweep_status = sweep_status_name(r.byte(236));
  if (!sweep_status) return TarvoHelperError{"Invalid sweep status: " + std::to_string(r.byte(236))};
  BridgeDepositRequestPda v;
  v.sweep_status = std::move(*sweep_status);
  v.tarvo_user = r.key(8);
  v.tarvo_mint = r.key(40);
  v.amount = r.amount(72);
  auto deposit_address = r.text(104, 128);
  if (!deposit_address) return deposit_address.error();
  v.user_deposit_address = std::move(*deposit_address);
  // The index comes from the caller, not from the account data.
  v.user_deposit_addresses_idx = user_deposit_addresses_idx;
  v.tx_chain_id = r.integer<std::uint32_t>(232);
  auto deposit_tx = r.text(240, 128);
  if (!deposit_tx) return deposit_tx.error();
  v.ext_chain_deposit_tx_id = std::move(*deposit_tx);
  auto sweep_tx = r.text(368, 128);
  if (!sweep_tx) return sweep_tx.error();
  v.ext_chain_sweep_tx_id = std::move(*sweep_tx);
  v.created_at = r.integer<std::int64_t>(496);
  // Token fields are copied from the metadata argument, not read from the account.
  v.name = metadata.name;
  v.symbol = metadata.symbol;
  v.decimals = metadata.decimals;
  v.additional_metadata = metadata.additional_metadata;
  // Stored as decimal text, so 42 becomes "42" and to_json writes it as a JSON string.
  v.origin_chain_id = std::to_string(metadata.origin_chain_id);
  v.origin_chain_mint = metadata.origin_chain_mint;
  return v;
}

json_record::Value BridgeDepositRequestPda::to_json() const {
  auto o = json_record::Value::object();
  o.push_member("tarvo_user", text(tarvo_user));
  o.push_member("tarvo_mint", text(tarvo_mint));
  o.push_member("amount", text(amount));
  o.push_member("user_deposit_address", text(user_deposit_address));
  o.push_member("user_deposit_addresses_idx", json_record::Value::from_uint64(user_deposit_addresses_idx));
  o.push_member("tx_chain_id", json_record::Value::from_uint64(tx_chain_id));
  o.push_member("sweep_status", text(sweep_status));
  o.push_member("ext_chain_deposit_tx_id", text(ext_chain_deposit_tx_id));
  o.push_member("ext_chain_sweep_tx_id", text(ext_chain_sweep_tx_id));
  o.push_member("created_at", json_record::Value::from_int64(created_at));
  o.push_member("name", text(name));
  o.push_member("symbol", text(symbol));
  o.push_member("decimals", json_record::Value::from_uint64(decimals));
  // Each metadata pair becomes a two-element array, keeping order and duplicate keys, e.g.
  // [["derived_from","42"],["42","..."]].
  auto pairs = json_record::Value::array();
  for (const auto& [key, value] : additional_metadata) {
    pairs.push_item(json_record::Value::array({json_record::Value(key), json_record::Value(value)}));
  }
  o.push_member("additional_metadata", std::move(pairs));
  o.push_member("origin_chain_id", text(origin_chain_id));
  o.push_member("origin_chain_mint", text(origin_chain_mint));
  return o;
}

}  // namespace common::shared_structs::bridge_program_pda
