// The component's classes as JavaScript classes, the way the platform's JavaScript projection
// presents them: member names in camel case, properties as accessors, statics on the class,
// numbers checked for range, failures thrown as Errors carrying the failure code in `number`.
// Each JavaScript object wraps one projection handle; one wrapper per component object is kept
// (weakly) so that reading the same object twice gives the same JavaScript object.
//
// The component is reached only through the host-side projection (dlopen, DllGetActivationFactory
// and the interfaces); it is loaded on the first activation, so that the application id and store
// chosen in JavaScript are in the environment before the component's platform reads them.

#include <node_api.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "activations.h"
#include "napi_support.h"
#include "projection/component_location.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"

namespace LnpNode {

namespace {

namespace P = Projection::LocalNotificationProxy;
using Proxy = P::LocalNotificationProxy;
using Options = P::LocalNotification::Options;
using Trigger = P::LocalNotification::Toast::Trigger;
using Every = P::LocalNotification::Toast::Every;
using EveryValue = P::LocalNotification::Toast::EveryValue;
using ProgressBar = P::LocalNotification::Toast::ProgressBar;
using Action = P::LocalNotification::Toast::IAction;
using Input = P::LocalNotification::Toast::Input;
// A button is held as its IAction handle: it has no members of its own.
using Button = Action;

// One alternative per JavaScript class, in the order of CLASS_NAMES; a Button is held as its
// IAction handle.
using Object = std::variant<Proxy, Options, Trigger, Every, ProgressBar, Action, Input>;
// The index order must match the Object variant's alternatives and the MEMBERS table in Init. Wrap
// picks a constructor by variant index, and Construct reads its class index from the callback
// data.
constexpr std::array<const char*, 7> CLASS_NAMES = {
    "LocalNotificationProxy", "Options", "Trigger", "Every", "ProgressBar", "Button", "Input"};

// Marks the objects this addon wrapped, so that a foreign wrapped object is never taken for one.
constexpr napi_type_tag WRAPPER_TAG = {0x4c4e50206e6f6465ull, 0x7772617070657231ull};

// A Native is owned by exactly one JavaScript wrapper. Wrap or Construct creates it, Attach hands
// it to napi_wrap, and Finalize deletes it when the wrapper is collected.
struct Native {
  Object object;
  // The object's IUnknown, which names it whatever interface it was reached through.
  const void* identity = nullptr;
  // Weak: the JavaScript wrapper, while it lives.
  napi_ref self = nullptr;
};

// Per-environment data: Init installs it once and DeleteState frees it when the environment goes
// away.
struct State {
  std::array<napi_ref, CLASS_NAMES.size()> constructors{};
  // Maps a component identity to the Native of its wrapper. Attach adds entries, and Finalize
  // removes one only while it still points at the finalized Native.
  std::unordered_map<const void*, Native*> wrappers;
  std::filesystem::path componentPath;
  // Set once by Loaded. After that, Configure refuses any different path.
  std::optional<Projection::Component> component;
  // The object a constructor called by Wrap adopts instead of activating a new one.
  Native* adopting = nullptr;

  // The component, loaded on first use; throws Error ERROR_MOD_NOT_FOUND when it cannot be.
  const Projection::Component& Loaded() {
    if (!component) {
      // An unset or empty path fails with E_FAIL before any load is tried.
      if (componentPath.empty()) throw Failure{Failure::Kind::Error, E_FAIL, "no component library is configured"};
      // If constructing the Component throws, the optional stays empty, so a later call tries the
      // load again.
      component.emplace(componentPath);
    }
    return *component;
  }
};

State& StateOf(napi_env env) {
  void* data = nullptr;
  Ok(env, napi_get_instance_data(env, &data));
  // Null data means Init never installed State for this environment.
  if (data == nullptr) throw Failure{Failure::Kind::Error, E_UNEXPECTED, "the addon is not initialised"};
  return *static_cast<State*>(data);
}

template <class T>
const void* IdentityOf(const T& handle) {
  // Querying IUnknown gives one pointer per component object, whatever interface the handle holds.
  // That is why it serves as the key in wrappers.
  return handle.AbiRef().template TryAs<IUnknown>().get();
}

// "HasPermission" -> "hasPermission", "ID" -> "id", "GetXml" -> "getXml": the leading run of
// capitals in lower case, except the last of a longer run that begins a word ("UIElement" ->
// "uiElement").
std::string Camel(std::string_view name) {
  std::size_t run = 0;
  while (run < name.size() && std::isupper(static_cast<unsigned char>(name[run]))) ++run;
  std::size_t lower = run;
  // Example: for "UIElement", run is 3 and name[3] is 'l', so lower becomes 2 and only "UI" is
  // lowered, giving "uiElement". For "ID", run equals the size, so both letters are lowered.
  if (run > 1 && run < name.size() && std::islower(static_cast<unsigned char>(name[run]))) lower = run - 1;
  std::string camel(name);
  for (std::size_t i = 0; i < lower; ++i)
    camel[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(camel[i])));
  return camel;
}

// ---- wrappers ------------------------------------------------------------------------------

void Finalize(napi_env env, void* data, void*) {
  auto* native = static_cast<Native*>(data);
  void* raw = nullptr;
  // The map is touched only while instance data is still set. The pointer comparison keeps an
  // older wrapper's finalizer from erasing the entry that a newer wrapper of the same object has
  // put there.
  if (napi_get_instance_data(env, &raw) == napi_ok && raw != nullptr) {
    auto& wrappers = static_cast<State*>(raw)->wrappers;
    if (auto found = wrappers.find(native->identity); found != wrappers.end() && found->second == native)
      wrappers.erase(found);
  }
  if (native->self != nullptr) napi_delete_reference(env, native->self);
  delete native;
}

// Makes self the wrapper of native, which it then owns.
void Attach(napi_env env, napi_value self, std::unique_ptr<Native> native) {
  napi_ref weak = nullptr;
  // A count of zero makes the reference weak, so the map never keeps a wrapper alive. Wrap reads
  // it back as null once the wrapper is collected.
  Ok(env, napi_create_reference(env, self, 0, &weak));
  // If napi_wrap fails, the weak reference is deleted, and the Native, still held by the
  // unique_ptr, is freed when Ok throws.
  if (const napi_status status = napi_wrap(env, self, native.get(), Finalize, nullptr, nullptr); status != napi_ok) {
    napi_delete_reference(env, weak);
    Ok(env, status);
  }
  // Ownership moves to the wrapper only after napi_wrap succeeds; from here on Finalize deletes
  // the Native.
  Native* owned = native.release();
  owned->self = weak;
  Ok(env, napi_type_tag_object(env, self, &WRAPPER_TAG));
  // This overwrites any entry left by an earlier wrapper of the same identity that was collected
  // but is not yet finalized.
  StateOf(env).wrappers[owned->identity] = owned;
}

Native* NativeOf(napi_env env, napi_value value) {
  // Non-objects and untagged objects give null, which Self and ObjectIn turn into TypeErrors.
  if (TypeOf(env, value) != napi_object) return nullptr;
  bool tagged = false;
  Ok(env, napi_check_object_type_tag(env, value, &WRAPPER_TAG, &tagged));
  if (!tagged) return nullptr;
  void* data = nullptr;
  Ok(env, napi_unwrap(env, value, &data));
  return static_cast<Native*>(data);
}

// The JavaScript wrapper of a component object: the one already made for it while that lives,
// else a new one of its class; null for a null handle.
napi_value Wrap(napi_env env, Object object) {
  State& state = StateOf(env);
  const void* identity = std::visit([](const auto& handle) { return IdentityOf(handle); }, object);
  if (identity == nullptr) return Null(env);
  if (auto found = state.wrappers.find(identity); found != state.wrappers.end()) {
    napi_value existing = nullptr;
    Ok(env, napi_get_reference_value(env, found->second->self, &existing));
    // A found entry whose weak reference yields null belongs to a collected wrapper. A new wrapper
    // is made, and Attach replaces the entry.
    if (existing != nullptr) return existing;
  }
  auto native = std::make_unique<Native>(Native{std::move(object), identity, nullptr});
  napi_value constructor = nullptr;
  // The variant index picks the class: an Input handle gets the Input constructor and an Action
  // handle gets the Button one.
  Ok(env, napi_get_reference_value(env, state.constructors[native->object.index()], &constructor));
  napi_value token = nullptr;
  // The external carries the Native's address, so Construct can tell Wrap's own call apart from a
  // script passing some other external.
  Ok(env, napi_create_external(env, native.get(), nullptr, nullptr, &token));
  // adopting is a single slot, which Construct empties by exchange when it takes the Native.
  state.adopting = native.release();
  napi_value instance = nullptr;
  const napi_status status = napi_new_instance(env, constructor, 1, &token, &instance);
  // Still set when the constructor did not adopt it.
  std::unique_ptr<Native> unadopted(std::exchange(state.adopting, nullptr));
  // The status is checked only after the slot is cleared. A failed construction therefore neither
  // leaks the Native nor leaves it for a later `new` to adopt.
  Ok(env, status);
  return instance;
}

napi_value Wrap(napi_env env, const Action& action) {
  // An IAction that also answers as Input is wrapped as an Input; any other IAction becomes a
  // Button.
  if (Input input = Input::TryFrom(action)) return Wrap(env, Object(std::move(input)));
  return Wrap(env, Object(action));
}

// kind is the CLASS_NAMES index; any index past 5 activates an Input.
Object Activate(const Projection::Component& component, std::size_t kind) {
  switch (kind) {
    case 0: return Proxy(component);
    case 1: return Options(component);
    case 2: return Trigger(component);
    case 3: return Every(component);
    case 4: return ProgressBar(component);
    // The Button is activated as its own class and then held as its IAction handle, which is the
    // Button alternative of Object.
    case 5: return Action(P::LocalNotification::Toast::Button(component));
    default: return Input(component);
  }
}

// The constructor of every class: `new X()` activates a new object; Wrap's call adopts one.
napi_value Construct(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    // The class index arrives as the callback data pointer that Init gave napi_define_class.
    const std::size_t kind = reinterpret_cast<std::uintptr_t>(call.data);
    if (call.newTarget == nullptr)
      throw TypeFailure(std::string("Class constructor ") + CLASS_NAMES[kind] + " cannot be invoked without 'new'");
    State& state = StateOf(env);
    // Adoption needs both a pending Native and the exact external Wrap made. Any other argument to
    // `new X(...)` is ignored, and a fresh object is activated.
    if (state.adopting != nullptr && TypeOf(env, call.Arg(0)) == napi_external) {
      void* data = nullptr;
      Ok(env, napi_get_value_external(env, call.Arg(0), &data));
      if (data == state.adopting) {
        Attach(env, call.self, std::unique_ptr<Native>(std::exchange(state.adopting, nullptr)));
        return call.self;
      }
    }
    // Loaded runs here, so the first `new` of any class is what loads the component.
    Object object = Activate(state.Loaded(), kind);
    const void* identity = std::visit([](const auto& handle) { return IdentityOf(handle); }, object);
    Attach(env, call.self, std::make_unique<Native>(Native{std::move(object), identity, nullptr}));
    return call.self;
  });
}

// The handle behind `this`; TypeError when `this` is not an object of class T.
template <class T>
const T& Self(napi_env env, napi_value self) {
  Native* native = NativeOf(env, self);
  // The alternative must be exactly T. So an Input wrapper fails on a Button accessor and a Button
  // wrapper fails on an Input accessor, even though both are IActions.
  if (native == nullptr || !std::holds_alternative<T>(native->object)) throw TypeFailure("Illegal invocation");
  return std::get<T>(native->object);
}

// ---- values out ------------------------------------------------------------------------------

napi_value Out(napi_env env, const std::string& text) { return String(env, text); }
napi_value Out(napi_env env, bool flag) { return Boolean(env, flag); }
napi_value Out(napi_env env, double number) { return Number(env, number); }
napi_value Out(napi_env env, std::int32_t number) { return Number(env, number); }
// 64-bit values pass through double, rounding above 2^53 in magnitude.
napi_value Out(napi_env env, std::int64_t number) { return Number(env, static_cast<double>(number)); }
napi_value Out(napi_env env, std::optional<std::int32_t> number) { return number ? Number(env, *number) : Null(env); }
napi_value Out(napi_env env, const Options& record) { return Wrap(env, Object(record)); }
napi_value Out(napi_env env, const Trigger& trigger) { return Wrap(env, Object(trigger)); }
napi_value Out(napi_env env, const ProgressBar& bar) { return Wrap(env, Object(bar)); }

template <class T>
napi_value ArrayOut(napi_env env, const std::vector<T>& elements) {
  napi_value array = NewArray(env, elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Action elements go through Wrap's IAction overload, so each becomes an Input or a Button
    // wrapper according to what it supports.
    if constexpr (std::is_same_v<T, Action>) {
      SetElement(env, array, static_cast<std::uint32_t>(i), Wrap(env, elements[i]));
    } else {
      SetElement(env, array, static_cast<std::uint32_t>(i), Out(env, elements[i]));
    }
  }
  return array;
}

template <class T>
napi_value Out(napi_env env, const std::optional<std::vector<T>>& elements) {
  return elements ? ArrayOut(env, *elements) : Null(env);
}

napi_value Out(napi_env env, const EveryValue& value) {
  // An empty value reads as null, an Every becomes its wrapper, and any other held value goes
  // through the Out overload for its type.
  return std::visit(
      [&](const auto& held) -> napi_value {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::monostate>) {
          return Null(env);
        } else if constexpr (std::is_same_v<Held, Every>) {
          return Wrap(env, Object(held));
        } else {
          return Out(env, held);
        }
      },
      value);
}

// ---- values in -------------------------------------------------------------------------------

// How the class is named in a TypeError.
template <class T>
constexpr const char* PHRASE = "an object of this component";
template <>
constexpr const char* PHRASE<Options> = "an Options";
template <>
constexpr const char* PHRASE<Trigger> = "a Trigger";
template <>
constexpr const char* PHRASE<ProgressBar> = "a ProgressBar";
template <>
constexpr const char* PHRASE<Action> = "a Button or an Input";

template <class T>
T ObjectIn(napi_env env, napi_value value, const char* what);

// A value of type T from JavaScript; by default an object of one of the component's classes.
template <class T>
struct InOf {
  static T In(napi_env env, napi_value value, const char* what) { return ObjectIn<T>(env, value, what); }
};

template <>
struct InOf<std::string> {
  static std::string In(napi_env env, napi_value value, const char* what) { return TextIn(env, value, what); }
};
template <>
struct InOf<bool> {
  static bool In(napi_env env, napi_value value, const char* what) { return BooleanIn(env, value, what); }
};
template <>
struct InOf<double> {
  static double In(napi_env env, napi_value value, const char* what) { return DoubleIn(env, value, what); }
};
template <>
struct InOf<std::int32_t> {
  static std::int32_t In(napi_env env, napi_value value, const char* what) { return Int32In(env, value, what); }
};
template <>
struct InOf<std::int64_t> {
  static std::int64_t In(napi_env env, napi_value value, const char* what) { return Int64In(env, value, what); }
};
template <>
struct InOf<std::optional<std::int32_t>> {
  static std::optional<std::int32_t> In(napi_env env, napi_value value, const char* what) {
    if (IsNullish(env, value)) return std::nullopt;
    return Int32In(env, value, what);
  }
};

// An object of one of the component's classes; null and undefined are the null handle.
template <class T>
T ObjectIn(napi_env env, napi_value value, const char* what) {
  if (IsNullish(env, value)) return T(nullptr);
  Native* native = NativeOf(env, value);
  // A wrapper of another class, a foreign object, or any other non-null value falls through to the
  // TypeError below.
  if (native != nullptr) {
    if constexpr (std::is_same_v<T, Action>) {
      // For Action, both Button and Input wrappers are accepted, and an Input is returned as an
      // Action.
      if (const auto* button = std::get_if<Action>(&native->object)) return *button;
      if (const auto* input = std::get_if<Input>(&native->object)) return *input;
    } else if (const auto* object = std::get_if<T>(&native->object)) {
      return *object;
    }
  }
  throw TypeFailure(std::string(what) + " must be " + PHRASE<T> + " or null");
}

template <class T>
struct InOf<std::optional<std::vector<T>>> {
  static std::optional<std::vector<T>> In(napi_env env, napi_value value, const char* what) {
    const auto elements = ArrayIn(env, value, what);
    // An empty result from ArrayIn becomes nullopt. Every element is read with the same name, so
    // an element's error does not say which index failed.
    if (!elements) return std::nullopt;
    std::vector<T> copied;
    copied.reserve(elements->size());
    for (napi_value element : *elements) copied.push_back(InOf<T>::In(env, element, what));
    return copied;
  }
};
template <>
struct InOf<EveryValue> {
  static EveryValue In(napi_env env, napi_value value, const char* what) {
    // undefined and null become the empty alternative, strings are kept as text and numbers as
    // doubles, and an object must be an Every wrapper.
    switch (TypeOf(env, value)) {
      case napi_undefined:
      case napi_null: return std::monostate{};
      case napi_string: return TextIn(env, value, what);
      case napi_number: return DoubleIn(env, value, what);
      default:
        if (Native* native = NativeOf(env, value); native != nullptr && std::holds_alternative<Every>(native->object))
          return std::get<Every>(native->object);
        throw TypeFailure(std::string(what) + " must be a unit word, a number, an Every or null");
    }
  }
};

// ---- class members ---------------------------------------------------------------------------

template <class T, auto Get>
napi_value Getter(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 0);
    // Self runs before Get, so a getter borrowed onto another object throws "Illegal invocation".
    return Get(env, Self<T>(env, call.self));
  });
}

template <class T, auto Set>
napi_value Setter(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    Set(env, Self<T>(env, call.self), call.Arg(0));
    return Undefined(env);
  });
}

napi_property_descriptor Describe(napi_env env, std::string_view name, napi_callback method, napi_callback get,
                                  napi_callback set, napi_property_attributes attributes, void* data = nullptr) {
  napi_property_descriptor descriptor{};
  // Every member name passes through Camel, so "GetXml" is exposed as "getXml" and "ScheduledIds"
  // as "scheduledIds".
  descriptor.name = String(env, Camel(name));
  descriptor.method = method;
  descriptor.getter = get;
  descriptor.setter = set;
  descriptor.attributes = attributes;
  descriptor.data = data;
  return descriptor;
}

napi_property_descriptor Accessor(napi_env env, std::string_view name, napi_callback get, napi_callback set) {
  // Accessors are enumerable and configurable, while Method makes members writable and
  // configurable but not enumerable.
  constexpr auto attributes = static_cast<napi_property_attributes>(napi_enumerable | napi_configurable);
  return Describe(env, name, nullptr, get, set, attributes);
}

napi_property_descriptor Method(napi_env env, std::string_view name, napi_callback method, void* data = nullptr,
                                bool isStatic = false) {
  auto attributes = static_cast<napi_property_attributes>(napi_writable | napi_configurable);
  // Static members are placed on the constructor, which is how Options.parse is reached.
  if (isStatic) attributes = static_cast<napi_property_attributes>(attributes | napi_static);
  return Describe(env, name, method, nullptr, nullptr, attributes, data);
}

// Name read as the getter's value; written by the setter with the getter's type.
#define LNP_PROPERTY(T, Name)                                                               \
  Accessor(env, #Name, &Getter<T, [](napi_env e, const T& o) { return Out(e, o.Name()); }>, \
           &Setter<T, [](napi_env e, const T& o, napi_value v) {                            \
             static const std::string what = #T "." + Camel(#Name);                         \
             o.Name(InOf<std::decay_t<decltype(o.Name())>>::In(e, v, what.c_str()));        \
           }>)
// A read-only property has no setter, so an assignment never reaches the component.
#define LNP_READONLY(T, Name) \
  Accessor(env, #Name, &Getter<T, [](napi_env e, const T& o) { return Out(e, o.Name()); }>, nullptr)

std::vector<napi_property_descriptor> OptionsMembers(napi_env env);
std::vector<napi_property_descriptor> ProxyMembers(napi_env env);

std::vector<napi_property_descriptor> TriggerMembers(napi_env env) {
  // Occurrence and Type have getters only; the other Trigger members can be read and written.
  return {LNP_PROPERTY(Trigger, After), LNP_PROPERTY(Trigger, At),         LNP_PROPERTY(Trigger, Before),
          LNP_PROPERTY(Trigger, Count), LNP_PROPERTY(Trigger, Every),      LNP_PROPERTY(Trigger, FirstAt),
          LNP_PROPERTY(Trigger, In),    LNP_READONLY(Trigger, Occurrence), LNP_READONLY(Trigger, Type),
          LNP_PROPERTY(Trigger, Unit)};
}

std::vector<napi_property_descriptor> EveryMembers(napi_env env) {
  return {LNP_PROPERTY(Every, Day),     LNP_PROPERTY(Every, Hour),           LNP_PROPERTY(Every, Minute),
          LNP_PROPERTY(Every, Month),   LNP_PROPERTY(Every, Quarter),        LNP_PROPERTY(Every, Week),
          LNP_PROPERTY(Every, Weekday), LNP_PROPERTY(Every, WeekdayOrdinal), LNP_PROPERTY(Every, WeekOfMonth),
          LNP_PROPERTY(Every, Year)};
}

std::vector<napi_property_descriptor> ProgressBarMembers(napi_env env) {
  return {LNP_PROPERTY(ProgressBar, Description), LNP_PROPERTY(ProgressBar, Enabled), LNP_PROPERTY(ProgressBar, Status),
          LNP_PROPERTY(ProgressBar, Title), LNP_PROPERTY(ProgressBar, Value)};
}

// Button members are called on the IAction handle, which is why Button and Input share ID, Title
// and Launch.
std::vector<napi_property_descriptor> ButtonMembers(napi_env env) {
  return {LNP_PROPERTY(Button, ID), LNP_PROPERTY(Button, Title), LNP_PROPERTY(Button, Launch)};
}

std::vector<napi_property_descriptor> InputMembers(napi_env env) {
  return {LNP_PROPERTY(Input, ID),           LNP_PROPERTY(Input, Title),     LNP_PROPERTY(Input, Launch),
          LNP_PROPERTY(Input, DefaultValue), LNP_PROPERTY(Input, EmptyText), LNP_PROPERTY(Input, SubmitTitle)};
}

napi_value GetXml(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 0);
    return Out(env, Self<Options>(env, call.self).GetXml());
  });
}

napi_value Parse(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    // The type check runs before TextIn, so a non-string gets this message rather than TextIn's.
    if (TypeOf(env, call.Arg(0)) != napi_string) throw TypeFailure("Options.parse takes the options text as a string");
    const std::string text = TextIn(env, call.Arg(0), "Options.parse");
    // Because Parse is static, it loads the component itself instead of going through an existing
    // object, and its result comes back as an Options wrapper.
    return Out(env, Options::Parse(StateOf(env).Loaded(), text));
  });
}

std::vector<napi_property_descriptor> OptionsMembers(napi_env env) {
  return {
      LNP_READONLY(Options, Action),  LNP_PROPERTY(Options, Actions),     LNP_PROPERTY(Options, Attachments),
      LNP_PROPERTY(Options, Badge),   LNP_PROPERTY(Options, Data),        LNP_PROPERTY(Options, Icon),
      LNP_PROPERTY(Options, Id),      LNP_PROPERTY(Options, ProgressBar), LNP_PROPERTY(Options, Silent),
      LNP_PROPERTY(Options, Sound),   LNP_PROPERTY(Options, Text),        LNP_PROPERTY(Options, Title),
      LNP_PROPERTY(Options, Trigger), Method(env, "GetXml", &GetXml),     Method(env, "Parse", &Parse, nullptr, true)};
}

#undef LNP_PROPERTY
#undef LNP_READONLY

// ---- the entry class's operations ------------------------------------------------------------

using Finish = AsyncFinish;
using Run = AsyncRun;

// Each entry is exposed twice on LocalNotificationProxy, once as a synchronous method and once
// with the "Async" suffix. Both forms share the same prepare.
struct Operation {
  const char* name;
  // Crosses the arguments in on the main thread.
  Run (*prepare)(napi_env env, const Call& call, const Proxy& proxy);
};

using IdsArgument = std::optional<std::vector<std::int32_t>>;
using OptionsArgument = std::optional<std::vector<Options>>;

template <class R>
Finish Result(R value) {
  // The value is moved into the finisher. Id and Options vectors become arrays, and everything
  // else goes through Out.
  return [held = std::move(value)](napi_env env) {
    if constexpr (std::is_same_v<R, std::vector<std::int32_t>> || std::is_same_v<R, std::vector<Options>>) {
      return ArrayOut(env, held);
    } else {
      return Out(env, held);
    }
  };
}

Finish Nothing() {
  return [](napi_env env) { return Undefined(env); };
}

IdsArgument IdsIn(napi_env env, napi_value value) { return InOf<IdsArgument>::In(env, value, "ids"); }
OptionsArgument RecordsIn(napi_env env, napi_value value) {
  return InOf<OptionsArgument>::In(env, value, "notifications");
}

// The kinds of operation by what they take: nothing, an id array, one id or a records array.
template <auto Member>
Run WithoutArguments(napi_env, const Call&, const Proxy& proxy) {
  return [proxy] {
    // A void member finishes as undefined; for any other member, its return value is carried into
    // the finisher.
    if constexpr (std::is_void_v<decltype((proxy.*Member)())>) {
      return (proxy.*Member)(), Nothing();
    } else {
      return Result((proxy.*Member)());
    }
  };
}

template <auto Member>
Run WithIds(napi_env env, const Call& call, const Proxy& proxy) {
  // The arguments are converted before the Run exists, so bad arguments throw at once even for the
  // Async form. The task keeps its own copy of the proxy handle.
  return [proxy, ids = IdsIn(env, call.Arg(0))] { return Result((proxy.*Member)(ids)); };
}

template <auto Member>
Run WithId(napi_env env, const Call& call, const Proxy& proxy) {
  return [proxy, id = Int32In(env, call.Arg(0), "id")] { return Result((proxy.*Member)(id)); };
}

template <auto Member>
Run WithRecords(napi_env env, const Call& call, const Proxy& proxy) {
  return [proxy, records = RecordsIn(env, call.Arg(0))] { return (proxy.*Member)(records), Nothing(); };
}

// In the order of the entry class's interface.
const Operation OPERATIONS[] = {
    {"CancelAll", &WithoutArguments<&Proxy::CancelAll>},
    {"Cancel", &WithIds<&Proxy::Cancel>},
    {"ClearAll", &WithoutArguments<&Proxy::ClearAll>},
    {"Clear", &WithIds<&Proxy::Clear>},
    {"HasPermission", &WithoutArguments<&Proxy::HasPermission>},
    {"Ids", &WithoutArguments<&Proxy::Ids>},
    {"Notifications", &WithIds<&Proxy::Notifications>},
    {"notification", &WithId<&Proxy::notification>},
    {"ScheduledIds", &WithoutArguments<&Proxy::ScheduledIds>},
    {"ScheduledNotifications", &WithoutArguments<&Proxy::ScheduledNotifications>},
    {"Schedule", &WithRecords<&Proxy::Schedule>},
    {"TriggeredIds", &WithoutArguments<&Proxy::TriggeredIds>},
    {"TriggeredNotifications", &WithoutArguments<&Proxy::TriggeredNotifications>},
    {"Type", &WithId<&Proxy::Type>},
    {"Update", &WithRecords<&Proxy::Update>},
};

napi_value Synchronous(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    const auto& operation = *static_cast<const Operation*>(call.data);
    // prepare converts the arguments, the Run is called at once, and its finisher is applied to
    // env, all within this one call.
    return operation.prepare(env, call, Self<Proxy>(env, call.self))()(env);
  });
}

napi_value Asynchronous(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    const auto& operation = *static_cast<const Operation*>(call.data);
    Run run = operation.prepare(env, call, Self<Proxy>(env, call.self));
    // StartAsync is given the operation's name without the Async suffix.
    return StartAsync(env, operation.name, std::move(run));
  });
}

std::vector<napi_property_descriptor> ProxyMembers(napi_env env) {
  std::vector<napi_property_descriptor> members;
  for (const Operation& operation : OPERATIONS) {
    // Const is dropped only so the entry can pass as callback data; Synchronous and Asynchronous
    // read it back as const.
    void* data = const_cast<Operation*>(&operation);
    members.push_back(Method(env, operation.name, &Synchronous, data));
    // For "Cancel" this yields "cancel" and, after Camel, "cancelAsync"; "notification" keeps its
    // lower-case start.
    members.push_back(Method(env, std::string(operation.name) + "Async", &Asynchronous, data));
  }
  return members;
}

// ---- module ----------------------------------------------------------------------------------

// configure(componentPath): the library the first activation loads.
napi_value Configure(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    State& state = StateOf(env);
    const std::string path = TextIn(env, call.Arg(0), "componentPath");
    // Repeating the loaded path is accepted and a different one fails with E_ILLEGAL_METHOD_CALL.
    // Before loading, the path may change any number of times.
    if (state.component && state.component->Path() != path)
      throw Failure{Failure::Kind::Error, E_ILLEGAL_METHOD_CALL, "the component is loaded already"};
    state.componentPath = path;
    return Undefined(env);
  });
}

// loaded(): whether the component has been loaded (so its platform has read the environment).
napi_value IsLoaded(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    Arguments(env, info, 0);
    return Boolean(env, StateOf(env).component.has_value());
  });
}

void DeleteState(napi_env env, void* data, void*) {
  auto* state = static_cast<State*>(data);
  // Each constructor reference was created in Init with a count of 1 and is deleted here before
  // State itself is freed.
  for (napi_ref constructor : state->constructors)
    if (constructor != nullptr) napi_delete_reference(env, constructor);
  delete state;
}

napi_value Init(napi_env env, napi_value exports) {
  return Guard(env, [&] {
    auto state = std::make_unique<State>();
    // State is released only after napi_set_instance_data succeeds; if that call fails, the
    // unique_ptr frees it.
    Ok(env, napi_set_instance_data(env, state.get(), DeleteState, nullptr));
    State& installed = *state.release();
    using Members = std::vector<napi_property_descriptor> (*)(napi_env);
    constexpr std::array<Members, CLASS_NAMES.size()> MEMBERS = {&ProxyMembers, &OptionsMembers,     &TriggerMembers,
                                                                 &EveryMembers, &ProgressBarMembers, &ButtonMembers,
                                                                 &InputMembers};
    for (std::size_t kind = 0; kind < CLASS_NAMES.size(); ++kind) {
      const std::vector<napi_property_descriptor> members = MEMBERS[kind](env);
      napi_value constructor = nullptr;
      // The class index goes in as the constructor's data, so Construct knows which class to
      // activate.
      Ok(env, napi_define_class(env, CLASS_NAMES[kind], NAPI_AUTO_LENGTH, &Construct,
                                reinterpret_cast<void*>(static_cast<std::uintptr_t>(kind)), members.size(),
                                members.data(), &constructor));
      // A strong reference keeps each constructor alive for Wrap to use after Init returns.
      Ok(env, napi_create_reference(env, constructor, 1, &installed.constructors[kind]));
      SetProperty(env, exports, CLASS_NAMES[kind], constructor);
    }
    const napi_property_descriptor functions[] = {
        Method(env, "configure", &Configure),
        Method(env, "loaded", &IsLoaded),
    };
    Ok(env, napi_define_properties(env, exports, std::size(functions), functions));
    SetProperty(env, exports, "componentFileName", String(env, Projection::ComponentFileName));
    // The activation functions go onto the same exports object as the classes.
    DefineActivations(env, exports);
    return exports;
  });
}

}  // namespace

}  // namespace LnpNode

// The module initializes once per environment, so each environment gets its own State, classes and
// wrapper map.
NAPI_MODULE_INIT() { return LnpNode::Init(env, exports); }
