#include "cli.h"

#include <iostream>
#include <new>

#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "projection/component.h"

namespace Lnp {

std::int32_t FailureCode(const std::exception& error) { return Platform::FailureCodeOf(error); }

std::string FailureMessage(std::string_view doing, const std::exception& error) {
  return "lnp: " + std::string(doing) + " failed: " + Projection::FailureText(FailureCode(error)) + ": " + error.what();
}

int ReportFailure(std::string_view doing, const std::exception& error) {
  std::cerr << FailureMessage(doing, error) << std::endl;
  return ExitFailure;
}

void PrintJson(const nlohmann::ordered_json& document) {
  std::cout << document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

}  // namespace Lnp
