/*
 * Implements each entry-class operation as one call on the component's binary interface,
 * converting host values to the interface's raw forms and back. Array results pass through
 * TakeOptions or TakeIds, which hand the raw elements to TakeArray together with the owning
 * component, so each element is wrapped and later released by the library that made it. Single
 * results are wrapped in an owning reference before the result code is checked, so they are
 * released even when the check throws.
 */
#include "projection/local_notification_proxy.h"

#include <functional>

#include "projection/calls.h"

namespace Projection::LocalNotificationProxy {

namespace {

using namespace Projection::Detail;
using I = AbiProxy::ILocalNotificationProxyClass;
using AbiOptions = ::ABI::LocalNotificationProxy::LocalNotification::IOptionsClass;

using OptionsArray = LocalNotificationProxy::OptionsArray;
using IdArray = LocalNotificationProxy::IdArray;

// The records a slot hands out, the slot called as slot(proxy, &length, &elements); always present,
// so an absent array counts as empty. Throws ComponentError when the slot fails, after releasing
// whatever it handed out.
template <class Slot>
OptionsArray TakeOptions(const Ref<I>& abi, Slot&& slot) {
  const Component component = OwnerOf(abi);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  // std::invoke lets the slot be either a member-function pointer or a lambda taking the interface
  // by reference; both receive the raw interface from Target.
  const HRESULT result = std::invoke(slot, Target(abi), &length, &elements);
  auto owned = TakeArray(component, result, length, elements, [&](AbiOptions* element) {
    return LocalNotification::Options(Ref<AbiOptions>(element, component.Library()));
  });
  // TakeArray gives no value for an absent array, which becomes an empty vector here.
  return owned ? std::move(*owned) : OptionsArray();
}

// The ids a slot hands out, as TakeOptions.
IdArray TakeIds(const Ref<I>& abi, HRESULT (I::*slot)(std::uint32_t*, std::int32_t**) noexcept) {
  const Component component = OwnerOf(abi);
  std::uint32_t length = 0;
  std::int32_t* elements = nullptr;
  const HRESULT result = (Target(abi).*slot)(&length, &elements);
  auto owned = TakeArray(component, result, length, elements, [](std::int32_t id) { return id; });
  return owned ? std::move(*owned) : IdArray();
}

// Collects the records' raw interface pointers without taking references, so the records must
// outlive the call that uses them; an absent input stays absent rather than becoming an empty
// list.
std::optional<std::vector<AbiOptions*>> Pointers(const std::optional<OptionsArray>& records) {
  if (!records) return std::nullopt;
  std::vector<AbiOptions*> pointers;
  pointers.reserve(records->size());
  for (const LocalNotification::Options& record : *records) pointers.push_back(record.Abi());
  return pointers;
}

}  // namespace

// The default constructor activates the entry class in Component::Current.
LocalNotificationProxy::LocalNotificationProxy() : LocalNotificationProxy(Component::Current()) {}
LocalNotificationProxy::LocalNotificationProxy(const Component& component)
    : Object(component.Activate<I>(AbiProxy::RuntimeClass::LocalNotificationProxy)) {}

void LocalNotificationProxy::CancelAll() const { OwnerOf(abi_).Check(abi_->CancelAll()); }

OptionsArray LocalNotificationProxy::Cancel(const std::optional<IdArray>& ids) const {
  // The lambda captures ids by reference; it runs within this call, while ids is still alive.
  return TakeOptions(abi_, [&](I& proxy, std::uint32_t* length, AbiOptions*** elements) {
    return proxy.Cancel(ArrayLength(ids), ArrayPointer(ids), length, elements);
  });
}

void LocalNotificationProxy::ClearAll() const { OwnerOf(abi_).Check(abi_->ClearAll()); }

OptionsArray LocalNotificationProxy::Clear(const std::optional<IdArray>& ids) const {
  return TakeOptions(abi_, [&](I& proxy, std::uint32_t* length, AbiOptions*** elements) {
    return proxy.Clear(ArrayLength(ids), ArrayPointer(ids), length, elements);
  });
}

bool LocalNotificationProxy::HasPermission() const { return ReadBool(abi_, &I::HasPermission); }

IdArray LocalNotificationProxy::Ids() const { return TakeIds(abi_, &I::Ids); }

OptionsArray LocalNotificationProxy::Notifications(const std::optional<IdArray>& ids) const {
  return TakeOptions(abi_, [&](I& proxy, std::uint32_t* length, AbiOptions*** elements) {
    return proxy.Notifications(ArrayLength(ids), ArrayPointer(ids), length, elements);
  });
}

LocalNotification::Options LocalNotificationProxy::notification(std::int32_t id) const {
  const Component component = OwnerOf(abi_);
  AbiOptions* raw = nullptr;
  const HRESULT result = abi_->notification(id, &raw);
  // Wrapping before Check makes the owned reference release the record even when Check throws; a
  // successful call that hands back null yields a null Options.
  Ref<AbiOptions> owned(raw, component.Library());
  component.Check(result);
  if (!owned) return nullptr;
  return LocalNotification::Options(std::move(owned));
}

IdArray LocalNotificationProxy::ScheduledIds() const { return TakeIds(abi_, &I::ScheduledIds); }

OptionsArray LocalNotificationProxy::ScheduledNotifications() const {
  return TakeOptions(abi_, &I::ScheduledNotifications);
}

void LocalNotificationProxy::Schedule(const std::optional<OptionsArray>& notifications) const {
  const Component component = OwnerOf(abi_);
  // pointers borrows from notifications, which the caller keeps alive until Schedule returns.
  const auto pointers = Pointers(notifications);
  component.Check(abi_->Schedule(ArrayLength(pointers), ArrayPointer(pointers)));
}

IdArray LocalNotificationProxy::TriggeredIds() const { return TakeIds(abi_, &I::TriggeredIds); }

OptionsArray LocalNotificationProxy::TriggeredNotifications() const {
  return TakeOptions(abi_, &I::TriggeredNotifications);
}

std::string LocalNotificationProxy::Type(std::int32_t id) const {
  const Component component = OwnerOf(abi_);
  HSTRING raw = nullptr;
  const HRESULT result = abi_->Type(id, &raw);
  // As in notification, the text handle owns the string before Check may throw.
  const HString text(raw, component.Library());
  component.Check(result);
  return text.ToUtf8();
}

void LocalNotificationProxy::Update(const std::optional<OptionsArray>& notifications) const {
  const Component component = OwnerOf(abi_);
  const auto pointers = Pointers(notifications);
  component.Check(abi_->Update(ArrayLength(pointers), ArrayPointer(pointers)));
}

}  // namespace Projection::LocalNotificationProxy
