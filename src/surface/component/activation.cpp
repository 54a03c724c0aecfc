// The library's only export, DllGetActivationFactory, and the activation factories of the seven
// runtime classes.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/runtime/implements.h"
#include "platform/runtime/utf.h"
#include "surface/component/crossing.h"
#include "surface/component/interfaces.h"
#include "surface/component/objects.h"

namespace LocalNotificationProxy::Boundary {

namespace {

using Platform::Runtime::Make;

// The default interface of object, as the inspectable that ActivateInstance hands out.
template <class Object>
IInspectable* AsInspectable(Ref<Object> object) noexcept {
  return static_cast<typename Object::DefaultInterface*>(object.Detach());
}

// Makes Object with its parameterless constructor. A new factory per request: it holds
// nothing, and the host's last Release of it frees it like any other object.
template <class Object, class... Statics>
class Factory : public Implements<IActivationFactory, Statics...> {
 public:
  HRESULT ActivateInstance(IInspectable** instance) noexcept override {
    if (instance != nullptr) *instance = nullptr;
    return Call([&] {
      IInspectable* created = AsInspectable(Object::Create());
      if (instance != nullptr) {
        *instance = created;
      } else {
        created->Release();
      }
    });
  }

 protected:
  std::u16string_view RuntimeClassName() const noexcept override { return Object::ClassName; }
};

class OptionsFactory final : public Factory<OptionsObject, AbiNotification::IOptionsStatic> {
 public:
  HRESULT Parse(HSTRING identifier, AbiNotification::IOptionsClass** result) noexcept override {
    return Call(result, [&] { return LocalNotification::Options::Parse(FromAbi(identifier)); });
  }
};

template <class Object>
Ref<IActivationFactory> MakeFactory() {
  return Make<Factory<Object>>();
}

Ref<IActivationFactory> MakeOptionsFactory() { return Make<OptionsFactory>(); }

struct ActivatableClass {
  std::u16string_view name;
  Ref<IActivationFactory> (*makeFactory)();
};

const ActivatableClass CLASSES[] = {
    {ProxyObject::ClassName, &MakeFactory<ProxyObject>},
    {OptionsObject::ClassName, &MakeOptionsFactory},
    {TriggerObject::ClassName, &MakeFactory<TriggerObject>},
    {EveryObject::ClassName, &MakeFactory<EveryObject>},
    {ProgressBarObject::ClassName, &MakeFactory<ProgressBarObject>},
    {ButtonObject::ClassName, &MakeFactory<ButtonObject>},
    {InputObject::ClassName, &MakeFactory<InputObject>},
};

// What every object relies on being there: the runtime's boxing of values. The function-local
// static inside PropertyValues is the guard: concurrent first requests wait for the one that runs
// it, and when it fails, that request reports the failure and the next one tries again.
void InitializeOnce() { PropertyValues(); }

}  // namespace

}  // namespace LocalNotificationProxy::Boundary

// Unknown names, including a known class name under another namespace, give
// CLASS_E_CLASSNOTAVAILABLE and no factory; a null factory pointer gives E_POINTER.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetActivationFactory(
    HSTRING activatableClassId, IActivationFactory** factory) noexcept {
  using namespace LocalNotificationProxy::Boundary;
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  return Produce([&] {
    InitializeOnce();
    std::uint32_t length = 0;
    const char16_t* characters = WindowsGetStringRawBuffer(activatableClassId, &length);
    const std::u16string_view name(characters, length);
    for (const ActivatableClass& activatable : CLASSES) {
      if (activatable.name == name) {
        *factory = activatable.makeFactory().Detach();
        return;
      }
    }
    std::string printable;
    try {
      printable = Platform::Runtime::Utf16ToUtf8(name);
    } catch (const Platform::ArgumentError&) {
      printable = "(not a valid text)";
    }
    throw Platform::PlatformError(CLASS_E_CLASSNOTAVAILABLE,
                                  "no runtime class named \"" + printable + "\" in this library");
  });
}
