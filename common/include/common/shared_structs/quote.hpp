#pragma once
// Records of the mirel swap-quote API: the query of GET "/quote" and its JSON reply, with
// the routines that carry numbers, keys and lists as text, and the error of one exchange.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/system/result.hpp>

#include "json_record/read.hpp"
#include "tarvo_pubkey/pubkey.hpp"

namespace http_client {
struct Response;
}

namespace common::shared_structs::quote {

using tarvo_pubkey::Pubkey;

enum class SwapMode : std::uint8_t { ExactIn = 0, ExactOut = 1 };

/// An exact decimal number kept as its canonical source text (for example "0.0012").
struct ExactDecimal {
  std::string text;
  friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
};

struct PlatformFee {
  std::uint64_t amount = 0;
  std::uint8_t fee_bps = 0;
  friend bool operator==(const PlatformFee&, const PlatformFee&) = default;
};

struct SwapInfo {
  Pubkey amm_key;
  std::string label;
  Pubkey input_mint;
  Pubkey output_mint;
  std::uint64_t in_amount = 0;
  std::uint64_t out_amount = 0;
  std::optional<std::uint64_t> fee_amount;
  std::optional<Pubkey> fee_mint;
  friend bool operator==(const SwapInfo&, const SwapInfo&) = default;
};

struct RoutePlanStep {
  SwapInfo swap_info;
  std::uint8_t percent = 0;
  friend bool operator==(const RoutePlanStep&, const RoutePlanStep&) = default;
};

struct MirelQuoteResponse {
  Pubkey input_mint;
  std::uint64_t in_amount = 0;
  Pubkey output_mint;
  std::uint64_t out_amount = 0;
  std::uint64_t other_amount_threshold = 0;
  SwapMode swap_mode = SwapMode::ExactIn;
  std::uint16_t slippage_bps = 0;
  std::optional<std::uint16_t> computed_auto_slippage;
  std::optional<bool> uses_quote_minimizing_slippage;
  std::optional<PlatformFee> platform_fee;
  ExactDecimal price_impact_pct;
  std::vector<RoutePlanStep> route_plan;
  std::uint64_t context_slot = 0;
  double time_taken = 0;
  friend bool operator==(const MirelQuoteResponse&, const MirelQuoteResponse&) = default;
};

/// The query of GET "/quote"; the client appends the pair "internal" after these.
struct MirelQuoteRequest {
  std::string input_mint;
  std::string output_mint;
  std::uint64_t amount = 0;
  std::optional<bool> dynamic_slippage;
  std::optional<std::uint16_t> slippage_bps;
  std::optional<std::uint64_t> max_accounts;
  std::vector<std::string> exclude_dexes;

  /// inputMint, outputMint, amount, then dynamicSlippage, slippageBps and maxAccounts
  /// when set, then excludeDexes (always, possibly empty).
  std::vector<std::pair<std::string, std::string>> query_pairs() const;
};

/// The texts joined with "," (no escaping, no trimming).
std::string vec_as_comma_string(const std::vector<std::string>& texts);

/// application/x-www-form-urlencoded pairs: "k=v&k2=v2", a space as "+", every byte
/// outside A-Z a-z 0-9 * - . _ as %XX.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Text-carried values, for the JSON records above.
/// An unsigned 64-bit number from a JSON string: optional "+", digits. Failures: "Parse
/// error: ParseIntError { kind: Empty | InvalidDigit | PosOverflow }".
json_record::Result<std::uint64_t> u64_from_text(std::string_view text);
/// A public key from a JSON string. Failures: "Parse error: WrongSize | Invalid".
json_record::Result<Pubkey> pubkey_from_text(std::string_view text);

/// Reads the reply text; failures carry the reader's message and position.
json_record::Result<MirelQuoteResponse> read_mirel_quote_response(std::string_view json_text);

/// The failure of one exchange with the quote API.
struct ClientError {
  enum class Kind : std::uint8_t { RequestFailed, DeserializationError };
  Kind kind = Kind::RequestFailed;
  /// RequestFailed: the HTTP status and the reply body.
  unsigned status = 0;
  std::string body;
  /// DeserializationError: the decoder's text.
  std::string error;

  /// "Request failed with status {code} {reason}: {body}" or "Failed to deserialize
  /// response: {error}".
  std::string to_string() const;
  /// The variant followed by its fields.
  std::string debug() const;
};

/// The reply itself for a status of 200 to 299, else RequestFailed with its body as text.
boost::system::result<const http_client::Response*, ClientError> check_is_success(const http_client::Response& response);
/// check_is_success, then the body read as a MirelQuoteResponse (DeserializationError when
/// it does not read).
boost::system::result<MirelQuoteResponse, ClientError> check_status_code_and_deserialize(
    const http_client::Response& response);

/// "400 Bad Request"; "<unknown status code>" after the number when it has no phrase.
std::string status_with_reason(unsigned status);

}  // namespace common::shared_structs::quote
