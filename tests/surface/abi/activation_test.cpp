// Loading the library and activating its classes, as a host does.

#include <dlfcn.h>

#include <algorithm>
#include <latch>
#include <thread>
#include <vector>

#include "surface/abi/host.h"

namespace Host {
namespace {

// HostTest's SetUp asserts the component loaded and clears the release log and error info; its
// TearDown fails the test for any object left referenced.
class Activation : public HostTest {};

// First in the program, so that when it runs alone (as CTest runs each test) these requests are
// the very first ones and race for the one-time initialisation.
TEST_F(Activation, ConcurrentFirstRequestsAllGetAWorkingFactory) {
  constexpr int kThreads = 8;
  // Each thread waits at the latch until all eight have arrived, so their factory requests start
  // together.
  std::latch start(kThreads);
  // -1 is not S_OK, so a thread that never stored its result fails the check; likewise, an id left
  // empty fails the id check.
  std::vector<HRESULT> results(kThreads, -1);
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // i is captured by value because the loop variable changes. Each thread writes only its own
    // slots, so the shared vectors need no lock.
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      const Com<IActivationFactory> factory = Factory(kOptionsClass, &results[i]);
      const Com<IOptionsStatic> statics = factory.As<IOptionsStatic>();
      // Returning here leaves ids[i] empty, which the check after the join reports.
      if (!statics) return;
      // Each thread parses its own id, so a factory shared wrongly between threads would show up
      // as a mismatched id. The trigger is XML escaped inside an attribute.
      const Text text = Text::Of(
          R"(<options id=")" + std::to_string(i) +
          R"(" badge="0" trigger="&lt;trigger at='0' firstAt='0' before='0' after='0' in='0' count='1' occurrence='1'/&gt;"/>)");
      IOptionsClass* parsed = nullptr;
      if (statics->Parse(text.get(), &parsed) != S_OK) return;
      const Com<IOptionsClass> options(parsed);
      std::int32_t id = -1;
      options->get_Id(&id);
      ids[i] = std::to_string(id);
    });
  }
  // Results are read only after every thread has joined, which also makes their writes visible
  // here.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Hex(results[i]), Hex(S_OK));
    EXPECT_EQ(ids[i], std::to_string(i));
  }
}

// One activatable class: its name and the iids its instances list from GetIids.
struct Activatable {
  std::u16string_view name;
  std::vector<GUID> iids;  // GetIids in order; the first is the default interface
};

// Seven classes in all. Button's only interface is IAction, and Input lists IInputClass and then
// IAction.
const Activatable kClasses[] = {
    {kProxyClass, {Iid<ILocalNotificationProxyClass>::value}},
    {kOptionsClass, {Iid<IOptionsClass>::value}},
    {kTriggerClass, {Iid<ITriggerClass>::value}},
    {kEveryClass, {Iid<IEveryClass>::value}},
    {kProgressBarClass, {Iid<IProgressBarClass>::value}},
    {kButtonClass, {Iid<IAction>::value}},
    {kInputClass, {Iid<IInputClass>::value, Iid<IAction>::value}},
};

// Every published interface. Each instance must answer its own ones and refuse the rest, including
// IOptionsStatic, which only the Options factory serves.
const GUID kPublished[] = {Iid<ILocalNotificationProxyClass>::value,
                           Iid<IOptionsStatic>::value,
                           Iid<IOptionsClass>::value,
                           Iid<ITriggerClass>::value,
                           Iid<IEveryClass>::value,
                           Iid<IProgressBarClass>::value,
                           Iid<IAction>::value,
                           Iid<IInputClass>::value};

TEST_F(Activation, EachOfTheSevenClassesMakesObjectsOfExactlyItsInterfaces) {
  for (const Activatable& activatable : kClasses) {
    const std::string name = Utf8(activatable.name);
    SCOPED_TRACE(name);
    HRESULT result = -1;
    const Com<IActivationFactory> factory = Factory(activatable.name, &result);
    ASSERT_EQ(Hex(result), Hex(S_OK));
    ASSERT_TRUE(factory);
    EXPECT_EQ(RuntimeClassNameOf(factory.get()), name);
    // Only the factory of Options serves statics.
    EXPECT_EQ(static_cast<bool>(factory.As<IOptionsStatic>()), activatable.name == kOptionsClass);

    Com<IInspectable> instance;
    ASSERT_EQ(Hex(factory->ActivateInstance(instance.put())), Hex(S_OK));
    ASSERT_TRUE(instance);
    EXPECT_EQ(RuntimeClassNameOf(instance.get()), name);
    // Starting from FullTrust means a call that wrote nothing would still fail the BaseTrust
    // check.
    TrustLevel trust = FullTrust;
    EXPECT_EQ(Hex(instance->GetTrustLevel(&trust)), Hex(S_OK));
    EXPECT_EQ(trust, BaseTrust);

    // The instance handed out is the default interface itself.
    void* defaultInterface = nullptr;
    ASSERT_EQ(Hex(instance->QueryInterface(activatable.iids.front(), &defaultInterface)), Hex(S_OK));
    // Adopts the reference the query added, so it is released at the end of the iteration and
    // TearDown sees balanced counts.
    const Com<IInspectable> held(static_cast<IInspectable*>(defaultInterface));
    EXPECT_EQ(defaultInterface, static_cast<void*>(instance.get()));

    std::uint32_t count = 0;
    GUID* iids = nullptr;
    ASSERT_EQ(Hex(instance->GetIids(&count, &iids)), Hex(S_OK));
    EXPECT_EQ(std::vector<GUID>(iids, iids + count), activatable.iids);
    // The array is allocated by the component, so it is freed with the runtime's allocator through
    // the component's handle.
    Component().CoTaskMemFree(iids);

    // These three must be answered by every class.
    for (const GUID& base : {Iid<IUnknown>::value, Iid<IInspectable>::value, IID_IAgileObject}) {
      void* found = nullptr;
      EXPECT_EQ(Hex(instance->QueryInterface(base, &found)), Hex(S_OK));
      if (found != nullptr) static_cast<IUnknown*>(found)->Release();
    }
    for (const GUID& other : kPublished) {
      // For Input, IInputClass and IAction must answer S_OK, while IOptionsClass and the other
      // five must answer E_NOINTERFACE.
      const bool own = std::find(activatable.iids.begin(), activatable.iids.end(), other) != activatable.iids.end();
      void* found = nullptr;
      EXPECT_EQ(Hex(instance->QueryInterface(other, &found)), Hex(own ? S_OK : E_NOINTERFACE));
      if (found != nullptr) static_cast<IUnknown*>(found)->Release();
    }
  }
}

TEST_F(Activation, OtherNamesGiveNoFactory) {
  // Names close to real ones: empty, missing or wrong segments, wrong case, a trailing space, and
  // a runtime class that only the runtime provides.
  const std::u16string_view names[] = {
      u"",
      u"LocalNotificationProxy.Options",
      u"LocalNotificationProxy.LocalNotification.Toast.Options",
      u"LocalNotificationProxy.LocalNotification.Trigger",
      u"Toast.Trigger",
      u"localnotificationproxy.localnotificationproxy",
      u"LocalNotificationProxy.LocalNotification.Toast.Button ",
      u"Windows.Foundation.PropertyValue",
  };
  int sentinel = 0;
  for (const std::u16string_view name : names) {
    SCOPED_TRACE(Utf8(name));
    const Text text(name);
    // The slot starts non-null, so a null afterwards proves the failing call cleared it.
    auto* factory = reinterpret_cast<IActivationFactory*>(&sentinel);  // must be cleared by the call
    EXPECT_EQ(Hex(Component().DllGetActivationFactory(text.get(), &factory)), Hex(CLASS_E_CLASSNOTAVAILABLE));
    EXPECT_EQ(factory, nullptr);
  }
  const Text options(kOptionsClass);
  // A null result slot is refused with E_POINTER before the name is looked at.
  EXPECT_EQ(Hex(Component().DllGetActivationFactory(options.get(), nullptr)), Hex(E_POINTER));
}

TEST_F(Activation, ActivateInstanceWithoutResultSlotStillSucceeds) {
  const Com<IActivationFactory> factory = Factory(kTriggerClass);
  ASSERT_TRUE(factory);
  // Without a slot, the instance is made and then dropped, and the call still answers S_OK.
  EXPECT_EQ(Hex(factory->ActivateInstance(nullptr)), Hex(S_OK));
}

TEST_F(Activation, OptionsParseIsServedByTheFactory) {
  const Com<IOptionsStatic> statics = Factory(kOptionsClass).As<IOptionsStatic>();
  ASSERT_TRUE(statics);
  // A negative id, a title, and a trigger whose quotes are escaped twice; at must read back as 5.
  const Text text = Text::Of(
      R"(<options id="-12" badge="3" title="Hi" trigger="&lt;trigger at=&quot;5&quot; firstAt=&quot;0&quot; )"
      R"(before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;2&quot; occurrence=&quot;1&quot;/&gt;"/>)");
  IOptionsClass* raw = nullptr;
  ASSERT_EQ(Hex(statics->Parse(text.get(), &raw)), Hex(S_OK));
  const Com<IOptionsClass> options(raw);
  std::int32_t id = 0;
  HSTRING title = nullptr;
  ITriggerClass* trigger = nullptr;
  options->get_Id(&id);
  options->get_Title(&title);
  options->get_Trigger(&trigger);
  EXPECT_EQ(id, -12);
  EXPECT_EQ(Show(title), R"("Hi")");
  ASSERT_NE(trigger, nullptr);
  const Com<ITriggerClass> held(trigger);
  std::int64_t at = 0;
  trigger->get_At(&at);
  EXPECT_EQ(at, 5);
}

TEST_F(Activation, TheLibraryExportsNothingButTheFactoryFunctionAndThePlatformCalls) {
  // The runtime's functions are found through the component's own handle (its dependency);
  // symbols of the component and of the code linked into it are not.
  for (const char* exported : {"DllGetActivationFactory", "LnpBeginRehearsal", "LnpTakeRehearsedToasts",
                               "LnpRehearsedSchedule", "LnpEndRehearsal"}) {
    SCOPED_TRACE(exported);
    // dlsym on the component's handle searches the component and its dependencies.
    EXPECT_NE(dlsym(Component().handle, exported), nullptr);
  }
  // This runtime function is found through the handle as a dependency, not as a symbol of the
  // component's own.
  EXPECT_NE(dlsym(Component().handle, "WindowsCreateString"), nullptr);
  // Two internal C++ functions of the component, which must not be visible from outside.
  for (const char* hidden : {"_ZN22LocalNotificationProxy8Boundary25FailureOfCurrentExceptionEv",
                             "_ZN22LocalNotificationProxy17LocalNotification7Options5ParseESt17basic_string_"
                             "viewIcSt11char_traitsIcEE"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(dlsym(Component().handle, hidden), nullptr);
  }
}

}  // namespace
}  // namespace Host
