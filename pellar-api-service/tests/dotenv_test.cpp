/*
 * Tests the dotenv reader at two levels. A table of file texts goes to dotenv::parse, and each row
 * is checked for the entries it yields and for the line where parsing stopped. Filesystem tests
 * then call dotenv::load on a temporary directory tree, with a map standing in for the process
 * environment. Together they show four rules: parsing keeps every entry before the first bad line,
 * load reads only the nearest `.env` regular file found walking upward, keys already in the
 * environment are never overwritten, and the first of two definitions in a file wins.
 */
#include "dotenv.hpp"

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

struct GrammarCase {
  const char* name;
  std::string content;
  Entries entries;
  std::optional<std::size_t> malformed_line;
};

class DotenvGrammar : public ::testing::TestWithParam<GrammarCase> {};

// Both expectations compare whole values, so the entries must come back in file order and the stop
// line must match exactly.
TEST_P(DotenvGrammar, ReadsAssignmentsUpToTheFirstMalformedLine) {
  const auto& c = GetParam();
  const auto parsed = dotenv::parse(c.content);
  EXPECT_EQ(parsed.entries, c.entries);
  EXPECT_EQ(parsed.malformed_line, c.malformed_line);
}

// The generator names each case after its row, so names must be unique and use only letters,
// digits and underscores. The NulByte row passes an explicit length of 10 because building the
// string from a plain literal would stop at the embedded NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, DotenvGrammar,
    ::testing::Values(
        GrammarCase{"Plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}, {}},
        GrammarCase{"NoFinalNewline", "A=1", {{"A", "1"}}, {}},
        GrammarCase{"ByteOrderMark", "\xEF\xBB\xBF" "A=1\n", {{"A", "1"}}, {}},
        GrammarCase{"CrLf", "A=1\r\nB='x'\r\n", {{"A", "1"}, {"B", "x"}}, {}},
        GrammarCase{"BlanksAndComments", "\n  # note\n\t\nA = 1 \n", {{"A", "1"}}, {}},
        GrammarCase{"Export", "export A=1\nexport\tB=2\nexport=3\n", {{"A", "1"}, {"B", "2"}, {"export", "3"}}, {}},
        GrammarCase{"EmptyValue", "A=\nB= # only a comment\n", {{"A", ""}, {"B", ""}}, {}},
        GrammarCase{"CommentNeedsABlank", "A=x#y\nB=x #y\nC=#z\n", {{"A", "x#y"}, {"B", "x"}, {"C", "#z"}}, {}},
        GrammarCase{"KeyCharacters", "_A.b9=1\n", {{"_A.b9", "1"}}, {}},
        GrammarCase{"EqualsInValue", "URL=postgres://u:p@h/db?a=b\n", {{"URL", "postgres://u:p@h/db?a=b"}}, {}},
        GrammarCase{"SingleQuotesAreLiteral", "A='x \\n $B # not a comment'\n", {{"A", "x \\n $B # not a comment"}}, {}},
        GrammarCase{"DoubleQuoteEscapes", "A=\"l1\\nl2\\t\\\"q\\\" \\\\ \\$\"\n", {{"A", "l1\nl2\t\"q\" \\ $"}}, {}},
        GrammarCase{"QuotedThenComment", "A=\"x\" # c\nB='y'#c\n", {{"A", "x"}, {"B", "y"}}, {}},
        GrammarCase{"MultiLineQuotedValue", "KEY=\"-----BEGIN\nabc\n-----END\"\nB=2\n",
                    {{"KEY", "-----BEGIN\nabc\n-----END"}, {"B", "2"}}, {}},
        GrammarCase{"MalformedThirdLine", "A=1\nB=2\nnot an assignment\nC=3\n", {{"A", "1"}, {"B", "2"}}, 3},
        GrammarCase{"BadKey", "A=1\n9X=2\n", {{"A", "1"}}, 2},
        GrammarCase{"SpaceInKey", "MY KEY=1\n", {}, 1},
        GrammarCase{"UnknownEscape", "A=1\nB=\"\\q\"\nC=3\n", {{"A", "1"}}, 2},
        GrammarCase{"UnterminatedQuote", "A=1\nB='open\nC=3\n", {{"A", "1"}}, 2},
        GrammarCase{"TextAfterClosingQuote", "A=\"x\"y\n", {}, 1},
        GrammarCase{"MalformedAfterMultiLineValue", "A=\"1\n2\"\nB\n", {{"A", "1\n2"}}, 3},
        GrammarCase{"NulByte", std::string("A=1\nB=x\0y\n", 10), {{"A", "1"}}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// A temporary directory tree, removed at the end.
class DotenvFiles : public ::testing::Test {
 protected:
  // A random suffix keeps separate runs from sharing a directory. The a/b/c chain lets a search
  // start three levels below the root.
  void SetUp() override {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("pellar-dotenv-" + std::to_string(random()));
    std::filesystem::create_directories(root_ / "a" / "b" / "c");
  }
  // remove_all also deletes the written `.env` files and the directory that stands in for one.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Binary mode writes "\r\n" and other bytes exactly as given, with no newline translation.
  void write(const std::filesystem::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  // A pretend process environment.
  dotenv::EnvironmentAccess access() {
    // The first function reports a key as set by its presence, not its value, so a key holding an
    // empty string still counts as set. Both lambdas capture `this`, so the access object must not
    // outlive the fixture.
    return {[this](const std::string& key) { return env_.contains(key); },
            [this](const std::string& key, const std::string& value) { env_[key] = value; }};
  }

  std::filesystem::path root_;
  std::map<std::string, std::string> env_;
};

// The search starts in a/b/c, which has no `.env`. It skips a/b/.env because that is a directory,
// and stops at a/.env. The root file is never read, so FROM is "a" and nothing is merged in from
// the root.
TEST_F(DotenvFiles, TheNearestFileUpTheTreeIsTheOneLoaded) {
  write(root_ / ".env", "FROM=root\n");
  write(root_ / "a" / ".env", "FROM=a\nONLY_A=1\n");
  std::filesystem::create_directory(root_ / "a" / "b" / ".env");  // a directory is not the file
  const auto used = dotenv::load(root_ / "a" / "b" / "c", access());
  ASSERT_TRUE(used);
  EXPECT_EQ(*used, root_ / "a" / ".env");
  EXPECT_EQ(env_, (std::map<std::string, std::string>{{"FROM", "a"}, {"ONLY_A", "1"}}));
}

// EMPTY shows that a preset empty value still blocks the file. NEW shows that a repeated key keeps
// its first value.
TEST_F(DotenvFiles, TheRealEnvironmentWinsAndTheFirstDefinitionInTheFileToo) {
  env_["PRESET"] = "from-environment";
  env_["EMPTY"] = "";
  write(root_ / ".env", "PRESET=from-file\nEMPTY=from-file\nNEW=first\nNEW=second\n");
  dotenv::load(root_, access());
  EXPECT_EQ(env_["PRESET"], "from-environment");
  EXPECT_EQ(env_["EMPTY"], "");
  EXPECT_EQ(env_["NEW"], "first");
}

// Loading from root/a finds root/.env one level up. Line three has no `=`, so FOUR is never set.
TEST_F(DotenvFiles, AMalformedLineKeepsTheLinesBeforeIt) {
  write(root_ / ".env", "ONE=1\nTWO=2\nthree\nFOUR=4\n");
  dotenv::load(root_ / "a", access());
  EXPECT_EQ(env_, (std::map<std::string, std::string>{{"ONE", "1"}, {"TWO", "2"}}));
}

}  // namespace
