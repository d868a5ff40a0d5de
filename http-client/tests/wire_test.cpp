// The wire bytes of a message against what Beast's own serializer writes for it.
#include "http_client/wire.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <boost/beast/http/write.hpp>
#include <gtest/gtest.h>

namespace {

namespace http = boost::beast::http;

// This is the reference output: Beast's operator<< writes the whole message, start line, fields
// and body, to the stream.
template <bool isRequest>
std::string serialized_by_beast(const http::message<isRequest, http::string_body>& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

// Builds an HTTP/1.1 request (version 11) with a fixed host and user agent. A content type is set
// only when there is a body.
http::request<http::string_body> request(http::verb verb, std::string target, std::string body) {
  http::request<http::string_body> message(verb, target, 11);
  message.set(http::field::host, "127.0.0.1:8899");
  message.set(http::field::user_agent, "pellar-api-service/0.1");
  if (!body.empty()) message.set(http::field::content_type, "application/json");
  message.body() = std::move(body);
  message.keep_alive(true);
  // prepare_payload sets the length header from the body, so it must come after the body is
  // assigned.
  message.prepare_payload();
  return message;
}

TEST(WireBytes, RequestsAreWrittenAsBeastWritesThem) {
  std::vector<http::request<http::string_body>> cases;
  cases.push_back(request(http::verb::post, "/", R"({"jsonrpc":"2.0","id":1,"method":"getHealth"})"));
  cases.push_back(request(http::verb::get, "/v1/quote?inputMint=So11&amount=5", ""));
  cases.push_back(request(http::verb::post, "/empty", ""));  // a POST says "Content-Length: 0"
  cases.push_back(request(http::verb::head, "/", ""));
  {
    // Repeated and custom fields keep their order; an HTTP/1.0 request that keeps the connection.
    auto message = request(http::verb::put, "/a%20b", "x");
    message.insert("X-Custom", "one");
    message.insert("x-custom", "two");
    message.insert("Accept", "*/*");
    message.version(10);
    // keep_alive is called again after the switch to version 10, because in Beast the header it
    // writes depends on the version. HTTP/1.0 needs an explicit keep-alive field.
    message.keep_alive(true);
    cases.push_back(std::move(message));
  }
  for (const auto& message : cases) {
    SCOPED_TRACE(std::string(message.method_string()) + " " + std::string(message.target()));
    // wire_bytes must match Beast byte for byte, including field order and case, so any drift in
    // the start line or separators fails here.
    EXPECT_EQ(http_client::wire_bytes(message), serialized_by_beast(message));
  }
}

TEST(WireBytes, RepliesAreWrittenAsBeastWritesThem) {
  struct Case {
    unsigned status;
    // When reason is null, the phrase comes from the status code; 299 has no such phrase, which
    // tests how both sides write the empty case.
    const char* reason;  // none: Beast's own phrase
    unsigned version;
    bool keep_alive;
    std::string body;
  };
  const std::vector<Case> cases = {
      {200, nullptr, 11, true, "OK"},
      {400, nullptr, 11, false, R"({"error":"Bad request"})"},
      {204, nullptr, 11, true, ""},
      {425, "Too Early", 11, true, "late"},       // a phrase the service sets itself
      {299, nullptr, 11, true, "unregistered"},   // no phrase of Beast's own
      {503, nullptr, 10, true, "HTTP/1.0 kept alive"},
      {500, nullptr, 10, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status));
    http::response<http::string_body> message;
    message.version(c.version);
    message.result(c.status);
    // A reason set here overrides the phrase Beast would derive from the status, as for 425 below.
    if (c.reason) message.reason(c.reason);
    message.set(http::field::content_type, "text/plain; charset=utf-8");
    message.insert("access-control-allow-origin", "*");
    message.insert("vary", "Origin");
    message.insert("vary", "Access-Control-Request-Method");
    message.body() = c.body;
    // keep_alive comes before prepare_payload, so the Connection field and the length are both
    // settled before serializing.
    message.keep_alive(c.keep_alive);
    message.prepare_payload();
    EXPECT_EQ(http_client::wire_bytes(message), serialized_by_beast(message));
  }
}

TEST(WireBytes, AHeadReplyKeepsItsLengthAndLeavesOutItsBody) {
  http::response<http::string_body> message(http::status::ok, 11);
  message.body() = "12345";
  message.prepare_payload();
  // The body is cleared after prepare_payload has set Content-Length 5, as in a HEAD reply. The
  // header still announces 5 bytes while no body bytes follow, and the expected text ends at the
  // blank line.
  message.body().clear();
  message.content_length(5);
  const std::string bytes = http_client::wire_bytes(message);
  EXPECT_EQ(bytes, serialized_by_beast(message));
  EXPECT_EQ(bytes, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
}

}  // namespace
