/*
 * Parses absolute http and https URLs into a Target holding what a request needs: host and port to
 * connect to, the TLS flag, the Host header value, an origin string, basic credentials, and the
 * request target with its path and query. percent_encode, redacted_origin and usable_origin are
 * small helpers. The last two are built on parse_target's origin, which leaves out credentials,
 * path and query.
 */
#include "url.hpp"

#include <boost/asio/ip/address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <boost/url/url_view.hpp>

#include "http_client/client.hpp"

namespace http_client {

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
    // Only the RFC 3986 unreserved characters pass through. Every other byte becomes %XX in
    // upper-case hex, so a space gives %20 and byte 0xC3 gives %C3.
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0f]);
    }
  }
  return out;
}

std::string redacted_origin(std::string_view url) {
  auto target = detail::parse_target(url, {});
  // A failed parse yields a fixed placeholder rather than any part of the input.
  if (!target) return "(invalid URL)";
  return target->origin;
}

boost::system::result<std::string, std::string> usable_origin(std::string_view url) {
  auto target = detail::parse_target(url, {});
  if (!target) return {boost::system::in_place_error, target.error()};
  return {boost::system::in_place_value, std::move(target->origin)};
}

namespace detail {

boost::system::result<Target, std::string> parse_target(std::string_view url, std::string_view extra_query) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::string("invalid URL: not an absolute URL");
  const boost::urls::url_view& view = *parsed;

  Target target;
  std::string scheme(view.scheme());
  for (auto& c : scheme) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
  if (scheme == "https") {
    target.tls = true;
  } else if (scheme != "http") {
    return std::string("invalid URL: unsupported scheme (only http and https are supported)");
  }
  target.scheme = scheme;

  if (!view.has_authority()) return std::string("invalid URL: no host");
  switch (view.host_type()) {
    case boost::urls::host_type::ipv4:
      target.host = std::string(view.encoded_host());
      target.host_header = target.host;
      target.host_is_ip = true;
      break;
    case boost::urls::host_type::ipv6:
      // The address is rewritten in its text form. Brackets are added for the Host header but not
      // for the host used to connect.
      target.host = view.host_ipv6_address().to_string();
      target.host_header = "[" + target.host + "]";
      target.host_is_ip = true;
      break;
    case boost::urls::host_type::name: {
      target.host = view.host();
      for (auto& c : target.host) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
      // The check runs on the lower-cased host from view.host(), so spaces, control bytes and
      // non-ASCII bytes in the host are refused.
      for (const char c : target.host) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f) return std::string("invalid URL: bad character in host");
      }
      target.host_header = target.host;
      break;
    }
    default:
      return std::string("invalid URL: unsupported host form");
  }
  if (target.host.empty()) return std::string("invalid URL: no host");

  const std::uint16_t default_port = target.tls ? 443 : 80;
  if (view.has_port()) {
    if (view.port().empty()) return std::string("invalid URL: empty port");
    const auto number = view.port_number();
    if (number == 0) return std::string("invalid URL: bad port");
    target.port = number;
  } else {
    target.port = default_port;
  }
  if (target.port != default_port) target.host_header += ":" + std::to_string(target.port);
  // The origin always names the port.
  if (view.host_type() == boost::urls::host_type::ipv6) {
    target.origin = target.scheme + "://[" + target.host + "]:" + std::to_string(target.port);
  } else {
    target.origin = target.scheme + "://" + target.host + ":" + std::to_string(target.port);
  }

  if (view.has_userinfo()) {
    // User and password are joined as user:password; a user with no password gets no colon.
    target.basic_auth = view.user();
    if (view.has_password()) target.basic_auth += ":" + std::string(view.password());
  }

  std::string path(view.encoded_path());
  // An empty path becomes /, so the front() check below never reads an empty string.
  if (path.empty()) path = "/";
  if (path.front() != '/') return std::string("invalid URL: bad path");
  target.target = std::move(path);
  std::string query;
  if (view.has_query()) query = std::string(view.encoded_query());
  if (!extra_query.empty()) {
    if (!query.empty()) query += '&';
    query += extra_query;
  }
  // A URL ending in a bare ? keeps the ?. With path /p, query a=1 and extra_query b=2, the target
  // is /p?a=1&b=2.
  if (view.has_query() || !extra_query.empty()) target.target += "?" + query;
  return target;
}

}  // namespace detail
}  // namespace http_client
