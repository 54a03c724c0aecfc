#pragma once

// Every failure code the component, its platform layers and its hosts report, with its symbolic
// name, in one table; and the one mapping of error kinds to codes. The codes are the platform's
// HRESULTs as signed 32-bit values. Neutral: no binary-interface types, so every layer may use it.

#include <array>
#include <cstdint>
#include <new>
#include <string_view>

#include "platform/error.h"

namespace Platform {

// One known failure code and the name the platform gives it.
struct FailureCode {
  std::uint32_t bits;
  std::string_view name;

  constexpr std::int32_t Value() const noexcept { return static_cast<std::int32_t>(bits); }
};

// The codes, by name; FailureName and FailureCodeNamed read nothing else.
inline constexpr std::array<FailureCode, 28> FAILURE_CODES{{
    {0x80004001u, "E_NOTIMPL"},
    {0x80004002u, "E_NOINTERFACE"},
    {0x80004003u, "E_POINTER"},
    {0x80004005u, "E_FAIL"},
    {0x8000FFFFu, "E_UNEXPECTED"},
    {0x8000000Bu, "E_BOUNDS"},
    {0x8000000Eu, "E_ILLEGAL_METHOD_CALL"},
    {0x80070005u, "E_ACCESSDENIED"},
    {0x8007000Eu, "E_OUTOFMEMORY"},
    {0x80070057u, "E_INVALIDARG"},
    {0x80040111u, "CLASS_E_CLASSNOTAVAILABLE"},
    {0x80028CA0u, "TYPE_E_TYPEMISMATCH"},
    {0x80131537u, "COR_E_FORMAT"},
    {0x80131516u, "COR_E_OVERFLOW"},
    // Text that is not well-formed XML: a code of the XML parser's range, so hosts can tell it
    // apart from other format failures.
    {0xC00CE584u, "XML_E_PARSE"},
    {0x80070002u, "ERROR_FILE_NOT_FOUND"},
    {0x80070003u, "ERROR_PATH_NOT_FOUND"},
    {0x8007000Bu, "ERROR_BAD_FORMAT"},
    {0x8007006Eu, "ERROR_OPEN_FAILED"},
    {0x80070070u, "ERROR_DISK_FULL"},
    {0x8007007Eu, "ERROR_MOD_NOT_FOUND"},
    {0x8007007Fu, "ERROR_PROC_NOT_FOUND"},
    {0x800700AAu, "ERROR_BUSY"},
    {0x800700CBu, "ERROR_ENVVAR_NOT_FOUND"},
    {0x800700DFu, "ERROR_FILE_TOO_LARGE"},
    {0x8007051Au, "ERROR_REVISION_MISMATCH"},
    {0x80070570u, "ERROR_FILE_CORRUPT"},
    // Win32 error 1816: the platform's answer to a full schedule or a delivery time that passed.
    {0x80070718u, "ERROR_NOT_ENOUGH_QUOTA"},
}};

// The code of that name; a name missing from the table does not compile where a constant is made.
constexpr std::int32_t FailureCodeNamed(std::string_view name) {
  for (const FailureCode& code : FAILURE_CODES) {
    if (code.name == name) return code.Value();
  }
  throw "no failure code of that name";
}

// The symbolic name of code, e.g. "E_INVALIDARG"; empty for a code the table does not know.
constexpr std::string_view FailureName(std::int32_t code) noexcept {
  for (const FailureCode& known : FAILURE_CODES) {
    if (known.Value() == code) return known.name;
  }
  return {};
}

namespace Failure {
inline constexpr std::int32_t E_NOTIMPL = FailureCodeNamed("E_NOTIMPL");
inline constexpr std::int32_t E_NOINTERFACE = FailureCodeNamed("E_NOINTERFACE");
inline constexpr std::int32_t E_POINTER = FailureCodeNamed("E_POINTER");
inline constexpr std::int32_t E_FAIL = FailureCodeNamed("E_FAIL");
inline constexpr std::int32_t E_UNEXPECTED = FailureCodeNamed("E_UNEXPECTED");
inline constexpr std::int32_t E_BOUNDS = FailureCodeNamed("E_BOUNDS");
inline constexpr std::int32_t E_ILLEGAL_METHOD_CALL = FailureCodeNamed("E_ILLEGAL_METHOD_CALL");
inline constexpr std::int32_t E_ACCESSDENIED = FailureCodeNamed("E_ACCESSDENIED");
inline constexpr std::int32_t E_OUTOFMEMORY = FailureCodeNamed("E_OUTOFMEMORY");
inline constexpr std::int32_t E_INVALIDARG = FailureCodeNamed("E_INVALIDARG");
inline constexpr std::int32_t CLASS_E_CLASSNOTAVAILABLE = FailureCodeNamed("CLASS_E_CLASSNOTAVAILABLE");
inline constexpr std::int32_t TYPE_E_TYPEMISMATCH = FailureCodeNamed("TYPE_E_TYPEMISMATCH");
inline constexpr std::int32_t COR_E_FORMAT = FailureCodeNamed("COR_E_FORMAT");
inline constexpr std::int32_t COR_E_OVERFLOW = FailureCodeNamed("COR_E_OVERFLOW");
inline constexpr std::int32_t XML_E_PARSE = FailureCodeNamed("XML_E_PARSE");
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = FailureCodeNamed("ERROR_FILE_NOT_FOUND");
inline constexpr std::int32_t ERROR_PATH_NOT_FOUND = FailureCodeNamed("ERROR_PATH_NOT_FOUND");
inline constexpr std::int32_t ERROR_BAD_FORMAT = FailureCodeNamed("ERROR_BAD_FORMAT");
inline constexpr std::int32_t ERROR_OPEN_FAILED = FailureCodeNamed("ERROR_OPEN_FAILED");
inline constexpr std::int32_t ERROR_DISK_FULL = FailureCodeNamed("ERROR_DISK_FULL");
inline constexpr std::int32_t ERROR_MOD_NOT_FOUND = FailureCodeNamed("ERROR_MOD_NOT_FOUND");
inline constexpr std::int32_t ERROR_PROC_NOT_FOUND = FailureCodeNamed("ERROR_PROC_NOT_FOUND");
inline constexpr std::int32_t ERROR_BUSY = FailureCodeNamed("ERROR_BUSY");
inline constexpr std::int32_t ERROR_ENVVAR_NOT_FOUND = FailureCodeNamed("ERROR_ENVVAR_NOT_FOUND");
inline constexpr std::int32_t ERROR_REVISION_MISMATCH = FailureCodeNamed("ERROR_REVISION_MISMATCH");
inline constexpr std::int32_t ERROR_FILE_CORRUPT = FailureCodeNamed("ERROR_FILE_CORRUPT");
inline constexpr std::int32_t ERROR_FILE_TOO_LARGE = FailureCodeNamed("ERROR_FILE_TOO_LARGE");
inline constexpr std::int32_t ERROR_NOT_ENOUGH_QUOTA = FailureCodeNamed("ERROR_NOT_ENOUGH_QUOTA");
}  // namespace Failure

// The failure code reported for an error of each kind; hosts that meet the same errors in their
// own code report them alike. A platform error keeps its own code unless that reads as success,
// which becomes E_FAIL, so a failure never passes for a success.
// Not constexpr: it asks the error its kind through a virtual call, which C++17 hosts cannot do in a
// constant expression.
inline std::int32_t FailureCodeOf(const Error& error) noexcept {
  switch (error.Kind()) {
    case ErrorKind::Argument: return Failure::E_INVALIDARG;
    case ErrorKind::Format: return Failure::COR_E_FORMAT;
    case ErrorKind::XmlLoad: return Failure::XML_E_PARSE;
    case ErrorKind::Overflow: return Failure::COR_E_OVERFLOW;
    case ErrorKind::OutOfRange: return Failure::E_BOUNDS;
    case ErrorKind::AbsentValue: return Failure::E_POINTER;
    case ErrorKind::Platform: {
      const std::int32_t code = static_cast<const PlatformError&>(error).Code();
      return code < 0 ? code : Failure::E_FAIL;
    }
  }
  return Failure::E_FAIL;
}

// The failure code of any exception a layer lets out: an Error by its kind, exhausted memory as
// E_OUTOFMEMORY, anything else as E_FAIL.
inline std::int32_t FailureCodeOf(const std::exception& exception) noexcept {
  if (const auto* error = dynamic_cast<const Error*>(&exception)) return FailureCodeOf(*error);
  if (dynamic_cast<const std::bad_alloc*>(&exception) != nullptr) return Failure::E_OUTOFMEMORY;
  return Failure::E_FAIL;
}

}  // namespace Platform
