// Boxed values: a scalar or a text wrapped in an object, so it can travel where the boundary
// carries "any value". Getters are strict: only the boxed type reads, every other answers
// TYPE_E_TYPEMISMATCH, so a number is never narrowed or a text parsed on the way.

#include "platform/runtime/property_value.h"

#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/runtime/implements.h"
#include "platform/runtime/runtime.h"

namespace Platform::Runtime {

namespace {

using namespace Windows::Foundation;

// There is one box per boxed C++ type T, exposing the value through both IPropertyValue and
// IReference<T>. Traits supplies the ABI type, the PropertyType tag and the class name. Strings
// are kept in an HStringHandle, so the box owns one reference to the text and frees it when
// destroyed; every other type is kept as its ABI value.
template <class T>
class Box final : public Implements<IPropertyValue, IReference<T>> {
  using Traits = ReferenceTraits<T>;
  using Abi = typename Traits::Abi;

 public:
  using Stored = std::conditional_t<std::is_same_v<T, HSTRING>, HStringHandle, Abi>;

  // The value is moved in, so a string box takes over the reference its creator duplicated rather
  // than adding another.
  explicit Box(Stored value) : value_(std::move(value)) {}

  // Reads at the box's own tag, so this never mismatches; on a string box the caller gets a new
  // reference it must delete.
  HRESULT get_Value(Abi* value) noexcept override { return Read<Traits::Type>(value); }

  // The tag is fixed per instantiation, not per object: every Box<T> reports the same type.
  HRESULT get_Type(PropertyType* value) noexcept override {
    if (value == nullptr) return E_POINTER;
    *value = Traits::Type;
    return S_OK;
  }
  HRESULT get_IsNumericScalar(boolean* value) noexcept override {
    // A value counts as numeric when its tag lies between UInt8 and Double in the enumeration's
    // order, so this test depends on how PropertyType values are ordered.
    if (value == nullptr) return E_POINTER;
    *value = Traits::Type >= PropertyType::UInt8 && Traits::Type <= PropertyType::Double ? 1 : 0;
    return S_OK;
  }

  // Each getter names the tag it wants, and Read compares it with the box's tag at compile time.
  // For example, on a Box<std::int32_t>, GetInt32 copies the value and returns S_OK, while
  // GetInt64 writes 0 and returns TYPE_E_TYPEMISMATCH rather than widening.
  HRESULT GetUInt8(std::uint8_t* value) noexcept override { return Read<PropertyType::UInt8>(value); }
  HRESULT GetInt16(std::int16_t* value) noexcept override { return Read<PropertyType::Int16>(value); }
  HRESULT GetUInt16(std::uint16_t* value) noexcept override { return Read<PropertyType::UInt16>(value); }
  HRESULT GetInt32(std::int32_t* value) noexcept override { return Read<PropertyType::Int32>(value); }
  HRESULT GetUInt32(std::uint32_t* value) noexcept override { return Read<PropertyType::UInt32>(value); }
  HRESULT GetInt64(std::int64_t* value) noexcept override { return Read<PropertyType::Int64>(value); }
  HRESULT GetUInt64(std::uint64_t* value) noexcept override { return Read<PropertyType::UInt64>(value); }
  HRESULT GetSingle(float* value) noexcept override { return Read<PropertyType::Single>(value); }
  HRESULT GetDouble(double* value) noexcept override { return Read<PropertyType::Double>(value); }
  HRESULT GetChar16(char16_t* value) noexcept override { return Read<PropertyType::Char16>(value); }
  HRESULT GetBoolean(boolean* value) noexcept override { return Read<PropertyType::Boolean>(value); }
  // On a string box this duplicates the handle, so each call hands out its own reference, which
  // the caller must delete.
  HRESULT GetString(HSTRING* value) noexcept override { return Read<PropertyType::String>(value); }
  HRESULT GetGuid(GUID* value) noexcept override { return Read<PropertyType::Guid>(value); }
  HRESULT GetDateTime(DateTime* value) noexcept override { return Read<PropertyType::DateTime>(value); }
  HRESULT GetTimeSpan(TimeSpan* value) noexcept override { return Read<PropertyType::TimeSpan>(value); }
  HRESULT GetPoint(Point* value) noexcept override { return Read<PropertyType::Point>(value); }
  HRESULT GetSize(Size* value) noexcept override { return Read<PropertyType::Size>(value); }
  HRESULT GetRect(Rect* value) noexcept override { return Read<PropertyType::Rect>(value); }

  // No array is ever boxed, so every array getter is a mismatch.
  HRESULT GetUInt8Array(std::uint32_t* length, std::uint8_t** value) noexcept override {
    // Both out parameters are cleared before the mismatch is reported, so a caller that ignores
    // the code still sees an empty array.
    return NoArray(length, value);
  }
  HRESULT GetInt16Array(std::uint32_t* length, std::int16_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetUInt16Array(std::uint32_t* length, std::uint16_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetInt32Array(std::uint32_t* length, std::int32_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetUInt32Array(std::uint32_t* length, std::uint32_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetInt64Array(std::uint32_t* length, std::int64_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetUInt64Array(std::uint32_t* length, std::uint64_t** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetSingleArray(std::uint32_t* length, float** value) noexcept override { return NoArray(length, value); }
  HRESULT GetDoubleArray(std::uint32_t* length, double** value) noexcept override { return NoArray(length, value); }
  HRESULT GetChar16Array(std::uint32_t* length, char16_t** value) noexcept override { return NoArray(length, value); }
  HRESULT GetBooleanArray(std::uint32_t* length, boolean** value) noexcept override { return NoArray(length, value); }
  HRESULT GetStringArray(std::uint32_t* length, HSTRING** value) noexcept override { return NoArray(length, value); }
  HRESULT GetInspectableArray(std::uint32_t* length, IInspectable*** value) noexcept override {
    return NoArray(length, value);
  }
  HRESULT GetGuidArray(std::uint32_t* length, GUID** value) noexcept override { return NoArray(length, value); }
  HRESULT GetDateTimeArray(std::uint32_t* length, DateTime** value) noexcept override { return NoArray(length, value); }
  HRESULT GetTimeSpanArray(std::uint32_t* length, TimeSpan** value) noexcept override { return NoArray(length, value); }
  HRESULT GetPointArray(std::uint32_t* length, Point** value) noexcept override { return NoArray(length, value); }
  HRESULT GetSizeArray(std::uint32_t* length, Size** value) noexcept override { return NoArray(length, value); }
  HRESULT GetRectArray(std::uint32_t* length, Rect** value) noexcept override { return NoArray(length, value); }

 protected:
  // Traits::ClassName names the box's runtime class; Implements returns it from
  // GetRuntimeClassName.
  std::u16string_view RuntimeClassName() const noexcept override { return Traits::ClassName; }

 private:
  // Keyed on PropertyType, not on the C++ type: Boolean and UInt8 share the byte type.
  template <PropertyType Wanted, class Out>
  HRESULT Read(Out* out) const noexcept {
    // A null out pointer is refused before the tag check, so it yields E_POINTER even for a
    // mismatching getter.
    if (out == nullptr) return E_POINTER;
    // Only the matching branch is instantiated, so the copy below compiles only for the one getter
    // whose Out is the stored type.
    if constexpr (Wanted == Traits::Type) {
      if constexpr (std::is_same_v<T, HSTRING>) {
        // The stored handle keeps its own reference; the caller receives a duplicate, and the
        // duplication's HRESULT is passed through.
        return WindowsDuplicateString(value_.get(), out);
      } else {
        *out = value_;
        return S_OK;
      }
    } else {
      *out = Out{};
      // The out value was zeroed just above, so a mismatch never leaves the caller's variable
      // holding an old value.
      return TYPE_E_TYPEMISMATCH;
    }
  }

  // Static because no array is ever stored; Element only lets one helper serve every array
  // getter's pointer type.
  template <class Element>
  static HRESULT NoArray(std::uint32_t* length, Element** value) noexcept {
    if (length == nullptr || value == nullptr) return E_POINTER;
    *length = 0;
    *value = nullptr;
    // A mismatch rather than E_NOTIMPL: the box holds a scalar, which is not of the array type
    // asked for.
    return TYPE_E_TYPEMISMATCH;
  }

  // The value never changes after construction; for strings, its destructor releases the one
  // reference the box owns.
  const Stored value_;
};

// One object serves as both the PropertyValue statics and its activation factory, and
// RoGetActivationFactory asks it for whichever interface the caller names. IPropertyValueStatics
// is listed first, so QueryInterface returns it for IUnknown and IInspectable.
class Statics final : public Implements<IPropertyValueStatics, IActivationFactory> {
 public:
  // PropertyValue has statics only; there is no instance to make.
  HRESULT ActivateInstance(IInspectable** instance) noexcept override { return NotImplemented(instance); }

  // The empty value is represented by null, not by a box.
  HRESULT CreateEmpty(IInspectable** propertyValue) noexcept override {
    // Returns S_OK with a null object, so callers must treat null as the empty value rather than
    // as a failure.
    if (propertyValue == nullptr) return E_POINTER;
    *propertyValue = nullptr;
    return S_OK;
  }
  HRESULT CreateUInt8(std::uint8_t value, IInspectable** out) noexcept override {
    return Create<std::uint8_t>(value, out);
  }
  HRESULT CreateInt16(std::int16_t value, IInspectable** out) noexcept override {
    return Create<std::int16_t>(value, out);
  }
  HRESULT CreateUInt16(std::uint16_t value, IInspectable** out) noexcept override {
    return Create<std::uint16_t>(value, out);
  }
  HRESULT CreateInt32(std::int32_t value, IInspectable** out) noexcept override {
    return Create<std::int32_t>(value, out);
  }
  HRESULT CreateUInt32(std::uint32_t value, IInspectable** out) noexcept override {
    return Create<std::uint32_t>(value, out);
  }
  HRESULT CreateInt64(std::int64_t value, IInspectable** out) noexcept override {
    return Create<std::int64_t>(value, out);
  }
  HRESULT CreateUInt64(std::uint64_t value, IInspectable** out) noexcept override {
    return Create<std::uint64_t>(value, out);
  }
  HRESULT CreateSingle(float value, IInspectable** out) noexcept override { return Create<float>(value, out); }
  HRESULT CreateDouble(double value, IInspectable** out) noexcept override { return Create<double>(value, out); }
  HRESULT CreateChar16(char16_t value, IInspectable** out) noexcept override { return Create<char16_t>(value, out); }
  // Any non-zero byte is true; the box holds the canonical 1 so readers can compare with 1.
  HRESULT CreateBoolean(boolean value, IInspectable** out) noexcept override {
    // For example, a boolean of 7 is boxed as 1, and GetBoolean later reads back 1.
    return Create<bool>(static_cast<boolean>(value != 0 ? 1 : 0), out);
  }
  // The box shares the handle's text; the null handle boxes the empty text.
  HRESULT CreateString(HSTRING value, IInspectable** out) noexcept override {
    // The duplicate gives the box its own reference, so the caller's handle stays owned by the
    // caller and may be deleted right after.
    HStringHandle shared;
    WindowsDuplicateString(value, shared.put());
    // When Create fails, its parameter still owns the duplicate and releases it on return, so
    // nothing leaks.
    return Create<HSTRING>(std::move(shared), out);
  }
  // An object is its own box.
  HRESULT CreateInspectable(IInspectable* value, IInspectable** out) noexcept override {
    // No box is made: the caller gets the same object with one more reference, and a null object
    // gives a null result with S_OK.
    if (out == nullptr) return E_POINTER;
    if (value != nullptr) value->AddRef();
    *out = value;
    return S_OK;
  }

  // These structured types and every array type have no box; each such factory clears out and
  // returns E_NOTIMPL.
  HRESULT CreateGuid(GUID, IInspectable** out) noexcept override { return NotImplemented(out); }
  HRESULT CreateDateTime(DateTime, IInspectable** out) noexcept override { return NotImplemented(out); }
  HRESULT CreateTimeSpan(TimeSpan, IInspectable** out) noexcept override { return NotImplemented(out); }
  HRESULT CreatePoint(Point, IInspectable** out) noexcept override { return NotImplemented(out); }
  HRESULT CreateSize(Size, IInspectable** out) noexcept override { return NotImplemented(out); }
  HRESULT CreateRect(Rect, IInspectable** out) noexcept override { return NotImplemented(out); }
  // Array arguments are never read, so a null pointer or any length is accepted and still fails
  // with E_NOTIMPL.
  HRESULT CreateUInt8Array(std::uint32_t, const std::uint8_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateInt16Array(std::uint32_t, const std::int16_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateUInt16Array(std::uint32_t, const std::uint16_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateInt32Array(std::uint32_t, const std::int32_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateUInt32Array(std::uint32_t, const std::uint32_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateInt64Array(std::uint32_t, const std::int64_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateUInt64Array(std::uint32_t, const std::uint64_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateSingleArray(std::uint32_t, const float*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateDoubleArray(std::uint32_t, const double*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateChar16Array(std::uint32_t, const char16_t*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateBooleanArray(std::uint32_t, const boolean*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateStringArray(std::uint32_t, const HSTRING*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateInspectableArray(std::uint32_t, IInspectable* const*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateGuidArray(std::uint32_t, const GUID*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateDateTimeArray(std::uint32_t, const DateTime*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateTimeSpanArray(std::uint32_t, const TimeSpan*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreatePointArray(std::uint32_t, const Point*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateSizeArray(std::uint32_t, const Size*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }
  HRESULT CreateRectArray(std::uint32_t, const Rect*, IInspectable** out) noexcept override {
    return NotImplemented(out);
  }

 protected:
  std::u16string_view RuntimeClassName() const noexcept override { return u"Windows.Foundation.PropertyValue"; }

 private:
  // Box<T>::Stored fixes the parameter type: HStringHandle for strings, the ABI type otherwise.
  // Make's single reference is detached into *out, which the caller then owns. The cast goes
  // through IPropertyValue because Box inherits IInspectable along several paths; IPropertyValue
  // is its first listed interface and so its identity. Any exception from Make is reported as
  // E_OUTOFMEMORY.
  template <class T>
  static HRESULT Create(typename Box<T>::Stored value, IInspectable** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    try {
      *out = static_cast<IPropertyValue*>(Make<Box<T>>(std::move(value)).Detach());
    } catch (...) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // Accepts a null out, so the stubs need no check of their own.
  static HRESULT NotImplemented(IInspectable** out) noexcept {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
};

}  // namespace

// Returns the shared statics object, created on the first call; a function-local static is
// initialised only once even when threads race. If Make throws, initialisation counts as not done,
// so the next call tries again; meanwhile callers get null, which RoGetActivationFactory reports
// as E_OUTOFMEMORY.
IPropertyValueStatics* PropertyValueStatics() noexcept {
  try {
    // Never released: hosts may still hold it while the process winds down.
    static IPropertyValueStatics* const instance = Make<Statics>().Detach();
    return instance;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace Platform::Runtime
