#pragma once

// Where a host finds the component library when nobody names it: the environment variable
// LNP_COMPONENT, else beside the running program, in the installed layout
// (<prefix>/bin/PROGRAM, <prefix>/lib/localnotificationproxy/libLocalNotificationProxy.so) or the
// build tree's (<build>/bin, <build>/lib). Both are relative to the program, so an installed tree
// keeps working wherever it is moved as a whole.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Projection {

// One place looked at for the component library, and why it was a candidate.
struct ComponentPlace {
  std::filesystem::path path;
  std::string reason;
};

// The outcome of a search: the library found (empty when none) and every place looked at, in
// order, including the one found.
struct ComponentSearch {
  std::filesystem::path found;
  std::vector<ComponentPlace> tried;
};

// The file name of the component library.
inline constexpr const char* ComponentFileName = "libLocalNotificationProxy.so";
// The file name of the platform runtime the component links, installed in the component's folder.
inline constexpr const char* RuntimeFileName = "libLnpRuntime.so";

// Looks for the component library. LNP_COMPONENT, when set and not empty, is the only candidate
// (a bare file name is taken as found and left to the dynamic loader's search); otherwise the
// places beside the running program, found through /proc/self/exe. Never throws for a missing
// library; throws std::bad_alloc only.
ComponentSearch FindComponent();

// The library FindComponent found. Otherwise throws ComponentError ERROR_MOD_NOT_FOUND whose
// message lists every place looked at and how to name the library instead: the host's own way
// (hostOption, e.g. "--component PATH", when not empty) or LNP_COMPONENT.
std::filesystem::path LocateComponent(std::string_view hostOption = {});

// The message LocateComponent gives for a search that found nothing.
std::string NotFoundText(const ComponentSearch& search, std::string_view hostOption);

}  // namespace Projection
