#pragma once

// How a fuzz target reports a broken property: both texts on standard error, then abort(), which
// libFuzzer records as a crash and keeps the input of.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace LnpFuzz {

[[noreturn]] inline void Fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\nfirst:  %s\nsecond: %s\n", what, first.c_str(), second.c_str());
  std::abort();
}

}  // namespace LnpFuzz
