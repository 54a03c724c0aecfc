#pragma once

// The runtime's binary interface on Linux x86-64: result codes, string handles, the base
// interfaces of every object and the boxed-value interfaces of Windows.Foundation; GUIDs and
// interface identifiers are in guid.h.
//
// Interfaces are structs of pure virtual methods in vtable order and have no virtual destructor,
// because one would add slots the other side of the boundary does not know about. Every method
// is noexcept: nothing may unwind across the boundary, a failure travels as the HRESULT.
// An interface's identifier is InterfaceId<T>::value; using an interface that has none is a
// compile error rather than a silently wrong identifier inherited from a base.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/failure_codes.h"
#include "platform/runtime/guid.h"

using HRESULT = std::int32_t;
using BOOL = std::int32_t;
using boolean = std::uint8_t;

// A string handle: immutable, reference-counted UTF-16 text; the null handle is the empty text.
struct HSTRING__;
using HSTRING = HSTRING__*;

// A length-prefixed UTF-16 text made by SysAllocString; the pointer addresses the first character.
using BSTR = char16_t*;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = Platform::Failure::E_NOTIMPL;
inline constexpr HRESULT E_NOINTERFACE = Platform::Failure::E_NOINTERFACE;
inline constexpr HRESULT E_POINTER = Platform::Failure::E_POINTER;
inline constexpr HRESULT E_FAIL = Platform::Failure::E_FAIL;
inline constexpr HRESULT E_UNEXPECTED = Platform::Failure::E_UNEXPECTED;
inline constexpr HRESULT E_OUTOFMEMORY = Platform::Failure::E_OUTOFMEMORY;
inline constexpr HRESULT E_INVALIDARG = Platform::Failure::E_INVALIDARG;
inline constexpr HRESULT E_BOUNDS = Platform::Failure::E_BOUNDS;
inline constexpr HRESULT E_ILLEGAL_METHOD_CALL = Platform::Failure::E_ILLEGAL_METHOD_CALL;
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = Platform::Failure::CLASS_E_CLASSNOTAVAILABLE;
inline constexpr HRESULT TYPE_E_TYPEMISMATCH = Platform::Failure::TYPE_E_TYPEMISMATCH;
inline constexpr HRESULT COR_E_FORMAT = Platform::Failure::COR_E_FORMAT;
inline constexpr HRESULT COR_E_OVERFLOW = Platform::Failure::COR_E_OVERFLOW;
inline constexpr HRESULT ERROR_NOTIFICATION_QUOTA = Platform::Failure::ERROR_NOT_ENOUGH_QUOTA;
inline constexpr HRESULT XML_E_PARSE = Platform::Failure::XML_E_PARSE;

constexpr bool SUCCEEDED(HRESULT result) noexcept { return result >= 0; }
constexpr bool FAILED(HRESULT result) noexcept { return result < 0; }
// A Win32 error number as an HRESULT of the Win32 facility; 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t error) noexcept {
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFFu) | 0x80070000u);
}

enum TrustLevel : std::int32_t { BaseTrust = 0, PartialTrust = 1, FullTrust = 2 };

struct IUnknown {
  // Writes the interface iid of this object to *object with a new reference, or null and
  // E_NOINTERFACE when the object has none; E_POINTER for a null object.
  virtual HRESULT QueryInterface(const GUID& iid, void** object) noexcept = 0;
  // Returns the new count; the count is a diagnostic, never a lifetime decision for the caller.
  virtual std::uint32_t AddRef() noexcept = 0;
  // Returns the new count; the object is gone once it reaches 0.
  virtual std::uint32_t Release() noexcept = 0;
};

struct IInspectable : IUnknown {
  // The object's interfaces other than IUnknown and IInspectable, in a CoTaskMemAlloc'd array.
  virtual HRESULT GetIids(std::uint32_t* iidCount, GUID** iids) noexcept = 0;
  // A new handle holding the full name of the object's runtime class.
  virtual HRESULT GetRuntimeClassName(HSTRING* className) noexcept = 0;
  // BaseTrust for every object of this runtime.
  virtual HRESULT GetTrustLevel(TrustLevel* trustLevel) noexcept = 0;
};

struct IActivationFactory : IInspectable {
  // A new object of the factory's class made with its parameterless constructor.
  virtual HRESULT ActivateInstance(IInspectable** instance) noexcept = 0;
};

// Marker: the object may be called from any thread without marshalling.
struct IAgileObject : IUnknown {};

struct IRestrictedErrorInfo : IUnknown {
  // Each text is a new BSTR the caller frees with SysFreeString; absent texts come back null.
  virtual HRESULT GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restrictedDescription,
                                  BSTR* capabilitySid) noexcept = 0;
  virtual HRESULT GetReference(BSTR* reference) noexcept = 0;
};

template <>
struct InterfaceId<IUnknown> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("00000000-0000-0000-c000-000000000046");
};
template <>
struct InterfaceId<IInspectable> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("af86e2e0-b12d-4c6a-9c5a-d7aa65101e90");
};
template <>
struct InterfaceId<IActivationFactory> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("00000035-0000-0000-c000-000000000046");
};
template <>
struct InterfaceId<IAgileObject> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90");
};
template <>
struct InterfaceId<IRestrictedErrorInfo> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("82ba7092-4c88-427d-a7bc-16dd93feb67e");
};

namespace Windows::Foundation {

enum class PropertyType : std::int32_t {
  Empty = 0,
  UInt8 = 1,
  Int16 = 2,
  UInt16 = 3,
  Int32 = 4,
  UInt32 = 5,
  Int64 = 6,
  UInt64 = 7,
  Single = 8,
  Double = 9,
  Char16 = 10,
  Boolean = 11,
  String = 12,
  Inspectable = 13,
  DateTime = 14,
  TimeSpan = 15,
  Guid = 16,
  Point = 17,
  Size = 18,
  Rect = 19,
  OtherType = 20,
  UInt8Array = 1025,
  Int16Array = 1026,
  UInt16Array = 1027,
  Int32Array = 1028,
  UInt32Array = 1029,
  Int64Array = 1030,
  UInt64Array = 1031,
  SingleArray = 1032,
  DoubleArray = 1033,
  Char16Array = 1034,
  BooleanArray = 1035,
  StringArray = 1036,
  InspectableArray = 1037,
  DateTimeArray = 1038,
  TimeSpanArray = 1039,
  GuidArray = 1040,
  PointArray = 1041,
  SizeArray = 1042,
  RectArray = 1043,
  OtherTypeArray = 1044,
};

// 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
struct DateTime {
  std::int64_t UniversalTime;
};
// A duration in 100-nanosecond intervals.
struct TimeSpan {
  std::int64_t Duration;
};
struct Point {
  float X;
  float Y;
};
struct Size {
  float Width;
  float Height;
};
struct Rect {
  float X;
  float Y;
  float Width;
  float Height;
};

// A boxed value. Getters of another type than the boxed one answer TYPE_E_TYPEMISMATCH; array
// getters hand out CoTaskMemAlloc'd buffers the caller frees.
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
  virtual HRESULT GetGuid(GUID* value) noexcept = 0;
  virtual HRESULT GetDateTime(DateTime* value) noexcept = 0;
  virtual HRESULT GetTimeSpan(TimeSpan* value) noexcept = 0;
  virtual HRESULT GetPoint(Point* value) noexcept = 0;
  virtual HRESULT GetSize(Size* value) noexcept = 0;
  virtual HRESULT GetRect(Rect* value) noexcept = 0;
  virtual HRESULT GetUInt8Array(std::uint32_t* length, std::uint8_t** value) noexcept = 0;
  virtual HRESULT GetInt16Array(std::uint32_t* length, std::int16_t** value) noexcept = 0;
  virtual HRESULT GetUInt16Array(std::uint32_t* length, std::uint16_t** value) noexcept = 0;
  virtual HRESULT GetInt32Array(std::uint32_t* length, std::int32_t** value) noexcept = 0;
  virtual HRESULT GetUInt32Array(std::uint32_t* length, std::uint32_t** value) noexcept = 0;
  virtual HRESULT GetInt64Array(std::uint32_t* length, std::int64_t** value) noexcept = 0;
  virtual HRESULT GetUInt64Array(std::uint32_t* length, std::uint64_t** value) noexcept = 0;
  virtual HRESULT GetSingleArray(std::uint32_t* length, float** value) noexcept = 0;
  virtual HRESULT GetDoubleArray(std::uint32_t* length, double** value) noexcept = 0;
  virtual HRESULT GetChar16Array(std::uint32_t* length, char16_t** value) noexcept = 0;
  virtual HRESULT GetBooleanArray(std::uint32_t* length, boolean** value) noexcept = 0;
  virtual HRESULT GetStringArray(std::uint32_t* length, HSTRING** value) noexcept = 0;
  virtual HRESULT GetInspectableArray(std::uint32_t* length, IInspectable*** value) noexcept = 0;
  virtual HRESULT GetGuidArray(std::uint32_t* length, GUID** value) noexcept = 0;
  virtual HRESULT GetDateTimeArray(std::uint32_t* length, DateTime** value) noexcept = 0;
  virtual HRESULT GetTimeSpanArray(std::uint32_t* length, TimeSpan** value) noexcept = 0;
  virtual HRESULT GetPointArray(std::uint32_t* length, Point** value) noexcept = 0;
  virtual HRESULT GetSizeArray(std::uint32_t* length, Size** value) noexcept = 0;
  virtual HRESULT GetRectArray(std::uint32_t* length, Rect** value) noexcept = 0;
};

// The statics of the runtime class "Windows.Foundation.PropertyValue": each creator boxes its
// argument into a new object implementing IPropertyValue and hands out its IInspectable.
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
  virtual HRESULT CreateInspectable(IInspectable* value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateGuid(GUID value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateDateTime(DateTime value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateTimeSpan(TimeSpan value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreatePoint(Point value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateSize(Size value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateRect(Rect value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt8Array(std::uint32_t length, const std::uint8_t* value,
                                   IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt16Array(std::uint32_t length, const std::int16_t* value,
                                   IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt16Array(std::uint32_t length, const std::uint16_t* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt32Array(std::uint32_t length, const std::int32_t* value,
                                   IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt32Array(std::uint32_t length, const std::uint32_t* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInt64Array(std::uint32_t length, const std::int64_t* value,
                                   IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateUInt64Array(std::uint32_t length, const std::uint64_t* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateSingleArray(std::uint32_t length, const float* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateDoubleArray(std::uint32_t length, const double* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateChar16Array(std::uint32_t length, const char16_t* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateBooleanArray(std::uint32_t length, const boolean* value,
                                     IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateStringArray(std::uint32_t length, const HSTRING* value,
                                    IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateInspectableArray(std::uint32_t length, IInspectable* const* value,
                                         IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateGuidArray(std::uint32_t length, const GUID* value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateDateTimeArray(std::uint32_t length, const DateTime* value,
                                      IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateTimeSpanArray(std::uint32_t length, const TimeSpan* value,
                                      IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreatePointArray(std::uint32_t length, const Point* value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateSizeArray(std::uint32_t length, const Size* value, IInspectable** propertyValue) noexcept = 0;
  virtual HRESULT CreateRectArray(std::uint32_t length, const Rect* value, IInspectable** propertyValue) noexcept = 0;
};

inline constexpr GUID IID_IReference = Platform::Runtime::ParseGuid("61c17706-2d65-11e0-9ae8-d48564015472");

// What IReference<T> needs to know about T: its binary form (Boolean travels as one byte, so
// IReference<bool> and IReference<uint8_t> stay different interfaces), its PropertyType, its
// signature for the interface identifier and its name in runtime class names.
template <class T>
struct ReferenceTraits;

// Stringising TypeName yields a narrow literal; the u prefix on the first piece makes the whole
// concatenation UTF-16.
#define LNP_REFERENCE_TRAITS(T, AbiType, TypeName, SignatureText)                                       \
  template <>                                                                                           \
  struct ReferenceTraits<T> {                                                                           \
    using Abi = AbiType;                                                                                \
    static constexpr PropertyType Type = PropertyType::TypeName;                                        \
    static constexpr std::string_view Signature = SignatureText;                                        \
    static constexpr std::u16string_view ClassName = u"Windows.Foundation.IReference`1<" #TypeName ">"; \
  };
LNP_REFERENCE_TRAITS(std::uint8_t, std::uint8_t, UInt8, "u1")
LNP_REFERENCE_TRAITS(std::int16_t, std::int16_t, Int16, "i2")
LNP_REFERENCE_TRAITS(std::uint16_t, std::uint16_t, UInt16, "u2")
LNP_REFERENCE_TRAITS(std::int32_t, std::int32_t, Int32, "i4")
LNP_REFERENCE_TRAITS(std::uint32_t, std::uint32_t, UInt32, "u4")
LNP_REFERENCE_TRAITS(std::int64_t, std::int64_t, Int64, "i8")
LNP_REFERENCE_TRAITS(std::uint64_t, std::uint64_t, UInt64, "u8")
LNP_REFERENCE_TRAITS(float, float, Single, "f4")
LNP_REFERENCE_TRAITS(double, double, Double, "f8")
LNP_REFERENCE_TRAITS(char16_t, char16_t, Char16, "c2")
LNP_REFERENCE_TRAITS(bool, boolean, Boolean, "b1")
LNP_REFERENCE_TRAITS(HSTRING, HSTRING, String, "string")
#undef LNP_REFERENCE_TRAITS

// A boxed value of type T; a null IReference<T> pointer is the absent value.
template <class T>
struct IReference : IInspectable {
  // For HSTRING the caller owns the handle it receives.
  virtual HRESULT get_Value(typename ReferenceTraits<T>::Abi* value) noexcept = 0;
};

}  // namespace Windows::Foundation

template <>
struct InterfaceId<Windows::Foundation::IPropertyValue> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("4bd682dd-7554-40e9-9a9b-82654ede7e62");
};
template <>
struct InterfaceId<Windows::Foundation::IPropertyValueStatics> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("629bdbc8-d932-4ff4-96b9-8d96c5c1e858");
};
template <class T>
struct InterfaceId<Windows::Foundation::IReference<T>> {
  static constexpr GUID value = Platform::Runtime::ParameterizedInterfaceId(
      Windows::Foundation::IID_IReference, Windows::Foundation::ReferenceTraits<T>::Signature);
};
