/*
 * Gives a host-made COM object that the component did not create: Foreign<Interface> answers only
 * IUnknown, IInspectable and the one interface, counts references atomically and deletes itself
 * when the last one is released, and returns E_NOTIMPL for the other IInspectable methods.
 * ForeignTrigger and ForeignAction fill in every member of ITriggerClass and IAction with
 * E_NOTIMPL, so each object has the interface's shape but none of the component's data behind it.
 * An object starts with one reference, which belongs to whoever made it and is given up with
 * Release.
 */
#pragma once

// Objects a host made itself that implement a published interface of the component: the
// component must refuse them where it needs its own objects.

#include <atomic>
#include <cstdint>

#include "surface/abi/host.h"

namespace Host {

template <class Interface>
class Foreign : public Interface {
 public:
  HRESULT QueryInterface(const GUID& iid, void** object) noexcept override {
    // The out slot is cleared before the interface is checked, so a refused query always leaves it
    // null.
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == Iid<IUnknown>::value || iid == Iid<IInspectable>::value || iid == Iid<Interface>::value) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // fetch_add returns the count before the increment, hence the +1; for example, the first AddRef
  // on a new object goes from 1 to 2 and answers 2.
  std::uint32_t AddRef() noexcept override { return references_.fetch_add(1) + 1; }
  std::uint32_t Release() noexcept override {
    // fetch_sub also returns the old count: a Release at 1 leaves 0 and deletes the object, so
    // nothing may touch it after that call.
    const std::uint32_t left = references_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetIids(std::uint32_t*, GUID**) noexcept override { return E_NOTIMPL; }
  HRESULT GetRuntimeClassName(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT GetTrustLevel(TrustLevel*) noexcept override { return E_NOTIMPL; }

 protected:
  // Protected, so the object can only be destroyed through Release, never by delete or on the
  // stack.
  virtual ~Foreign() = default;

 private:
  // Starts at 1 for the creator's reference; there is no separate first AddRef.
  std::atomic<std::uint32_t> references_{1};
};

class ForeignTrigger final : public Foreign<ITriggerClass> {
 public:
  HRESULT get_After(std::int64_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_At(std::int64_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Before(std::int64_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Count(std::int32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Every(IInspectable**) noexcept override { return E_NOTIMPL; }
  HRESULT get_FirstAt(std::int64_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_In(std::int32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Occurrence(std::int32_t*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Type(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT get_Unit(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT put_After(std::int64_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_At(std::int64_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_Before(std::int64_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_Count(std::int32_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_Every(IInspectable*) noexcept override { return E_NOTIMPL; }
  HRESULT put_FirstAt(std::int64_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_In(std::int32_t) noexcept override { return E_NOTIMPL; }
  HRESULT put_Unit(HSTRING) noexcept override { return E_NOTIMPL; }
};

class ForeignAction final : public Foreign<IAction> {
 public:
  HRESULT get_ID(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT put_ID(HSTRING) noexcept override { return E_NOTIMPL; }
  HRESULT get_Title(HSTRING*) noexcept override { return E_NOTIMPL; }
  HRESULT put_Title(HSTRING) noexcept override { return E_NOTIMPL; }
  HRESULT get_Launch(boolean*) noexcept override { return E_NOTIMPL; }
  HRESULT put_Launch(boolean) noexcept override { return E_NOTIMPL; }
};

}  // namespace Host
