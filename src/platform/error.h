#pragma once

// The error kinds of the whole component. Every failure is raised as one of these and travels
// up uncaught to the binary boundary, which turns it into a failure code in one place.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace Platform {

enum class ErrorKind { Argument, Format, XmlLoad, Overflow, OutOfRange, AbsentValue, Platform };

// Base of every error the component raises; what() is the human-readable message. A layer that
// knows where the failure happened adds that in place and rethrows the same object, so the kind
// (and a platform error's code) always survives: catch (Error& e) { e.Prepend("trigger: "); throw; }
class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  virtual ErrorKind Kind() const noexcept = 0;
  // Puts context in front of the message; may throw std::bad_alloc, leaving the message as it was.
  void Prepend(std::string_view context) { message_.insert(0, context); }

 private:
  std::string message_;
};

// A value that is not acceptable as an argument (an unknown unit word, text XML cannot carry).
class ArgumentError : public Error {
 public:
  using Error::Error;
  ErrorKind Kind() const noexcept override { return ErrorKind::Argument; }
};

// A text that is not in the expected form (a number that is not decimal, malformed XML).
class FormatError : public Error {
 public:
  using Error::Error;
  ErrorKind Kind() const noexcept override { return ErrorKind::Format; }
};

// A text that is not well-formed XML; a format error of its own so the boundary can tell it apart.
class XmlLoadError : public FormatError {
 public:
  using FormatError::FormatError;
  ErrorKind Kind() const noexcept override { return ErrorKind::XmlLoad; }
};

// A number that does not fit the type it has to be stored in.
class OverflowError : public Error {
 public:
  using Error::Error;
  ErrorKind Kind() const noexcept override { return ErrorKind::Overflow; }
};

// A value outside its allowed range (a date outside years 1 to 9999, a day that does not exist).
class OutOfRangeError : public Error {
 public:
  using Error::Error;
  ErrorKind Kind() const noexcept override { return ErrorKind::OutOfRange; }
};

// A value that must be present is absent (a record without trigger, an absent array).
class AbsentValueError : public Error {
 public:
  using Error::Error;
  ErrorKind Kind() const noexcept override { return ErrorKind::AbsentValue; }
};

// A failure reported by the platform, carrying the platform's failure code.
class PlatformError : public Error {
 public:
  PlatformError(std::int32_t code, const std::string& message) : Error(message), code_(code) {}
  ErrorKind Kind() const noexcept override { return ErrorKind::Platform; }
  std::int32_t Code() const noexcept { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace Platform
