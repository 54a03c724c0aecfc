#pragma once

// What every lnp command shares: exit statuses, the one form of a failure message and writing
// JSON results. Usage errors are command_line.h's.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Lnp {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// The failure code of an error: a PlatformError's (and so a ComponentError's) own, otherwise the
// code the component's boundary gives an error of that kind, E_OUTOFMEMORY for exhausted memory
// and E_FAIL for anything else.
std::int32_t FailureCode(const std::exception& error);
// "lnp: <doing> failed: <message> [E_INVALIDARG]": the failure code's name (its hex digits when it
// has none) last, left out for E_FAIL, which tells nothing more.
std::string FailureMessage(std::string_view doing, const std::exception& error);
// Writes FailureMessage to standard error and returns ExitFailure.
int ReportFailure(std::string_view doing, const std::exception& error);
// Writes the document to standard output, indented by two spaces, with a final line break.
void PrintJson(const nlohmann::ordered_json& document);

}  // namespace Lnp
