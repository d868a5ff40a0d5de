#pragma once
// Reading the absolute URL of a request into what the connection and request line need.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace http_client::detail {

struct Target {
  bool tls = false;
  std::string scheme;       // "http" or "https"
  std::string host;         // for resolving and TLS checks: no brackets around IPv6
  std::uint16_t port = 0;
  std::string host_header;  // Host header value: brackets for IPv6, port when not default
  std::string target;       // request target: path (at least "/") and query
  std::string origin;       // "scheme://host:port", for diagnostics
  std::string basic_auth;   // decoded "user:password" when the URL carries user information
  bool host_is_ip = false;
};

/// Reads an absolute http or https URL and appends the already encoded `extra_query`
/// ("a=1&b=2") to its query. Errors name no part of the URL.
boost::system::result<Target, std::string> parse_target(std::string_view url, std::string_view extra_query);


}  // namespace http_client::detail
