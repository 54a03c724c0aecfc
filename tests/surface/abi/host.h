#pragma once

// A host's view of the component: the platform's binary interface and the component's published
// interfaces, declared here from their documentation and nothing else. No header of the
// component or of its runtime is included; the library is dlopened and reached only through
// DllGetActivationFactory, the runtime's exported functions (found through the same handle) and
// vtable slots. The declarations use the platform's own type names, as a host's headers would.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

// ---- The platform's binary interface -------------------------------------------------------

using HRESULT = std::int32_t;
using boolean = std::uint8_t;
struct HSTRING__;
using HSTRING = HSTRING__*;
using BSTR = char16_t*;

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

enum TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** object) noexcept = 0;
  virtual std::uint32_t AddRef() noexcept = 0;
  virtual std::uint32_t Release() noexcept = 0;
};

struct IInspectable : IUnknown {
  virtual HRESULT GetIids(std::uint32_t* iidCount, GUID** iids) noexcept = 0;
  virtual HRESULT GetRuntimeClassName(HSTRING* className) noexcept = 0;
  virtual HRESULT GetTrustLevel(TrustLevel* trustLevel) noexcept = 0;
};

struct IActivationFactory : IInspectable {
  virtual HRESULT ActivateInstance(IInspectable** instance) noexcept = 0;
};

struct IRestrictedErrorInfo : IUnknown {
  virtual HRESULT GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restrictedDescription,
                                  BSTR* capabilitySid) noexcept = 0;
  virtual HRESULT GetReference(BSTR* reference) noexcept = 0;
};

namespace Windows::Foundation {

enum class PropertyType : std::int32_t {
  Empty = 0, UInt8 = 1, Int16 = 2, UInt16 = 3, Int32 = 4, UInt32 = 5, Int64 = 6, UInt64 = 7,
  Single = 8, Double = 9, Char16 = 10, Boolean = 11, String = 12, Inspectable = 13,
};

struct DateTime { std::int64_t UniversalTime; };
struct TimeSpan { std::int64_t Duration; };
struct Point { float X; float Y; };
struct Size { float Width; float Height; };
struct Rect { float X; float Y; float Width; float Height; };

// Only the slots a host here calls, and all slots before them; the array getters follow.
struct IPropertyValue : IInspectable {
  virtual HRESULT get_Type(PropertyType* value) noexcept = 0;
  virtual HRESULT get_IsNumericScalar(boolean* value) noexcept = 0;
  virtual HRESULT GetUInt8(std::uint8_t* value) noexcept = 0;
  virtual HRESULT GetInt16(std::int16_t* value) noexcept = 0;
  virtual HRESULT GetUInt16(std::uint16_t* value) noexcept = 0;
  virtual HRESULT GetInt32(std::int32_t* value) noexcept = 0;
  virtual HRESULT GetUInt32(std::uint32_t* value) noexcept = 0;
  virtual HRESULT GetInt64(std::int64_t* value) noexcept = 0;
  virtual HRESULT GetUInt64(std::uint64_t* value) noexcept = 0;
  virtual HRESULT GetSingle(float* value) noexcept = 0;
  virtual HRESULT GetDouble(double* value) noexcept = 0;
  virtual HRESULT GetChar16(char16_t* value) noexcept = 0;
  virtual HRESULT GetBoolean(boolean* value) noexcept = 0;
  virtual HRESULT GetString(HSTRING* value) noexcept = 0;
};

// Only the scalar creators; the array creators follow them.
struct IPropertyValueStatics : IInspectable {
  virtual HRESULT CreateEmpty(IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt8(std::uint8_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt16(std::int16_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt16(std::uint16_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt32(std::int32_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt32(std::uint32_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt64(std::int64_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt64(std::uint64_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateSingle(float value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateDouble(double value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateChar16(char16_t value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateBoolean(boolean value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateString(HSTRING value, IInspectable** propertyValue) noexcept = 0;
};

template <class T>
struct IReference : IInspectable {
  virtual HRESULT get_Value(T* value) noexcept = 0;
};

}  // namespace Windows::Foundation

// ---- The component's published interfaces -------------------------------------------------

namespace ABI::LocalNotificationProxy::LocalNotification::Toast {

struct IAction : IInspectable {
  virtual HRESULT get_ID(HSTRING* value) noexcept = 0;
  virtual HRESULT put_ID(HSTRING value) noexcept = 0;
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT put_Title(HSTRING value) noexcept = 0;
  virtual HRESULT get_Launch(boolean* value) noexcept = 0;
  virtual HRESULT put_Launch(boolean value) noexcept = 0;
};

struct IInputClass : IInspectable {
  virtual HRESULT get_DefaultValue(HSTRING* value) noexcept = 0;
  virtual HRESULT get_EmptyText(HSTRING* value) noexcept = 0;
  virtual HRESULT get_SubmitTitle(HSTRING* value) noexcept = 0;
  virtual HRESULT put_DefaultValue(HSTRING value) noexcept = 0;
  virtual HRESULT put_EmptyText(HSTRING value) noexcept = 0;
  virtual HRESULT put_SubmitTitle(HSTRING value) noexcept = 0;
};

struct IProgressBarClass : IInspectable {
  virtual HRESULT get_Description(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Enabled(boolean* value) noexcept = 0;
  virtual HRESULT get_Status(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Value(double* value) noexcept = 0;
  virtual HRESULT put_Description(HSTRING value) noexcept = 0;
  virtual HRESULT put_Enabled(boolean value) noexcept = 0;
  virtual HRESULT put_Status(HSTRING value) noexcept = 0;
  virtual HRESULT put_Title(HSTRING value) noexcept = 0;
  virtual HRESULT put_Value(double value) noexcept = 0;
};

struct IEveryClass : IInspectable {
  using Int = Windows::Foundation::IReference<std::int32_t>;
  virtual HRESULT get_Day(Int** value) noexcept = 0;
  virtual HRESULT get_Hour(Int** value) noexcept = 0;
  virtual HRESULT get_Minute(Int** value) noexcept = 0;
  virtual HRESULT get_Month(Int** value) noexcept = 0;
  virtual HRESULT get_Quarter(Int** value) noexcept = 0;
  virtual HRESULT get_Week(Int** value) noexcept = 0;
  virtual HRESULT get_Weekday(Int** value) noexcept = 0;
  virtual HRESULT get_WeekdayOrdinal(Int** value) noexcept = 0;
  virtual HRESULT get_WeekOfMonth(Int** value) noexcept = 0;
  virtual HRESULT get_Year(Int** value) noexcept = 0;
  virtual HRESULT put_Day(Int* value) noexcept = 0;
  virtual HRESULT put_Hour(Int* value) noexcept = 0;
  virtual HRESULT put_Minute(Int* value) noexcept = 0;
  virtual HRESULT put_Month(Int* value) noexcept = 0;
  virtual HRESULT put_Quarter(Int* value) noexcept = 0;
  virtual HRESULT put_WeekdayOrdinal(Int* value) noexcept = 0;
  virtual HRESULT put_Weekday(Int* value) noexcept = 0;
  virtual HRESULT put_WeekOfMonth(Int* value) noexcept = 0;
  virtual HRESULT put_Week(Int* value) noexcept = 0;
  virtual HRESULT put_Year(Int* value) noexcept = 0;
};

struct ITriggerClass : IInspectable {
  virtual HRESULT get_After(std::int64_t* value) noexcept = 0;
  virtual HRESULT get_At(std::int64_t* value) noexcept = 0;
  virtual HRESULT get_Before(std::int64_t* value) noexcept = 0;
  virtual HRESULT get_Count(std::int32_t* value) noexcept = 0;
  virtual HRESULT get_Every(IInspectable** value) noexcept = 0;
  virtual HRESULT get_FirstAt(std::int64_t* value) noexcept = 0;
  virtual HRESULT get_In(std::int32_t* value) noexcept = 0;
  virtual HRESULT get_Occurrence(std::int32_t* value) noexcept = 0;
  virtual HRESULT get_Type(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Unit(HSTRING* value) noexcept = 0;
  virtual HRESULT put_After(std::int64_t value) noexcept = 0;
  virtual HRESULT put_At(std::int64_t value) noexcept = 0;
  virtual HRESULT put_Before(std::int64_t value) noexcept = 0;
  virtual HRESULT put_Count(std::int32_t value) noexcept = 0;
  virtual HRESULT put_Every(IInspectable* value) noexcept = 0;
  virtual HRESULT put_FirstAt(std::int64_t value) noexcept = 0;
  virtual HRESULT put_In(std::int32_t value) noexcept = 0;
  virtual HRESULT put_Unit(HSTRING value) noexcept = 0;
};

}  // namespace ABI::LocalNotificationProxy::LocalNotification::Toast

namespace ABI::LocalNotificationProxy::LocalNotification {

struct IOptionsClass : IInspectable {
  virtual HRESULT get_Action(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Actions(std::uint32_t* length, Toast::IAction*** value) noexcept = 0;
  virtual HRESULT get_Attachments(std::uint32_t* length, HSTRING** value) noexcept = 0;
  virtual HRESULT get_Badge(std::int32_t* value) noexcept = 0;
  virtual HRESULT get_Data(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Icon(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Id(std::int32_t* value) noexcept = 0;
  virtual HRESULT get_ProgressBar(Toast::IProgressBarClass** value) noexcept = 0;
  virtual HRESULT get_Silent(boolean* value) noexcept = 0;
  virtual HRESULT get_Sound(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Text(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Trigger(Toast::ITriggerClass** value) noexcept = 0;
  virtual HRESULT GetXml(HSTRING* result) noexcept = 0;
  virtual HRESULT put_Actions(std::uint32_t length, Toast::IAction** value) noexcept = 0;
  virtual HRESULT put_Attachments(std::uint32_t length, HSTRING* value) noexcept = 0;
  virtual HRESULT put_Badge(std::int32_t value) noexcept = 0;
  virtual HRESULT put_Data(HSTRING value) noexcept = 0;
  virtual HRESULT put_Icon(HSTRING value) noexcept = 0;
  virtual HRESULT put_Id(std::int32_t value) noexcept = 0;
  virtual HRESULT put_ProgressBar(Toast::IProgressBarClass* value) noexcept = 0;
  virtual HRESULT put_Silent(boolean value) noexcept = 0;
  virtual HRESULT put_Sound(HSTRING value) noexcept = 0;
  virtual HRESULT put_Text(HSTRING value) noexcept = 0;
  virtual HRESULT put_Title(HSTRING value) noexcept = 0;
  virtual HRESULT put_Trigger(Toast::ITriggerClass* value) noexcept = 0;
};

struct IOptionsStatic : IInspectable {
  virtual HRESULT Parse(HSTRING identifier, IOptionsClass** result) noexcept = 0;
};

}  // namespace ABI::LocalNotificationProxy::LocalNotification

namespace ABI::LocalNotificationProxy {

struct ILocalNotificationProxyClass : IInspectable {
  using Options = LocalNotification::IOptionsClass;
  virtual HRESULT CancelAll() noexcept = 0;
  virtual HRESULT Cancel(std::uint32_t idsLength, std::int32_t* ids, std::uint32_t* length, Options*** result) noexcept = 0;
  virtual HRESULT ClearAll() noexcept = 0;
  virtual HRESULT Clear(std::uint32_t idsLength, std::int32_t* ids, std::uint32_t* length, Options*** result) noexcept = 0;
  virtual HRESULT HasPermission(boolean* result) noexcept = 0;
  virtual HRESULT Ids(std::uint32_t* length, std::int32_t** result) noexcept = 0;
  virtual HRESULT Notifications(std::uint32_t idsLength, std::int32_t* ids, std::uint32_t* length,
                                Options*** result) noexcept = 0;
  virtual HRESULT notification(std::int32_t id, Options** result) noexcept = 0;
  virtual HRESULT ScheduledIds(std::uint32_t* length, std::int32_t** result) noexcept = 0;
  virtual HRESULT ScheduledNotifications(std::uint32_t* length, Options*** result) noexcept = 0;
  virtual HRESULT Schedule(std::uint32_t notificationsLength, Options** notifications) noexcept = 0;
  virtual HRESULT TriggeredIds(std::uint32_t* length, std::int32_t** result) noexcept = 0;
  virtual HRESULT TriggeredNotifications(std::uint32_t* length, Options*** result) noexcept = 0;
  virtual HRESULT Type(std::int32_t id, HSTRING* result) noexcept = 0;
  virtual HRESULT Update(std::uint32_t notificationsLength, Options** notifications) noexcept = 0;
};

}  // namespace ABI::LocalNotificationProxy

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

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_BOUNDS = static_cast<HRESULT>(0x8000000Bu);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = static_cast<HRESULT>(0x80028CA0u);
inline constexpr HRESULT COR_E_FORMAT = static_cast<HRESULT>(0x80131537u);
inline constexpr HRESULT COR_E_OVERFLOW = static_cast<HRESULT>(0x80131516u);
inline constexpr HRESULT XML_E_PARSE = static_cast<HRESULT>(0xC00CE584u);

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" as a GUID; a malformed text does not compile.
consteval GUID Guid(std::string_view text) {
  const auto digit = [](char c) -> std::uint32_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint32_t>(c - 'A' + 10);
    throw "not a hex digit";
  };
  if (text.size() != 36) throw "not a GUID text";
  std::uint8_t bytes[16] = {};
  std::size_t at = 0;
  for (std::uint8_t& byte : bytes) {
    if (text[at] == '-') ++at;
    byte = static_cast<std::uint8_t>(digit(text[at]) << 4 | digit(text[at + 1]));
    at += 2;
  }
  GUID guid{};
  guid.Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

// The published identifier of each interface a host here asks for.
template <class T>
struct Iid;
#define HOST_IID(Interface, Text) \
  template <>                     \
  struct Iid<Interface> {         \
    static constexpr GUID value = Guid(Text); \
  };
HOST_IID(IUnknown, "00000000-0000-0000-c000-000000000046")
HOST_IID(IInspectable, "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90")
HOST_IID(IActivationFactory, "00000035-0000-0000-c000-000000000046")
HOST_IID(IPropertyValue, "4bd682dd-7554-40e9-9a9b-82654ede7e62")
HOST_IID(IPropertyValueStatics, "629bdbc8-d932-4ff4-96b9-8d96c5c1e858")
HOST_IID(IntReference, "548cefbd-bc8a-5fa0-8df2-957440fc8bf4")
HOST_IID(ILocalNotificationProxyClass, "e330af5f-9828-5cb7-47c5-6767b673882a")
HOST_IID(IOptionsStatic, "7b682245-7f23-5fe8-6190-d44caf664f0e")
HOST_IID(IOptionsClass, "bd0dbdd0-90ad-5fe6-49a1-accd8f2c4611")
HOST_IID(ITriggerClass, "424e4970-df46-5764-7ae6-c6b546fe9995")
HOST_IID(IEveryClass, "d84afcc1-6f19-5154-6219-34f6113affe3")
HOST_IID(IProgressBarClass, "b55bbbe9-c5d8-5dd1-545c-6d8e18bba744")
HOST_IID(IAction, "4ccafcc7-0461-5861-7885-26ad1888a0ed")
HOST_IID(IInputClass, "0f718981-beb3-56c5-52a9-c63568fa19c6")
#undef HOST_IID
inline constexpr GUID IID_IAgileObject = Guid("94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90");

// The full names of the seven runtime classes.
inline constexpr std::u16string_view kProxyClass = u"LocalNotificationProxy.LocalNotificationProxy";
inline constexpr std::u16string_view kOptionsClass = u"LocalNotificationProxy.LocalNotification.Options";
inline constexpr std::u16string_view kTriggerClass = u"LocalNotificationProxy.LocalNotification.Toast.Trigger";
inline constexpr std::u16string_view kEveryClass = u"LocalNotificationProxy.LocalNotification.Toast.Every";
inline constexpr std::u16string_view kProgressBarClass = u"LocalNotificationProxy.LocalNotification.Toast.ProgressBar";
inline constexpr std::u16string_view kButtonClass = u"LocalNotificationProxy.LocalNotification.Toast.Button";
inline constexpr std::u16string_view kInputClass = u"LocalNotificationProxy.LocalNotification.Toast.Input";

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

 private:
  HSTRING handle_ = nullptr;
};

std::string Utf8(std::u16string_view text);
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
