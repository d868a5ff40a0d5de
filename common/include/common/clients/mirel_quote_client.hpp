#pragma once
// Client of the mirel swap-quote API, with the Solana quote loop: when the API answers
// that the swap transaction would be too large, the route's account budget is lowered by
// 5 and the quote asked again. Its query carries the internal key, so no error text or
// log line names the request's query.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include "common/shared_structs/quote.hpp"

namespace http_client {
class Client;
}
namespace pellar_runtime {
class Clock;
}

namespace common::clients::mirel_quote_client {

using common::shared_structs::quote::ClientError;
using common::shared_structs::quote::MirelQuoteResponse;

/// The Solana USDC mint, the other side of every quote.
inline constexpr std::string_view kSolanaUsdcMint = "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v";

struct MirelQuoteClientOptions {
  /// Total time-out of one request.
  std::chrono::milliseconds request_timeout{10000};
  /// Requests sent in a row that fail in transport before the call gives up.
  unsigned max_send_attempts = 3;
  /// Pause before resending after a transport failure.
  std::chrono::milliseconds resend_pause{250};
  /// Extra PEM file of trusted CAs (tests).
  std::optional<std::string> extra_ca_file;
};

/// The failure of `get_solana_quote_for_pellar`: its text, and the quote API's own error
/// when the failure is one.
struct MirelQuoteError {
  std::string message;
  std::optional<ClientError> client_error;
  const std::string& what() const { return message; }
};

class MirelQuoteClient {
 public:
  /// Copies the settings and creates the HTTP client; fails only when the HTTP client's TLS
  /// set-up fails.
  static boost::system::result<MirelQuoteClient, std::string> create(pellar_runtime::Clock& clock, std::string base_url,
                                                                     std::string internal_key, std::uint64_t max_accounts,
                                                                     std::vector<std::string> exclude_dexes,
                                                                     MirelQuoteClientOptions options = {});

  /// Quotes a swap between USDC and `target_token` (USDC in on a buy, out on a sell) for
  /// `amount` (decimal text, at most 64 bits) base units of the input token.
  boost::asio::awaitable<boost::system::result<MirelQuoteResponse, MirelQuoteError>> get_solana_quote_for_pellar(
      std::string amount, bool is_buy, std::string target_token, std::int16_t slippage_bps,
      std::uint64_t accounts_reduction) const;

  std::uint64_t max_accounts() const { return max_accounts_; }

 private:
  MirelQuoteClient() = default;
  std::string redact(std::string text) const;

  std::shared_ptr<http_client::Client> http_;
  std::string base_url_;
  std::string internal_key_;
  std::vector<std::string> exclude_dexes_;
  std::uint64_t max_accounts_ = 0;
  MirelQuoteClientOptions options_;
  pellar_runtime::Clock* clock_ = nullptr;
};

}  // namespace common::clients::mirel_quote_client
