#pragma once

// What every lnp command shares: exit statuses, the one form of a failure message, usage errors,
// reading ids from the command line and writing JSON results.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Lnp {

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailure = 1;
inline constexpr int ExitUsage = 2;

// The failure code of an error: a PlatformError's (and so a ComponentError's) own, otherwise the
// code the component's boundary gives an error of that kind, E_OUTOFMEMORY for exhausted memory
// and E_FAIL for anything else.
std::int32_t FailureCode(const std::exception& error);
// "lnp: <doing> failed: 0x80070057 (E_INVALIDARG): <message>".
std::string FailureMessage(std::string_view doing, const std::exception& error);
// Writes FailureMessage to standard error and returns ExitFailure.
int ReportFailure(std::string_view doing, const std::exception& error);
// Writes "lnp: <message>" and a pointer to `lnp help` to standard error and returns ExitUsage.
int UsageError(std::string_view message);

// The usage text of `lnp help`.
std::string UsageText();

// A notification id as written on the command line: a 32-bit decimal, "-" in front when negative.
std::optional<std::int32_t> ParseId(std::string_view text);
// Every argument as an id; nothing when one is not (after a usage error was reported for it).
std::optional<std::vector<std::int32_t>> ParseIds(std::string_view command, const std::vector<std::string>& args);

// Writes the document to standard output, indented by two spaces, with a final line break.
void PrintJson(const nlohmann::ordered_json& document);

}  // namespace Lnp
