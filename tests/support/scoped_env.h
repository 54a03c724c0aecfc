#pragma once

// An environment variable set for one scope, for tests of code that reads the environment.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace Testing {

// Sets (or, with nullptr, removes) one environment variable and puts back its old value, or its
// absence, at the end of the scope. Not thread-safe, like the environment itself.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    Set(value);
  }
  ~ScopedEnv() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const char* value) {
    if (value) {
      ::setenv(name_, value, 1);
    } else {
      ::unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace Testing
