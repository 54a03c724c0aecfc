#pragma once

// A host's view of the component: the platform's binary interface (the platform's header, as a
// host takes it from the platform SDK) and the component's published interfaces
// (surface/component/interfaces.h, the header every host of this project uses). Nothing of the
// component's implementation is included; the library is dlopened and reached only through
// DllGetActivationFactory, the runtime's exported functions (found through the same handle) and
// vtable slots.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/abi.h"
#include "surface/component/interfaces.h"

namespace Host {

using IOptionsClass = ABI::LocalNotificationProxy::LocalNotification::IOptionsClass;
using IOptionsStatic = ABI::LocalNotificationProxy::LocalNotification::IOptionsStatic;
using ITriggerClass = ABI::LocalNotificationProxy::LocalNotification::Toast::ITriggerClass;
using IEveryClass = ABI::LocalNotificationProxy::LocalNotification::Toast::IEveryClass;
using IProgressBarClass = ABI::LocalNotificationProxy::LocalNotification::Toast::IProgressBarClass;
using IAction = ABI::LocalNotificationProxy::LocalNotification::Toast::IAction;
using IInputClass = ABI::LocalNotificationProxy::LocalNotification::Toast::IInputClass;
using ILocalNotificationProxyClass = ABI::LocalNotificationProxy::ILocalNotificationProxyClass;
using IntReference = Windows::Foundation::IReference<std::int32_t>;
using Windows::Foundation::IPropertyValue;
using Windows::Foundation::IPropertyValueStatics;
using Windows::Foundation::PropertyType;

// The published identifier of an interface, as Iid<I>::value.
template <class T>
using Iid = InterfaceId<T>;
inline constexpr GUID IID_IAgileObject = IidOf<IAgileObject>;

// The full names of the seven runtime classes.
inline constexpr std::u16string_view kProxyClass = ABI::LocalNotificationProxy::RuntimeClass::LocalNotificationProxy;
inline constexpr std::u16string_view kOptionsClass = ABI::LocalNotificationProxy::RuntimeClass::Options;
inline constexpr std::u16string_view kTriggerClass = ABI::LocalNotificationProxy::RuntimeClass::Trigger;
inline constexpr std::u16string_view kEveryClass = ABI::LocalNotificationProxy::RuntimeClass::Every;
inline constexpr std::u16string_view kProgressBarClass = ABI::LocalNotificationProxy::RuntimeClass::ProgressBar;
inline constexpr std::u16string_view kButtonClass = ABI::LocalNotificationProxy::RuntimeClass::Button;
inline constexpr std::u16string_view kInputClass = ABI::LocalNotificationProxy::RuntimeClass::Input;

// ---- The loaded library --------------------------------------------------------------------

struct Library {
  std::string error;  // empty when everything below was found
  void* handle = nullptr;
  HRESULT (*DllGetActivationFactory)(HSTRING, IActivationFactory**) noexcept = nullptr;
  HRESULT (*WindowsCreateString)(const char16_t*, std::uint32_t, HSTRING*) noexcept = nullptr;
  HRESULT (*WindowsDeleteString)(HSTRING) noexcept = nullptr;
  const char16_t* (*WindowsGetStringRawBuffer)(HSTRING, std::uint32_t*) noexcept = nullptr;
  HRESULT (*RoGetActivationFactory)(HSTRING, const GUID&, void**) noexcept = nullptr;
  HRESULT (*GetRestrictedErrorInfo)(IRestrictedErrorInfo**) noexcept = nullptr;
  void (*RoClearError)() noexcept = nullptr;
  void (*CoTaskMemFree)(void*) noexcept = nullptr;
  void (*SysFreeString)(BSTR) noexcept = nullptr;
};

// The component, dlopened on first use and never closed; every function found through its handle.
const Library& Component();

// ---- Ownership -----------------------------------------------------------------------------

// Records the count that each Release through Com returned, by object identity, so a test can
// check afterwards that every object it touched was released to 0.
class ReleaseLog {
 public:
  static ReleaseLog& Instance();
  void Clear();
  void Record(const void* identity, std::uint32_t left);
  // The identities whose last recorded Release left a count other than 0.
  std::vector<std::pair<const void*, std::uint32_t>> StillHeld() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<const void*, std::uint32_t>> releases_;
};

// The identity of an object: its IUnknown pointer.
const void* IdentityOf(IUnknown* object);

// An owned interface pointer; each Release is logged.
template <class T>
class Com {
 public:
  Com() = default;
  // Takes over a reference the caller holds.
  explicit Com(T* owned) : object_(owned) {}
  Com(const Com& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Com(Com&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Com& operator=(Com other) {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Com() { Reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T** put() {
    Reset();
    return &object_;
  }
  void Reset() {
    if (object_ == nullptr) return;
    const void* identity = IdentityOf(object_);
    ReleaseLog::Instance().Record(identity, std::exchange(object_, nullptr)->Release());
  }
  // The object's interface U, or empty when it has none.
  template <class U>
  Com<U> As() const {
    Com<U> result;
    if (object_ != nullptr && object_->QueryInterface(Iid<U>::value, reinterpret_cast<void**>(result.put())) != S_OK) {
      result = Com<U>();
    }
    return result;
  }

 private:
  T* object_ = nullptr;
};

// ---- Texts ---------------------------------------------------------------------------------

// An owned string handle.
class Text {
 public:
  Text() = default;
  explicit Text(std::u16string_view text);
  // UTF-8 in, for readable tests.
  static Text Of(std::string_view utf8);
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  Text(Text&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~Text();

  HSTRING get() const { return handle_; }
  HSTRING* put();
  // The text as UTF-8; a lone surrogate shows as "?".
  std::string Utf8() const;
  // The UTF-16 code units of the text, exactly.
  std::u16string Units() const;

 private:
  HSTRING handle_ = nullptr;
};

// The text as UTF-8; a lone surrogate shows as "?".
std::string Utf8(std::u16string_view text);
// The text as UTF-16; throws ArgumentError for malformed UTF-8.
std::u16string Utf16(std::string_view utf8);

// ---- Activation and values -----------------------------------------------------------------

Com<IActivationFactory> Factory(std::u16string_view className, HRESULT* result = nullptr);
// A new object of the class, as its interface T; empty on any failure.
template <class T>
Com<T> Activate(std::u16string_view className) {
  Com<IActivationFactory> factory = Factory(className);
  Com<IInspectable> instance;
  if (!factory || factory->ActivateInstance(instance.put()) != S_OK) return {};
  return instance.As<T>();
}

// The runtime's boxing of values; kept for the whole run and never released.
IPropertyValueStatics& PropertyValues();
Com<IntReference> BoxInt(std::int32_t value);
Com<IInspectable> BoxDouble(double value);

std::string RuntimeClassNameOf(IInspectable* object);
// The failure code as 0x%08X, for messages.
std::string Hex(HRESULT code);

// A value read through a slot, as text: "null" for a null handle, pointer or reference; texts in
// double quotes; numbers in decimal; Booleans as true or false; arrays in brackets; objects by
// runtime class name; boxed values as their type and value. Each owned result is released.
std::string Show(HSTRING value);
std::string Show(std::int32_t value);
std::string Show(std::int64_t value);
std::string Show(double value);
std::string Show(boolean value);
std::string Show(IntReference* value);
std::string Show(IInspectable* value);

// The message and code of the calling thread's error information, handed over and cleared.
struct ErrorInfo {
  bool present = false;
  HRESULT code = 0;
  std::string message;
};
ErrorInfo TakeErrorInfo();

// Every test here starts with the library loaded and ends with every object it touched released.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace Host
