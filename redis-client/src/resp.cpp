/*
 * Parses one RESP reply (simple string, error, integer, bulk string, array or null) from a byte
 * buffer, and encodes commands as arrays of bulk strings. parse_reply builds a Parser over the
 * input and the limits. The Parser walks the buffer with one cursor, reads each header line with
 * read_line and recurses into array elements with a depth count. Each step returns complete,
 * incomplete or malformed. Incomplete records in needed_ the total buffer length worth retrying
 * with, malformed records a message, and parse_reply copies whichever applies into the
 * ParseResult. Bulk size, element count and nesting are checked from the header alone, so no body
 * is read or stored first.
 */
#include "redis_client/resp.hpp"

#include <charconv>
#include <limits>
#include <optional>

namespace redis_client {

namespace {

using Status = ParseResult::Status;

// The parser keeps only a view of the input and a reference to the limits, so both must outlive
// it; parse_reply makes a fresh one for each call.
class Parser {
 public:
  Parser(std::string_view input, const ParseLimits& limits) : input_(input), limits_(limits) {}

  // Parses one reply at pos_; on success pos_ moves past it.
  Status reply(Reply& out, std::size_t depth) {
    // An empty remainder asks for one byte more than the cursor, the least that can show a type
    // byte.
    if (pos_ >= input_.size()) return need(pos_ + 1);
    const char type = input_[pos_];
    std::string_view line;
    // The header line is read for every type before the switch, so pos_ already sits past it when
    // each case runs. An unknown type byte is reported only once its whole line has arrived.
    if (Status s = read_line(line); s != Status::complete) return s;
    switch (type) {
      case '+':
        out = Reply::simple(std::string(line));
        return Status::complete;
      case '-':
        out = Reply::error(std::string(line));
        return Status::complete;
      case ':': {
        auto value = to_integer(line);
        if (!value) return malformed("integer reply is not a 64-bit integer");
        out = Reply::of_integer(*value);
        return Status::complete;
      }
      case '$': {
        auto length = to_length(line);
        if (!length) return malformed("bulk string length is not a length");
        // Only -1 gets here, since to_length refuses every other negative value; "$-1" is the null
        // bulk string.
        if (*length < 0) {
          out = Reply::nil();
          return Status::complete;
        }
        const auto size = static_cast<std::size_t>(*length);
        // The size limit is checked from the header alone, so "$2147483648\r\n" is refused without
        // waiting for its body or holding it.
        if (size > limits_.max_bulk_bytes) {
          return malformed("bulk string of " + std::to_string(size) + " bytes exceeds the limit of " +
                           std::to_string(limits_.max_bulk_bytes));
        }
        // pos_ now points at the body, which needs size bytes plus CRLF. For "$5\r\nhello\r\n",
        // pos_ is 4 and the input is 11 bytes, so the 7 needed are present; with only 9 bytes it
        // asks for 11 in total.
        if (input_.size() - pos_ < size + 2) return need(pos_ + size + 2);
        // Only the two bytes right after the announced length are checked, so CRLF inside the
        // body, as in "$4\r\n\r\n\r\n\r\n", is kept as data.
        if (input_[pos_ + size] != '\r' || input_[pos_ + size + 1] != '\n') {
          return malformed("bulk string is not followed by CRLF");
        }
        out = Reply::bulk(std::string(input_.substr(pos_, size)));
        pos_ += size + 2;
        return Status::complete;
      }
      case '*': {
        auto count = to_length(line);
        if (!count) return malformed("array length is not a length");
        // "*-1" is a null array, returned as the same nil as a null bulk string.
        if (*count < 0) {
          out = Reply::nil();
          return Status::complete;
        }
        // Depth is checked before recursing, which bounds the recursion. The top array is at depth
        // 0, so with max_depth 2 arrays at depths 0 and 1 pass and a third nested one fails (2 + 1
        // > 2).
        if (depth + 1 > limits_.max_depth) {
          return malformed("arrays nested deeper than " + std::to_string(limits_.max_depth));
        }
        const auto size = static_cast<std::size_t>(*count);
        if (size > limits_.max_array_elements) {
          return malformed("array of " + std::to_string(size) + " elements exceeds the limit of " +
                           std::to_string(limits_.max_array_elements));
        }
        std::vector<Reply> elements;
        for (std::size_t i = 0; i < size; ++i) {
          Reply element;
          // An incomplete or malformed element ends the whole parse with its status. The elements
          // already read are dropped, and since parse_reply always starts at offset 0, a retry
          // reads them again.
          if (Status s = reply(element, depth + 1); s != Status::complete) return s;
          elements.push_back(std::move(element));
        }
        out = Reply::array(std::move(elements));
        return Status::complete;
      }
      default:
        // The type byte is printed as an unsigned decimal, so any byte, printable or not, gives a
        // readable message; '!' gives 33.
        return malformed("unknown reply type byte " + std::to_string(static_cast<unsigned char>(type)));
    }
  }

  std::size_t position() const { return pos_; }
  std::size_t needed() const { return needed_; }
  std::string take_error() { return std::move(error_); }

 private:
  // The rest of the line after the type byte at pos_, up to CRLF; pos_ moves past it.
  Status read_line(std::string_view& line) {
    // start skips the type byte at pos_.
    const std::size_t start = pos_ + 1;
    const std::size_t limit = limits_.max_line_bytes;
    for (std::size_t i = start; i < input_.size(); ++i) {
      const char c = input_[i];
      if (c == '\n') return malformed("line feed without carriage return");
      if (c == '\r') {
        // A CR as the last byte cannot have its LF checked yet, so this asks for i + 2 bytes in
        // total, enough to include it.
        if (i + 1 >= input_.size()) return need(i + 2);
        if (input_[i + 1] != '\n') return malformed("carriage return without line feed");
        line = input_.substr(start, i - start);
        pos_ = i + 2;
        return Status::complete;
      }
      // i - start counts the bytes before this one, so a line of exactly max_line_bytes passes and
      // one byte more fails. This fails even before any CR arrives, so a line with no end cannot
      // grow the buffer without bound.
      if (i - start >= limit) return malformed("line longer than " + std::to_string(limit) + " bytes");
    }
    if (input_.size() - start > limit) return malformed("line longer than " + std::to_string(limit) + " bytes");
    // No CR has arrived yet; one more byte is the least that can make progress.
    return need(input_.size() + 1);
  }

  static std::optional<std::int64_t> to_integer(std::string_view text) {
    // The whole text must be consumed, so ":12a" stops at 'a' and fails. A value past int64, such
    // as 9223372036854775808, fails with an out-of-range error.
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  // A length: -1 (null) or digits.
  static std::optional<std::int64_t> to_length(std::string_view text) {
    // "-1" is the only negative accepted. Requiring a leading digit refuses "-2", "+1" and empty
    // text, and to_integer refuses values past int64.
    if (text == "-1") return -1;
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    return to_integer(text);
  }

  // total is the length of the whole input worth retrying with, not the count of missing bytes.
  Status need(std::size_t total) {
    needed_ = total;
    return Status::incomplete;
  }
  Status malformed(std::string why) {
    error_ = std::move(why);
    return Status::malformed;
  }

  std::string_view input_;
  const ParseLimits& limits_;
  std::size_t pos_ = 0;
  std::size_t needed_ = 0;
  std::string error_;
};

void append_bulk(std::string& out, std::string_view arg) {
  out += '$';
  out += std::to_string(arg.size());
  out += "\r\n";
  out += arg;
  out += "\r\n";
}

}  // namespace

// On failure the reply is reset to nil, so a half-built array never reaches the caller. consumed
// is set only when complete, needed only when incomplete and error only when malformed.
ParseResult parse_reply(std::string_view input, const ParseLimits& limits) {
  Parser parser(input, limits);
  ParseResult result;
  result.status = parser.reply(result.reply, 0);
  switch (result.status) {
    case Status::complete:
      result.consumed = parser.position();
      break;
    case Status::incomplete:
      result.reply = Reply::nil();
      result.needed = parser.needed();
      break;
    case Status::malformed:
      result.reply = Reply::nil();
      result.error = parser.take_error();
      break;
  }
  return result;
}

// Appends rather than builds, so several commands can share one buffer. {"GET","k"} gives
// "*2\r\n$3\r\nGET\r\n$1\r\nk\r\n". Each argument carries its byte length, so CR, LF and NUL
// inside it are sent as they are.
void append_command(std::string& out, std::span<const std::string> args) {
  out += '*';
  out += std::to_string(args.size());
  out += "\r\n";
  for (const std::string& arg : args) append_bulk(out, arg);
}

std::string encode_command(std::span<const std::string> args) {
  std::string out;
  append_command(out, args);
  return out;
}

// Error text is returned unchanged, and strings longer than 64 bytes are cut to 64 plus "...". The
// return after the switch covers a type value matched by no case.
std::string describe(const Reply& reply) {
  switch (reply.type) {
    case Reply::Type::error: return reply.text;
    case Reply::Type::integer: return std::to_string(reply.integer);
    case Reply::Type::simple_string:
    case Reply::Type::bulk_string: {
      constexpr std::size_t kShown = 64;
      std::string shown = reply.text.size() > kShown ? reply.text.substr(0, kShown) + "..." : reply.text;
      return (reply.type == Reply::Type::simple_string ? "status " : "string ") + std::string("\"") + shown + "\"";
    }
    case Reply::Type::null: return "nil";
    case Reply::Type::array: return "array of " + std::to_string(reply.elements.size()) + " elements";
  }
  return "nil";
}

}  // namespace redis_client
