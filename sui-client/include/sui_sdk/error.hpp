#pragma once
// The one error of the Sui client: what failed, and a text that names the node only by
// scheme, host and port.
#include <cstdint>
#include <optional>
#include <string>

#include <boost/assert/source_location.hpp>
#include <boost/system/result.hpp>

namespace sui_sdk {

struct Error {
  enum class Kind : std::uint8_t {
    invalid_url,    ///< the node URL cannot be used
    transport,      ///< no reply: connection, TLS, time-out, unreadable HTTP
    http_status,    ///< a reply whose HTTP status is not 2xx
    rpc,            ///< the node answered with a JSON-RPC error object
    decode,         ///< the reply is not JSON-RPC, or its result has another shape
    invalid_input,  ///< the call was refused before anything was sent
  };

  Kind kind = Kind::transport;
  std::string message;
  /// The JSON-RPC error code (`rpc` only).
  std::optional<std::int64_t> code;

  const std::string& text() const noexcept { return message; }
};

[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

template <class T>
using Result = boost::system::result<T, Error>;

}  // namespace sui_sdk
