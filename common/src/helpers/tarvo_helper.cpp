/*
 * Turns Tarvo token data into text. It maps a supported chain id to a USDC mint address, turns
 * zero-padded byte fields into strings, and decodes a mint account with a metadata extension into
 * a TokenMetadata. In that TokenMetadata the origin chain and origin mint come from the additional
 * metadata pairs. Failures come back as a TarvoHelperError with a message.
 */
#include "common/helpers/tarvo_helper.hpp"

#include "pellar_runtime/utf8.hpp"

#include <optional>

#include "tarvo_cross_chain_primitives/types/u256.hpp"
#include "vimkel_token_2022/extension.hpp"
#include "vimkel_token_metadata_interface/state.hpp"

namespace common::helpers::tarvo_helper {

using boost::system::result;

namespace {

// An optional "+", then one or more ASCII digits, within 32 bits.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  // Leading zeros are accepted, so "+007" gives 7; a lone "+" is rejected as empty below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(ch - '0');
    // Checked after every digit in a 64-bit accumulator, so "4294967295" passes and "4294967296"
    // fails on its last digit.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

TarvoHelperError error(std::string text) { return TarvoHelperError{std::move(text)}; }

result<std::string, TarvoHelperError> text_value(std::string text) {
  return result<std::string, TarvoHelperError>(boost::system::in_place_value, std::move(text));
}

}  // namespace

result<std::string, TarvoHelperError> get_chain_usdc_mint(std::uint32_t chain_id) {
  switch (chain_id) {
    case 101:
      return text_value("0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC");
    case 900:
      return text_value("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
    case 8453:
      return text_value("0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913");
    case 42161:
      return text_value("0xaf88d065e77c8cC2239327C5EDb3A432268e5831");
    default:
      // Any chain id not listed yields an error naming the id.
      return error("Invalid chain id supplied: " + std::to_string(chain_id));
  }
}

result<std::string, TarvoHelperError> bytes_to_string_without_padding(std::span<const std::uint8_t> bytes) {
  // The whole span, padding included, must be valid UTF-8 before any byte is kept.
  if (!pellar_runtime::is_valid_utf8(bytes)) return error(std::string(kInvalidString));
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    // Every zero byte is dropped, not only trailing ones: "ab\0c\0\0" becomes "abc".
    if (b != 0) out.push_back(static_cast<char>(b));
  }
  return text_value(std::move(out));
}

result<common::shared_structs::token::TokenMetadata, TarvoHelperError> deserialize_token_metadata(
    std::span<const std::uint8_t> data, std::string_view mint_address) {
  auto state = vimkel_token_2022::extension::StateWithExtensions::unpack(data);
  if (!state) return error("Failed to unpack mint data");
  // The metadata record starts 72 bytes into the extension area, at a fixed offset.
  constexpr std::size_t kMetadataOffset = 72;
  // Shorter extension data would put the subspan below out of range.
  if (state->tlv_data.size() < kMetadataOffset) return error("Invalid metadata extension data");
  auto record = vimkel_token_metadata_interface::state::read_token_metadata_record(
      state->tlv_data.subspan(kMetadataOffset));
  if (!record) return error("Failed to get metadata");

  const auto& pairs = record->additional_metadata;
  const std::pair<std::string, std::string>* derived_from = nullptr;
  // Only the first pair with key "derived_from" counts.
  for (const auto& p : pairs) {
    if (p.first == "derived_from") {
      derived_from = &p;
      break;
    }
  }
  if (derived_from == nullptr) return error("Missing 'derived_from' in metadata");
  auto origin_chain_id = parse_u32(derived_from->second);
  if (!origin_chain_id) return error("Invalid 'derived_from' value in metadata");
  // The origin mint is keyed by the chain id's decimal text, so a "derived_from" of "+0042" parses
  // to 42 and is looked up under key "42".
  const std::string chain_key = std::to_string(*origin_chain_id);
  const std::pair<std::string, std::string>* origin = nullptr;
  for (const auto& p : pairs) {
    if (p.first == chain_key) {
      origin = &p;
      break;
    }
  }
  if (origin == nullptr) return error("Missing '" + chain_key + "' in metadata");

  common::shared_structs::token::TokenMetadata out;
  out.name = record->name;
  out.mint = std::string(mint_address);
  out.symbol = record->symbol;
  out.uri = record->uri;
  out.supply = tarvo_cross_chain_primitives::types::u256::to_string(state->base.supply);
  out.origin_chain_mint = origin->second;
  out.additional_metadata = pairs;
  // Authorities stay unset when the mint has none.
  if (state->base.mint_authority) out.mint_authority = state->base.mint_authority->to_string();
  if (state->base.freeze_authority) out.freeze_authority = state->base.freeze_authority->to_string();
  out.origin_chain_id = *origin_chain_id;
  out.decimals = state->base.decimals;
  return out;
}

}  // namespace common::helpers::tarvo_helper
