#include "helpers/tarvo_helper.hpp"

#include <algorithm>
#include <utility>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace helpers::tarvo_helper {

namespace {

struct BridgeErrorName {
  std::string_view in_brackets;
  std::string_view code;
};

// The bridge errors a client can act on, and the fee shortfall of the quote and withdrawal
// checks; the other bridge errors are reported as internal errors.
constexpr BridgeErrorName kBridgeErrorNames[] = {
    {"Unauthorized", "Unauthorized"},
    {"InvalidAccount", "InvalidAccount"},
    {"MismatchChainId", "MismatchChainId"},
    {"UnsupportedChainId", "UnsupportedChainId"},
    {"InsufficientBalance", "InsufficientBalance"},
    {"MismatchHashedAddress", "MismatchHashedAddress"},
    {"RequestedAmountTooLow", "InsufficientAmountForFees"},
    {"IncorrectNumberOfAccounts", "IncorrectNumberOfAccounts"},
    {"DepositRequestAlreadySwept", "DepositRequestAlreadySwept"},
    {"BytesToAddressConversionFailed", "BytesToAddressConversionFailed"},
};

}  // namespace

std::string generate_request_uuid() {
  // One generator per thread: a generator is not safe to share, and each one reads the
  // system's entropy source itself.
  thread_local boost::uuids::random_generator generator;
  std::string text = boost::uuids::to_string(generator());
  std::erase(text, '-');
  return text;
}

std::optional<models::error::ErrorCode> extract_bridge_instruction_error_from_message(std::string_view message) {
  const auto open = message.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = message.find(']', open + 1);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view candidate = message.substr(open + 1, close - open - 1);
  for (const auto& entry : kBridgeErrorNames) {
    if (entry.in_brackets == candidate) {
      return models::error::ErrorCode::bridge_instruction_error(std::string(entry.code));
    }
  }
  return std::nullopt;
}

}  // namespace helpers::tarvo_helper
