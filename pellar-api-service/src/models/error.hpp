#pragma once
// The error reply of the HTTP API: {"code": ..., "message": ...} with status 400 or 500.
// Every endpoint builds its failures with the helpers below, so the status, the code and
// the message follow one rule.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "json_record/json_record.hpp"

namespace models::error {

class ErrorCode {
 public:
  enum class Kind : std::uint8_t {
    InvalidInputParams,
    ChecksumMismatch,
    InternalServerError,
    GeneralError,
    TransactionExpiredFromCache,
    TransactionMismatch,
    RateLimitExceeded,
    BridgeInstructionError,  ///< carries the bridge error name that is written
  };

  /// One of the seven codes without data (a `BridgeInstructionError` built this way carries
  /// an empty name; use `bridge_instruction_error`).
  constexpr ErrorCode(Kind kind) noexcept : kind_(kind) {}  // NOLINT: codes read as values
  /// The code that is written as `name` itself.
  static ErrorCode bridge_instruction_error(std::string name);

  Kind kind() const noexcept { return kind_; }
  /// What the reply carries: the variant's name, or the carried name.
  std::string_view text() const noexcept;

  friend bool operator==(const ErrorCode&, const ErrorCode&) = default;

 private:
  Kind kind_;
  std::string carried_;
};

}  // namespace models::error

namespace json_record {
/// Written as its text; the service never reads an error code.
template <>
struct Codec<models::error::ErrorCode> {
  static void write(Writer& w, const models::error::ErrorCode& code);
};
}  // namespace json_record

namespace models::error {

/// The variant's own name ("InvalidInputParams", ..., "BridgeInstructionError").
std::string_view kind_name(ErrorCode::Kind kind) noexcept;

struct CustomError {
  ErrorCode code;
  std::string message;

  /// 500 for `InternalServerError` and `BridgeInstructionError`, 400 for the others.
  unsigned status() const noexcept;
  /// The reply: the status above, the JSON body, content type "application/json".
  http_server::Response to_response() const;
};

inline auto json_description(json_record::tag_t<CustomError>) {
  using json_record::field;
  return json_record::record<CustomError>("CustomError", field("code", &CustomError::code),
                                          field("message", &CustomError::message));
}

/// 400 `InvalidInputParams`: a body, query or field that its validator refused.
http_server::Response invalid_input(std::string message);

/// 500 for a failed service call: the code is the bridge error name found in the first
/// bracketed part of `text`, else `InternalServerError`; the message is `text` itself.
http_server::Response service_failure(std::string text);

/// 500 `InternalServerError` whatever `text` holds (endpoints without bridge errors).
http_server::Response internal_server_error(std::string text);

/// A reply of any other code (its status follows from the code).
http_server::Response error_reply(ErrorCode code, std::string message);

}  // namespace models::error

namespace models {
using error::CustomError;
using error::ErrorCode;
using error::internal_server_error;
using error::invalid_input;
using error::service_failure;
}  // namespace models
