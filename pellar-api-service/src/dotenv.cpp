/*
 * Parses and applies ".env" files. A Reader walks the text once, keeping a byte position and a
 * 1-based line number, and turns each line into an assignment, a skipped line or a stop. find
 * climbs from a directory to the first ".env", and load reads that file and applies the parsed
 * entries through the caller's callbacks. load_into_process binds those callbacks to getenv and
 * setenv.
 */
#include "dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace dotenv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_key_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9') || c == '.'; }

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  ParsedFile run() {
    ParsedFile file;
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a byte-order mark some editors write
    while (pos_ < text_.size()) {
      const std::size_t start_line = line_;
      auto entry = assignment();
      if (!entry) {
        file.malformed_line = start_line;
        return file;
      }
      // An empty key marks a blank or comment line; a real key is never empty, since it must start
      // with a key character.
      if (!entry->first.empty()) file.entries.push_back(std::move(*entry));
    }
    return file;
  }

 private:
  using Entry = std::pair<std::string, std::string>;

  // Past the end peek reads as a newline, so the end of text acts as a line end and fails every
  // test for "=" or a quote.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\n'; }
  bool at_line_end() const { return pos_ >= text_.size() || text_[pos_] == '\n' || rest_is_cr(); }
  // A "\r" ends the line only before "\n" or the end of text, so CRLF files parse while a lone
  // carriage return mid-line stays in the value; at_line_end checks the position is in range
  // first.
  bool rest_is_cr() const {
    return text_[pos_] == '\r' && (pos_ + 1 == text_.size() || text_[pos_ + 1] == '\n');
  }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }
  // Moves past the end of the current physical line.
  void next_line() {
    while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
    if (pos_ < text_.size()) {
      ++pos_;
      ++line_;
    }
  }
  // After a value: blanks, then the line end or a comment.
  bool finish_line() {
    skip_blanks();
    if (!at_line_end() && peek() != '#') return false;
    next_line();
    return true;
  }

  // One assignment, or an empty key for a blank or comment line; nothing when malformed.
  std::optional<Entry> assignment() {
    skip_blanks();
    if (at_line_end() || peek() == '#') {
      next_line();
      return Entry{};
    }
    // The word counts as export only when a blank follows, so "export=1" and "exports=1" are
    // ordinary keys.
    if (text_.substr(pos_).starts_with("export") && pos_ + 6 < text_.size() && is_blank(text_[pos_ + 6])) {
      pos_ += 6;
      skip_blanks();
    }
    if (!is_key_start(peek())) return std::nullopt;
    const std::size_t key_start = pos_;
    while (pos_ < text_.size() && is_key_char(text_[pos_])) ++pos_;
    std::string key(text_.substr(key_start, pos_ - key_start));
    skip_blanks();
    if (peek() != '=') return std::nullopt;
    ++pos_;
    // Recorded before the blanks are skipped, so a comment can start right after them: "KEY= #x"
    // gives an empty value, while "KEY=#x" gives "#x".
    const bool blank_after_equals = pos_ < text_.size() && is_blank(text_[pos_]);
    skip_blanks();

    std::optional<std::string> value;
    if (peek() == '\'') {
      value = single_quoted();
    } else if (peek() == '"') {
      value = double_quoted();
    } else {
      value = unquoted(blank_after_equals);
      // The unquoted reader has already moved past its line, so finish_line is not run for it.
      return value ? std::optional<Entry>(Entry{std::move(key), std::move(*value)}) : std::nullopt;
    }
    if (!value || !finish_line()) return std::nullopt;
    return Entry{std::move(key), std::move(*value)};
  }

  std::optional<std::string> unquoted(bool blank_before) {
    std::string value;
    bool previous_blank = blank_before;
    while (!at_line_end()) {
      const char c = text_[pos_];
      if (c == '#' && previous_blank) break;
      if (c == '\0') return std::nullopt;
      previous_blank = is_blank(c);
      value += c;
      ++pos_;
    }
    while (!value.empty() && is_blank(value.back())) value.pop_back();
    next_line();
    return value;
  }

  std::optional<std::string> single_quoted() {
    ++pos_;
    std::string value;
    while (pos_ < text_.size() && text_[pos_] != '\'') {
      if (text_[pos_] == '\0') return std::nullopt;
      // Newlines inside quotes stay in the value and still advance the line count.
      if (text_[pos_] == '\n') ++line_;
      value += text_[pos_++];
    }
    // Running out of text before the closing quote is malformed.
    if (pos_ >= text_.size()) return std::nullopt;
    ++pos_;
    return value;
  }

  std::optional<std::string> double_quoted() {
    ++pos_;
    std::string value;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\0') return std::nullopt;
      if (c == '\n') ++line_;
      if (c == '\\') {
        // A backslash as the last byte is malformed, as is any escape not listed below.
        if (pos_ >= text_.size()) return std::nullopt;
        switch (text_[pos_++]) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case '\\': c = '\\'; break;
          case '"': c = '"'; break;
          case '\'': c = '\''; break;
          case '$': c = '$'; break;
          default: return std::nullopt;
        }
      }
      value += c;
    }
    if (pos_ >= text_.size()) return std::nullopt;
    ++pos_;
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

ParsedFile parse(std::string_view content) { return Reader(content).run(); }

std::optional<std::filesystem::path> find(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::path current = std::filesystem::absolute(directory, error);
  if (error) return std::nullopt;
  for (;;) {
    std::filesystem::path candidate = current / ".env";
    if (std::filesystem::is_regular_file(candidate, error)) return candidate;
    // Checked after the candidate, so a ".env" at the root itself is still tried.
    if (!current.has_relative_path()) return std::nullopt;  // the root
    current = current.parent_path();
  }
}

std::optional<std::filesystem::path> load(const std::filesystem::path& directory, const EnvironmentAccess& environment) {
  auto path = find(directory);
  if (!path) return std::nullopt;
  std::ifstream stream(*path, std::ios::binary);
  // A file that is found but cannot be opened or fully read still returns its path, with nothing
  // applied.
  if (!stream) return path;
  const std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (stream.bad()) return path;
  for (const auto& [key, value] : parse(content).entries) {
    // With the process bindings, a key repeated in the file keeps its first value, since setting
    // it makes is_set true for the later lines.
    if (!environment.is_set(key)) environment.set(key, value);
  }
  return path;
}

void load_into_process() {
  std::error_code error;
  // If the working directory cannot be read, nothing is loaded.
  const auto directory = std::filesystem::current_path(error);
  if (error) return;
  load(directory, EnvironmentAccess{
                      [](const std::string& key) { return std::getenv(key.c_str()) != nullptr; },
                      [](const std::string& key, const std::string& value) {
                        ::setenv(key.c_str(), value.c_str(), 0);
                      },
                  });
}

}  // namespace dotenv
