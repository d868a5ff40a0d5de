#pragma once
// A Beast message as the bytes that go on the wire, in one buffer: what Beast's serializer
// writes for a message whose body is a string of known length, made without the serializer's
// buffer-sequence walk, so that it leaves in one write.
#include <string>
#include <string_view>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace http_client {

namespace wire_detail {

inline void append_version(std::string& out, unsigned version) {
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
}

template <class Fields>
void append_fields(std::string& out, const Fields& fields) {
  for (const auto& field : fields) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
}

}  // namespace wire_detail

// The start line, each field as "name: value" in the order the message keeps them, the empty
// line, then the body. The message's payload must already be prepared (a Content-Length, or
// none for an empty body): chunked bodies are not written here.
template <bool isRequest, class Fields>
std::string wire_bytes(const boost::beast::http::message<isRequest, boost::beast::http::string_body, Fields>& message) {
  std::string out;
  const std::string& body = message.body();
  out.reserve(256 + body.size());
  if constexpr (isRequest) {
    out += message.method_string();
    out += ' ';
    out += message.target();
    out += ' ';
    wire_detail::append_version(out, message.version());
    out += "\r\n";
  } else {
    wire_detail::append_version(out, message.version());
    const unsigned code = message.result_int();
    out += ' ';
    out += static_cast<char>('0' + code / 100 % 10);
    out += static_cast<char>('0' + code / 10 % 10);
    out += static_cast<char>('0' + code % 10);
    out += ' ';
    out += message.reason();
    out += "\r\n";
  }
  wire_detail::append_fields(out, message.base());
  out += body;
  return out;
}

}  // namespace http_client
