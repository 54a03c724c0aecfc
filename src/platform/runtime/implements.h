#pragma once

// Helpers for writing runtime objects in C++: Ref<T>, the owning interface pointer, and
// Implements<Interfaces...>, the base that gives an object its reference count, QueryInterface
// and the IInspectable methods. HStringHandle comes along from hstring.h.
//
//   class Thing final : public Implements<IThing, IOther> {
//    public:
//     HRESULT get_Title(HSTRING* value) noexcept override;   // IThing
//    protected:
//     std::u16string_view RuntimeClassName() const noexcept override { return u"Name.Space.Thing"; }
//   };
//   Ref<Thing> thing = Make<Thing>();
//
// One object may implement several interfaces that declare a method of the same name and
// signature: the one override in the class serves all of them (that is how the IUnknown and
// IInspectable methods of every listed interface end up in Implements). Methods of the same name
// with different parameters are simply overloads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/runtime.h"

namespace Platform::Runtime {

// An owning pointer to a reference-counted object: copies AddRef, destruction Releases.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  // Adds a reference of its own; use Attach to take over a reference the caller already holds.
  explicit Ref(T* object) noexcept : object_(object) { AddRefIfAny(); }
  Ref(const Ref& other) noexcept : object_(other.object_) { AddRefIfAny(); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
  noexcept : object_(other.get()) { AddRefIfAny(); }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(Ref<U>&& other)
  noexcept : object_(other.Detach()) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Reset(); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Releases the current object and returns the slot for an out parameter to fill.
  T** put() noexcept {
    Reset();
    return &object_;
  }
  // Takes over a reference the caller holds, releasing the current object.
  void Attach(T* object) noexcept {
    Reset();
    object_ = object;
  }
  // Gives up ownership: the caller now owns the returned reference.
  T* Detach() noexcept { return std::exchange(object_, nullptr); }
  void Reset() noexcept {
    if (T* old = std::exchange(object_, nullptr)) old->Release();
  }
  // Writes the object with a new reference to *out (null when empty), as out parameters expect;
  // a null out is a no-op, so a caller may drop a result.
  void CopyTo(T** out) const noexcept {
    if (out == nullptr) return;
    AddRefIfAny();
    *out = object_;
  }

  // The object's interface U, or null when it has none (or this is empty).
  template <class U>
  Ref<U> TryAs() const noexcept {
    Ref<U> result;
    if (object_ != nullptr) {
      void* raw = nullptr;
      if (SUCCEEDED(object_->QueryInterface(IidOf<U>, &raw))) result.Attach(static_cast<U*>(raw));
    }
    return result;
  }
  // The object's interface U; throws PlatformError with E_NOINTERFACE when it has none.
  template <class U>
  Ref<U> As() const {
    Ref<U> result = TryAs<U>();
    if (!result)
      throw PlatformError(E_NOINTERFACE, "the object does not implement the interface " + ToString(IidOf<U>));
    return result;
  }

  friend bool operator==(const Ref& left, const Ref& right) noexcept { return left.object_ == right.object_; }
  friend bool operator==(const Ref& left, std::nullptr_t) noexcept { return left.object_ == nullptr; }

 private:
  void AddRefIfAny() const noexcept {
    if (object_ != nullptr) object_->AddRef();
  }

  T* object_ = nullptr;
};

// A new T with its single reference owned by the result; throws what T's constructor or the
// allocation throws.
template <class T, class... Args>
Ref<T> Make(Args&&... args) {
  Ref<T> result;
  result.Attach(new T(std::forward<Args>(args)...));
  return result;
}

// The base of an object implementing the listed interfaces (each with an InterfaceId), plus
// IUnknown, IInspectable (when the first listed interface is inspectable) and IAgileObject.
// The first listed interface is the object's identity: QueryInterface for IUnknown or
// IInspectable answers with it. Base interfaces of listed ones other than IUnknown and
// IInspectable are not found unless listed too.
//
// The methods below carry no `override`: whether they override depends on the listed interfaces
// (an object of IUnknown-only interfaces has no IInspectable slots), and marking some but not
// all would trip compilers that check for consistent `override`.
// GetIids for an object that names the interfaces Listed, in order: a new task-memory array the
// caller frees; E_POINTER for a null result pointer, E_OUTOFMEMORY when the array cannot be made.
template <class... Listed>
HRESULT ListIids(std::uint32_t* iidCount, GUID** iids) noexcept {
  if (iidCount == nullptr || iids == nullptr) return E_POINTER;
  *iidCount = 0;
  *iids = nullptr;
  constexpr GUID listed[] = {IidOf<Listed>...};
  auto* buffer = static_cast<GUID*>(CoTaskMemAlloc(sizeof listed));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  for (std::size_t i = 0; i < sizeof...(Listed); ++i) buffer[i] = listed[i];
  *iidCount = static_cast<std::uint32_t>(sizeof...(Listed));
  *iids = buffer;
  return S_OK;
}

template <class... Interfaces>
class Implements : public Interfaces..., public IAgileObject {
  static_assert(sizeof...(Interfaces) > 0, "an object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  static_assert((std::is_base_of_v<IUnknown, Interfaces> && ...), "every interface derives from IUnknown");

 public:
  Implements(const Implements&) = delete;
  Implements& operator=(const Implements&) = delete;

  HRESULT QueryInterface(const GUID& iid, void** object) noexcept {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IidOf<IUnknown>) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (iid == IidOf<IAgileObject>) {
      *object = static_cast<IAgileObject*>(this);
    } else if (iid == IidOf<IInspectable>) {
      if constexpr (std::is_base_of_v<IInspectable, First>)
        *object = static_cast<IInspectable*>(static_cast<First*>(this));
    } else {
      (void)((iid == IidOf<Interfaces> ? (*object = static_cast<Interfaces*>(this), true) : false) || ...);
    }
    if (*object == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  std::uint32_t AddRef() noexcept { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

  std::uint32_t Release() noexcept {
    // acq_rel: the deleting thread must see every write made by threads that released before it.
    const std::uint32_t left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // The listed interfaces in order; E_OUTOFMEMORY when the array cannot be allocated.
  HRESULT GetIids(std::uint32_t* iidCount, GUID** iids) noexcept { return ListIids<Interfaces...>(iidCount, iids); }

  // A new handle with RuntimeClassName(); the null handle when the class gives none.
  HRESULT GetRuntimeClassName(HSTRING* className) noexcept {
    if (className == nullptr) return E_POINTER;
    const std::u16string_view name = RuntimeClassName();
    return WindowsCreateString(name.data(), static_cast<std::uint32_t>(name.size()), className);
  }

  HRESULT GetTrustLevel(TrustLevel* trustLevel) noexcept {
    if (trustLevel == nullptr) return E_POINTER;
    *trustLevel = BaseTrust;
    return S_OK;
  }

 protected:
  Implements() noexcept = default;
  // Virtual so that Release destroys the whole object. It and RuntimeClassName add slots after
  // the first interface's methods, where no caller across the boundary looks.
  virtual ~Implements() = default;
  // The full name of the object's runtime class, e.g. u"Windows.Foundation.IReference`1<Int32>";
  // empty when the object is no runtime class of its own.
  virtual std::u16string_view RuntimeClassName() const noexcept { return {}; }

 private:
  std::atomic<std::uint32_t> references_{1};
};

}  // namespace Platform::Runtime
