// Feeds arbitrary bytes to the RESP reply parser, whole and cut at every chunk size a socket
// might deliver, as the connection's read loop does. Every outcome must be a reply, a
// request for more bytes or a refusal, and the two ways of feeding must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "redis_client/resp.hpp"

namespace {

using redis_client::parse_reply;
using redis_client::ParseLimits;
using redis_client::ParseResult;
using redis_client::Reply;
using Status = ParseResult::Status;

// Replies read one after another from the whole input; the last entry may be a refusal.
std::vector<ParseResult> read_all(std::string_view input, const ParseLimits& limits) {
  std::vector<ParseResult> out;
  while (!input.empty()) {
    ParseResult r = parse_reply(input, limits);
    if (r.status == Status::complete) {
      if (r.consumed == 0 || r.consumed > input.size()) std::abort();
      input.remove_prefix(r.consumed);
    } else if (r.status == Status::incomplete) {
      if (r.needed <= input.size()) std::abort();
    }
    const bool done = r.status != Status::complete;
    out.push_back(std::move(r));
    if (done) break;
  }
  return out;
}

// The same input arriving `chunk` bytes at a time, parsed only once `needed` bytes are in.
std::vector<ParseResult> read_in_chunks(std::string_view input, std::size_t chunk, const ParseLimits& limits) {
  std::vector<ParseResult> out;
  std::string pending;
  std::size_t fed = 0;
  std::size_t wanted = 0;
  for (;;) {
    if (!pending.empty() && pending.size() >= wanted) {
      ParseResult r = parse_reply(pending, limits);
      if (r.status == Status::complete) {
        pending.erase(0, r.consumed);
        wanted = 0;
        out.push_back(std::move(r));
        continue;
      }
      if (r.status == Status::malformed) {
        out.push_back(std::move(r));
        return out;
      }
      wanted = r.needed;
    }
    if (fed == input.size()) {
      if (!pending.empty()) out.push_back(parse_reply(pending, limits));
      return out;
    }
    const std::size_t n = std::min(chunk, input.size() - fed);
    pending.append(input.substr(fed, n));
    fed += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ParseLimits limits;
  limits.max_bulk_bytes = 1024;
  limits.max_array_elements = 64;
  limits.max_line_bytes = 64;
  // The first byte picks the chunk size; the rest is the stream.
  const std::size_t chunk = 1 + data[0] % 17;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = read_all(input, limits);
  const auto chunked = read_in_chunks(input, chunk, limits);
  if (whole.size() != chunked.size()) std::abort();
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i].status != chunked[i].status) std::abort();
    if (whole[i].status == Status::complete && !(whole[i].reply == chunked[i].reply)) std::abort();
    if (whole[i].status == Status::malformed && whole[i].error != chunked[i].error) std::abort();
  }
  return 0;
}
