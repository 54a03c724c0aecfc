#pragma once

// Reading and writing properties through vtable slots, with results as text (see Show), so that
// tables of properties can be written once for all classes.

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "surface/abi/host.h"

namespace Host {

using Read = std::function<std::string(IInspectable*)>;
using Write = std::function<HRESULT(IInspectable*)>;

// The object's interface I, or empty.
template <class I>
Com<I> Query(IInspectable* object) {
  Com<I> typed;
  if (object->QueryInterface(Iid<I>::value, reinterpret_cast<void**>(typed.put())) != S_OK) return {};
  return typed;
}

// A getter slot, its result shown as text ("failed 0x..." on failure).
template <class I, class Out>
Read Reader(HRESULT (I::*get)(Out*)) {
  return [get](IInspectable* object) -> std::string {
    const Com<I> typed = Query<I>(object);
    if (!typed) return "no interface";
    Out value{};
    const HRESULT result = (typed.get()->*get)(&value);
    if (result != S_OK) return "failed " + Hex(result);
    return Show(value);
  };
}

// An array getter slot: "null" for the null element pointer, else the elements in brackets.
template <class I, class Element>
Read Reader(HRESULT (I::*get)(std::uint32_t*, Element**)) {
  return [get](IInspectable* object) -> std::string {
    const Com<I> typed = Query<I>(object);
    if (!typed) return "no interface";
    std::uint32_t length = 99;
    Element* elements = nullptr;
    const HRESULT result = (typed.get()->*get)(&length, &elements);
    if (result != S_OK) return "failed " + Hex(result);
    if (elements == nullptr) return length == 0 ? "null" : "null with length " + std::to_string(length);
    std::string text = "[";
    for (std::uint32_t i = 0; i < length; ++i) text += (i == 0 ? "" : ",") + Show(elements[i]);
    Component().CoTaskMemFree(elements);
    return text + "]";
  };
}

// A setter slot given a scalar.
template <class I, class Value>
Write Writer(HRESULT (I::*put)(Value), std::type_identity_t<Value> value) {
  return [put, value](IInspectable* object) -> HRESULT {
    const Com<I> typed = Query<I>(object);
    return typed ? (typed.get()->*put)(value) : E_NOINTERFACE;
  };
}

// A setter slot given a text.
template <class I>
Write Writer(HRESULT (I::*put)(HSTRING), const char* utf8) {
  return [put, text = std::string(utf8)](IInspectable* object) -> HRESULT {
    const Com<I> typed = Query<I>(object);
    const Text handle = Text::Of(text);
    return typed ? (typed.get()->*put)(handle.get()) : E_NOINTERFACE;
  };
}

// A setter slot given an optional integer, as a boxed Int32.
template <class I>
Write Writer(HRESULT (I::*put)(IntReference*), std::int32_t value) {
  return [put, value](IInspectable* object) -> HRESULT {
    const Com<I> typed = Query<I>(object);
    const Com<IntReference> boxed = BoxInt(value);
    return typed ? (typed.get()->*put)(boxed.get()) : E_NOINTERFACE;
  };
}

}  // namespace Host
