// The documentation page over loopback: the fixed set of built-in files with their content
// types and exact bytes, and 404 for every other name below "/swagger-ui/".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "controllers/documentation.hpp"
#include "controllers/served_application.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const fs::path kPageDir = fs::path(PELLAR_SOURCE_DIR) / "pellar-api-service" / "src" / "controllers" / "swagger_ui";
const fs::path kDist = fs::path(PELLAR_SOURCE_DIR) / "node_modules" / "swagger-ui-dist";

class DocumentationPage : public ::testing::Test {
 protected:
  documentation_test::ServedApplication app_;
};

TEST_F(DocumentationPage, ServesItsFilesWithTheirTypes) {
  struct Case {
    const char* target;
    const char* content_type;
    fs::path file;
  };
  const Case cases[] = {
      {"/swagger-ui/", "text/html; charset=utf-8", kPageDir / "index.html"},
      {"/swagger-ui/index.html", "text/html; charset=utf-8", kPageDir / "index.html"},
      {"/swagger-ui/?url=https://elsewhere.example/doc.json", "text/html; charset=utf-8", kPageDir / "index.html"},
      {"/swagger-ui/swagger-initializer.js", "text/javascript; charset=utf-8", kPageDir / "swagger-initializer.js"},
      {"/swagger-ui/swagger-ui-bundle.js", "text/javascript; charset=utf-8", kDist / "swagger-ui-bundle.js"},
      {"/swagger-ui/swagger-ui-standalone-preset.js", "text/javascript; charset=utf-8",
       kDist / "swagger-ui-standalone-preset.js"},
      {"/swagger-ui/swagger-ui.css", "text/css; charset=utf-8", kDist / "swagger-ui.css"},
      {"/swagger-ui/favicon-16x16.png", "image/png", kDist / "favicon-16x16.png"},
      {"/swagger-ui/favicon-32x32.png", "image/png", kDist / "favicon-32x32.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = app_.get(c.target);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-type"), c.content_type);
    const std::string expected = read_file(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    EXPECT_TRUE(reply.body == expected) << "served " << reply.body.size() << " bytes, file has " << expected.size();
  }
}

TEST_F(DocumentationPage, OurInitializerLoadsOurDocumentAndNoValidator) {
  const auto reply = app_.get("/swagger-ui/swagger-initializer.js");
  EXPECT_NE(reply.body.find(R"(url: "/api-docs/openapi.json")"), std::string::npos);
  EXPECT_NE(reply.body.find("validatorUrl: null"), std::string::npos);
  EXPECT_EQ(reply.body.find("petstore"), std::string::npos);
  const auto index = app_.get("/swagger-ui/");
  EXPECT_EQ(index.body.find("http"), std::string::npos) << "the page loads nothing from elsewhere";
}

TEST_F(DocumentationPage, AnyOtherNameIs404) {
  for (const char* target : {
           "/swagger-ui/../src/server.cpp", "/swagger-ui/%2e%2e/x", "/swagger-ui/%2E%2E/%2E%2E/CMakeLists.txt",
           "/swagger-ui/..%2fsrc%2fserver.cpp", "/swagger-ui/none.js", "/swagger-ui/swagger-ui-bundle.js.map",
           "/swagger-ui/index.css", "/swagger-ui/oauth2-redirect.html", "/swagger-ui/swagger-ui.js",
           "/swagger-ui//index.html", "/swagger-ui/./index.html", "/swagger-ui/INDEX.HTML", "/swagger-ui/index.html/",
           "/swagger-ui/swagger-initializer.js%00", "/swagger-ui/package.json", "/swagger-ui", "/swagger-uix/",
           "/api-docs/openapi.json/", "/api-docs/"}) {
    SCOPED_TRACE(target);
    const auto reply = app_.get(target);
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(reply.body, "");
  }
}

TEST_F(DocumentationPage, OnlyGetIsServed) {
  http_test::RawClient client(app_.port());
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    for (const char* target : {"/swagger-ui/", "/api-docs/openapi.json"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      EXPECT_EQ(client.roundtrip(http_test::request(method, target, "", std::string())).status, 404u);
    }
  }
}

TEST(DocumentationPageFiles, IsTheFixedSet) {
  std::vector<std::string> names;
  for (const auto& file : controllers::documentation::page_files()) {
    names.emplace_back(file.name);
    EXPECT_FALSE(file.bytes.empty()) << file.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"", "favicon-16x16.png", "favicon-32x32.png", "index.html",
                                             "swagger-initializer.js", "swagger-ui-bundle.js",
                                             "swagger-ui-standalone-preset.js", "swagger-ui.css"}));
}

}  // namespace
