#pragma once

// How the wrappers call through vtable slots: one helper per kind of value, so that every accessor
// is a single line and every result is owned (and released) before a failure is raised.
// Private to the projection's sources.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/required.h"
#include "projection/component.h"

namespace Projection::Detail {

// The object behind a handle; throws AbsentValueError for a null handle.
template <class I>
I& Target(const Ref<I>& object) {
  return Platform::Required(object, "the object");
}

template <class I>
Component OwnerOf(const Ref<I>& object) {
  Target(object);
  return Component::Of(object.Owner());
}

// A scalar getter (integers, doubles).
template <class I, class Value>
Value Read(const Ref<I>& object, HRESULT (I::*get)(Value*) noexcept) {
  Value value{};
  OwnerOf(object).Check((Target(object).*get)(&value));
  return value;
}

// Keeps a parameter out of template argument deduction (std::type_identity before C++20).
template <class T>
struct NonDeduced {
  using Type = T;
};

// A scalar setter.
template <class I, class Value>
void Write(const Ref<I>& object, HRESULT (I::*put)(Value) noexcept, typename NonDeduced<Value>::Type value) {
  OwnerOf(object).Check((Target(object).*put)(value));
}

template <class I>
bool ReadBool(const Ref<I>& object, HRESULT (I::*get)(boolean*) noexcept) {
  return Read(object, get) != 0;
}

template <class I>
void WriteBool(const Ref<I>& object, HRESULT (I::*put)(boolean) noexcept, bool value) {
  Write(object, put, static_cast<boolean>(value ? 1 : 0));
}

template <class I>
std::string ReadText(const Ref<I>& object, HRESULT (I::*get)(HSTRING*) noexcept) {
  HSTRING raw = nullptr;
  const HRESULT result = (Target(object).*get)(&raw);
  const HString text(raw, object.Owner());
  OwnerOf(object).Check(result);
  return text.ToUtf8();
}

template <class I>
void WriteText(const Ref<I>& object, HRESULT (I::*put)(HSTRING) noexcept, std::string_view value) {
  const Component component = OwnerOf(object);
  const HString text(component, value);
  component.Check((Target(object).*put)(text.get()));
}

using OptionalInt = Windows::Foundation::IReference<std::int32_t>;

template <class I>
std::optional<std::int32_t> ReadOptionalInt(const Ref<I>& object, HRESULT (I::*get)(OptionalInt**) noexcept) {
  OptionalInt* raw = nullptr;
  const HRESULT result = (Target(object).*get)(&raw);
  const Ref<OptionalInt> reference(raw, object.Owner());
  const Component component = OwnerOf(object);
  component.Check(result);
  if (!reference) return std::nullopt;
  std::int32_t value = 0;
  component.Check(reference->get_Value(&value));
  return value;
}

// A boxed Int32 as the reference-of-integer interface.
Ref<OptionalInt> BoxInt(const Component& component, std::int32_t value);

template <class I>
void WriteOptionalInt(const Ref<I>& object, HRESULT (I::*put)(OptionalInt*) noexcept,
                      std::optional<std::int32_t> value) {
  const Component component = OwnerOf(object);
  const Ref<OptionalInt> reference = value ? BoxInt(component, *value) : Ref<OptionalInt>();
  component.Check((Target(object).*put)(reference.get()));
}

// A getter of an object typed by its default interface; a null result is a null wrapper.
template <class Wrapper, class I, class Out>
Wrapper ReadObject(const Ref<I>& object, HRESULT (I::*get)(Out**) noexcept) {
  Out* raw = nullptr;
  const HRESULT result = (Target(object).*get)(&raw);
  Ref<Out> owned(raw, object.Owner());
  OwnerOf(object).Check(result);
  if (!owned) return Wrapper(nullptr);
  return Wrapper(std::move(owned));
}

template <class I, class In, class Wrapper>
void WriteObject(const Ref<I>& object, HRESULT (I::*put)(In*) noexcept, const Wrapper& value) {
  OwnerOf(object).Check((Target(object).*put)(value.Abi()));
}

// An array result: the element pointer null is an absent array. Every element is owned before
// anything can fail, then the buffer is freed.
template <class Element, class Adopt>
auto TakeArray(const Component& component, HRESULT result, std::uint32_t length, Element* elements, Adopt adopt) {
  using Owned = decltype(adopt(std::declval<Element>()));
  std::optional<std::vector<Owned>> owned;
  if (elements != nullptr) {
    owned.emplace();
    owned->reserve(length);
    for (std::uint32_t i = 0; i < length; ++i) owned->push_back(adopt(elements[i]));
    component.FreeBuffer(elements);
  }
  component.Check(result);
  return owned;
}

// The element pointer of an in-array: null for an absent array, never null for an empty one.
template <class Element>
const Element* ArrayPointer(const std::optional<std::vector<Element>>& elements) {
  static const Element none{};
  if (!elements) return nullptr;
  return elements->empty() ? &none : elements->data();
}

template <class Element>
std::uint32_t ArrayLength(const std::optional<std::vector<Element>>& elements) {
  if (!elements) return 0;
  if (elements->size() > UINT32_MAX)
    throw Platform::OverflowError("an array of " + std::to_string(elements->size()) + " elements is too long to pass");
  return static_cast<std::uint32_t>(elements->size());
}

}  // namespace Projection::Detail
