/*
 * Parses a semantic version text of the form major.minor.patch, with an optional -pre-release and
 * +build part, into an RpcApiVersion, and writes one back as text. Parser moves one position
 * forward through the text. Each step returns an empty string on success or an error message, and
 * run stops at the first message. The steps share that position, so they must run in the order
 * number, dot, number, dot, number, then pre-release, then build.
 */
#include "tarvo_rpc_client_api/api_version.hpp"

#include <limits>

#include <fmt/format.h>

namespace tarvo_rpc_client_api {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Control bytes and bytes from 0x7f up are written in hex so the message stays printable; a tab,
// for example, gives "byte 0x09".
std::string describe(char c) {
  if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
    return fmt::format("byte 0x{:02x}", static_cast<unsigned char>(c));
  }
  return fmt::format("character '{}'", c);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  boost::system::result<RpcApiVersion, std::string> run() {
    if (text_.empty()) return std::string("empty string, expected a semantic version");
    RpcApiVersion version;
    if (auto err = number("major", version.major); !err.empty()) return err;
    if (auto err = dot("major"); !err.empty()) return err;
    if (auto err = number("minor", version.minor); !err.empty()) return err;
    if (auto err = dot("minor"); !err.empty()) return err;
    if (auto err = number("patch", version.patch); !err.empty()) return err;
    // The '-' and '+' are consumed here, so pre and build hold only the text after them.
    // Pre-release ends at the first '+', so "1.2.3-a+b" gives pre "a" and build "b".
    if (pos_ < text_.size() && text_[pos_] == '-') {
      ++pos_;
      if (auto err = identifiers("pre-release", true, version.pre); !err.empty()) return err;
    }
    if (pos_ < text_.size() && text_[pos_] == '+') {
      ++pos_;
      if (auto err = identifiers("build metadata", false, version.build); !err.empty()) return err;
    }
    // Any text left over is refused; "1.2.3 " fails with character ' ' at position 5.
    if (pos_ < text_.size()) {
      return fmt::format("unexpected {} after the version at position {}", describe(text_[pos_]),
                         pos_);
    }
    return version;
  }

 private:
  std::string number(const char* part, std::uint64_t& out) {
    const std::size_t start = pos_;
    if (pos_ >= text_.size()) {
      return fmt::format("unexpected end of input while parsing the {} version number", part);
    }
    if (!is_digit(text_[pos_])) {
      return fmt::format("unexpected {} while parsing the {} version number", describe(text_[pos_]),
                         part);
    }
    std::uint64_t value = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // The check runs before value * 10 + digit, so the sum never wraps: "18446744073709551616"
      // is refused at its last digit.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        return fmt::format("the {} version number is too large", part);
      }
      value = value * 10 + digit;
      ++pos_;
    }
    // This is checked only after the whole run of digits is read, so "0" passes, while "01" fails
    // here rather than being read as 0 followed by 1.
    if (pos_ - start > 1 && text_[start] == '0') {
      return fmt::format("invalid leading zero in the {} version number", part);
    }
    out = value;
    return {};
  }

  std::string dot(const char* after) {
    if (pos_ >= text_.size()) {
      return fmt::format("unexpected end of input after the {} version number", after);
    }
    if (text_[pos_] != '.') {
      return fmt::format("unexpected {} after the {} version number", describe(text_[pos_]), after);
    }
    ++pos_;
    return {};
  }

  // Reads identifiers made of letters, digits and '-', separated by dots. With numeric_rule
  // (pre-release), an all-digit identifier such as "01" is refused, while "0", "0a" and, in build
  // metadata, "001" pass. Inputs such as "1.2.3-" or "1.2.3-a..b" give an empty identifier.
  std::string identifiers(const char* part, bool numeric_rule, std::string& out) {
    const std::size_t start = pos_;
    while (true) {
      const std::size_t begin = pos_;
      bool all_digits = true;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) {
        all_digits = all_digits && is_digit(text_[pos_]);
        ++pos_;
      }
      if (pos_ == begin) {
        // Nothing was consumed. A character that is not '.' or '+' (such as '_') is named in the
        // error; the end of input, a dot or a plus counts as an empty identifier.
        if (pos_ < text_.size() && text_[pos_] != '.' && text_[pos_] != '+') {
          return fmt::format("unexpected {} in the {} part", describe(text_[pos_]), part);
        }
        return fmt::format("empty identifier in the {} part", part);
      }
      if (numeric_rule && all_digits && pos_ - begin > 1 && text_[begin] == '0') {
        return fmt::format("invalid leading zero in the {} part", part);
      }
      if (pos_ < text_.size() && text_[pos_] == '.') {
        ++pos_;
        continue;
      }
      break;
    }
    out.assign(text_.substr(start, pos_ - start));
    return {};
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

boost::system::result<RpcApiVersion, std::string> RpcApiVersion::parse(std::string_view text) {
  return Parser(text).run();
}

// The parts are joined with their prefixes only when they are non-empty; a version parsed from
// "1.2.3-rc.1+x" writes back as "1.2.3-rc.1+x".
std::string RpcApiVersion::to_string() const {
  std::string text = fmt::format("{}.{}.{}", major, minor, patch);
  if (!pre.empty()) text += "-" + pre;
  if (!build.empty()) text += "+" + build;
  return text;
}

}  // namespace tarvo_rpc_client_api
