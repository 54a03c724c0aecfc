/*
 * Converts this component's class-typed values and Trigger.Every's any-value across the binary
 * boundary, and implements the entry class's operations. An incoming pointer is queried for
 * IComponentObject and then dynamic_cast to the one wrapper class expected, so only objects this
 * component made yield a record. An outgoing record is wrapped with its class's Wrap, and that
 * reference is detached into the caller's slot. An incoming Every is tried first as a component
 * object, then as a boxed property value sorted by PropertyType. Each ProxyObject method hands its
 * arguments and result slots to Call, which clears the slots and turns anything thrown into a
 * failure code.
 */
#include "surface/component/objects.h"

#include <string>
#include <type_traits>
#include <variant>

#include "platform/runtime/hstring.h"

namespace LocalNotificationProxy::Boundary {

namespace {

using Platform::Runtime::HStringHandle;
using ::Windows::Foundation::IPropertyValue;
using ::Windows::Foundation::PropertyType;

// This component's object behind value, or null when value is a foreign object.
Ref<Abi::IComponentObject> OwnObject(IUnknown* value) {
  Ref<Abi::IComponentObject> own;
  void* raw = nullptr;
  // A failed query and a null result both leave own empty, so a foreign object reads as null here
  // rather than as an error; each caller decides whether that is a refusal.
  if (SUCCEEDED(value->QueryInterface(IidOf<Abi::IComponentObject>, &raw)) && raw != nullptr) {
    own.Attach(static_cast<Abi::IComponentObject*>(raw));
  }
  return own;
}

// The record of value, which must be null or an Object of this component.
template <class Object>
std::shared_ptr<typename Object::RecordType> RecordOf(IUnknown* value, const char* className) {
  // Null is checked before the query because it is the absent value, and OwnObject would otherwise
  // call through a null pointer.
  if (value == nullptr) return nullptr;
  const Ref<Abi::IComponentObject> own = OwnObject(value);
  // The cast also refuses this component's objects of another class, such as a Trigger passed
  // where Options is expected. An empty own casts to null as well, so foreign objects and wrong
  // classes reach the same ArgumentError.
  auto* object = dynamic_cast<Object*>(own.get());
  if (object == nullptr)
    throw Platform::ArgumentError(std::string("expected a ") + className + " made by this component");
  return object->Held();
}

// The wrapper of record as its default interface, with the reference handed to the caller.
template <class Object>
typename Object::DefaultInterface* DefaultOf(const std::shared_ptr<typename Object::RecordType>& record) {
  // Detach passes the wrapper's reference to the caller, so the out slot owns it.
  return Object::Wrap(record).Detach();
}

// The number in a boxed numeric scalar of any type.
template <class Scalar>
double NumberIn(IPropertyValue& box, HRESULT (IPropertyValue::*getter)(Scalar*)) {
  Scalar value{};
  // Check throws on a failed getter, so a value is returned only when the box was actually read.
  Check((box.*getter)(&value), "cannot read a boxed number");
  // 64-bit integers lose precision past 2^53: a boxed UInt64 of 2^53 + 1 comes out as 2^53.
  return static_cast<double>(value);
}

LocalNotification::Toast::EveryValue FromBox(IPropertyValue& box) {
  PropertyType type = PropertyType::Empty;
  Check(box.get_Type(&type), "cannot read the type of a boxed value");
  switch (type) {
    // The text goes through FromAbi(HSTRING), so a boxed text with a lone surrogate throws
    // ArgumentError rather than TYPE_E_TYPEMISMATCH.
    case PropertyType::String: {
      HStringHandle text;
      Check(box.GetString(text.put()), "cannot read a boxed text");
      return FromAbi(text.get());
    }
    // The nine numeric types all become a double; for example, a boxed Int16 of 7 becomes 7.0.
    // Every other PropertyType, Boolean included, falls through to the default case.
    case PropertyType::UInt8: return NumberIn(box, &IPropertyValue::GetUInt8);
    case PropertyType::Int16: return NumberIn(box, &IPropertyValue::GetInt16);
    case PropertyType::UInt16: return NumberIn(box, &IPropertyValue::GetUInt16);
    case PropertyType::Int32: return NumberIn(box, &IPropertyValue::GetInt32);
    case PropertyType::UInt32: return NumberIn(box, &IPropertyValue::GetUInt32);
    case PropertyType::Int64: return NumberIn(box, &IPropertyValue::GetInt64);
    case PropertyType::UInt64: return NumberIn(box, &IPropertyValue::GetUInt64);
    case PropertyType::Single: return NumberIn(box, &IPropertyValue::GetSingle);
    case PropertyType::Double: return NumberIn(box, &IPropertyValue::GetDouble);
    default:
      // The message carries the enum's integer, since no names are kept for the types.
      throw Platform::PlatformError(TYPE_E_TYPEMISMATCH,
                                    "Every takes a boxed text or a boxed number, not a boxed value of type " +
                                        std::to_string(static_cast<int>(type)));
  }
}

}  // namespace

std::shared_ptr<LocalNotification::Options> FromAbi(AbiNotification::IOptionsClass* value) {
  return RecordOf<OptionsObject>(AsUnknown(value), "LocalNotificationProxy.LocalNotification.Options");
}

std::shared_ptr<LocalNotification::Toast::Trigger> FromAbi(AbiToast::ITriggerClass* value) {
  return RecordOf<TriggerObject>(AsUnknown(value), "LocalNotificationProxy.LocalNotification.Toast.Trigger");
}

std::shared_ptr<LocalNotification::Toast::ProgressBar> FromAbi(AbiToast::IProgressBarClass* value) {
  return RecordOf<ProgressBarObject>(AsUnknown(value), "LocalNotificationProxy.LocalNotification.Toast.ProgressBar");
}

std::shared_ptr<LocalNotification::Toast::IAction> FromAbi(AbiToast::IAction* value) {
  // A null action is absent and is returned before OwnObject would dereference it.
  if (value == nullptr) return nullptr;
  const Ref<Abi::IComponentObject> own = OwnObject(AsUnknown(value));
  // Button is tried before Input; a component object of any other class goes on to the throw.
  if (auto* button = dynamic_cast<ButtonObject*>(own.get())) return button->Held();
  if (auto* input = dynamic_cast<InputObject*>(own.get())) return input->Held();
  throw Platform::ArgumentError("expected a Button or an Input made by this component");
}

LocalNotification::Toast::EveryValue FromAbi(IInspectable* value) {
  // A null pointer is absent and maps to the monostate alternative.
  if (value == nullptr) return std::monostate();
  // Component objects are settled first, so this component's Options, for instance, is refused
  // here and never asked for IPropertyValue.
  if (const Ref<Abi::IComponentObject> own = OwnObject(AsUnknown(value))) {
    if (auto* every = dynamic_cast<EveryObject*>(own.get())) {
      // An Every object made for a null record does not exist, so this is never absent.
      return every->Held();
    }
    throw Platform::ArgumentError("Every takes an Every object, not another object of this component");
  }
  void* raw = nullptr;
  // Only foreign objects get this far; one that is not a property value throws the ArgumentError
  // below.
  if (SUCCEEDED(AsUnknown(value)->QueryInterface(IidOf<IPropertyValue>, &raw)) && raw != nullptr) {
    Ref<IPropertyValue> box;
    box.Attach(static_cast<IPropertyValue*>(raw));
    return FromBox(*box);
  }
  throw Platform::ArgumentError("Every takes null, a boxed text, a boxed number or an Every object");
}

void ToAbi(const std::shared_ptr<LocalNotification::Options>& value, AbiNotification::IOptionsClass** out) {
  *out = DefaultOf<OptionsObject>(value);
}

void ToAbi(const std::shared_ptr<LocalNotification::Toast::Trigger>& value, AbiToast::ITriggerClass** out) {
  *out = DefaultOf<TriggerObject>(value);
}

void ToAbi(const std::shared_ptr<LocalNotification::Toast::ProgressBar>& value, AbiToast::IProgressBarClass** out) {
  *out = DefaultOf<ProgressBarObject>(value);
}

void ToAbi(const std::shared_ptr<LocalNotification::Toast::IAction>& value, AbiToast::IAction** out) {
  // A null record writes a null slot, which is the absent action.
  if (value == nullptr) {
    *out = nullptr;
  } else if (auto button = std::dynamic_pointer_cast<LocalNotification::Toast::Button>(value)) {
    *out = ButtonObject::Wrap(std::move(button)).Detach();
  } else if (auto input = std::dynamic_pointer_cast<LocalNotification::Toast::Input>(value)) {
    *out = InputObject::Wrap(std::move(input)).Detach();
  } else {
    // The throw comes before any write, so the slot keeps the null that Call cleared it to.
    throw Platform::ArgumentError("an action is neither a Button nor an Input");
  }
}

void ToAbi(const LocalNotification::Toast::EveryValue& value, IInspectable** out) {
  std::visit(
      [out](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        // Starting from null lets the monostate case write an absent value with no further step.
        IInspectable* boxed = nullptr;
        if constexpr (std::is_same_v<Held, std::monostate>) {
          // Absent: the cleared slot already says so.
        } else if constexpr (std::is_same_v<Held, std::string>) {
          HStringHandle text;
          ToAbi(held, text.put());
          // The text is first converted to an HSTRING by ToAbi, so malformed UTF-8 throws before
          // anything is boxed.
          Check(PropertyValues().CreateString(text.get(), &boxed), "cannot box a text");
        } else if constexpr (std::is_same_v<Held, double>) {
          Check(PropertyValues().CreateDouble(held, &boxed), "cannot box a number");
        } else {
          // The default interface is inspectable; null stays null, as an absent record.
          boxed = EveryObject::Wrap(held).Detach();
        }
        *out = boxed;
      },
      value);
}

// The entry class: each operation crosses its arguments, calls the member and crosses the result.

HRESULT ProxyObject::CancelAll() noexcept {
  // With no result slot, Call only turns a throw into a failure code.
  return Call([&] { proxy.CancelAll(); });
}

HRESULT ProxyObject::Cancel(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                            IOptionsClass*** result) noexcept {
  // A null ids pointer is an absent array whatever idsLength says; each returned Options record is
  // wrapped into the new buffer, and a failure while wrapping frees the buffer.
  return Call(resultLength, result, [&] { return proxy.Cancel(ArrayFromAbi(idsLength, ids)); });
}

HRESULT ProxyObject::ClearAll() noexcept {
  return Call([&] { proxy.ClearAll(); });
}

HRESULT ProxyObject::Clear(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                           IOptionsClass*** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.Clear(ArrayFromAbi(idsLength, ids)); });
}

HRESULT ProxyObject::HasPermission(boolean* result) noexcept {
  // The bool goes out as a one-byte boolean, 1 or 0.
  return Call(result, [&] { return proxy.HasPermission(); });
}

HRESULT ProxyObject::Ids(std::uint32_t* resultLength, std::int32_t** result) noexcept {
  // The returned integers are copied into a CoTaskMemAlloc'd buffer that the host frees.
  return Call(resultLength, result, [&] { return proxy.Ids(); });
}

HRESULT ProxyObject::Notifications(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                                   IOptionsClass*** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.Notifications(ArrayFromAbi(idsLength, ids)); });
}

HRESULT ProxyObject::notification(std::int32_t id, IOptionsClass** result) noexcept {
  return Call(result, [&] { return proxy.notification(id); });
}

HRESULT ProxyObject::ScheduledIds(std::uint32_t* resultLength, std::int32_t** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.ScheduledIds(); });
}

HRESULT ProxyObject::ScheduledNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.ScheduledNotifications(); });
}

HRESULT ProxyObject::Schedule(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept {
  // Every element is crossed before proxy.Schedule runs, so a foreign Options object fails the
  // whole call with nothing scheduled; a null element passes through as a null record.
  return Call([&] { proxy.Schedule(ArrayFromAbi(notificationsLength, notifications)); });
}

HRESULT ProxyObject::TriggeredIds(std::uint32_t* resultLength, std::int32_t** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.TriggeredIds(); });
}

HRESULT ProxyObject::TriggeredNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept {
  return Call(resultLength, result, [&] { return proxy.TriggeredNotifications(); });
}

HRESULT ProxyObject::Type(std::int32_t id, HSTRING* result) noexcept {
  return Call(result, [&] { return proxy.Type(id); });
}

HRESULT ProxyObject::Update(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept {
  // As in Schedule, a foreign element fails the call before proxy.Update is reached.
  return Call([&] { proxy.Update(ArrayFromAbi(notificationsLength, notifications)); });
}

}  // namespace LocalNotificationProxy::Boundary
