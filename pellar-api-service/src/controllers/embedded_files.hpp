#pragma once
// Files built into the service at build time (see cmake/embed_files.cmake).
#include <span>
#include <string_view>

namespace controllers::documentation {

struct EmbeddedFile {
  std::string_view name;
  std::string_view bytes;
};

/// The documentation page's files: our index page and initializer, then the files of
/// swagger-ui-dist that the page loads.
std::span<const EmbeddedFile> embedded_page_files();

}  // namespace controllers::documentation
