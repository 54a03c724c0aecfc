// What the binary boundary adds to a call: the same operations once on the C++ classes directly
// and once through the shared library as a host reaches it (DllGetActivationFactory, vtable slots,
// string handles). The difference of each pair is the boundary's cost.

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "options/options.h"
#include "options/toast/trigger.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/implements.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/utf.h"
#include "surface/component/interfaces.h"
#include "surface/local_notification_proxy.h"

namespace {

using Platform::Runtime::HStringHandle;
using Platform::Runtime::Ref;
using IOptionsClass = ABI::LocalNotificationProxy::LocalNotification::IOptionsClass;
using ITriggerClass = ABI::LocalNotificationProxy::LocalNotification::Toast::ITriggerClass;
using IProxyClass = ABI::LocalNotificationProxy::ILocalNotificationProxyClass;
using Records = std::vector<std::shared_ptr<LocalNotificationProxy::LocalNotification::Options>>;

constexpr std::string_view kTitle = "Meeting in room 4";

std::int64_t InAnHourMs() {
  const auto now = std::chrono::system_clock::now() + std::chrono::hours(1);
  return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

// A new object of the runtime class, through the library's only export; aborts when the library
// cannot be loaded, since no figure would mean anything then.
template <class Interface>
Ref<Interface> Activate(std::u16string_view className) {
  using GetFactory = HRESULT (*)(HSTRING, IActivationFactory**) noexcept;
  static const GetFactory getFactory = [] {
    void* library = dlopen(LNP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) std::abort();
    return reinterpret_cast<GetFactory>(dlsym(library, "DllGetActivationFactory"));
  }();
  HStringHandle name;
  WindowsCreateString(className.data(), static_cast<std::uint32_t>(className.size()), name.put());
  Ref<IActivationFactory> factory;
  Ref<IInspectable> instance;
  if (getFactory(name.get(), factory.put()) != S_OK || factory->ActivateInstance(instance.put()) != S_OK) std::abort();
  return instance.As<Interface>();
}

Ref<IOptionsClass> BoundaryRecord() {
  Ref<IOptionsClass> options = Activate<IOptionsClass>(u"LocalNotificationProxy.LocalNotification.Options");
  const Ref<ITriggerClass> trigger = Activate<ITriggerClass>(u"LocalNotificationProxy.LocalNotification.Toast.Trigger");
  trigger->put_At(InAnHourMs());
  options->put_Id(7);
  options->put_Title(Platform::Runtime::MakeHString(kTitle).get());
  options->put_Trigger(trigger.get());
  return options;
}

std::shared_ptr<LocalNotificationProxy::LocalNotification::Options> DirectRecord() {
  auto options = std::make_shared<LocalNotificationProxy::LocalNotification::Options>();
  auto trigger = std::make_shared<LocalNotificationProxy::LocalNotification::Toast::Trigger>();
  trigger->At(InAnHourMs());
  options->Id(7);
  options->Title(std::string(kTitle));
  options->Trigger(trigger);
  return options;
}

void Direct_GetId(benchmark::State& state) {
  const auto options = DirectRecord();
  for (auto _ : state) benchmark::DoNotOptimize(options->Id());
}
BENCHMARK(Direct_GetId);

void Boundary_GetId(benchmark::State& state) {
  const Ref<IOptionsClass> options = BoundaryRecord();
  for (auto _ : state) {
    std::int32_t id = 0;
    options->get_Id(&id);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(Boundary_GetId);

// The C++ caller gets a reference to the text; the copy is what a caller that keeps it pays.
void Direct_GetTitle(benchmark::State& state) {
  const auto options = DirectRecord();
  for (auto _ : state) {
    std::optional<std::string> title = options->Title();
    benchmark::DoNotOptimize(title);
  }
}
BENCHMARK(Direct_GetTitle);

// The host gets a string handle of its own, and frees it.
void Boundary_GetTitle(benchmark::State& state) {
  const Ref<IOptionsClass> options = BoundaryRecord();
  for (auto _ : state) {
    HSTRING title = nullptr;
    options->get_Title(&title);
    benchmark::DoNotOptimize(title);
    WindowsDeleteString(title);
  }
}
BENCHMARK(Boundary_GetTitle);

void Boundary_PutTitle(benchmark::State& state) {
  const Ref<IOptionsClass> options = BoundaryRecord();
  const HStringHandle title = Platform::Runtime::MakeHString(kTitle);
  for (auto _ : state) options->put_Title(title.get());
}
BENCHMARK(Boundary_PutTitle);

// Scheduling one record, the schedule emptied between iterations outside the timing.
void Direct_Schedule(benchmark::State& state) {
  LocalNotificationProxy::LocalNotificationProxy proxy;
  const std::optional<Records> records = Records{DirectRecord()};
  for (auto _ : state) {
    proxy.Schedule(records);
    state.PauseTiming();
    proxy.CancelAll();
    state.ResumeTiming();
  }
}
BENCHMARK(Direct_Schedule);

void Boundary_Schedule(benchmark::State& state) {
  const Ref<IProxyClass> proxy = Activate<IProxyClass>(u"LocalNotificationProxy.LocalNotificationProxy");
  const Ref<IOptionsClass> record = BoundaryRecord();
  IOptionsClass* records[] = {record.get()};
  for (auto _ : state) {
    if (proxy->Schedule(1, records) != S_OK) state.SkipWithError("Schedule failed");
    state.PauseTiming();
    proxy->CancelAll();
    state.ResumeTiming();
  }
}
BENCHMARK(Boundary_Schedule);

}  // namespace
