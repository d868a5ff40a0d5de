#pragma once
// The node's API version, a semantic version (major.minor.patch with optional
// pre-release and build parts) as the node writes it in a response context.
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/system/result.hpp>

namespace tarvo_rpc_client_api {

struct RpcApiVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers joined by '.', empty when none
  std::string build;  // build metadata joined by '.', empty when none

  /// Parses Semantic Versioning 2.0.0 text; the error is the parser's message.
  static boost::system::result<RpcApiVersion, std::string> parse(std::string_view text);
  /// The version's text, as parsed.
  std::string to_string() const;

  friend bool operator==(const RpcApiVersion&, const RpcApiVersion&) = default;
};

}  // namespace tarvo_rpc_client_api
