/*
 * Pins the HTTP replies built from error codes. Each code is written by its name in a compact JSON
 * body of code then message, with Content-Type application/json. InternalServerError and bridge
 * instruction errors take status 500 and the other codes take 400. Message text and carried names
 * are JSON-escaped. service_failure picks the bridge error named by a bracketed tag in its text
 * and otherwise falls back to InternalServerError, while internal_server_error never looks inside
 * its text.
 */
#include "models/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using models::error::CustomError;
using models::error::ErrorCode;
using Kind = models::error::ErrorCode::Kind;

TEST(ErrorReply, EveryCodeIsWrittenByNameWithItsStatus) {
  struct Case {
    ErrorCode code;
    const char* written;
    unsigned status;
  };
  // A bridge instruction error carries its name as a string, so the written code is exactly the
  // string given to bridge_instruction_error.
  const std::vector<Case> cases = {
      {Kind::InvalidInputParams, "InvalidInputParams", 400},
      {Kind::ChecksumMismatch, "ChecksumMismatch", 400},
      {Kind::InternalServerError, "InternalServerError", 500},
      {Kind::GeneralError, "GeneralError", 400},
      {Kind::TransactionExpiredFromCache, "TransactionExpiredFromCache", 400},
      {Kind::TransactionMismatch, "TransactionMismatch", 400},
      {Kind::RateLimitExceeded, "RateLimitExceeded", 400},
      {ErrorCode::bridge_instruction_error("MismatchChainId"), "MismatchChainId", 500},
      {ErrorCode::bridge_instruction_error("InsufficientAmountForFees"), "InsufficientAmountForFees", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    auto reply = CustomError{c.code, "m"}.to_response();
    EXPECT_EQ(reply.status, c.status);
    // The expected text fixes the key order: code comes before message.
    EXPECT_EQ(reply.body, std::string("{\"code\":\"") + c.written + "\",\"message\":\"m\"}");
    EXPECT_EQ(reply.headers.find("Content-Type"), "application/json");
  }
}

TEST(ErrorReply, CacheMissGoldenBody) {
  auto reply = models::error::error_reply(Kind::TransactionExpiredFromCache, "Transaction has expired from local cache");
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(reply.body, R"({"code":"TransactionExpiredFromCache","message":"Transaction has expired from local cache"})");
}

TEST(ErrorReply, MessagesAndCarriedNamesAreEscaped) {
  auto reply = models::invalid_input("say \"no\"\\ then\nstop");
  EXPECT_EQ(reply.body, R"({"code":"InvalidInputParams","message":"say \"no\"\\ then\nstop"})");
  // The carried name is escaped like the message, so a quote inside it is written as
  // backslash-quote.
  auto odd = CustomError{ErrorCode::bridge_instruction_error("a\"b"), "x"}.to_response();
  EXPECT_EQ(odd.body, R"({"code":"a\"b","message":"x"})");
}

TEST(ErrorReply, ServiceFailuresTakeTheBridgeErrorOfTheirTextElseInternalServerError) {
  struct Case {
    const char* text;
    const char* code;
  };
  // [MismatchChainId] maps to MismatchChainId, and both texts tagged [RequestedAmountTooLow] map
  // to InsufficientAmountForFees. A text with no tag, one with the unmapped tag [RequestNotFound],
  // and an empty text all fall to InternalServerError.
  const Case cases[] = {
      {"Failed to send tarvo transaction due to: Tarvo transaction simulation resulted in an error in p_bridge "
       "program, error: [MismatchChainId]",
       "MismatchChainId"},
      {"Requested amount is too low to cover the swap fee [RequestedAmountTooLow]", "InsufficientAmountForFees"},
      {"Requested withdrawal amount is less than fee charges [RequestedAmountTooLow]", "InsufficientAmountForFees"},
      {"Failed to get latest tarvo blockhash due to: timed out", "InternalServerError"},
      {"simulation failed: [RequestNotFound]", "InternalServerError"},
      {"", "InternalServerError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto reply = models::service_failure(c.text);
    EXPECT_EQ(reply.status, 500u);
    // The expected body comes from the same writer with the whole text as the message, so the
    // reply keeps the full text and not just the tag.
    EXPECT_EQ(reply.body, json_record::write_json(CustomError{ErrorCode::bridge_instruction_error(c.code), c.text}));
  }
  // Even with a mappable tag in its text, internal_server_error still writes InternalServerError.
  auto plain = models::internal_server_error("Failed to sweep: [MismatchChainId]");
  EXPECT_EQ(plain.status, 500u);
  EXPECT_EQ(plain.body, R"({"code":"InternalServerError","message":"Failed to sweep: [MismatchChainId]"})");
}

}  // namespace
