#pragma once

// The component's published binary interface, the one declaration that the component implements
// and every host calls: the seven runtime class names and the eight interfaces with their
// identifiers, the binary form of the classes in LocalNotificationProxy.idl. It includes nothing of
// the component, only the platform's base types (IInspectable, HSTRING, GUID, IReference, ...), as
// a host takes them from the platform SDK, and compiles as C++17 for the installed projection.
//
// The order of the methods is the vtable order and is fixed: a host calls by slot, so reordering,
// inserting or changing a parameter type here breaks every host built before. Every method returns
// a status; a result comes back through the final out-parameter(s), an array as a count and a
// CoTaskMemAlloc'd buffer that the caller frees together with the element references. A text is a
// string handle (null reads as empty); an optional integer is a reference to a boxed Int32 (null is
// absent); an in-array whose element pointer is null is absent.

#include <cstdint>
#include <string_view>

#include "platform/runtime/abi.h"

namespace ABI::LocalNotificationProxy::LocalNotification::Toast {

// A button or a text input; Button's default interface, and Input's beside IInputClass.
struct IAction : IInspectable {
  virtual HRESULT get_ID(HSTRING* value) noexcept = 0;
  virtual HRESULT put_ID(HSTRING value) noexcept = 0;
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT put_Title(HSTRING value) noexcept = 0;
  virtual HRESULT get_Launch(boolean* value) noexcept = 0;
  virtual HRESULT put_Launch(boolean value) noexcept = 0;
};

// The text-input properties of an Input, beside its IAction.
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

// Calendar components; a null reference is an absent component. The writers are not in the
// readers' order: that is how the published vtable has them, and a host that sorted them would
// call the wrong slot.
struct IEveryClass : IInspectable {
  using OptionalInt = ::Windows::Foundation::IReference<std::int32_t>;

  virtual HRESULT get_Day(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Hour(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Minute(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Month(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Quarter(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Week(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Weekday(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_WeekdayOrdinal(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_WeekOfMonth(OptionalInt** value) noexcept = 0;
  virtual HRESULT get_Year(OptionalInt** value) noexcept = 0;
  virtual HRESULT put_Day(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Hour(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Minute(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Month(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Quarter(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_WeekdayOrdinal(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Weekday(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_WeekOfMonth(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Week(OptionalInt* value) noexcept = 0;
  virtual HRESULT put_Year(OptionalInt* value) noexcept = 0;
};

// Every is an any-value: null, a boxed text (a unit word), a boxed number or an Every object.
// Type and Occurrence have no writer.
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

// Action has no writer.
struct IOptionsClass : IInspectable {
  virtual HRESULT get_Action(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Actions(std::uint32_t* valueLength, Toast::IAction*** value) noexcept = 0;
  virtual HRESULT get_Attachments(std::uint32_t* valueLength, HSTRING** value) noexcept = 0;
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
  virtual HRESULT put_Actions(std::uint32_t valueLength, Toast::IAction* const* value) noexcept = 0;
  virtual HRESULT put_Attachments(std::uint32_t valueLength, const HSTRING* value) noexcept = 0;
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

// Served by the factory of Options, so a host can decode an options text without an instance.
struct IOptionsStatic : IInspectable {
  virtual HRESULT Parse(HSTRING identifier, IOptionsClass** result) noexcept = 0;
};

}  // namespace ABI::LocalNotificationProxy::LocalNotification

namespace ABI::LocalNotificationProxy {

// notification (one id, one record) is lower case, as published.
struct ILocalNotificationProxyClass : IInspectable {
  using IOptionsClass = LocalNotification::IOptionsClass;

  virtual HRESULT CancelAll() noexcept = 0;
  virtual HRESULT Cancel(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                         IOptionsClass*** result) noexcept = 0;
  virtual HRESULT ClearAll() noexcept = 0;
  virtual HRESULT Clear(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                        IOptionsClass*** result) noexcept = 0;
  virtual HRESULT HasPermission(boolean* result) noexcept = 0;
  virtual HRESULT Ids(std::uint32_t* resultLength, std::int32_t** result) noexcept = 0;
  virtual HRESULT Notifications(std::uint32_t idsLength, const std::int32_t* ids, std::uint32_t* resultLength,
                                IOptionsClass*** result) noexcept = 0;
  virtual HRESULT notification(std::int32_t id, IOptionsClass** result) noexcept = 0;
  virtual HRESULT ScheduledIds(std::uint32_t* resultLength, std::int32_t** result) noexcept = 0;
  virtual HRESULT ScheduledNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept = 0;
  virtual HRESULT Schedule(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept = 0;
  virtual HRESULT TriggeredIds(std::uint32_t* resultLength, std::int32_t** result) noexcept = 0;
  virtual HRESULT TriggeredNotifications(std::uint32_t* resultLength, IOptionsClass*** result) noexcept = 0;
  virtual HRESULT Type(std::int32_t id, HSTRING* result) noexcept = 0;
  virtual HRESULT Update(std::uint32_t notificationsLength, IOptionsClass* const* notifications) noexcept = 0;
};

// The full names of the seven activatable runtime classes, as DllGetActivationFactory takes them.
namespace RuntimeClass {
inline constexpr std::u16string_view LocalNotificationProxy = u"LocalNotificationProxy.LocalNotificationProxy";
inline constexpr std::u16string_view Options = u"LocalNotificationProxy.LocalNotification.Options";
inline constexpr std::u16string_view Trigger = u"LocalNotificationProxy.LocalNotification.Toast.Trigger";
inline constexpr std::u16string_view Every = u"LocalNotificationProxy.LocalNotification.Toast.Every";
inline constexpr std::u16string_view ProgressBar = u"LocalNotificationProxy.LocalNotification.Toast.ProgressBar";
inline constexpr std::u16string_view Button = u"LocalNotificationProxy.LocalNotification.Toast.Button";
inline constexpr std::u16string_view Input = u"LocalNotificationProxy.LocalNotification.Toast.Input";
}  // namespace RuntimeClass

}  // namespace ABI::LocalNotificationProxy

LNP_INTERFACE_ID(ABI::LocalNotificationProxy::ILocalNotificationProxyClass, "e330af5f-9828-5cb7-47c5-6767b673882a")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::IOptionsStatic, "7b682245-7f23-5fe8-6190-d44caf664f0e")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::IOptionsClass, "bd0dbdd0-90ad-5fe6-49a1-accd8f2c4611")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::Toast::ITriggerClass,
                 "424e4970-df46-5764-7ae6-c6b546fe9995")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::Toast::IEveryClass,
                 "d84afcc1-6f19-5154-6219-34f6113affe3")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::Toast::IProgressBarClass,
                 "b55bbbe9-c5d8-5dd1-545c-6d8e18bba744")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::Toast::IAction, "4ccafcc7-0461-5861-7885-26ad1888a0ed")
LNP_INTERFACE_ID(ABI::LocalNotificationProxy::LocalNotification::Toast::IInputClass,
                 "0f718981-beb3-56c5-52a9-c63568fa19c6")
