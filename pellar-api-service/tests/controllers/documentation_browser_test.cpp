// The documentation page in headless Chromium: it loads the served document, lists every
// operation by method and path, and raises no console error, uncaught exception or failed
// request. The same check is seen to fail on copies of the page that load a wrong document
// URL or carry a script error. A screenshot of the page is kept beside the test program
// (artifacts/swagger-ui.png, or under PELLAR_ARTIFACT_DIR).
//
// Chromium comes from Debian (./scripts/setup installs it); run by hand without it, the
// suite is skipped with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <pellar_runtime/base64.hpp>

#include "controllers/documentation.hpp"
#include "controllers/headless_browser.hpp"
#include "controllers/served_application.hpp"
#include "http/router.hpp"
#include "http/server.hpp"
#include "test_support/services.hpp"

namespace {

namespace fs = std::filesystem;
namespace docs = controllers::documentation;
using browser_test::Clock;
using browser_test::HeadlessBrowser;

constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kVisitLimit = std::chrono::seconds(60);

// Resolves with the operations the page lists, as "METHOD path" texts, once it lists
// `expected` of them, shows a load failure, or never started (at most 20 s).
std::string operations_script(std::size_t expected) {
  return R"JS(new Promise((resolve) => {
  const started = Date.now();
  const listed = () => [...document.querySelectorAll('.opblock')].map((block) => {
    const method = block.querySelector('.opblock-summary-method');
    const path = block.querySelector('.opblock-summary-path');
    const text = path ? (path.getAttribute('data-path') || path.textContent) : '';
    return ((method ? method.textContent : '').toUpperCase() + ' ' + text).replace(/\u200b/g, '');
  });
  const look = () => {
    const found = listed();
    const failed = document.body.textContent.includes('Failed to load API definition');
    if (found.length >= )JS" +
         std::to_string(expected) + R"JS( || failed || typeof window.ui === 'undefined' ||
        Date.now() - started > 20000) {
      resolve(JSON.stringify(found));
    } else {
      setTimeout(look, 50);
    }
  };
  look();
}))JS";
}

std::vector<std::string> listed_operations(const std::string& result) {
  std::vector<std::string> out;
  auto parsed = json_record::parse(result);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& item : parsed->items()) out.push_back(item.as_string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += "  " + line + "\n";
  return out;
}

fs::path artifact_dir() {
  if (const char* dir = std::getenv("PELLAR_ARTIFACT_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::read_symlink("/proc/self/exe").parent_path() / "artifacts";
}

class DocumentationBrowser : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chromium_ = browser_test::find_chromium();
    if (!chromium_) return;
    try {
      browser_ = new HeadlessBrowser(*chromium_, Clock::now() + kStartLimit);
    } catch (const std::exception& e) {
      start_failure_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
  }

  void SetUp() override {
    if (!chromium_) {
      if (test_support::services_required()) FAIL() << "chromium is not installed, but ./scripts/setup installs it";
      GTEST_SKIP() << "chromium is not installed (./scripts/setup installs Debian's chromium)";
    }
    ASSERT_NE(browser_, nullptr) << "chromium did not start: " << start_failure_;
  }

  static browser_test::PageReport visit(const std::string& url, bool screenshot = false) {
    return browser_->visit(url, operations_script(10), screenshot, Clock::now() + kVisitLimit);
  }

  static inline std::optional<std::string> chromium_;
  static inline HeadlessBrowser* browser_ = nullptr;
  static inline std::string start_failure_;
};

TEST_F(DocumentationBrowser, ThePageListsEveryOperationWithoutErrors) {
  documentation_test::ServedApplication app;
  const auto report = visit(app.base_url() + "/swagger-ui/", true);

  EXPECT_TRUE(report.problems.empty()) << joined(report.problems) << "browser log:\n" << browser_->log();
  EXPECT_EQ(listed_operations(report.result),
            (std::vector<std::string>{"GET /deposit-addresses", "GET /health", "GET /multichain-receiver-deposit-addresses",
                                      "POST /claim", "POST /quote", "POST /request-withdrawal", "POST /swap",
                                      "POST /sweep-deposit", "POST /verify-deposit", "POST /withdraw"}))
      << report.result;

  if (!report.screenshot_png.empty()) {
    const auto png = pellar_runtime::base64_decode(report.screenshot_png);
    ASSERT_TRUE(png);
    fs::create_directories(artifact_dir());
    std::ofstream(artifact_dir() / "swagger-ui.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
}

// A server of the documentation routes alone, whose page's initializer is `initializer`.
class PageCopy {
 public:
  explicit PageCopy(std::string initializer) : initializer_(std::move(initializer)) {
    std::vector<docs::PageFile> files = docs::page_files();
    for (auto& file : files) {
      if (file.name == "swagger-initializer.js") file.bytes = initializer_;
    }
    const std::string json = docs::complete_document(controllers::openapi::Document()).to_json();
    http_server::ServerOptions options;
    options.address = "127.0.0.1";
    auto bound = http_server::Server::bind(options, [files, json] {
      auto router = std::make_shared<http_server::Router>();
      router->add("GET", std::string(docs::kDocumentUrl), "openapi_json", docs::document_service(json));
      router->add("GET", std::string(docs::kPagePattern), "swagger_ui", docs::page_service(files));
      return http_server::Service([router](http_server::Request& r) { return router->handle(r); });
    });
    if (!bound) throw std::runtime_error(bound.error());
    server_ = std::move(*bound);
    server_->start();
  }
  ~PageCopy() {
    server_->stop(http_server::StopMode::immediate);
    (void)server_->wait();
  }
  std::string page_url() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/swagger-ui/"; }

 private:
  std::string initializer_;
  std::unique_ptr<http_server::Server> server_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(DocumentationBrowser, TheCheckFailsOnAWrongDocumentUrlAndOnAScriptError) {
  std::string initializer;
  for (const auto& file : docs::page_files()) {
    if (file.name == "swagger-initializer.js") initializer = std::string(file.bytes);
  }
  ASSERT_FALSE(initializer.empty());
  struct Case {
    const char* what;
    std::string initializer;
    const char* problem;  // a text one of the reported problems carries
  };
  const Case cases[] = {
      {"the page as served", initializer, nullptr},
      {"wrong document URL", replaced(initializer, "/api-docs/openapi.json", "/api-docs/missing.json"),
       "/api-docs/missing.json answered 404"},
      {"script error", replaced(initializer, "SwaggerUIBundle({", "SwaggerUIBundel({"),
       "uncaught exception: ReferenceError: SwaggerUIBundel is not defined"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageCopy copy(c.initializer);
    const auto report = visit(copy.page_url());
    if (c.problem == nullptr) {
      EXPECT_TRUE(report.problems.empty()) << joined(report.problems);
      EXPECT_EQ(listed_operations(report.result).size(), 10u) << report.result;
      continue;
    }
    EXPECT_TRUE(listed_operations(report.result).empty()) << report.result;
    const bool found = std::any_of(report.problems.begin(), report.problems.end(),
                                   [&](const std::string& p) { return p.find(c.problem) != std::string::npos; });
    EXPECT_TRUE(found) << "expected a problem with \"" << c.problem << "\", got:\n" << joined(report.problems);
  }
}

}  // namespace
