#pragma once

// The objects the host holds: one wrapper class per runtime class, each forwarding its interface
// methods to a C++ record through the crossing rules. Records are shared, never copied, and a
// record has at most one live wrapper, so the host gets back the very object it put in.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "options/options.h"
#include "options/toast/action.h"
#include "options/toast/every.h"
#include "options/toast/progress_bar.h"
#include "options/toast/trigger.h"
#include "platform/runtime/implements.h"
#include "surface/component/crossing.h"
#include "surface/component/interfaces.h"
#include "surface/local_notification_proxy.h"

namespace ABI::LocalNotificationProxy {

// Private, never published: answered only by objects this library made, so a pointer the host
// hands back can be told apart from a foreign object that merely implements the same public
// interface.
struct IComponentObject : IUnknown {};

}  // namespace ABI::LocalNotificationProxy

LNP_INTERFACE_ID(ABI::LocalNotificationProxy::IComponentObject, "ffe917da-1bdd-4ff9-8c79-3462eb5b9ac3")

namespace LocalNotificationProxy::Boundary {

using Platform::Runtime::Implements;
using Platform::Runtime::Ref;

// An object of this component: answers the listed public interfaces, IUnknown, IInspectable,
// IAgileObject (it may be called from any thread) and the private IComponentObject.
template <class... Public>
class ComponentObject : public Implements<Public..., Abi::IComponentObject> {
 public:
  // The first listed interface; it stands for the object wherever one pointer has to.
  using DefaultInterface = std::tuple_element_t<0, std::tuple<Public...>>;

  // The public interfaces only: the private one is nothing a host can use.
  HRESULT GetIids(std::uint32_t* iidCount, GUID** iids) noexcept override {
    return Platform::Runtime::ListIids<Public...>(iidCount, iids);
  }
};

// The wrapper of a shared record. Wrappers are made only by Wrap, which keeps a weak registry
// from record to wrapper: it holds no reference, and an entry leaves it when the wrapper's count
// reaches 0. That transition happens only under the registry's lock, so Wrap never hands out a
// wrapper that is already being destroyed. The count of Implements stays at 1 for the whole life
// of the wrapper and is dropped once, by the last Release, to destroy it.
template <class Derived, class Record, class Default, class... Further>
class RecordObject : public ComponentObject<Default, Further...> {
  using Base = ComponentObject<Default, Further...>;

 public:
  using RecordType = Record;

  // The live wrapper of record, or a new one; null for a null record. Throws std::bad_alloc.
  static Ref<Derived> Wrap(std::shared_ptr<Record> record) {
    Ref<Derived> result;
    if (!record) return result;
    Registry& registry = TheRegistry();
    const std::lock_guard<std::mutex> lock(registry.mutex);
    const auto [entry, added] = registry.objects.try_emplace(record.get(), nullptr);
    if (!added) {
      // Under the lock a registered wrapper's count is at least 1, so this cannot revive it.
      entry->second->references_.fetch_add(1, std::memory_order_relaxed);
      result.Attach(static_cast<Derived*>(entry->second));
      return result;
    }
    try {
      result.Attach(new Derived(std::move(record)));
    } catch (...) {
      registry.objects.erase(entry);
      throw;
    }
    entry->second = result.get();
    return result;
  }

  // A new record with its defaults, in a new wrapper.
  static Ref<Derived> Create() { return Wrap(std::make_shared<Record>()); }

  // The record itself, shared with every other holder.
  const std::shared_ptr<Record>& Held() const noexcept { return record_; }

  std::uint32_t AddRef() noexcept override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Only a release that may be the last takes the registry's lock; the others stay lock-free.
  std::uint32_t Release() noexcept override {
    std::uint32_t current = references_.load(std::memory_order_relaxed);
    while (current > 1) {
      if (references_.compare_exchange_weak(current, current - 1, std::memory_order_acq_rel,
                                            std::memory_order_relaxed)) {
        return current - 1;
      }
    }
    Registry& registry = TheRegistry();
    {
      const std::lock_guard<std::mutex> lock(registry.mutex);
      const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
      if (left != 0) return left;
      const auto entry = registry.objects.find(record_.get());
      if (entry != registry.objects.end() && entry->second == this) registry.objects.erase(entry);
    }
    Base::Release();
    return 0;
  }

 protected:
  explicit RecordObject(std::shared_ptr<Record> record) noexcept : record_(std::move(record)) {}

  std::u16string_view RuntimeClassName() const noexcept override { return Derived::ClassName; }

  // A property read: the getter's value crossed out to value; the failure code of whatever throws.
  template <class Result, class Class, class Value>
  HRESULT Get(Result* value, Value (Class::*getter)() const) const noexcept {
    return Call(value, [&]() -> decltype(auto) { return ((*record_).*getter)(); });
  }
  template <class Element, class Class, class Value>
  HRESULT Get(std::uint32_t* length, Element** value, Value (Class::*getter)() const) const noexcept {
    return Call(length, value, [&]() -> decltype(auto) { return ((*record_).*getter)(); });
  }
  // A property write: value crossed in and handed to the setter, which does not run when the
  // value is refused.
  template <class Class, class Argument, class Value>
  HRESULT Put(void (Class::*setter)(Argument), Value value) noexcept {
    return Call([&] { ((*record_).*setter)(FromAbi(value)); });
  }
  template <class Class, class Argument, class Element>
  HRESULT Put(void (Class::*setter)(Argument), std::uint32_t length, const Element* value) noexcept {
    return Call([&] { ((*record_).*setter)(ArrayFromAbi(length, value)); });
  }

 private:
  struct Registry {
    std::mutex mutex;
    std::unordered_map<const void*, RecordObject*> objects;
  };

  // Never destroyed: wrappers may be released while the process exits.
  static Registry& TheRegistry() {
    static Registry* const registry = new Registry;
    return *registry;
  }

  std::atomic<std::uint32_t> references_{1};
  const std::shared_ptr<Record> record_;
};

namespace Records = ::LocalNotificationProxy::LocalNotification;

class OptionsObject final : public RecordObject<OptionsObject, Records::Options, AbiNotification::IOptionsClass> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::Options;
  using RecordObject::RecordObject;
  using Options = Records::Options;

  HRESULT get_Action(HSTRING* value) noexcept override { return Get(value, &Options::Action); }
  HRESULT get_Actions(std::uint32_t* length, AbiToast::IAction*** value) noexcept override {
    return Get(length, value, &Options::Actions);
  }
  HRESULT get_Attachments(std::uint32_t* length, HSTRING** value) noexcept override {
    return Get(length, value, &Options::Attachments);
  }
  HRESULT get_Badge(std::int32_t* value) noexcept override { return Get(value, &Options::Badge); }
  HRESULT get_Data(HSTRING* value) noexcept override { return Get(value, &Options::Data); }
  HRESULT get_Icon(HSTRING* value) noexcept override { return Get(value, &Options::Icon); }
  HRESULT get_Id(std::int32_t* value) noexcept override { return Get(value, &Options::Id); }
  HRESULT get_ProgressBar(AbiToast::IProgressBarClass** value) noexcept override {
    return Get(value, &Options::ProgressBar);
  }
  HRESULT get_Silent(boolean* value) noexcept override { return Get(value, &Options::Silent); }
  HRESULT get_Sound(HSTRING* value) noexcept override { return Get(value, &Options::Sound); }
  HRESULT get_Text(HSTRING* value) noexcept override { return Get(value, &Options::Text); }
  HRESULT get_Title(HSTRING* value) noexcept override { return Get(value, &Options::Title); }
  HRESULT get_Trigger(AbiToast::ITriggerClass** value) noexcept override { return Get(value, &Options::Trigger); }
  HRESULT GetXml(HSTRING* result) noexcept override { return Get(result, &Options::GetXml); }
  HRESULT put_Actions(std::uint32_t length, AbiToast::IAction* const* value) noexcept override {
    return Put(&Options::Actions, length, value);
  }
  HRESULT put_Attachments(std::uint32_t length, const HSTRING* value) noexcept override {
    return Put(&Options::Attachments, length, value);
  }
  HRESULT put_Badge(std::int32_t value) noexcept override { return Put(&Options::Badge, value); }
  HRESULT put_Data(HSTRING value) noexcept override { return Put(&Options::Data, value); }
  HRESULT put_Icon(HSTRING value) noexcept override { return Put(&Options::Icon, value); }
  HRESULT put_Id(std::int32_t value) noexcept override { return Put(&Options::Id, value); }
  HRESULT put_ProgressBar(AbiToast::IProgressBarClass* value) noexcept override {
    return Put(&Options::ProgressBar, value);
  }
  HRESULT put_Silent(boolean value) noexcept override { return Put(&Options::Silent, value); }
  HRESULT put_Sound(HSTRING value) noexcept override { return Put(&Options::Sound, value); }
  HRESULT put_Text(HSTRING value) noexcept override { return Put(&Options::Text, value); }
  HRESULT put_Title(HSTRING value) noexcept override { return Put(&Options::Title, value); }
  HRESULT put_Trigger(AbiToast::ITriggerClass* value) noexcept override { return Put(&Options::Trigger, value); }
};

class TriggerObject final : public RecordObject<TriggerObject, Records::Toast::Trigger, AbiToast::ITriggerClass> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::Trigger;
  using RecordObject::RecordObject;
  using Trigger = Records::Toast::Trigger;

  HRESULT get_After(std::int64_t* value) noexcept override { return Get(value, &Trigger::After); }
  HRESULT get_At(std::int64_t* value) noexcept override { return Get(value, &Trigger::At); }
  HRESULT get_Before(std::int64_t* value) noexcept override { return Get(value, &Trigger::Before); }
  HRESULT get_Count(std::int32_t* value) noexcept override { return Get(value, &Trigger::Count); }
  HRESULT get_Every(IInspectable** value) noexcept override { return Get(value, &Trigger::Every); }
  HRESULT get_FirstAt(std::int64_t* value) noexcept override { return Get(value, &Trigger::FirstAt); }
  HRESULT get_In(std::int32_t* value) noexcept override { return Get(value, &Trigger::In); }
  HRESULT get_Occurrence(std::int32_t* value) noexcept override { return Get(value, &Trigger::Occurrence); }
  HRESULT get_Type(HSTRING* value) noexcept override { return Get(value, &Trigger::Type); }
  HRESULT get_Unit(HSTRING* value) noexcept override { return Get(value, &Trigger::Unit); }
  HRESULT put_After(std::int64_t value) noexcept override { return Put(&Trigger::After, value); }
  HRESULT put_At(std::int64_t value) noexcept override { return Put(&Trigger::At, value); }
  HRESULT put_Before(std::int64_t value) noexcept override { return Put(&Trigger::Before, value); }
  HRESULT put_Count(std::int32_t value) noexcept override { return Put(&Trigger::Count, value); }
  HRESULT put_Every(IInspectable* value) noexcept override { return Put(&Trigger::Every, value); }
  HRESULT put_FirstAt(std::int64_t value) noexcept override { return Put(&Trigger::FirstAt, value); }
  HRESULT put_In(std::int32_t value) noexcept override { return Put(&Trigger::In, value); }
  HRESULT put_Unit(HSTRING value) noexcept override { return Put(&Trigger::Unit, value); }
};

class EveryObject final : public RecordObject<EveryObject, Records::Toast::Every, AbiToast::IEveryClass> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::Every;
  using RecordObject::RecordObject;
  using Every = Records::Toast::Every;

  HRESULT get_Day(OptionalInt** value) noexcept override { return Get(value, &Every::Day); }
  HRESULT get_Hour(OptionalInt** value) noexcept override { return Get(value, &Every::Hour); }
  HRESULT get_Minute(OptionalInt** value) noexcept override { return Get(value, &Every::Minute); }
  HRESULT get_Month(OptionalInt** value) noexcept override { return Get(value, &Every::Month); }
  HRESULT get_Quarter(OptionalInt** value) noexcept override { return Get(value, &Every::Quarter); }
  HRESULT get_Week(OptionalInt** value) noexcept override { return Get(value, &Every::Week); }
  HRESULT get_Weekday(OptionalInt** value) noexcept override { return Get(value, &Every::Weekday); }
  HRESULT get_WeekdayOrdinal(OptionalInt** value) noexcept override { return Get(value, &Every::WeekdayOrdinal); }
  HRESULT get_WeekOfMonth(OptionalInt** value) noexcept override { return Get(value, &Every::WeekOfMonth); }
  HRESULT get_Year(OptionalInt** value) noexcept override { return Get(value, &Every::Year); }
  HRESULT put_Day(OptionalInt* value) noexcept override { return Put(&Every::Day, value); }
  HRESULT put_Hour(OptionalInt* value) noexcept override { return Put(&Every::Hour, value); }
  HRESULT put_Minute(OptionalInt* value) noexcept override { return Put(&Every::Minute, value); }
  HRESULT put_Month(OptionalInt* value) noexcept override { return Put(&Every::Month, value); }
  HRESULT put_Quarter(OptionalInt* value) noexcept override { return Put(&Every::Quarter, value); }
  HRESULT put_WeekdayOrdinal(OptionalInt* value) noexcept override { return Put(&Every::WeekdayOrdinal, value); }
  HRESULT put_Weekday(OptionalInt* value) noexcept override { return Put(&Every::Weekday, value); }
  HRESULT put_WeekOfMonth(OptionalInt* value) noexcept override { return Put(&Every::WeekOfMonth, value); }
  HRESULT put_Week(OptionalInt* value) noexcept override { return Put(&Every::Week, value); }
  HRESULT put_Year(OptionalInt* value) noexcept override { return Put(&Every::Year, value); }
};

class ProgressBarObject final
    : public RecordObject<ProgressBarObject, Records::Toast::ProgressBar, AbiToast::IProgressBarClass> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::ProgressBar;
  using RecordObject::RecordObject;
  using ProgressBar = Records::Toast::ProgressBar;

  HRESULT get_Description(HSTRING* value) noexcept override { return Get(value, &ProgressBar::Description); }
  HRESULT get_Enabled(boolean* value) noexcept override { return Get(value, &ProgressBar::Enabled); }
  HRESULT get_Status(HSTRING* value) noexcept override { return Get(value, &ProgressBar::Status); }
  HRESULT get_Title(HSTRING* value) noexcept override { return Get(value, &ProgressBar::Title); }
  HRESULT get_Value(double* value) noexcept override { return Get(value, &ProgressBar::Value); }
  HRESULT put_Description(HSTRING value) noexcept override { return Put(&ProgressBar::Description, value); }
  HRESULT put_Enabled(boolean value) noexcept override { return Put(&ProgressBar::Enabled, value); }
  HRESULT put_Status(HSTRING value) noexcept override { return Put(&ProgressBar::Status, value); }
  HRESULT put_Title(HSTRING value) noexcept override { return Put(&ProgressBar::Title, value); }
  HRESULT put_Value(double value) noexcept override { return Put(&ProgressBar::Value, value); }
};

// The IAction methods, shared by Button and Input.
template <class Derived, class Record, class... Interfaces>
class ActionObject : public RecordObject<Derived, Record, Interfaces...> {
  using Base = RecordObject<Derived, Record, Interfaces...>;
  using Action = Records::Toast::IAction;

 public:
  HRESULT get_ID(HSTRING* value) noexcept override { return this->Get(value, &Action::ID); }
  HRESULT put_ID(HSTRING value) noexcept override { return this->Put(&Action::ID, value); }
  HRESULT get_Title(HSTRING* value) noexcept override { return this->Get(value, &Action::Title); }
  HRESULT put_Title(HSTRING value) noexcept override { return this->Put(&Action::Title, value); }
  HRESULT get_Launch(boolean* value) noexcept override { return this->Get(value, &Action::Launch); }
  HRESULT put_Launch(boolean value) noexcept override { return this->Put(&Action::Launch, value); }

 protected:
  using Base::Base;
};

class ButtonObject final : public ActionObject<ButtonObject, Records::Toast::Button, AbiToast::IAction> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::Button;
  using ActionObject::ActionObject;
};

class InputObject final
    : public ActionObject<InputObject, Records::Toast::Input, AbiToast::IInputClass, AbiToast::IAction> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::Input;
  using ActionObject::ActionObject;
  using Input = Records::Toast::Input;

  HRESULT get_DefaultValue(HSTRING* value) noexcept override { return Get(value, &Input::DefaultValue); }
  HRESULT get_EmptyText(HSTRING* value) noexcept override { return Get(value, &Input::EmptyText); }
  HRESULT get_SubmitTitle(HSTRING* value) noexcept override { return Get(value, &Input::SubmitTitle); }
  HRESULT put_DefaultValue(HSTRING value) noexcept override { return Put(&Input::DefaultValue, value); }
  HRESULT put_EmptyText(HSTRING value) noexcept override { return Put(&Input::EmptyText, value); }
  HRESULT put_SubmitTitle(HSTRING value) noexcept override { return Put(&Input::SubmitTitle, value); }
};

// The entry class. It shares no record with the host, so it needs no registry.
class ProxyObject final : public ComponentObject<Abi::ILocalNotificationProxyClass> {
 public:
  static constexpr std::u16string_view ClassName = Abi::RuntimeClass::LocalNotificationProxy;

  static Ref<ProxyObject> Create() { return Platform::Runtime::Make<ProxyObject>(); }

  HRESULT CancelAll() noexcept override;
  HRESULT Cancel(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                 IOptionsClass*** result) noexcept override;
  HRESULT ClearAll() noexcept override;
  HRESULT Clear(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                IOptionsClass*** result) noexcept override;
  HRESULT HasPermission(boolean* result) noexcept override;
  HRESULT Ids(std::uint32_t* resultLength, std::int32_t** result) noexcept override;
  HRESULT Notifications(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                        IOptionsClass*** result) noexcept override;
  HRESULT notification(std::int32_t id, IOptionsClass** result) noexcept override;
  HRESULT ScheduledIds(std::uint32_t* resultLength, std::int32_t** result) noexcept override;
  HRESULT ScheduledNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept override;
  HRESULT Schedule(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept override;
  HRESULT TriggeredIds(std::uint32_t* resultLength, std::int32_t** result) noexcept override;
  HRESULT TriggeredNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept override;
  HRESULT Type(std::int32_t id, HSTRING* result) noexcept override;
  HRESULT Update(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept override;

 protected:
  std::u16string_view RuntimeClassName() const noexcept override { return ClassName; }

 private:
  ::LocalNotificationProxy::LocalNotificationProxy proxy;
};

}  // namespace LocalNotificationProxy::Boundary
