/*
 * Implements the record classes a host uses to describe notifications: the Every repetition
 * pattern, the Trigger timing, the Button and Input actions, the ProgressBar, and the Options
 * record that holds them. Each class owns a reference to a component object and turns every
 * property read or write into one getter or setter call through the Read, Write, ReadText and
 * similar helpers, which check the result code. A record's default constructor activates its
 * runtime class in Component::Current, so the current component must be usable before any record
 * is built. Trigger.Every, Attachments, Actions and Parse need their own conversions and are
 * written out in full.
 */
#include "projection/records.h"

#include "projection/calls.h"

namespace Projection {

namespace Detail {

// Boxes an integer as a property value made by the component's own property-value statics, then
// narrows it to the OptionalInt interface with Component::As. The boxed reference is wrapped
// before Check, so a failed creation still releases whatever was handed back.
Ref<OptionalInt> BoxInt(const Component& component, std::int32_t value) {
  const Ref<Windows::Foundation::IPropertyValueStatics> statics = component.PropertyValues();
  IInspectable* raw = nullptr;
  const HRESULT result = statics->CreateInt32(value, &raw);
  const Ref<IInspectable> boxed(raw, component.Library());
  component.Check(result);
  return Component::As<OptionalInt>(boxed);
}

}  // namespace Detail

namespace LocalNotificationProxy::LocalNotification::Toast {

using namespace Projection::Detail;

// ---- Every ---------------------------------------------------------------------------------

Every::Every() : Every(Component::Current()) {}
// Activates the component's Every runtime class; the default constructor passes
// Component::Current.
Every::Every(const Component& component)
    : Object(component.Activate<AbiToast::IEveryClass>(::ABI::LocalNotificationProxy::RuntimeClass::Every)) {}

// Each of the ten Every fields is an optional integer, read and written through the matching
// getter and setter pair of the Every interface.
std::optional<std::int32_t> Every::Minute() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Minute); }
void Every::Minute(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Minute, value);
}
std::optional<std::int32_t> Every::Hour() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Hour); }
void Every::Hour(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Hour, value);
}
std::optional<std::int32_t> Every::Day() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Day); }
void Every::Day(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Day, value);
}
std::optional<std::int32_t> Every::Weekday() const {
  return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Weekday);
}
void Every::Weekday(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Weekday, value);
}
std::optional<std::int32_t> Every::Week() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Week); }
void Every::Week(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Week, value);
}
std::optional<std::int32_t> Every::WeekdayOrdinal() const {
  return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_WeekdayOrdinal);
}
void Every::WeekdayOrdinal(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_WeekdayOrdinal, value);
}
std::optional<std::int32_t> Every::WeekOfMonth() const {
  return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_WeekOfMonth);
}
void Every::WeekOfMonth(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_WeekOfMonth, value);
}
std::optional<std::int32_t> Every::Month() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Month); }
void Every::Month(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Month, value);
}
std::optional<std::int32_t> Every::Quarter() const {
  return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Quarter);
}
void Every::Quarter(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Quarter, value);
}
std::optional<std::int32_t> Every::Year() const { return ReadOptionalInt(abi_, &AbiToast::IEveryClass::get_Year); }
void Every::Year(std::optional<std::int32_t> value) const {
  WriteOptionalInt(abi_, &AbiToast::IEveryClass::put_Year, value);
}

// ---- Trigger -------------------------------------------------------------------------------

Trigger::Trigger() : Trigger(Component::Current()) {}
Trigger::Trigger(const Component& component)
    : Object(component.Activate<AbiToast::ITriggerClass>(::ABI::LocalNotificationProxy::RuntimeClass::Trigger)) {}

// Type and Occurrence have getters only here; the other scalar fields go through the plain Read
// and Write helpers, and Unit goes through the text helpers.
std::string Trigger::Type() const { return ReadText(abi_, &AbiToast::ITriggerClass::get_Type); }
std::int64_t Trigger::At() const { return Read(abi_, &AbiToast::ITriggerClass::get_At); }
void Trigger::At(std::int64_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_At, value); }
std::int64_t Trigger::FirstAt() const { return Read(abi_, &AbiToast::ITriggerClass::get_FirstAt); }
void Trigger::FirstAt(std::int64_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_FirstAt, value); }
std::int64_t Trigger::Before() const { return Read(abi_, &AbiToast::ITriggerClass::get_Before); }
void Trigger::Before(std::int64_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_Before, value); }
std::int64_t Trigger::After() const { return Read(abi_, &AbiToast::ITriggerClass::get_After); }
void Trigger::After(std::int64_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_After, value); }
std::int32_t Trigger::In() const { return Read(abi_, &AbiToast::ITriggerClass::get_In); }
void Trigger::In(std::int32_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_In, value); }
std::int32_t Trigger::Count() const { return Read(abi_, &AbiToast::ITriggerClass::get_Count); }
void Trigger::Count(std::int32_t value) const { Write(abi_, &AbiToast::ITriggerClass::put_Count, value); }
std::int32_t Trigger::Occurrence() const { return Read(abi_, &AbiToast::ITriggerClass::get_Occurrence); }
std::string Trigger::Unit() const { return ReadText(abi_, &AbiToast::ITriggerClass::get_Unit); }
void Trigger::Unit(std::string_view value) const { WriteText(abi_, &AbiToast::ITriggerClass::put_Unit, value); }

// Reads the Every field, which the interface hands out untyped, and picks the variant case by what
// the object turns out to be. Null gives monostate, an Every record gives a Toast::Every, a boxed
// string gives its UTF-8 text, and any numeric scalar box is read through GetDouble as a double.
// Anything else throws TYPE_E_TYPEMISMATCH.
EveryValue Trigger::Every() const {
  using Windows::Foundation::IPropertyValue;
  using Windows::Foundation::PropertyType;
  IInspectable* raw = nullptr;
  const HRESULT result = Target(abi_).get_Every(&raw);
  // The value is wrapped before Check, so the object is released if the call failed with something
  // handed back.
  const Ref<IInspectable> value(raw, abi_.Owner());
  const Component component = OwnerOf(abi_);
  component.Check(result);
  if (!value) return std::monostate{};
  if (Ref<AbiToast::IEveryClass> record = value.TryAs<AbiToast::IEveryClass>()) return Toast::Every(std::move(record));
  // A value that is not a property value leaves box null and type Empty, so it skips both the text
  // and the numeric branches and reaches the throw.
  const Ref<IPropertyValue> box = value.TryAs<IPropertyValue>();
  PropertyType type = PropertyType::Empty;
  if (box) component.Check(box->get_Type(&type));
  if (type == PropertyType::String) {
    HSTRING text = nullptr;
    // The string handle is owned before Check, as with the object above.
    const HRESULT got = box->GetString(&text);
    const HString owned(text, abi_.Owner());
    component.Check(got);
    return owned.ToUtf8();
  }
  boolean numeric = 0;
  if (box) component.Check(box->get_IsNumericScalar(&numeric));
  // This is reached only for a box that does not hold a string.
  if (numeric != 0) {
    double number = 0;
    component.Check(box->GetDouble(&number));
    return number;
  }
  throw ComponentError(TYPE_E_TYPEMISMATCH, "Trigger.Every holds neither a text, a number nor an Every record");
}

// Boxes the variant into one untyped object and puts it: text through CreateString, a double
// through CreateDouble, and an Every record through its own IInspectable interface. Monostate
// leaves boxed null, so a null is put, which the getter reads back as monostate.
void Trigger::Every(const EveryValue& value) const {
  const Component component = OwnerOf(abi_);
  Ref<IInspectable> boxed;
  if (const auto* text = std::get_if<std::string>(&value)) {
    // The HString lives until the end of this branch, past CreateString's use of it.
    const HString handle(component, *text);
    IInspectable* raw = nullptr;
    const HRESULT result = component.PropertyValues()->CreateString(handle.get(), &raw);
    boxed = Ref<IInspectable>(raw, component.Library());
    component.Check(result);
  } else if (const auto* number = std::get_if<double>(&value)) {
    IInspectable* raw = nullptr;
    const HRESULT result = component.PropertyValues()->CreateDouble(*number, &raw);
    boxed = Ref<IInspectable>(raw, component.Library());
    component.Check(result);
  } else if (const auto* record = std::get_if<Toast::Every>(&value)) {
    boxed = record->AbiRef().TryAs<IInspectable>();
  }
  component.Check(Target(abi_).put_Every(boxed.get()));
}

// ---- Actions -------------------------------------------------------------------------------

std::string IAction::ID() const { return ReadText(abi_, &AbiToast::IAction::get_ID); }
// ID, Title and Launch belong to IAction, so Button and Input records reach them through the same
// interface.
void IAction::ID(std::string_view value) const { WriteText(abi_, &AbiToast::IAction::put_ID, value); }
std::string IAction::Title() const { return ReadText(abi_, &AbiToast::IAction::get_Title); }
void IAction::Title(std::string_view value) const { WriteText(abi_, &AbiToast::IAction::put_Title, value); }
bool IAction::Launch() const { return ReadBool(abi_, &AbiToast::IAction::get_Launch); }
void IAction::Launch(bool value) const { WriteBool(abi_, &AbiToast::IAction::put_Launch, value); }

Button::Button() : Button(Component::Current()) {}
// A Button is activated directly as IAction and adds no fields of its own here.
Button::Button(const Component& component)
    : IAction(component.Activate<AbiToast::IAction>(::ABI::LocalNotificationProxy::RuntimeClass::Button)) {}

Input::Input() : Input(Component::Current()) {}
Input::Input(const Component& component)
    : Input(component.Activate<AbiToast::IInputClass>(::ABI::LocalNotificationProxy::RuntimeClass::Input)) {}
// An Input keeps two references: the IAction base for the shared fields, converted with
// Component::As, and input_ for SubmitTitle, EmptyText and DefaultValue.
Input::Input(Ref<AbiToast::IInputClass> abi) : IAction(Component::As<AbiToast::IAction>(abi)), input_(std::move(abi)) {}

// Yields a null Input when the action's object does not support the Input interface, and a full
// Input otherwise.
Input Input::TryFrom(const IAction& action) {
  Ref<AbiToast::IInputClass> input = action.AbiRef().TryAs<AbiToast::IInputClass>();
  if (!input) return Input(nullptr);
  return Input(std::move(input));
}

// The Input-only fields go through input_, not the IAction base reference.
std::string Input::SubmitTitle() const { return ReadText(input_, &AbiToast::IInputClass::get_SubmitTitle); }
void Input::SubmitTitle(std::string_view value) const {
  WriteText(input_, &AbiToast::IInputClass::put_SubmitTitle, value);
}
std::string Input::EmptyText() const { return ReadText(input_, &AbiToast::IInputClass::get_EmptyText); }
void Input::EmptyText(std::string_view value) const { WriteText(input_, &AbiToast::IInputClass::put_EmptyText, value); }
std::string Input::DefaultValue() const { return ReadText(input_, &AbiToast::IInputClass::get_DefaultValue); }
void Input::DefaultValue(std::string_view value) const {
  WriteText(input_, &AbiToast::IInputClass::put_DefaultValue, value);
}

// ---- ProgressBar ---------------------------------------------------------------------------

ProgressBar::ProgressBar() : ProgressBar(Component::Current()) {}
// Activates the ProgressBar runtime class; its fields are plain scalar or text properties.
ProgressBar::ProgressBar(const Component& component)
    : Object(
          component.Activate<AbiToast::IProgressBarClass>(::ABI::LocalNotificationProxy::RuntimeClass::ProgressBar)) {}

bool ProgressBar::Enabled() const { return ReadBool(abi_, &AbiToast::IProgressBarClass::get_Enabled); }
void ProgressBar::Enabled(bool value) const { WriteBool(abi_, &AbiToast::IProgressBarClass::put_Enabled, value); }
std::string ProgressBar::Title() const { return ReadText(abi_, &AbiToast::IProgressBarClass::get_Title); }
void ProgressBar::Title(std::string_view value) const {
  WriteText(abi_, &AbiToast::IProgressBarClass::put_Title, value);
}
double ProgressBar::Value() const { return Read(abi_, &AbiToast::IProgressBarClass::get_Value); }
void ProgressBar::Value(double value) const { Write(abi_, &AbiToast::IProgressBarClass::put_Value, value); }
std::string ProgressBar::Status() const { return ReadText(abi_, &AbiToast::IProgressBarClass::get_Status); }
void ProgressBar::Status(std::string_view value) const {
  WriteText(abi_, &AbiToast::IProgressBarClass::put_Status, value);
}
std::string ProgressBar::Description() const { return ReadText(abi_, &AbiToast::IProgressBarClass::get_Description); }
void ProgressBar::Description(std::string_view value) const {
  WriteText(abi_, &AbiToast::IProgressBarClass::put_Description, value);
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast

// ---- Options -------------------------------------------------------------------------------

namespace LocalNotificationProxy::LocalNotification {

using namespace Projection::Detail;
using I = AbiNotification::IOptionsClass;

Options::Options() : Options(Component::Current()) {}
// Activates the Options runtime class; Options is the record that Schedule, Update and the listing
// operations of the entry class pass across.
Options::Options(const Component& component)
    : Object(component.Activate<I>(::ABI::LocalNotificationProxy::RuntimeClass::Options)) {}

// Action can only be read; the remaining scalar and text fields each map to one getter and setter
// of the Options interface.
std::string Options::Action() const { return ReadText(abi_, &I::get_Action); }
std::int32_t Options::Id() const { return Read(abi_, &I::get_Id); }
void Options::Id(std::int32_t value) const { Write(abi_, &I::put_Id, value); }
std::string Options::Title() const { return ReadText(abi_, &I::get_Title); }
void Options::Title(std::string_view value) const { WriteText(abi_, &I::put_Title, value); }
std::string Options::Text() const { return ReadText(abi_, &I::get_Text); }
void Options::Text(std::string_view value) const { WriteText(abi_, &I::put_Text, value); }
std::int32_t Options::Badge() const { return Read(abi_, &I::get_Badge); }
void Options::Badge(std::int32_t value) const { Write(abi_, &I::put_Badge, value); }
std::string Options::Sound() const { return ReadText(abi_, &I::get_Sound); }
void Options::Sound(std::string_view value) const { WriteText(abi_, &I::put_Sound, value); }
std::string Options::Icon() const { return ReadText(abi_, &I::get_Icon); }
void Options::Icon(std::string_view value) const { WriteText(abi_, &I::put_Icon, value); }
bool Options::Silent() const { return ReadBool(abi_, &I::get_Silent); }
void Options::Silent(bool value) const { WriteBool(abi_, &I::put_Silent, value); }
// The nested Trigger and ProgressBar records are read and written as objects through ReadObject
// and WriteObject.
Toast::Trigger Options::Trigger() const { return ReadObject<Toast::Trigger>(abi_, &I::get_Trigger); }
void Options::Trigger(const Toast::Trigger& value) const { WriteObject(abi_, &I::put_Trigger, value); }
std::string Options::Data() const { return ReadText(abi_, &I::get_Data); }
void Options::Data(std::string_view value) const { WriteText(abi_, &I::put_Data, value); }
Toast::ProgressBar Options::ProgressBar() const { return ReadObject<Toast::ProgressBar>(abi_, &I::get_ProgressBar); }
void Options::ProgressBar(const Toast::ProgressBar& value) const { WriteObject(abi_, &I::put_ProgressBar, value); }

// Reads the attachments as text. TakeArray wraps each handed-out HSTRING in an owning HString tied
// to the component's library, then the handles are turned into UTF-8 one by one; an absent array
// gives nullopt, kept apart from an empty list.
std::optional<std::vector<std::string>> Options::Attachments() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  HSTRING* elements = nullptr;
  const HRESULT result = abi_->get_Attachments(&length, &elements);
  const auto owned = TakeArray(component, result, length, elements,
                               [&](HSTRING element) { return HString(element, component.Library()); });
  if (!owned) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(owned->size());
  for (const HString& text : *owned) texts.push_back(text.ToUtf8());
  return texts;
}

// Builds one HString per text and passes their raw handles. handles owns every string until
// put_Attachments returns. raw is left without a value when value is absent, so the absent and
// empty cases stay distinct up to ArrayLength and ArrayPointer.
void Options::Attachments(const std::optional<std::vector<std::string>>& value) const {
  const Component component = OwnerOf(abi_);
  std::vector<HString> handles;
  std::optional<std::vector<HSTRING>> raw;
  if (value) {
    raw.emplace();
    for (const std::string& text : *value) {
      handles.emplace_back(component, text);
      raw->push_back(handles.back().get());
    }
  }
  component.Check(abi_->put_Attachments(ArrayLength(raw), ArrayPointer(raw)));
}

// Wraps each handed-out action pointer as a base IAction; Input::TryFrom recovers the Input fields
// of one that supports them. The optional from TakeArray is returned as is.
std::optional<std::vector<Toast::IAction>> Options::Actions() const {
  const Component component = OwnerOf(abi_);
  std::uint32_t length = 0;
  Toast::AbiToast::IAction** elements = nullptr;
  const HRESULT result = abi_->get_Actions(&length, &elements);
  return TakeArray(component, result, length, elements, [&](Toast::AbiToast::IAction* element) {
    return Toast::IAction(Ref<Toast::AbiToast::IAction>(element, component.Library()));
  });
}

// Passes borrowed raw pointers; the actions in value are held by the caller's reference until
// put_Actions returns.
void Options::Actions(const std::optional<std::vector<Toast::IAction>>& value) const {
  const Component component = OwnerOf(abi_);
  std::optional<std::vector<Toast::AbiToast::IAction*>> raw;
  if (value) {
    raw.emplace();
    for (const Toast::IAction& action : *value) raw->push_back(action.Abi());
  }
  component.Check(abi_->put_Actions(ArrayLength(raw), ArrayPointer(raw)));
}

// GetXml is a method rather than a property and has no setter; its text comes back through the
// same ReadText path as the fields.
std::string Options::GetXml() const { return ReadText(abi_, &I::GetXml); }

Options Options::Parse(std::string_view identifier) { return Parse(Component::Current(), identifier); }

// Builds an Options record from identifier through the static Parse of the Options class factory,
// obtained by converting the factory to IOptionsStatic. The result is owned before Check, so a
// failed parse that still handed back an object releases it; on success the Options takes that
// reference.
Options Options::Parse(const Component& component, std::string_view identifier) {
  const Ref<AbiNotification::IOptionsStatic> statics = Component::As<AbiNotification::IOptionsStatic>(
      component.Factory(::ABI::LocalNotificationProxy::RuntimeClass::Options));
  const HString text(component, identifier);
  AbiNotification::IOptionsClass* raw = nullptr;
  const HRESULT result = statics->Parse(text.get(), &raw);
  Ref<AbiNotification::IOptionsClass> owned(raw, component.Library());
  component.Check(result);
  return Options(std::move(owned));
}

}  // namespace LocalNotificationProxy::LocalNotification

}  // namespace Projection
