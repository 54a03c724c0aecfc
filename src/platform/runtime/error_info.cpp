// Per-thread error information: the message that explains the last failure code a thread
// returned, kept until the caller of that failure collects it.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/runtime/implements.h"
#include "platform/runtime/runtime.h"

namespace {

using Platform::Runtime::Implements;
using Platform::Runtime::Make;
using Platform::Runtime::Ref;

// The platform keeps at most this many characters of a message.
constexpr std::size_t MAX_MESSAGE = 512;

class RestrictedErrorInfo final : public Implements<IRestrictedErrorInfo> {
 public:
  RestrictedErrorInfo(HRESULT code, std::u16string message) : code_(code), message_(std::move(message)) {}

  // The message serves as both descriptions: there is no system message table to look the code
  // up in. No capability is involved in any failure of this runtime, so that stays null.
  HRESULT GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restrictedDescription,
                          BSTR* capabilitySid) noexcept override {
    if (description == nullptr || error == nullptr || restrictedDescription == nullptr || capabilitySid == nullptr) {
      return E_POINTER;
    }
    *error = code_;
    *capabilitySid = nullptr;
    const auto length = static_cast<std::uint32_t>(message_.size());
    *description = SysAllocStringLen(message_.data(), length);
    *restrictedDescription = SysAllocStringLen(message_.data(), length);
    if (*description == nullptr || *restrictedDescription == nullptr) {
      SysFreeString(std::exchange(*description, nullptr));
      SysFreeString(std::exchange(*restrictedDescription, nullptr));
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // No error reference is kept; null is the documented absent value.
  HRESULT GetReference(BSTR* reference) noexcept override {
    if (reference == nullptr) return E_POINTER;
    *reference = nullptr;
    return S_OK;
  }

 private:
  const HRESULT code_;
  const std::u16string message_;
};

thread_local Ref<IRestrictedErrorInfo> threadError;

}  // namespace

extern "C" {

BOOL RoOriginateErrorW(HRESULT error, std::uint32_t cchMax, const char16_t* message) noexcept {
  if (SUCCEEDED(error)) return 0;
  std::u16string text;
  BOOL reported = 1;
  if (message == nullptr) {
    text = u"Unspecified error";
    reported = 0;
  } else {
    const std::size_t limit = cchMax == 0 ? MAX_MESSAGE : std::min<std::size_t>(cchMax, MAX_MESSAGE);
    std::size_t length = 0;
    while (length < limit && message[length] != u'\0') ++length;
    if (length == 0) return 0;
    text.assign(message, length);
  }
  try {
    threadError = Make<RestrictedErrorInfo>(error, std::move(text));
  } catch (...) {
    return 0;
  }
  return reported;
}

BOOL RoOriginateError(HRESULT error, HSTRING message) noexcept {
  if (message == nullptr) return RoOriginateErrorW(error, 0, nullptr);
  std::uint32_t length = 0;
  const char16_t* characters = WindowsGetStringRawBuffer(message, &length);
  return RoOriginateErrorW(error, length, characters);
}

HRESULT GetRestrictedErrorInfo(IRestrictedErrorInfo** info) noexcept {
  if (info == nullptr) return E_POINTER;
  *info = threadError.Detach();
  return *info != nullptr ? S_OK : S_FALSE;
}

HRESULT SetRestrictedErrorInfo(IRestrictedErrorInfo* info) noexcept {
  threadError = Ref<IRestrictedErrorInfo>(info);
  return S_OK;
}

void RoClearError() noexcept { threadError.Reset(); }

}  // extern "C"
