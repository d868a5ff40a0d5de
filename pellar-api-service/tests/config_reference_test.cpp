// The README's Configuration table against the parser's own list of settings: one row per
// setting, in command-line position order, stating the setting's presence, default and
// secrecy as the parser has them. And that list against `--help`, which prints it.
#include "config.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::filesystem::path kReadme = std::filesystem::path(PELLAR_SOURCE_DIR) / "README.md";

// The file is read as raw bytes. A missing or unreadable file gives an empty string, which SetUp
// asserts against.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One trailing '\r' is dropped from each line, so a README with CRLF endings parses the same as
// one with LF endings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Only spaces are removed; tabs and other whitespace stay in the cell.
std::string trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// "| a | b |" as {"a", "b"}.
std::vector<std::string> cells_of(std::string_view line) {
  std::vector<std::string> cells;
  if (line.starts_with('|')) line.remove_prefix(1);
  if (line.ends_with('|')) line.remove_suffix(1);
  for (;;) {
    const auto bar = line.find('|');
    cells.push_back(trim(line.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    line.remove_prefix(bar + 1);
  }
  return cells;
}

// The first table of the section "## Configuration": its header and its rows.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
};

// Scanning starts at the heading "## Configuration" and stops at the next "## " heading or at the
// first non-table line after the table. If no such section exists, the table is empty, and SetUp's
// header assertion reports that.
Table configuration_table(const std::string& readme) {
  Table table;
  bool in_section = false;
  bool in_table = false;
  for (const std::string& line : lines_of(readme)) {
    if (line.starts_with("## ")) {
      if (in_section) break;
      in_section = line == "## Configuration";
      continue;
    }
    if (!in_section) continue;
    if (!line.starts_with('|')) {
      if (in_table) break;
      continue;
    }
    // The first line starting with a bar becomes the header. Lines starting "|---" or "| ---" are
    // separator rows and are skipped.
    if (!in_table) {
      in_table = true;
      table.header = cells_of(line);
    } else if (line.starts_with("|---") || line.starts_with("| ---")) {
      continue;
    } else {
      table.rows.push_back(cells_of(line));
    }
  }
  return table;
}

// These are cell indices in header order; kColumns, five, is the number of cells every row must
// have.
enum Column : std::size_t { kName, kPresence, kWhat, kForm, kSecret, kColumns };

// "`API_PORT`" as "API_PORT"; anything else as it stands, so that it shows as unknown.
std::string setting_name(const std::string& cell) {
  // The size must exceed 2, so the cell "``" stays as written and is not turned into an empty
  // name.
  if (cell.size() > 2 && cell.front() == '`' && cell.back() == '`') return cell.substr(1, cell.size() - 2);
  return cell;
}

// Gives a setting's presence in the table's wording. For a Defaulted setting with default value X,
// this is "default `X`". "?" can come only from a value outside the three cases.
std::string presence_text(const config::Setting& setting) {
  switch (setting.presence) {
    case config::Presence::Required: return "required";
    case config::Presence::Optional: return "optional";
    case config::Presence::Defaulted: return "default `" + std::string(setting.default_value) + "`";
  }
  return "?";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

class ConfigReference : public ::testing::Test {
 protected:
  // A fatal assertion here skips the test body, so the tests can index row cells by Column without
  // checking the row size.
  void SetUp() override {
    const std::string readme = read_file(kReadme);
    ASSERT_FALSE(readme.empty()) << "cannot read " << kReadme;
    table_ = configuration_table(readme);
    ASSERT_EQ(table_.header,
              (std::vector<std::string>{"Setting", "Required or default", "What it is", "Form", "Secret"}))
        << "no table of settings under \"## Configuration\" in " << kReadme;
    for (const auto& row : table_.rows) {
      ASSERT_EQ(row.size(), kColumns) << "a row without five cells (a \"|\" in a cell?): " << joined(row);
    }
  }

  std::vector<std::string> row_names() const {
    std::vector<std::string> names;
    for (const auto& row : table_.rows) names.push_back(setting_name(row[kName]));
    return names;
  }

  Table table_;
};

TEST_F(ConfigReference, TheReadmeTableHasOneRowPerSettingInPositionOrder) {
  std::vector<std::string> known;
  for (const auto& setting : config::settings()) known.emplace_back(setting.variable);
  const std::vector<std::string> rows = row_names();

  std::vector<std::string> missing, unknown, repeated;
  for (const auto& name : known) {
    if (std::ranges::count(rows, name) == 0) missing.push_back(name);
  }
  // A name is recorded only when its count reaches 2, so a name listed three times is reported
  // once.
  std::map<std::string, int> seen;
  for (const auto& name : rows) {
    if (std::ranges::count(known, name) == 0) unknown.push_back(name);
    if (++seen[name] == 2) repeated.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << "settings without a row: " << joined(missing);
  EXPECT_TRUE(unknown.empty()) << "rows naming no setting: " << joined(unknown);
  EXPECT_TRUE(repeated.empty()) << "settings with more than one row: " << joined(repeated);
  // Command-line arguments fill the settings in the table's order.
  EXPECT_EQ(rows, known);
}

TEST_F(ConfigReference, EachRowStatesThePresenceDefaultAndSecrecyOfItsSetting) {
  std::map<std::string, const std::vector<std::string>*> by_name;
  // emplace keeps the first row for a repeated name; the test above reports the repeat.
  for (const auto& row : table_.rows) by_name.emplace(setting_name(row[kName]), &row);
  for (const auto& setting : config::settings()) {
    const auto found = by_name.find(std::string(setting.variable));
    if (found == by_name.end()) continue;  // reported by the test above
    const auto& row = *found->second;
    SCOPED_TRACE(std::string(setting.variable));
    EXPECT_EQ(row[kPresence], presence_text(setting));
    EXPECT_EQ(row[kSecret], setting.secret ? "yes" : "no");
    EXPECT_FALSE(row[kWhat].empty());
    EXPECT_FALSE(row[kForm].empty());
  }
}

// What `--help` says of one setting ("  <NAME>  [default: X] [env: NAME=value]"): its
// name, its presence as the table words it, and whether it is secret.
using HelpEntry = std::tuple<std::string, std::string, bool>;

// Only the "Arguments:" block is read, up to its first empty line. An entry's first word decides
// its presence. An unbracketed word is required. A bracketed word ending "..." is optional. Any
// other bracketed word is "default", and "[default: X]" then extends it to "default `X`", matching
// presence_text.
std::vector<HelpEntry> help_entries(const std::string& help) {
  std::vector<HelpEntry> entries;
  bool in_arguments = false;
  for (const std::string& line : lines_of(help)) {
    if (line == "Arguments:") {
      in_arguments = true;
      continue;
    }
    if (!in_arguments) continue;
    if (line.empty()) break;
    const std::string entry = trim(line);
    const std::string placeholder = entry.substr(0, entry.find(' '));
    std::string presence = "required";
    if (placeholder.starts_with('[')) {
      presence = placeholder.ends_with("...") ? "optional" : "default";
    }
    if (const auto at = entry.find("[default: "); at != std::string::npos) {
      const auto start = at + std::string_view("[default: ").size();
      presence += " `" + entry.substr(start, entry.find(']', start) - start) + "`";
    }
    std::string variable;
    // The variable is the text between "[env: " and the closing "]" at the end of the entry. It is
    // taken only when the entry ends with "]".
    if (const auto at = entry.find("[env: "); at != std::string::npos && entry.ends_with(']')) {
      const auto start = at + std::string_view("[env: ").size();
      variable = entry.substr(start, entry.size() - 1 - start);
    }
    // A setting is treated as secret when its env part shows no "=value". An entry with no env
    // part gives an empty name and is also counted as secret.
    const bool secret = variable.find('=') == std::string::npos;
    entries.emplace_back(variable.substr(0, variable.find('=')), presence, secret);
  }
  return entries;
}

TEST(ConfigReferenceList, IsTheListThatTheHelpPrints) {
  std::vector<HelpEntry> listed;
  for (const auto& setting : config::settings()) {
    listed.emplace_back(std::string(setting.variable), presence_text(setting), setting.secret);
  }
  // The comparison is element by element, so the help must list the settings in the same order as
  // config::settings(), with the same wording.
  EXPECT_EQ(help_entries(config::help_text({})), listed);
}

}  // namespace
