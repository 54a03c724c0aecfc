/*
 * Formats failures in lnp's one form and prints JSON results; ReportFailure joins FailureMessage,
 * standard error and ExitFailure.
 */
#include "cli.h"

#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <new>

#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/runtime/abi.h"
#include "projection/component.h"

namespace Lnp {

std::int32_t FailureCode(const std::exception& error) { return Platform::FailureCodeOf(error); }

std::string FailureMessage(std::string_view doing, const std::exception& error) {
  const std::int32_t code = FailureCode(error);
  std::string message = "lnp: " + std::string(doing) + " failed: " + error.what();
  // E_FAIL says no more than "failed" does.
  if (code == Platform::Failure::E_FAIL) return message;
  std::string name = Projection::FailureName(code);
  if (name.empty()) {
    // The code is cast to unsigned so that a negative one prints its bits: -2147024809 becomes
    // 0x80070057, ten characters plus the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
    name = hex;
  }
  return message + " [" + name + "]";
}

int ReportFailure(std::string_view doing, const std::exception& error) {
  std::cerr << FailureMessage(doing, error) << std::endl;
  return ExitFailure;
}

void PrintJson(const nlohmann::ordered_json& document) {
  // replace swaps invalid UTF-8 for U+FFFD instead of throwing; false leaves non-ASCII characters
  // unescaped.
  std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace Lnp
