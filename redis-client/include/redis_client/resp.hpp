#pragma once
// RESP2, the protocol Redis speaks: commands go out as arrays of bulk strings, and each
// reply is one of five kinds (simple string, error, integer, bulk string, array), with
// null bulk strings and null arrays both read as null.
//
// The reply parser works on the bytes received so far: it returns a complete reply with the
// number of bytes it took, says that more bytes are needed, or refuses the input. It bounds
// what a server can make it hold: the length of a bulk string, the elements of an array,
// the nesting of arrays and the length of a line; anything past a bound, a length or
// integer that is not one, a missing CRLF or a type byte other than the five is malformed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace redis_client {

struct Reply {
  enum class Type : std::uint8_t { simple_string, error, integer, bulk_string, null, array };

  Type type = Type::null;
  /// Simple string, error and bulk string: the bytes.
  std::string text;
  /// Integer.
  std::int64_t integer = 0;
  /// Array.
  std::vector<Reply> elements;

  static Reply simple(std::string text) { return {Type::simple_string, std::move(text), 0, {}}; }
  static Reply error(std::string text) { return {Type::error, std::move(text), 0, {}}; }
  static Reply of_integer(std::int64_t value) { return {Type::integer, {}, value, {}}; }
  static Reply bulk(std::string text) { return {Type::bulk_string, std::move(text), 0, {}}; }
  static Reply nil() { return {}; }
  static Reply array(std::vector<Reply> elements) { return {Type::array, {}, 0, std::move(elements)}; }

  bool is_error() const { return type == Type::error; }
  friend bool operator==(const Reply&, const Reply&) = default;
};

struct ParseLimits {
  /// Largest bulk string accepted.
  std::size_t max_bulk_bytes = 16 * 1024 * 1024;
  /// Largest element count of one array.
  std::size_t max_array_elements = 1024 * 1024;
  /// Arrays nested deeper than this are refused (a top-level array is depth 1).
  std::size_t max_depth = 8;
  /// Longest type line (simple string, error, integer or length), CRLF excluded.
  std::size_t max_line_bytes = 64 * 1024;
};

struct ParseResult {
  enum class Status : std::uint8_t { complete, incomplete, malformed };
  Status status = Status::incomplete;
  Reply reply;
  /// complete: the bytes the reply took.
  std::size_t consumed = 0;
  /// incomplete: the least total input that can hold the reply (a hint for the reader).
  std::size_t needed = 0;
  /// malformed: why.
  std::string error;
};

/// Parses the first reply of `input`.
ParseResult parse_reply(std::string_view input, const ParseLimits& limits = {});

/// The command as a RESP array of bulk strings.
std::string encode_command(std::span<const std::string> args);
void append_command(std::string& out, std::span<const std::string> args);

/// A one-line view of a reply for error texts: an error's text, an integer's digits, a
/// string quoted, "nil", or an array's element count.
std::string describe(const Reply& reply);

}  // namespace redis_client
