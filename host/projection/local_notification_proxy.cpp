#include "projection/local_notification_proxy.h"

#include "projection/calls.h"

namespace Projection::LocalNotificationProxy {

namespace {

using namespace Projection::Detail;
using I = AbiProxy::ILocalNotificationProxyClass;
using AbiOptions = ::ABI::LocalNotificationProxy::LocalNotification::IOptionsClass;

using OptionsArray = LocalNotificationProxy::OptionsArray;
using IdArray = LocalNotificationProxy::IdArray;

// An array of records handed out; always present, so an absent one counts as empty.
OptionsArray TakeOptions(const Component& component, HRESULT result, std::uint32_t length, AbiOptions** elements) {
  auto owned = TakeArray(component, result, length, elements, [&](AbiOptions* element) {
    return LocalNotification::Options(Ref<AbiOptions>(element, component.Library()));
  });
  return owned ? std::move(*owned) : OptionsArray();
}

IdArray TakeIds(const Component& component, HRESULT result, std::uint32_t length, std::int32_t* elements) {
  auto owned = TakeArray(component, result, length, elements, [](std::int32_t id) { return id; });
  return owned ? std::move(*owned) : IdArray();
}

std::optional<std::vector<AbiOptions*>> Pointers(const std::optional<OptionsArray>& records) {
  if (!records) return std::nullopt;
  std::vector<AbiOptions*> pointers;
  pointers.reserve(records->size());
  for (const LocalNotification::Options& record : *records) pointers.push_back(record.Abi());
  return pointers;
}

}  // namespace

LocalNotificationProxy::LocalNotificationProxy() : LocalNotificationProxy(Component::Current()) {}
LocalNotificationProxy::LocalNotificationProxy(const Component& component)
    : Object(component.Activate<I>(AbiProxy::RuntimeClass::LocalNotificationProxy)) {}

void LocalNotificationProxy::CancelAll() const { OwnerOf(abi_).Check(abi_->CancelAll()); }

OptionsArray LocalNotificationProxy::Cancel(const std::optional<IdArray>& ids) const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  const HRESULT result = abi_->Cancel(ArrayLength(ids), ArrayPointer(ids), &length, &elements);
  return TakeOptions(component, result, length, elements);
}

void LocalNotificationProxy::ClearAll() const { OwnerOf(abi_).Check(abi_->ClearAll()); }

OptionsArray LocalNotificationProxy::Clear(const std::optional<IdArray>& ids) const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  const HRESULT result = abi_->Clear(ArrayLength(ids), ArrayPointer(ids), &length, &elements);
  return TakeOptions(component, result, length, elements);
}

bool LocalNotificationProxy::HasPermission() const { return ReadBool(abi_, &I::HasPermission); }

IdArray LocalNotificationProxy::Ids() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  std::int32_t* elements = nullptr;
  const HRESULT result = abi_->Ids(&length, &elements);
  return TakeIds(component, result, length, elements);
}

OptionsArray LocalNotificationProxy::Notifications(const std::optional<IdArray>& ids) const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  const HRESULT result = abi_->Notifications(ArrayLength(ids), ArrayPointer(ids), &length, &elements);
  return TakeOptions(component, result, length, elements);
}

LocalNotification::Options LocalNotificationProxy::notification(std::int32_t id) const {
  const Component component = OwnerOf(abi_);
  AbiOptions* raw = nullptr;
  const HRESULT result = abi_->notification(id, &raw);
  Ref<AbiOptions> owned(raw, component.Library());
  component.Check(result);
  if (!owned) return nullptr;
  return LocalNotification::Options(std::move(owned));
}

IdArray LocalNotificationProxy::ScheduledIds() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  std::int32_t* elements = nullptr;
  const HRESULT result = abi_->ScheduledIds(&length, &elements);
  return TakeIds(component, result, length, elements);
}

OptionsArray LocalNotificationProxy::ScheduledNotifications() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  const HRESULT result = abi_->ScheduledNotifications(&length, &elements);
  return TakeOptions(component, result, length, elements);
}

void LocalNotificationProxy::Schedule(const std::optional<OptionsArray>& notifications) const {
  const Component component = OwnerOf(abi_);
  const auto pointers = Pointers(notifications);
  component.Check(abi_->Schedule(ArrayLength(pointers), ArrayPointer(pointers)));
}

IdArray LocalNotificationProxy::TriggeredIds() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  std::int32_t* elements = nullptr;
  const HRESULT result = abi_->TriggeredIds(&length, &elements);
  return TakeIds(component, result, length, elements);
}

OptionsArray LocalNotificationProxy::TriggeredNotifications() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  AbiOptions** elements = nullptr;
  const HRESULT result = abi_->TriggeredNotifications(&length, &elements);
  return TakeOptions(component, result, length, elements);
}

std::string LocalNotificationProxy::Type(std::int32_t id) const {
  const Component component = OwnerOf(abi_);
  HSTRING raw = nullptr;
  const HRESULT result = abi_->Type(id, &raw);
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
