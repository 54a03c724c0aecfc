#include "projection/component.h"

#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

// The pure conversions only: the runtime's functions are reached through the library's handle.
#include "platform/runtime/utf.h"
#include "projection/component_location.h"

namespace Projection {

namespace Detail {

// The library and the functions a host calls through its handle. Closed with the last owner.
struct Library {
  std::filesystem::path path;
  void* handle = nullptr;

  HRESULT (*DllGetActivationFactory)(HSTRING, IActivationFactory**) noexcept = nullptr;
  HRESULT (*WindowsCreateString)(const char16_t*, std::uint32_t, HSTRING*) noexcept = nullptr;
  HRESULT (*WindowsDeleteString)(HSTRING) noexcept = nullptr;
  const char16_t* (*WindowsGetStringRawBuffer)(HSTRING, std::uint32_t*) noexcept = nullptr;
  HRESULT (*RoGetActivationFactory)(HSTRING, const GUID&, void**) noexcept = nullptr;
  HRESULT (*GetRestrictedErrorInfo)(IRestrictedErrorInfo**) noexcept = nullptr;
  void (*CoTaskMemFree)(void*) noexcept = nullptr;
  void (*SysFreeString)(BSTR) noexcept = nullptr;

  // The boxing statics, obtained on first use and released before the library closes.
  mutable std::mutex staticsMutex;
  mutable Windows::Foundation::IPropertyValueStatics* statics = nullptr;

  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (statics != nullptr) statics->Release();
    if (handle != nullptr) dlclose(handle);
  }
};

}  // namespace Detail

namespace {

using Detail::Library;

std::mutex currentMutex;
std::weak_ptr<const Library> current;

template <class Function>
void Find(Library& library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(library.handle, name));
  if (function == nullptr) {
    throw ComponentError(Platform::Failure::ERROR_PROC_NOT_FOUND,
                         std::string("the component ") + library.path.string() + " has no function " + name);
  }
}

// Frees the BSTRs of an error description however the details call went.
struct Bstrs {
  const Library& library;
  BSTR description = nullptr;
  BSTR restricted = nullptr;
  BSTR capability = nullptr;
  ~Bstrs() {
    library.SysFreeString(description);
    library.SysFreeString(restricted);
    library.SysFreeString(capability);
  }
};

std::u16string_view View(const Library& library, HSTRING handle) {
  std::uint32_t length = 0;
  const char16_t* characters = library.WindowsGetStringRawBuffer(handle, &length);
  return {characters, length};
}

}  // namespace

std::string FailureName(HRESULT code) { return std::string(Platform::FailureName(code)); }

std::string FailureText(HRESULT code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
  const std::string name = FailureName(code);
  return name.empty() ? std::string(hex) : std::string(hex) + " (" + name + ")";
}

std::u16string Utf16(std::string_view utf8) { return Platform::Runtime::Utf8ToUtf16(utf8); }

std::string Utf8(std::u16string_view utf16) { return Platform::Runtime::Utf16ToUtf8(utf16, U'\uFFFD'); }

// ---- HString -------------------------------------------------------------------------------

HString::HString(const Component& component, std::string_view utf8) : owner_(component.Library()) {
  const std::u16string text = Utf16(utf8);
  if (text.size() > UINT32_MAX)
    throw Platform::OverflowError("a text of " + std::to_string(text.size()) +
                                  " characters is too long for a string handle");
  component.Check(owner_->WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), &handle_));
}

HString::HString(HSTRING owned, std::shared_ptr<const Detail::Library> owner) noexcept
    : owner_(std::move(owner)), handle_(owned) {}

HString::HString(HString&& other) noexcept
    : owner_(std::move(other.owner_)), handle_(std::exchange(other.handle_, nullptr)) {}

HString& HString::operator=(HString&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) owner_->WindowsDeleteString(handle_);
    owner_ = std::move(other.owner_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

HString::~HString() {
  if (handle_ != nullptr) owner_->WindowsDeleteString(handle_);
}

std::string HString::ToUtf8() const {
  if (handle_ == nullptr) return {};
  return Utf8(View(*owner_, handle_));
}

// ---- Component -----------------------------------------------------------------------------

Component::Component(const std::filesystem::path& library) {
  auto loaded = std::make_shared<Detail::Library>();
  loaded->path = library;
  // The component finds its runtime in its own folder through its run path, where the loader first
  // tries a subfolder for each processor variant. Loaded by its full name first, the runtime is the
  // one the component's load takes; where there is none, the component's load fails as it would
  // have.
  void* runtime = nullptr;
  if (library.has_parent_path()) {
    runtime = dlopen((library.parent_path() / RuntimeFileName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // What went wrong there is for the component's load to say.
    if (runtime == nullptr) dlerror();
  }
  // RTLD_LOCAL: the component and its runtime stay out of the host's own symbol space.
  // RTLD_NODELETE: the component and its runtime keep process-wide state (boxing statics, object
  // registries, each thread's error information) for the life of the process, which must not be
  // unmapped under it; dlclose then only gives the handle back.
  loaded->handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // The component holds the runtime now.
  if (runtime != nullptr) dlclose(runtime);
  if (loaded->handle == nullptr) {
    const char* reason = dlerror();
    std::string message = "cannot load the component: " + std::string(reason != nullptr ? reason : library.string());
    // The loader names only what it missed, which may be a library the component needs.
    if (message.find(library.string()) == std::string::npos) message += " (loading " + library.string() + ")";
    throw ComponentError(Platform::Failure::ERROR_MOD_NOT_FOUND, message);
  }
  Find(*loaded, loaded->DllGetActivationFactory, "DllGetActivationFactory");
  Find(*loaded, loaded->WindowsCreateString, "WindowsCreateString");
  Find(*loaded, loaded->WindowsDeleteString, "WindowsDeleteString");
  Find(*loaded, loaded->WindowsGetStringRawBuffer, "WindowsGetStringRawBuffer");
  Find(*loaded, loaded->RoGetActivationFactory, "RoGetActivationFactory");
  Find(*loaded, loaded->GetRestrictedErrorInfo, "GetRestrictedErrorInfo");
  Find(*loaded, loaded->CoTaskMemFree, "CoTaskMemFree");
  Find(*loaded, loaded->SysFreeString, "SysFreeString");
  library_ = std::move(loaded);
  const std::lock_guard<std::mutex> lock(currentMutex);
  current = library_;
}

Component Component::Current() {
  std::shared_ptr<const Detail::Library> library;
  {
    const std::lock_guard<std::mutex> lock(currentMutex);
    library = current.lock();
  }
  if (!library) throw Platform::AbsentValueError("no component is loaded");
  return Component(std::move(library));
}

Component Component::Of(const std::shared_ptr<const Detail::Library>& owner) {
  if (!owner) throw Platform::AbsentValueError("the object belongs to no component");
  return Component(owner);
}

const std::filesystem::path& Component::Path() const noexcept { return library_->path; }

Ref<IActivationFactory> Component::Factory(std::u16string_view runtimeClass) const {
  const HString name(*this, Utf8(runtimeClass));
  IActivationFactory* factory = nullptr;
  const HRESULT result = library_->DllGetActivationFactory(name.get(), &factory);
  Ref<IActivationFactory> owned(factory, library_);
  Check(result);
  if (!owned) throw ComponentError(E_POINTER, "the component gave no factory for " + Utf8(runtimeClass));
  return owned;
}

Ref<IInspectable> Component::ActivateInstance(std::u16string_view runtimeClass) const {
  const Ref<IActivationFactory> factory = Factory(runtimeClass);
  IInspectable* instance = nullptr;
  const HRESULT result = factory->ActivateInstance(&instance);
  Ref<IInspectable> owned(instance, library_);
  Check(result);
  if (!owned) throw ComponentError(E_POINTER, "the factory of " + Utf8(runtimeClass) + " made no object");
  return owned;
}

Ref<Windows::Foundation::IPropertyValueStatics> Component::PropertyValues() const {
  using Windows::Foundation::IPropertyValueStatics;
  const std::lock_guard<std::mutex> lock(library_->staticsMutex);
  if (library_->statics == nullptr) {
    const HString name(*this, "Windows.Foundation.PropertyValue");
    void* found = nullptr;
    const HRESULT result = library_->RoGetActivationFactory(name.get(), IidOf<IPropertyValueStatics>, &found);
    Ref<IPropertyValueStatics> owned(static_cast<IPropertyValueStatics*>(found), library_);
    Check(result);
    if (!owned) throw ComponentError(E_POINTER, "the runtime gave no boxing statics");
    library_->statics = owned.Detach();
  }
  library_->statics->AddRef();
  return Ref<IPropertyValueStatics>(library_->statics, library_);
}

void Component::Check(HRESULT result) const {
  if (result >= 0) return;
  std::string message;
  IRestrictedErrorInfo* raw = nullptr;
  if (library_->GetRestrictedErrorInfo(&raw) == S_OK && raw != nullptr) {
    const Ref<IRestrictedErrorInfo> info(raw, library_);
    Bstrs texts{*library_};
    HRESULT recorded = S_OK;
    if (info->GetErrorDetails(&texts.description, &recorded, &texts.restricted, &texts.capability) == S_OK &&
        recorded == result) {
      const BSTR text = texts.restricted != nullptr ? texts.restricted : texts.description;
      if (text != nullptr) message = Utf8(std::u16string_view(text));
    }
  }
  if (message.empty()) message = "the component reported " + FailureText(result) + " without a message";
  throw ComponentError(result, message);
}

void Component::FreeBuffer(void* buffer) const noexcept { library_->CoTaskMemFree(buffer); }

void* Component::Function(const char* name) const {
  void* function = dlsym(library_->handle, name);
  if (function == nullptr) {
    throw ComponentError(Platform::Failure::ERROR_PROC_NOT_FOUND,
                         "the component " + library_->path.string() + " has no function " + name);
  }
  return function;
}

void Check(HRESULT result) {
  if (result >= 0) return;
  std::optional<Component> component;
  try {
    component = Component::Current();
  } catch (const Platform::AbsentValueError&) {
    throw ComponentError(result, "a call failed with " + FailureText(result));
  }
  component->Check(result);
}

}  // namespace Projection
