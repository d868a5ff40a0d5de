#pragma once
// The documentation routes: the OpenAPI document as JSON and the interactive page that
// browses it, both served from memory.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/openapi/document.hpp"
#include "http/message.hpp"

namespace controllers::documentation {

inline constexpr std::string_view kDocumentUrl = "/api-docs/openapi.json";
inline constexpr std::string_view kPagePattern = "/swagger-ui/{_:.*}";
inline constexpr std::string_view kPagePrefix = "/swagger-ui/";

/// One file of the page: the name below "/swagger-ui/" ("" is the index), its content type
/// and its bytes, which outlive the service.
struct PageFile {
  std::string_view name;
  std::string_view content_type;
  std::string_view bytes;
};

/// The page as built in: "" and "index.html" (the index), "swagger-initializer.js",
/// "swagger-ui-bundle.js", "swagger-ui-standalone-preset.js", "swagger-ui.css",
/// "favicon-16x16.png", "favicon-32x32.png".
std::vector<PageFile> page_files();

/// `registered` with the operations of the API's routes that it lacks, from their rows:
/// the document lists the whole API whichever routes are registered.
openapi::Document complete_document(openapi::Document registered);

/// GET `kDocumentUrl`: 200 "application/json" with `json`, the same bytes every time.
http_server::Service document_service(std::string json);

/// GET `kPagePattern`: 200 with the file named by the path below `kPagePrefix`; any other
/// name (".." and encoded forms included, since names are compared as sent) is 404.
http_server::Service page_service(std::vector<PageFile> files);

}  // namespace controllers::documentation
