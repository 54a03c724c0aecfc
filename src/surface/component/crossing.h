#pragma once

// How values cross the binary boundary, and the one shape every entry point has: clear the
// result, cross the arguments in, call the member, cross the result out, and turn whatever was
// thrown into a failure code. FromAbi overloads take a binary value in, ToAbi overloads write a
// C++ value to a result slot; both throw the component's errors, and a ToAbi writes its slot only
// once the value is complete, so a failure leaves the slot as it was cleared.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "options/options.h"
#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "platform/runtime/runtime.h"
#include "surface/component/interfaces.h"

namespace LocalNotificationProxy::Boundary {

namespace Abi = ::ABI::LocalNotificationProxy;
namespace AbiNotification = ::ABI::LocalNotificationProxy::LocalNotification;
namespace AbiToast = ::ABI::LocalNotificationProxy::LocalNotification::Toast;
using OptionalInt = ::Windows::Foundation::IReference<std::int32_t>;

// The failure code of the exception being handled, its message recorded as the calling thread's
// error information for GetRestrictedErrorInfo. Only valid inside a catch handler; never throws.
HRESULT FailureOfCurrentException() noexcept;

// Runs body and returns S_OK, or the failure code of whatever it threw.
template <class Body>
HRESULT Produce(Body&& body) noexcept {
  try {
    body();
    return S_OK;
  } catch (...) {
    return FailureOfCurrentException();
  }
}

// The platform's boxing of scalars and texts, obtained once per process; throws PlatformError
// when the runtime cannot provide it (the next call tries again).
::Windows::Foundation::IPropertyValueStatics& PropertyValues();

// Every interface pointer is by the binary rules also a pointer to IUnknown. A pointer the host
// hands in is read as that before anything relies on its declared type, which a host may get wrong.
template <class Interface>
IUnknown* AsUnknown(Interface* pointer) noexcept {
  return reinterpret_cast<IUnknown*>(pointer);
}

// Throws PlatformError carrying result when it is a failure.
void Check(HRESULT result, const char* what);

// Texts: UTF-16 handles outside, UTF-8 inside. The null handle is the empty text; an absent text
// goes out as the null handle. Throws ArgumentError for a lone surrogate or malformed UTF-8.
std::string FromAbi(HSTRING value);
void ToAbi(const std::string& value, HSTRING* out);
void ToAbi(const std::optional<std::string>& value, HSTRING* out);

// Scalars cross unchanged; a Boolean is one byte, and any byte other than 0 is true.
inline std::int32_t FromAbi(std::int32_t value) noexcept { return value; }
inline std::int64_t FromAbi(std::int64_t value) noexcept { return value; }
inline double FromAbi(double value) noexcept { return value; }
inline bool FromAbi(boolean value) noexcept { return value != 0; }
inline void ToAbi(std::int32_t value, std::int32_t* out) noexcept { *out = value; }
inline void ToAbi(std::int64_t value, std::int64_t* out) noexcept { *out = value; }
inline void ToAbi(double value, double* out) noexcept { *out = value; }
inline void ToAbi(bool value, boolean* out) noexcept { *out = value ? 1 : 0; }

// Optional integers as IReference<Int32>: null is absent. Throws PlatformError
// TYPE_E_TYPEMISMATCH for a reference that holds anything but a 32-bit integer.
std::optional<std::int32_t> FromAbi(OptionalInt* value);
void ToAbi(std::optional<std::int32_t> value, OptionalInt** out);

// Trigger.Every's any-value: null is absent, a boxed text a unit word, a boxed number of any
// numeric type a double, an Every object of this component its record. Throws PlatformError
// TYPE_E_TYPEMISMATCH for a boxed value of another type and ArgumentError for any other object.
LocalNotification::Toast::EveryValue FromAbi(IInspectable* value);
// Out: a text as a boxed string, a number as a boxed double, a record as its Every object.
void ToAbi(const LocalNotification::Toast::EveryValue& value, IInspectable** out);

// Class-typed values are objects this component made: null is absent, and any other object,
// even one implementing the same interface, is refused with ArgumentError. Out, a record comes
// back as the object it was put with while that object lives (see RecordObject::Wrap).
std::shared_ptr<LocalNotification::Options> FromAbi(AbiNotification::IOptionsClass* value);
std::shared_ptr<LocalNotification::Toast::Trigger> FromAbi(AbiToast::ITriggerClass* value);
std::shared_ptr<LocalNotification::Toast::ProgressBar> FromAbi(AbiToast::IProgressBarClass* value);
// Only this component's Button and Input objects are actions: a foreign IAction is refused,
// because the record behind it is what the toast is built from.
std::shared_ptr<LocalNotification::Toast::IAction> FromAbi(AbiToast::IAction* value);
void ToAbi(const std::shared_ptr<LocalNotification::Options>& value, AbiNotification::IOptionsClass** out);
void ToAbi(const std::shared_ptr<LocalNotification::Toast::Trigger>& value, AbiToast::ITriggerClass** out);
void ToAbi(const std::shared_ptr<LocalNotification::Toast::ProgressBar>& value, AbiToast::IProgressBarClass** out);
void ToAbi(const std::shared_ptr<LocalNotification::Toast::IAction>& value, AbiToast::IAction** out);

// Arrays in: a null element pointer is an absent array whatever the length; otherwise exactly
// length elements, each crossed as a single value.
template <class Element>
auto ArrayFromAbi(std::uint32_t length, const Element* elements) {
  std::optional<std::vector<decltype(FromAbi(std::declval<Element>()))>> result;
  if (elements == nullptr) return result;
  result.emplace();
  result->reserve(length);
  for (std::uint32_t i = 0; i < length; ++i) result->push_back(FromAbi(elements[i]));
  return result;
}

namespace Detail {

// A CoTaskMemAlloc'd buffer being filled for the host; until Detach it frees itself and the
// references of the elements filled so far.
template <class Element>
class OutBuffer {
 public:
  // Throws OverflowError when the count or its byte size does not fit, std::bad_alloc when the
  // allocator has no memory.
  explicit OutBuffer(std::size_t count) {
    if (count > std::numeric_limits<std::uint32_t>::max() ||
        count > std::numeric_limits<std::size_t>::max() / sizeof(Element)) {
      throw Platform::OverflowError("an array of " + std::to_string(count) + " elements is too large to hand out");
    }
    elements_ = static_cast<Element*>(CoTaskMemAlloc(count * sizeof(Element)));
    if (elements_ == nullptr) throw std::bad_alloc();
  }
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;
  ~OutBuffer() {
    if (elements_ == nullptr) return;
    for (std::size_t i = 0; i < filled_; ++i) Discard(elements_[i]);
    CoTaskMemFree(elements_);
  }

  template <class Value>
  void Append(const Value& value) {
    Element element{};
    ToAbi(value, &element);
    elements_[filled_++] = element;
  }
  std::uint32_t Count() const noexcept { return static_cast<std::uint32_t>(filled_); }
  Element* Detach() noexcept { return std::exchange(elements_, nullptr); }

 private:
  static void Discard(Element element) noexcept {
    if constexpr (std::is_same_v<Element, HSTRING>) {
      WindowsDeleteString(element);
    } else if constexpr (std::is_pointer_v<Element>) {
      if (element != nullptr) element->Release();
    }
  }

  Element* elements_ = nullptr;
  std::size_t filled_ = 0;
};

}  // namespace Detail

// Arrays out: an absent array writes nothing; otherwise a new buffer of every element crossed in
// order, the caller owning buffer and elements. A failure while filling frees both.
template <class Value, class Element>
void ToAbi(const std::vector<Value>& values, std::uint32_t* length, Element** out) {
  Detail::OutBuffer<Element> buffer(values.size());
  for (const Value& value : values) buffer.Append(value);
  *length = buffer.Count();
  *out = buffer.Detach();
}
template <class Value, class Element>
void ToAbi(const std::optional<std::vector<Value>>& values, std::uint32_t* length, Element** out) {
  if (values) ToAbi(*values, length, out);
}

// An entry point without result.
template <class Member>
HRESULT Call(Member&& member) noexcept {
  return Produce(std::forward<Member>(member));
}

// An entry point with one result: the slot is cleared first and written only on success; a null
// slot still runs the member and drops its result.
template <class Result, class Member>
HRESULT Call(Result* result, Member&& member) noexcept {
  if (result != nullptr) *result = Result{};
  return Produce([&] {
    decltype(auto) value = member();
    if (result != nullptr) ToAbi(value, result);
  });
}

// An entry point with an array result; as above for the count and the element pointer, and the
// result is dropped when either of them is null.
template <class Element, class Member>
HRESULT Call(std::uint32_t* length, Element** result, Member&& member) noexcept {
  if (length != nullptr) *length = 0;
  if (result != nullptr) *result = nullptr;
  return Produce([&] {
    decltype(auto) value = member();
    if (length != nullptr && result != nullptr) ToAbi(value, length, result);
  });
}

}  // namespace LocalNotificationProxy::Boundary
