// The served OpenAPI document passes Redocly's linter (recommended rules, with the few the
// document breaks on purpose turned off in redocly.yaml), and the same check catches a
// document with a broken reference. The linter comes from npm (./scripts/setup installs it)
// and runs offline, without telemetry or its update check.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "controllers/served_application.hpp"
#include "test_support/services.hpp"
#include "tool_run.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = PELLAR_SOURCE_DIR;

bool linter_installed() { return fs::exists(kSourceDir / "node_modules" / ".bin" / "redocly"); }

tool_run::ToolRun lint(const std::string& document) {
  static int counter = 0;
  const fs::path file =
      fs::temp_directory_path() / ("pellar-openapi-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".json");
  std::ofstream(file, std::ios::binary) << document;
  const std::string command = "cd " + tool_run::shell_quote(kSourceDir.string()) +
                              " && REDOCLY_TELEMETRY=off REDOCLY_SUPPRESS_UPDATE_NOTICE=true npm_config_offline=true"
                              " NO_COLOR=1 npx --no-install redocly lint --config redocly.yaml " +
                              tool_run::shell_quote(file.string());
  auto run = tool_run::run(command);
  fs::remove(file);
  return run;
}

std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(OpenApiLint, TheServedDocumentPassesAndABrokenReferenceFails) {
  if (!linter_installed()) {
    if (test_support::services_required()) FAIL() << "redocly is not installed, but ./scripts/setup installs it";
    GTEST_SKIP() << "redocly is not installed under node_modules/ (run ./scripts/setup)";
  }
  documentation_test::ServedApplication app;
  const auto reply = app.get("/api-docs/openapi.json");
  ASSERT_EQ(reply.status, 200u);

  const std::string ref = R"("$ref":"#/components/schemas/RequestSwapBody")";
  ASSERT_NE(reply.body.find(ref), std::string::npos);
  struct Case {
    const char* what;
    std::string document;
    bool passes;
    const char* finding;  // a text the output must carry
  };
  const Case cases[] = {
      {"served document", reply.body, true, "Your API description is valid"},
      {"broken reference", replace_first(reply.body, ref, R"("$ref":"#/components/schemas/RequestSwapBodyy")"), false,
       "no-unresolved-refs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto run = lint(c.document);
    if (c.passes) {
      EXPECT_EQ(run.status, 0) << run.output;
      EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    } else {
      EXPECT_NE(run.status, 0) << run.output;
    }
    EXPECT_NE(run.output.find(c.finding), std::string::npos) << run.output;
  }
}

}  // namespace
