/*
 * Serves the OpenAPI document and the documentation page from memory. page_files turns the
 * built-in files into PageFile entries whose content type is chosen by extension, plus one entry
 * with the empty name for the index. page_service keeps that list in a shared_ptr and matches the
 * request path below the prefix against each name exactly. complete_document adds the operations
 * the registered routes lack, and document_service holds the serialised JSON once, so every
 * request returns the same body.
 */
#include "controllers/documentation.hpp"

#include <memory>
#include <utility>

#include "controllers/embedded_files.hpp"
#include "controllers/openapi/operations.hpp"

namespace controllers::documentation {

namespace {

// Chosen by suffix only: a name that is not listed, including one with no extension, is sent as
// application/octet-stream.
std::string_view content_type_of(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

}  // namespace

std::vector<PageFile> page_files() {
  std::vector<PageFile> files;
  for (const EmbeddedFile& file : embedded_page_files()) {
    files.push_back({file.name, content_type_of(file.name), file.bytes});
    // A second entry named "" makes "/swagger-ui/" itself serve the index; both entries view the
    // same bytes.
    if (file.name == "index.html") files.push_back({"", content_type_of(file.name), file.bytes});
  }
  return files;
}

openapi::Document complete_document(openapi::Document registered) {
  for (const auto& row : openapi::operations::all()) {
    // An operation is added only when its path is absent, so a path that is already registered
    // keeps what it has.
    if (!registered.paths().contains(std::string(row.doc->path))) registered.add(row.method, *row.doc);
  }
  return registered;
}

http_server::Service document_service(std::string json) {
  // The lambda captures one shared string instead of its own copy of the JSON, and each response
  // copies from it.
  auto body = std::make_shared<const std::string>(std::move(json));
  return [body](http_server::Request&) -> boost::asio::awaitable<http_server::Response> {
    co_return http_server::Response::json(200, *body);
  };
}

http_server::Service page_service(std::vector<PageFile> files) {
  auto shared = std::make_shared<const std::vector<PageFile>>(std::move(files));
  return [shared](http_server::Request& request) -> boost::asio::awaitable<http_server::Response> {
    std::string_view path = request.path;
    // A path outside the prefix falls straight through to 404.
    if (path.starts_with(kPagePrefix)) {
      const std::string_view name = path.substr(kPagePrefix.size());
      for (const PageFile& file : *shared) {
        // Names are compared byte for byte as sent, with no decoding, so only the listed names can
        // match.
        if (file.name != name) continue;
        http_server::Response response = http_server::Response::empty(200);
        response.headers.set("Content-Type", std::string(file.content_type));
        response.body.assign(file.bytes);
        co_return response;
      }
    }
    co_return http_server::Response::empty(404);
  };
}

}  // namespace controllers::documentation
