#pragma once
// The ".env" file: variables for local runs, loaded before the configuration is read.
//
// The file used is the first regular file named ".env" in the working directory or, failing
// that, in one of its parent directories up to the root. Its variables are set only where
// the environment does not already hold a variable of that name: the real environment wins.
// A missing or unreadable file is ignored silently (the logger does not exist yet).
//
// Line grammar (one assignment per line; a quoted value may span lines; a leading UTF-8
// byte-order mark is skipped):
//   * blank lines and lines whose first non-blank character is "#" are skipped;
//   * `[export ]KEY=VALUE`, blanks allowed around the key and around "=";
//     KEY is a letter or "_" followed by letters, digits, "_" or ".";
//   * an unquoted VALUE runs to the end of the line, or to a "#" that follows a blank
//     (a comment); blanks around it are dropped; it may be empty (`KEY=`);
//   * 'single quoted' values are taken literally up to the next "'";
//   * "double quoted" values know the escapes \n \r \t \\ \" \' and \$; no other escape;
//   * after a closing quote only blanks and a comment may follow;
//   * "$" has no special meaning: values are never expanded.
// Anything else is malformed: no "=", a bad key, an unknown escape, a quote that never
// closes, text after a closing quote. Lines are applied in file order and loading stops at
// the first malformed line; the lines before it stay applied.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dotenv {

struct ParsedFile {
  /// The assignments before the first malformed line, in file order.
  std::vector<std::pair<std::string, std::string>> entries;
  /// The 1-based number of the first malformed line, if any.
  std::optional<std::size_t> malformed_line;
};

/// Reads the text of a ".env" file.
ParsedFile parse(std::string_view content);

/// The ".env" file that applies to `directory`: the first one found there or above.
std::optional<std::filesystem::path> find(const std::filesystem::path& directory);

/// Reports whether a variable is set, and sets one.
struct EnvironmentAccess {
  std::function<bool(const std::string&)> is_set;
  std::function<void(const std::string&, const std::string&)> set;
};

/// Loads the ".env" file that applies to `directory` through `environment`. Returns the
/// file that was read, if one was found.
std::optional<std::filesystem::path> load(const std::filesystem::path& directory, const EnvironmentAccess& environment);

/// Loads the ".env" file of the working directory into this process's environment.
void load_into_process();

}  // namespace dotenv
