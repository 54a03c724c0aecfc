#pragma once

// The host side of the component's binary boundary, as an app host's language projection provides
// it: the loaded library (Component), owned interface pointers (Ref), owned string handles
// (HString) and failure codes turned into exceptions (Check). Nothing of the component is linked:
// the library is dlopened, and DllGetActivationFactory and the runtime's functions are found
// through its handle.
//
// Every Ref and HString keeps the library it came from loaded, so an object can never outlive the
// code behind its vtable; the library's handle is closed when the last of them and the last
// Component handle are gone (the code itself stays mapped: the component keeps process-wide state).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/runtime/abi.h"

namespace Projection {

// A failure the component reported: the failure code (Code()) and the message of the error
// information the component recorded for it.
using ComponentError = Platform::PlatformError;

// "0x80070057 (E_INVALIDARG)", or "0x8000FFFE" for a code without a known name.
std::string FailureText(HRESULT code);
// The symbolic name of a failure code the component or its platform reports, e.g.
// "E_INVALIDARG"; empty for any other code.
std::string FailureName(HRESULT code);

// Strict UTF-8 to UTF-16; throws ArgumentError, naming the byte offset, for malformed UTF-8.
std::u16string Utf16(std::string_view utf8);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD, since what the component hands out must
// always be readable.
std::string Utf8(std::u16string_view utf16);

namespace Detail {
struct Library;
}  // namespace Detail

class Component;

// An owned interface pointer: one reference, released on destruction; copies add a reference.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) noexcept {}
  // Takes over a reference the caller holds; owner keeps the object's code loaded.
  Ref(T* owned, std::shared_ptr<const Detail::Library> owner) noexcept : owner_(std::move(owner)), object_(owned) {}
  Ref(const Ref& other) noexcept : owner_(other.owner_), object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  Ref(Ref&& other) noexcept : owner_(std::move(other.owner_)), object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(owner_, other.owner_);
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Reset(); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  const std::shared_ptr<const Detail::Library>& Owner() const noexcept { return owner_; }

  // Releases the reference; the library may close afterwards.
  void Reset() noexcept {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
    owner_.reset();
  }
  // Hands the reference to the caller, who must release it.
  T* Detach() noexcept {
    owner_.reset();
    return std::exchange(object_, nullptr);
  }

  // The object's interface U, or an empty Ref when it has none (or this one is empty).
  template <class U>
  Ref<U> TryAs() const noexcept {
    void* found = nullptr;
    if (object_ == nullptr || object_->QueryInterface(IidOf<U>, &found) < 0 || found == nullptr) return {};
    return Ref<U>(static_cast<U*>(found), owner_);
  }

 private:
  std::shared_ptr<const Detail::Library> owner_;
  T* object_ = nullptr;
};

// An owned string handle; the null handle is the empty text.
class HString {
 public:
  HString() = default;
  // A new handle holding the text; throws ArgumentError for malformed UTF-8, ComponentError when
  // the runtime cannot make the handle.
  HString(const Component& component, std::string_view utf8);
  // Takes over a handle the caller owns.
  HString(HSTRING owned, std::shared_ptr<const Detail::Library> owner) noexcept;
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  HString(HString&& other) noexcept;
  HString& operator=(HString&& other) noexcept;
  ~HString();

  HSTRING get() const noexcept { return handle_; }
  // The text as UTF-8 (see Utf8); "" for the null handle.
  std::string ToUtf8() const;

 private:
  std::shared_ptr<const Detail::Library> owner_;
  HSTRING handle_ = nullptr;
};

// The loaded component library: a handle shared by everything that came from it.
class Component {
 public:
  // dlopens the library and finds DllGetActivationFactory and the runtime's functions through its
  // handle; the component becomes the current one (see Current). Throws ComponentError
  // ERROR_MOD_NOT_FOUND (with dlerror's text) when the library cannot be loaded, and
  // ERROR_PROC_NOT_FOUND, closing it again, when a function is missing.
  explicit Component(const std::filesystem::path& library);

  // The component loaded last that is still held, which wrappers made without naming a component
  // use; throws AbsentValueError when there is none.
  static Component Current();

  const std::filesystem::path& Path() const noexcept;

  // The activation factory of the runtime class; throws ComponentError (CLASS_E_CLASSNOTAVAILABLE
  // for a name the component does not serve).
  Ref<IActivationFactory> Factory(std::u16string_view runtimeClass) const;
  // A new object of the runtime class, made by its parameterless constructor, as interface I;
  // throws ComponentError, E_NOINTERFACE when the object lacks I.
  template <class I>
  Ref<I> Activate(std::u16string_view runtimeClass) const {
    Ref<IInspectable> instance = ActivateInstance(runtimeClass);
    return As<I>(instance);
  }

  // The platform's boxing of values, held for the life of the library; throws ComponentError.
  Ref<Windows::Foundation::IPropertyValueStatics> PropertyValues() const;

  // Returns when result is a success; otherwise throws ComponentError with that code and the
  // message of the calling thread's error information (taken and cleared), or a message naming
  // the code when the information is missing or belongs to another failure.
  void Check(HRESULT result) const;

  // Frees a CoTaskMemAlloc'd buffer that a method handed out; null is a no-op.
  void FreeBuffer(void* buffer) const noexcept;

  // The address of the plain-C function the library exports under name (lnp_platform.h); throws
  // ComponentError ERROR_PROC_NOT_FOUND when it exports none.
  void* Function(const char* name) const;

  // Ref<U> of an object, or ComponentError E_NOINTERFACE naming the missing interface.
  template <class U, class T>
  static Ref<U> As(const Ref<T>& object) {
    Ref<U> typed = object.template TryAs<U>();
    if (!typed && object)
      throw ComponentError(E_NOINTERFACE,
                           "the object does not implement the interface " + Platform::Runtime::ToString(IidOf<U>));
    return typed;
  }

  // The component a Ref or HString came from.
  static Component Of(const std::shared_ptr<const Detail::Library>& owner);
  const std::shared_ptr<const Detail::Library>& Library() const noexcept { return library_; }

 private:
  explicit Component(std::shared_ptr<const Detail::Library> library) : library_(std::move(library)) {}
  Ref<IInspectable> ActivateInstance(std::u16string_view runtimeClass) const;

  std::shared_ptr<const Detail::Library> library_;
};

// Check through the current component (see Component::Current); without one, a ComponentError
// with the code alone.
void Check(HRESULT result);

}  // namespace Projection
