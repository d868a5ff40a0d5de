/*
 * Maps the Mirel quote API's request and response to C++ types. Request fields become ordered
 * query pairs and then a form-urlencoded string. JSON responses are read into MirelQuoteResponse
 * through json_record descriptions, with custom codecs for integers and keys sent as strings.
 * check_status_code_and_deserialize takes a raw HTTP response: a failing status gives a
 * RequestFailed ClientError whose body is decoded as text using its charset, and a success body
 * that does not parse gives a DeserializationError.
 */
#include "common/shared_structs/quote.hpp"

#include "http_client/status.hpp"

#include <boost/beast/http/status.hpp>

#include "http_client/client.hpp"
#include "json_record/value.hpp"

namespace common::shared_structs::quote {

using json_record::Error;
using json_record::ReadContext;
using json_record::Result;
using json_record::Value;

namespace {

// Every parse failure message starts with "Parse error: ".
Error parse_error(std::string_view debug) { return Error::custom("Parse error: " + std::string(debug)); }

// Field codecs for values carried as JSON strings.
struct U64AsString {
  // The value must be a JSON string whose text u64_from_text accepts; its errors are passed on.
  static Result<std::uint64_t> read(const Value& v, ReadContext) {
    auto s = json_record::read_string(v);
    if (!s) return s.error();
    return u64_from_text(*s);
  }
};
struct PubkeyAsString {
  static Result<Pubkey> read(const Value& v, ReadContext) {
    auto s = json_record::read_string(v);
    if (!s) return s.error();
    return pubkey_from_text(*s);
  }
};
template <class Inner, class T>
struct OptionalAsString {
  // JSON null gives an empty optional; any other value must pass the inner codec.
  static Result<std::optional<T>> read(const Value& v, ReadContext ctx) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Inner::read(v, ctx);
    if (!r) return r.error();
    return std::optional<T>(std::move(*r));
  }
};

// -?digits(.digits)?([eE][+-]?digits)?
bool is_decimal_text(std::string_view t) {
  // A leading '+' is accepted as well as '-'; "1.5e-3" and "-2" pass, while ".5", "1." and "1e"
  // fail.
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  auto digits = [&] {
    std::size_t start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > start;
  };
  if (!digits()) return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    if (!digits()) return false;
  }
  // Any trailing text fails the whole check.
  return i == t.size();
}

struct DecimalCodec {
  // Keeps the exact text of a number or string, so 0.0123 stays "0.0123" with no binary
  // floating-point rounding.
  static Result<ExactDecimal> read(const Value& v, ReadContext) {
    std::string text;
    if (v.is_string()) {
      text = v.as_string();
    } else if (v.is_number()) {
      text = std::string(v.number_text());
    } else {
      // Booleans, null, arrays and objects are type errors.
      return Error::invalid_type(json_record::describe(v), "a Decimal type representing a fixed-point number");
    }
    if (!is_decimal_text(text)) return Error::invalid_value(json_record::describe(v), "a decimal number");
    return ExactDecimal{std::move(text)};
  }
};

}  // namespace

inline auto json_description(json_record::tag_t<SwapMode>) {
  // Only the exact names "ExactIn" and "ExactOut" are accepted.
  return json_record::enumeration<SwapMode>("SwapMode", {"ExactIn", "ExactOut"}, {SwapMode::ExactIn, SwapMode::ExactOut},
                                            "variant identifier");
}

inline auto json_description(json_record::tag_t<PlatformFee>) {
  using json_record::field;
  // amount arrives as a JSON string; feeBps uses the default codec for its field type.
  return json_record::record<PlatformFee>("PlatformFee", field<U64AsString>("amount", &PlatformFee::amount),
                                          field("feeBps", &PlatformFee::fee_bps));
}

inline auto json_description(json_record::tag_t<SwapInfo>) {
  using json_record::field;
  // Mints and the AMM key are parsed as public keys and amounts as string-encoded integers;
  // feeAmount and feeMint may be null.
  return json_record::record<SwapInfo>(
      "SwapInfo", field<PubkeyAsString>("ammKey", &SwapInfo::amm_key), field("label", &SwapInfo::label),
      field<PubkeyAsString>("inputMint", &SwapInfo::input_mint),
      field<PubkeyAsString>("outputMint", &SwapInfo::output_mint), field<U64AsString>("inAmount", &SwapInfo::in_amount),
      field<U64AsString>("outAmount", &SwapInfo::out_amount),
      field<OptionalAsString<U64AsString, std::uint64_t>>("feeAmount", &SwapInfo::fee_amount),
      field<OptionalAsString<PubkeyAsString, Pubkey>>("feeMint", &SwapInfo::fee_mint));
}

inline auto json_description(json_record::tag_t<RoutePlanStep>) {
  using json_record::field;
  return json_record::record<RoutePlanStep>("RoutePlanStep", field("swapInfo", &RoutePlanStep::swap_info),
                                            field("percent", &RoutePlanStep::percent));
}

inline auto json_description(json_record::tag_t<MirelQuoteResponse>) {
  using json_record::field;
  using R = MirelQuoteResponse;
  // JSON keys are camelCase and map one to one onto fields; priceImpactPct goes through
  // DecimalCodec to keep its exact text.
  return json_record::record<R>(
      "MirelQuoteResponse", field<PubkeyAsString>("inputMint", &R::input_mint),
      field<U64AsString>("inAmount", &R::in_amount), field<PubkeyAsString>("outputMint", &R::output_mint),
      field<U64AsString>("outAmount", &R::out_amount),
      field<U64AsString>("otherAmountThreshold", &R::other_amount_threshold), field("swapMode", &R::swap_mode),
      field("slippageBps", &R::slippage_bps), field("computedAutoSlippage", &R::computed_auto_slippage),
      field("usesQuoteMinimizingSlippage", &R::uses_quote_minimizing_slippage),
      field("platformFee", &R::platform_fee), field<DecimalCodec>("priceImpactPct", &R::price_impact_pct),
      field("routePlan", &R::route_plan), field("contextSlot", &R::context_slot).defaulted(),
      field("timeTaken", &R::time_taken).defaulted());
}

Result<std::uint64_t> u64_from_text(std::string_view text) {
  // Empty input and a lone "+" are rejected; leading zeros are accepted.
  if (text.empty()) return parse_error("ParseIntError { kind: Empty }");
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return parse_error("ParseIntError { kind: InvalidDigit }");
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    // Every character is checked even after overflow, so "99999999999999999999x" reports
    // InvalidDigit, not PosOverflow.
    if (c < '0' || c > '9') return parse_error("ParseIntError { kind: InvalidDigit }");
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying: for "18446744073709551616" the last step has value
    // 1844674407370955161 and d = 6, and (UINT64_MAX - 6) / 10 = 1844674407370955160 is smaller,
    // so it overflows; with d = 5 it fits exactly at UINT64_MAX.
    if (value > (UINT64_MAX - d) / 10) overflow = true;
    if (!overflow) value = value * 10 + d;
  }
  if (overflow) return parse_error("ParseIntError { kind: PosOverflow }");
  return value;
}

Result<Pubkey> pubkey_from_text(std::string_view text) {
  auto key = Pubkey::from_str(text);
  // Only a wrong-size key is told apart; every other failure reads "Invalid".
  if (!key) return parse_error(key.error() == tarvo_pubkey::ParsePubkeyError::WrongSize ? "WrongSize" : "Invalid");
  return *key;
}

Result<MirelQuoteResponse> read_mirel_quote_response(std::string_view json_text) {
  return json_record::read_text<MirelQuoteResponse>(json_text);
}

std::vector<std::pair<std::string, std::string>> MirelQuoteRequest::query_pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  // Pairs come out in a fixed order, and unset optional parameters are left out entirely.
  out.emplace_back("inputMint", input_mint);
  out.emplace_back("outputMint", output_mint);
  out.emplace_back("amount", std::to_string(amount));
  if (dynamic_slippage) out.emplace_back("dynamicSlippage", *dynamic_slippage ? "true" : "false");
  if (slippage_bps) out.emplace_back("slippageBps", std::to_string(*slippage_bps));
  if (max_accounts) out.emplace_back("maxAccounts", std::to_string(*max_accounts));
  // excludeDexes is always sent, with an empty value when the list is empty.
  out.emplace_back("excludeDexes", vec_as_comma_string(exclude_dexes));
  return out;
}

// Elements are joined as they are, so a comma inside an element cannot be told from a separator.
std::string vec_as_comma_string(const std::vector<std::string>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) out.push_back(',');
    out += texts[i];
  }
  return out;
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Letters, digits and * - . _ pass through, a space becomes '+', and every other byte becomes
  // %XX in upper-case hex: "a b/c" encodes as "a+b%2Fc", and each byte of a multi-byte UTF-8
  // character is escaped on its own.
  auto encode = [](std::string& out, std::string_view text) {
    for (unsigned char c : text) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
          c == '.' || c == '_') {
        out.push_back(static_cast<char>(c));
      } else if (c == ' ') {
        out.push_back('+');
      } else {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
      }
    }
  };
  std::string out;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Keys and values are both encoded and pairs are joined with '&'; an empty list gives an empty
    // string.
    if (i) out.push_back('&');
    encode(out, pairs[i].first);
    out.push_back('=');
    encode(out, pairs[i].second);
  }
  return out;
}

std::string status_with_reason(unsigned status) { return http_client::status_with_reason(status); }

std::string ClientError::to_string() const {
  // RequestFailed messages give the status with its reason phrase and the decoded body; the other
  // kind gives the deserialization error.
  if (kind == Kind::RequestFailed) return "Request failed with status " + status_with_reason(status) + ": " + body;
  return "Failed to deserialize response: " + error;
}

std::string ClientError::debug() const {
  if (kind == Kind::RequestFailed) {
    return "RequestFailed { status: " + std::to_string(status) + ", body: " + json_record::debug_quote(body) + " }";
  }
  return "DeserializationError(" + json_record::debug_quote(error) + ")";
}

namespace {

// The body as text in the charset its Content-Type names (UTF-8 when none): ISO-8859-1 is
// converted, and bytes that are not UTF-8 become U+FFFD.
std::string body_text(const http_client::Response& response) {
  std::string charset;
  if (auto ct = response.header("Content-Type")) {
    std::string lower;
    // The header is lowered by ASCII so "Charset=UTF-8" and "charset=utf-8" match alike.
    for (char c : *ct) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    auto at = lower.find("charset=");
    if (at != std::string::npos) {
      // "charset=" is 8 characters long; the name runs to the first ';' or space.
      charset = lower.substr(at + 8);
      auto end = charset.find_first_of("; ");
      if (end != std::string::npos) charset.resize(end);
      // Surrounding double quotes are removed by taking one character off each end.
      if (charset.size() >= 2 && charset.front() == '"') charset = charset.substr(1, charset.size() - 2);
    }
  }
  const std::string& body = response.body;
  std::string out;
  out.reserve(body.size());
  // Any other charset name, or none, is handled as UTF-8 below.
  if (charset == "iso-8859-1" || charset == "latin1" || charset == "latin-1") {
    for (unsigned char c : body) {
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
      } else {
        // An ISO-8859-1 byte equals its code point, so bytes 0x80 to 0xFF take two UTF-8 bytes:
        // 0xE9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      }
    }
    return out;
  }
  std::size_t i = 0;
  while (i < body.size()) {
    const auto c = static_cast<unsigned char>(body[i]);
    // The lead byte decides the sequence length; 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a
    // sequence and get length 0.
    std::size_t len = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= body.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(body[i + k]);
      ok = cc >= 0x80 && cc <= 0xBF;
    }
    if (ok && len >= 3) {
      const auto c1 = static_cast<unsigned char>(body[i + 1]);
      // Second-byte limits reject overlong forms after E0 and F0, surrogates after ED and code
      // points above U+10FFFF after F4.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
        ok = false;
    }
    if (ok) {
      out.append(body, i, len);
      i += len;
    } else {
      // A bad byte becomes U+FFFD and decoding resumes at the next byte, so a truncated E2 82 at
      // the end yields two replacement characters.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

boost::system::result<const http_client::Response*, ClientError> check_is_success(const http_client::Response& response) {
  // On success the caller gets a pointer into the same response, which must outlive its use.
  if (response.success()) return &response;
  ClientError e;
  e.kind = ClientError::Kind::RequestFailed;
  e.status = response.status;
  // Only a failing status has its body decoded as text.
  e.body = body_text(response);
  return e;
}

boost::system::result<MirelQuoteResponse, ClientError> check_status_code_and_deserialize(
    const http_client::Response& response) {
  auto ok = check_is_success(response);
  if (!ok) return ok.error();
  // The raw body bytes are parsed, not the charset-decoded text.
  auto decoded = read_mirel_quote_response(response.body);
  if (!decoded) {
    ClientError e;
    e.kind = ClientError::Kind::DeserializationError;
    // Only the parser's message is kept.
    e.error = decoded.error().message();
    return e;
  }
  return std::move(*decoded);
}

}  // namespace common::shared_structs::quote
