/*
 * Finds the component library file for a host and, when it cannot, builds an error that lists
 * every place tried. FindComponent records each candidate in a ComponentSearch as it goes.
 * NotFoundText turns that record into a message. LocateComponent joins the two, returning the
 * found path or throwing.
 */
#include "projection/component_location.h"

#include <cstdlib>
#include <system_error>

#include "projection/component.h"

// Paths of the component's folder relative to the program's folder, set by the build.
#ifndef LNP_COMPONENT_INSTALL_DIR
#define LNP_COMPONENT_INSTALL_DIR "../lib/localnotificationproxy"
#endif
#ifndef LNP_COMPONENT_BUILD_DIR
#define LNP_COMPONENT_BUILD_DIR "../lib"
#endif

namespace Projection {

namespace {

// The error_code overload makes a missing or unreadable path count as not a file instead of
// throwing.
bool IsFile(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

}  // namespace

ComponentSearch FindComponent() {
  ComponentSearch search;
  // An empty value counts as unset. A named path with a folder part that is not a regular file
  // leaves found empty and ends the search here, without trying the places beside the program.
  if (const char* named = std::getenv("LNP_COMPONENT"); named != nullptr && *named != '\0') {
    const std::filesystem::path path(named);
    search.tried.push_back({path, "named by LNP_COMPONENT"});
    if (!path.has_parent_path() || IsFile(path)) search.found = path;
    return search;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    search.tried.push_back({"/proc/self/exe", "the running program's location, unreadable: " + error.message()});
    return search;
  }
  const std::filesystem::path folder = self.parent_path();
  const char* const relatives[][2] = {
      {LNP_COMPONENT_INSTALL_DIR, "installed beside "},
      {LNP_COMPONENT_BUILD_DIR, "build tree beside "},
  };
  for (const auto& [relative, reason] : relatives) {
    // For a program at /opt/x/bin/prog and the default install folder this gives
    // /opt/x/lib/localnotificationproxy/libLocalNotificationProxy.so. The installed layout is
    // tried first, and the first hit stops the loop.
    const std::filesystem::path path = (folder / relative / ComponentFileName).lexically_normal();
    search.tried.push_back({path, reason + self.string()});
    if (IsFile(path)) {
      search.found = path;
      break;
    }
  }
  return search;
}

std::string NotFoundText(const ComponentSearch& search, std::string_view hostOption) {
  std::string text = std::string("cannot find the component library ") + ComponentFileName + "; looked at ";
  for (std::size_t i = 0; i < search.tried.size(); ++i) {
    if (i > 0) text += ", ";
    text += search.tried[i].path.string() + " (" + search.tried[i].reason + ")";
  }
  text += "; name the library with ";
  if (!hostOption.empty()) text += std::string(hostOption) + " or ";
  text += "the environment variable LNP_COMPONENT";
  return text;
}

std::filesystem::path LocateComponent(std::string_view hostOption) {
  ComponentSearch search = FindComponent();
  if (search.found.empty())
    throw ComponentError(Platform::Failure::ERROR_MOD_NOT_FOUND, NotFoundText(search, hostOption));
  return std::move(search.found);
}

}  // namespace Projection
