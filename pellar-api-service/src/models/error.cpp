/*
 * Builds JSON error replies. An ErrorCode names a kind, or, for a bridge instruction error,
 * carries its own name. CustomError pairs the code with a message and picks the HTTP status from
 * the kind. The helpers wrap common cases, and service_failure first looks in the failure text for
 * a bridge instruction error name.
 */
#include "models/error.hpp"

#include <utility>

#include "helpers/tarvo_helper.hpp"

namespace models::error {

ErrorCode ErrorCode::bridge_instruction_error(std::string name) {
  ErrorCode code(Kind::BridgeInstructionError);
  code.carried_ = std::move(name);
  return code;
}

std::string_view kind_name(ErrorCode::Kind kind) noexcept {
  switch (kind) {
    case ErrorCode::Kind::InvalidInputParams: return "InvalidInputParams";
    case ErrorCode::Kind::ChecksumMismatch: return "ChecksumMismatch";
    case ErrorCode::Kind::InternalServerError: return "InternalServerError";
    case ErrorCode::Kind::GeneralError: return "GeneralError";
    case ErrorCode::Kind::TransactionExpiredFromCache: return "TransactionExpiredFromCache";
    case ErrorCode::Kind::TransactionMismatch: return "TransactionMismatch";
    case ErrorCode::Kind::RateLimitExceeded: return "RateLimitExceeded";
    case ErrorCode::Kind::BridgeInstructionError: return "BridgeInstructionError";
  }
  // Reached only for a value outside the listed kinds, such as one cast from an integer.
  return "InternalServerError";
}

std::string_view ErrorCode::text() const noexcept {
  // The carried name replaces the kind name wherever the code is written.
  if (kind_ == Kind::BridgeInstructionError) return carried_;
  return kind_name(kind_);
}

unsigned CustomError::status() const noexcept {
  switch (code.kind()) {
    case ErrorCode::Kind::InternalServerError:
    case ErrorCode::Kind::BridgeInstructionError:
      // Every other kind, rate limiting included, gives 400.
      return 500;
    default:
      return 400;
  }
}

http_server::Response CustomError::to_response() const {
  return http_server::Response::json(status(), json_record::write_json(*this));
}

http_server::Response error_reply(ErrorCode code, std::string message) {
  return CustomError{std::move(code), std::move(message)}.to_response();
}

http_server::Response invalid_input(std::string message) {
  return error_reply(ErrorCode::Kind::InvalidInputParams, std::move(message));
}

http_server::Response service_failure(std::string text) {
  // Whichever code is chosen, the status is 500, and the whole text stays the message.
  auto code = helpers::tarvo_helper::extract_bridge_instruction_error_from_message(text);
  return error_reply(code ? std::move(*code) : ErrorCode(ErrorCode::Kind::InternalServerError), std::move(text));
}

http_server::Response internal_server_error(std::string text) {
  return error_reply(ErrorCode::Kind::InternalServerError, std::move(text));
}

}  // namespace models::error

namespace json_record {
// An ErrorCode is written as a bare JSON string: its kind name, or the carried bridge instruction
// name.
void Codec<models::error::ErrorCode>::write(Writer& w, const models::error::ErrorCode& code) { w.string(code.text()); }
}  // namespace json_record
