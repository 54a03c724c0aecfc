#pragma once

// The component's option records as a host's language projection presents them: classes with
// the names and accessors of the component's own C++ classes (Title() reads, Title(value) writes),
// so that code written against one reads like code written against the other. Each object is a
// handle to an object that lives in the component; copying the handle shares the object, as
// records are shared by reference. A default-constructed wrapper activates a new object through
// the current component (Component::Current); one constructed from nullptr is a null handle,
// which is how an absent record (a missing trigger, no progress bar) comes back.
//
// Differences the boundary imposes: a text crosses as a string handle, so an absent text reads as
// "" and cannot be written back as absent; an absent list (attachments, actions) stays nullopt.
// Every accessor throws ComponentError with the component's failure code when the component
// refuses the call, and AbsentValueError when used on a null handle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "projection/component.h"
#include "surface/component/interfaces.h"

namespace Projection {

// Base of every wrapper: the handle to the object's default interface.
template <class Interface>
class Object {
 public:
  using DefaultInterface = Interface;

  Object(std::nullptr_t) noexcept {}
  explicit Object(Ref<Interface> abi) noexcept : abi_(std::move(abi)) {}

  // False for a null handle.
  explicit operator bool() const noexcept { return static_cast<bool>(abi_); }
  // The default interface, for what the wrapper does not cover; null for a null handle.
  Interface* Abi() const noexcept { return abi_.get(); }
  const Ref<Interface>& AbiRef() const noexcept { return abi_; }

  // True when both handles name the same object (or both are null).
  friend bool operator==(const Object& a, const Object& b) noexcept {
    const Ref<IUnknown> left = a.abi_.template TryAs<IUnknown>();
    const Ref<IUnknown> right = b.abi_.template TryAs<IUnknown>();
    return left.get() == right.get();
  }

 protected:
  Ref<Interface> abi_;
};

}  // namespace Projection

namespace Projection::LocalNotificationProxy::LocalNotification::Toast {

namespace AbiToast = ::ABI::LocalNotificationProxy::LocalNotification::Toast;

// Calendar components; each is absent or holds a value.
class Every : public Object<AbiToast::IEveryClass> {
 public:
  // A new record with every component absent.
  Every();
  explicit Every(const Component& component);
  Every(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit Every(Ref<AbiToast::IEveryClass> abi) noexcept : Object(std::move(abi)) {}

  std::optional<std::int32_t> Minute() const;
  void Minute(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Hour() const;
  void Hour(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Day() const;
  void Day(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Weekday() const;
  void Weekday(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Week() const;
  void Week(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> WeekdayOrdinal() const;
  void WeekdayOrdinal(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> WeekOfMonth() const;
  void WeekOfMonth(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Month() const;
  void Month(std::optional<std::int32_t> value) const;
  // Not carried by the options text: a record read back never has it.
  std::optional<std::int32_t> Quarter() const;
  void Quarter(std::optional<std::int32_t> value) const;
  std::optional<std::int32_t> Year() const;
  void Year(std::optional<std::int32_t> value) const;
};

// How a notification repeats: absent, a unit word, a number of units, or calendar components.
using EveryValue = std::variant<std::monostate, std::string, double, Every>;

class Trigger : public Object<AbiToast::ITriggerClass> {
 public:
  // A new trigger: time fields and In 0, Count and Occurrence 1, no Every, no Unit.
  Trigger();
  explicit Trigger(const Component& component);
  Trigger(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit Trigger(Ref<AbiToast::ITriggerClass> abi) noexcept : Object(std::move(abi)) {}

  // Always "calendar".
  std::string Type() const;
  // Milliseconds since 1970-01-01 UTC; 0 means not given.
  std::int64_t At() const;
  void At(std::int64_t value) const;
  std::int64_t FirstAt() const;
  void FirstAt(std::int64_t value) const;
  std::int64_t Before() const;
  void Before(std::int64_t value) const;
  std::int64_t After() const;
  void After(std::int64_t value) const;
  std::int32_t In() const;
  void In(std::int32_t value) const;
  std::int32_t Count() const;
  void Count(std::int32_t value) const;
  // Which occurrence a trigger read back from a toast stands for; the host cannot set it.
  std::int32_t Occurrence() const;
  // A number comes back as the boxed number it went in as, but as text once read from a toast.
  // Throws ComponentError TYPE_E_TYPEMISMATCH for a value of any other kind.
  EveryValue Every() const;
  void Every(const EveryValue& value) const;
  // "" when absent.
  std::string Unit() const;
  void Unit(std::string_view value) const;
};

// What the button and the input share; an element of Options::Actions.
class IAction : public Object<AbiToast::IAction> {
 public:
  IAction(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit IAction(Ref<AbiToast::IAction> abi) noexcept : Object(std::move(abi)) {}

  std::string ID() const;
  void ID(std::string_view value) const;
  std::string Title() const;
  void Title(std::string_view value) const;
  bool Launch() const;
  void Launch(bool value) const;
};

class Button : public IAction {
 public:
  // A new button: no ID or Title, Launch true.
  Button();
  explicit Button(const Component& component);
  Button(std::nullptr_t) noexcept : IAction(nullptr) {}
};

class Input : public IAction {
 public:
  using DefaultInterface = AbiToast::IInputClass;

  // A new input: no texts, Launch true.
  Input();
  explicit Input(const Component& component);
  Input(std::nullptr_t) noexcept : IAction(nullptr) {}
  // Throws ComponentError E_NOINTERFACE for an object without IAction.
  explicit Input(Ref<AbiToast::IInputClass> abi);
  // The input an action is, or a null Input when it is a button.
  static Input TryFrom(const IAction& action);

  std::string SubmitTitle() const;
  void SubmitTitle(std::string_view value) const;
  std::string EmptyText() const;
  void EmptyText(std::string_view value) const;
  std::string DefaultValue() const;
  void DefaultValue(std::string_view value) const;

 private:
  Ref<AbiToast::IInputClass> input_;
};

class ProgressBar : public Object<AbiToast::IProgressBarClass> {
 public:
  // A new bar: disabled, value 0, texts empty.
  ProgressBar();
  explicit ProgressBar(const Component& component);
  ProgressBar(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit ProgressBar(Ref<AbiToast::IProgressBarClass> abi) noexcept : Object(std::move(abi)) {}

  bool Enabled() const;
  void Enabled(bool value) const;
  std::string Title() const;
  void Title(std::string_view value) const;
  double Value() const;
  void Value(double value) const;
  std::string Status() const;
  void Status(std::string_view value) const;
  std::string Description() const;
  void Description(std::string_view value) const;
};

}  // namespace Projection::LocalNotificationProxy::LocalNotification::Toast

namespace Projection::LocalNotificationProxy::LocalNotification {

namespace AbiNotification = ::ABI::LocalNotificationProxy::LocalNotification;

class Options : public Object<AbiNotification::IOptionsClass> {
 public:
  // A new record: Action "click", numbers 0, Silent false, no texts, lists or sub-records.
  Options();
  explicit Options(const Component& component);
  Options(std::nullptr_t) noexcept : Object(nullptr) {}
  explicit Options(Ref<AbiNotification::IOptionsClass> abi) noexcept : Object(std::move(abi)) {}

  // The action a parsed options text reported, "click" unless it named another; no setter.
  std::string Action() const;
  std::int32_t Id() const;
  void Id(std::int32_t value) const;
  std::string Title() const;
  void Title(std::string_view value) const;
  std::string Text() const;
  void Text(std::string_view value) const;
  std::int32_t Badge() const;
  void Badge(std::int32_t value) const;
  std::string Sound() const;
  void Sound(std::string_view value) const;
  std::string Icon() const;
  void Icon(std::string_view value) const;
  bool Silent() const;
  void Silent(bool value) const;
  // A null handle when the record has none; setting nullptr removes it.
  Toast::Trigger Trigger() const;
  void Trigger(const Toast::Trigger& value) const;
  std::string Data() const;
  void Data(std::string_view value) const;
  std::optional<std::vector<std::string>> Attachments() const;
  void Attachments(const std::optional<std::vector<std::string>>& value) const;
  std::optional<std::vector<Toast::IAction>> Actions() const;
  void Actions(const std::optional<std::vector<Toast::IAction>>& value) const;
  Toast::ProgressBar ProgressBar() const;
  void ProgressBar(const Toast::ProgressBar& value) const;

  // The options text; throws ComponentError (E_POINTER) for a record without trigger.
  std::string GetXml() const;

  // A new record read from an options text, through the factory of Options of the current (or
  // the given) component; throws ComponentError for a text that is not an options text.
  static Options Parse(std::string_view identifier);
  static Options Parse(const Component& component, std::string_view identifier);
};

}  // namespace Projection::LocalNotificationProxy::LocalNotification
