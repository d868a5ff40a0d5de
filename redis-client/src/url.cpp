#include <charconv>

#include <boost/url/parse.hpp>

#include "redis_client/client.hpp"

namespace redis_client {

namespace {

// ASCII-only lowercasing that does not depend on the locale.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

std::string ConnectionInfo::origin() const {
  const bool ipv6 = host.find(':') != std::string::npos;
  return std::string(tls ? "rediss://" : "redis://") + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

boost::system::result<ConnectionInfo, std::string> parse_url(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return std::string("invalid Redis URL: ") + parsed.error().message();
  const auto& u = *parsed;
  ConnectionInfo info;
  const std::string scheme = lower(u.scheme());
  if (scheme == "rediss") {
    info.tls = true;
  } else if (scheme != "redis") {
    return "unsupported Redis URL scheme \"" + scheme + "\" (expected redis or rediss)";
  }
  if (!u.has_authority() || u.host_address().empty()) return std::string("Redis URL has no host");
  info.host = u.host_address();
  // An absent or empty port keeps the port ConnectionInfo starts with. from_chars into unsigned
  // refuses a sign, and 0 and values above 65535 are refused before the narrowing cast.
  if (u.has_port() && !u.port().empty()) {
    const std::string_view port = u.port();
    unsigned value = 0;
    auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return std::string("invalid port in Redis URL");
    }
    info.port = static_cast<std::uint16_t>(value);
  }
  if (u.has_userinfo()) {
    // The user and password come back percent-decoded, so "p%3Aw" becomes "p:w".
    info.username = u.user();
    if (u.has_password()) info.password = u.password();
  }
  std::string_view path = u.encoded_path();
  // An empty path or "/" keeps the starting database. Otherwise everything after the slash must be
  // one non-negative integer, so "/1/2" fails at the second slash.
  if (!path.empty() && path != "/") {
    path.remove_prefix(1);  // the leading "/"
    std::int64_t database = -1;
    auto [end, error] = std::from_chars(path.data(), path.data() + path.size(), database);
    if (error != std::errc() || end != path.data() + path.size() || database < 0 || path.front() == '+') {
      return std::string("invalid database index in Redis URL");
    }
    info.database = database;
  }
  // Checked last, so a URL with both a bad port and a query reports the port.
  if (u.has_query() || u.has_fragment()) return std::string("Redis URL options are not supported");
  return info;
}

}  // namespace redis_client
