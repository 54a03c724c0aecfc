/*
 * Loads the component once per process and resolves its factory function and the runtime functions
 * through its handle, recording the first failure in Library::error, which HostTest::SetUp asserts
 * is empty. Text wraps an HSTRING that is created and deleted through those functions, and
 * Factory, the boxing helpers and the Show overloads are built on it. Each Show overload for a
 * pointer or HSTRING takes over the reference it is given. ReleaseLog gathers pairs of (identity,
 * references left) from any thread, and TearDown reports every identity whose last recorded count
 * is not zero.
 */
#include "surface/abi/host.h"

#include <dlfcn.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>

// The pure conversions only: the runtime's functions are reached through the component's handle.
#include "platform/runtime/utf.h"

namespace Host {

namespace {

template <class Function>
void Find(Library& library, Function& function, const char* name) {
  // dlsym returns void*, so the result is cast to the function pointer type it is stored in.
  function = reinterpret_cast<Function>(dlsym(library.handle, name));
  // Only the first missing symbol is kept, so the message names the earliest one that failed.
  if (function == nullptr && library.error.empty())
    library.error = std::string("no symbol ") + name + " through the component's handle";
}

Library Load() {
  Library library;
  // The component alone: its runtime must come along as its own dependency.
  library.handle = dlopen(LNP_COMPONENT_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) {
    // On failure nothing is looked up, and the non-empty error makes SetUp fail every test.
    library.error = std::string("dlopen failed: ") + dlerror();
    return library;
  }
  Find(library, library.DllGetActivationFactory, "DllGetActivationFactory");
  Find(library, library.WindowsCreateString, "WindowsCreateString");
  Find(library, library.WindowsDeleteString, "WindowsDeleteString");
  Find(library, library.WindowsGetStringRawBuffer, "WindowsGetStringRawBuffer");
  Find(library, library.RoGetActivationFactory, "RoGetActivationFactory");
  Find(library, library.GetRestrictedErrorInfo, "GetRestrictedErrorInfo");
  Find(library, library.RoClearError, "RoClearError");
  Find(library, library.CoTaskMemFree, "CoTaskMemFree");
  Find(library, library.SysFreeString, "SysFreeString");
  return library;
}

std::string ShowText(const Text& text) { return text.get() == nullptr ? "null" : "\"" + text.Utf8() + "\""; }

}  // namespace

const Library& Component() {
  // A function-local static is initialised only once, even when the first calls race on several
  // threads, so the concurrent activation test shares one load.
  static const Library library = Load();
  return library;
}

ReleaseLog& ReleaseLog::Instance() {
  static ReleaseLog log;
  return log;
}

void ReleaseLog::Clear() {
  const std::lock_guard<std::mutex> lock(mutex_);
  releases_.clear();
}

void ReleaseLog::Record(const void* identity, std::uint32_t left) {
  const std::lock_guard<std::mutex> lock(mutex_);
  releases_.emplace_back(identity, left);
}

std::vector<std::pair<const void*, std::uint32_t>> ReleaseLog::StillHeld() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::map<const void*, std::uint32_t> last;
  // Only the last count recorded for each identity counts. For example, (A,1),(B,1),(B,0) leaves A
  // at 1 and B at 0, so only A is reported as held.
  for (const auto& [identity, left] : releases_) last[identity] = left;
  std::vector<std::pair<const void*, std::uint32_t>> held;
  for (const auto& [identity, left] : last) {
    if (left != 0) held.emplace_back(identity, left);
  }
  return held;
}

const void* IdentityOf(IUnknown* object) {
  void* identity = nullptr;
  // An object's IUnknown pointer is the same for all of its interfaces; when it cannot be had, the
  // pointer passed in is used as the identity instead.
  if (object->QueryInterface(Iid<IUnknown>::value, &identity) != S_OK || identity == nullptr) return object;
  // The reference added by the query is released at once; the pointer stays usable because the
  // caller still holds the object.
  static_cast<IUnknown*>(identity)->Release();
  return identity;
}

Text::Text(std::u16string_view text) {
  // A failure becomes a non-fatal test failure instead of an exception, so the test goes on and
  // reports it.
  if (Component().WindowsCreateString(text.data(), static_cast<std::uint32_t>(text.size()), &handle_) != S_OK) {
    ADD_FAILURE() << "WindowsCreateString failed";
  }
}

Text Text::Of(std::string_view utf8) { return Text(Utf16(utf8)); }

Text::~Text() {
  if (handle_ != nullptr) Component().WindowsDeleteString(handle_);
}

HSTRING* Text::put() {
  // The held string is deleted first, so filling the same Text again does not leak the old one.
  if (handle_ != nullptr) Component().WindowsDeleteString(std::exchange(handle_, nullptr));
  return &handle_;
}

std::string Text::Utf8() const {
  std::uint32_t length = 0;
  const char16_t* characters = Component().WindowsGetStringRawBuffer(handle_, &length);
  return Host::Utf8({characters, length});
}

std::u16string Text::Units() const {
  std::uint32_t length = 0;
  const char16_t* characters = Component().WindowsGetStringRawBuffer(handle_, &length);
  return {characters, length};
}

// Unpaired surrogates come out as '?' instead of failing the conversion.
std::string Utf8(std::u16string_view text) { return Platform::Runtime::Utf16ToUtf8(text, U'?'); }

std::u16string Utf16(std::string_view utf8) { return Platform::Runtime::Utf8ToUtf16(utf8); }

Com<IActivationFactory> Factory(std::u16string_view className, HRESULT* result) {
  Text name(className);
  Com<IActivationFactory> factory;
  const HRESULT code = Component().DllGetActivationFactory(name.get(), factory.put());
  if (result != nullptr) *result = code;
  return factory;
}

IPropertyValueStatics& PropertyValues() {
  // The runtime's own statics object, held for the whole run like a host would.
  static IPropertyValueStatics* const statics = [] {
    const Text name(u"Windows.Foundation.PropertyValue");
    void* found = nullptr;
    // Without these statics no value can be boxed, so a failure ends the whole run instead of
    // returning null.
    if (Component().RoGetActivationFactory(name.get(), Iid<IPropertyValueStatics>::value, &found) != S_OK) std::abort();
    return static_cast<IPropertyValueStatics*>(found);
  }();
  return *statics;
}

Com<IntReference> BoxInt(std::int32_t value) {
  Com<IInspectable> boxed;
  if (PropertyValues().CreateInt32(value, boxed.put()) != S_OK) ADD_FAILURE() << "CreateInt32 failed";
  return boxed.As<IntReference>();
}

Com<IInspectable> BoxDouble(double value) {
  Com<IInspectable> boxed;
  if (PropertyValues().CreateDouble(value, boxed.put()) != S_OK) ADD_FAILURE() << "CreateDouble failed";
  return boxed;
}

std::string RuntimeClassNameOf(IInspectable* object) {
  Text name;
  if (object->GetRuntimeClassName(name.put()) != S_OK) return "(no class name)";
  return name.Utf8();
}

std::string Hex(HRESULT code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string Show(HSTRING value) {
  Text owned;
  *owned.put() = value;
  return ShowText(owned);
}

std::string Show(std::int32_t value) { return std::to_string(value); }
std::string Show(std::int64_t value) { return std::to_string(value); }

std::string Show(double value) {
  // The shortest text that reads back as the same double, without an exponent.
  char text[400];
  // With fixed format and no precision, to_chars writes the shortest round-trip digits. The
  // largest finite double has 309 integer digits, and the smallest subnormal needs about 326
  // characters, so 400 is enough.
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed).ptr;
  return std::string(text, end);
}

// boolean is a byte, so values other than 0 and 1 are shown as they are; for example, 2 reads
// "byte 2".
std::string Show(boolean value) { return value == 0 ? "false" : value == 1 ? "true" : "byte " + std::to_string(value); }

std::string Show(IntReference* value) {
  // Adopts the reference passed in, so it is released even when get_Value fails.
  const Com<IntReference> owned(value);
  if (!owned) return "null";
  std::int32_t held = 0;
  const HRESULT result = owned->get_Value(&held);
  return result == S_OK ? std::to_string(held) : "failed " + Hex(result);
}

std::string Show(IInspectable* value) {
  const Com<IInspectable> owned(value);
  if (!owned) return "null";
  // Boxed strings and doubles are shown by value; any other boxed type is shown by its
  // PropertyType number.
  if (const Com<IPropertyValue> box = owned.As<IPropertyValue>()) {
    PropertyType type = PropertyType::Empty;
    box->get_Type(&type);
    if (type == PropertyType::String) {
      Text text;
      box->GetString(text.put());
      return "boxed String " + ShowText(text);
    }
    if (type == PropertyType::Double) {
      double number = 0;
      box->GetDouble(&number);
      return "boxed Double " + Show(number);
    }
    return "boxed type " + std::to_string(static_cast<int>(type));
  }
  return RuntimeClassNameOf(owned.get());
}

ErrorInfo TakeErrorInfo() {
  ErrorInfo result;
  IRestrictedErrorInfo* raw = nullptr;
  if (Component().GetRestrictedErrorInfo(&raw) != S_OK || raw == nullptr) return result;
  const Com<IRestrictedErrorInfo> info(raw);
  BSTR description = nullptr;
  BSTR restricted = nullptr;
  BSTR capability = nullptr;
  if (info->GetErrorDetails(&description, &result.code, &restricted, &capability) == S_OK) {
    result.present = true;
    // The restricted description is preferred because it is the message meant for the caller; the
    // general description is used only when that one is missing.
    const BSTR message = restricted != nullptr ? restricted : description;
    if (message != nullptr) result.message = Utf8(message);
  }
  // All three are freed whether or not GetErrorDetails succeeded, since any of them may have been
  // filled.
  Component().SysFreeString(description);
  Component().SysFreeString(restricted);
  Component().SysFreeString(capability);
  return result;
}

void HostTest::SetUp() {
  // The component's toasts stay in this process, never in the user's store.
  ::setenv("LNP_TOAST_STORE", "memory", 1);
  ASSERT_EQ(Component().error, "");
  ReleaseLog::Instance().Clear();
  // Clears error info left behind by an earlier test, so TakeErrorInfo sees only the current
  // test's.
  Component().RoClearError();
}

void HostTest::TearDown() {
  // Each object still held becomes its own non-fatal failure, naming its identity and remaining
  // count.
  for (const auto& [identity, left] : ReleaseLog::Instance().StillHeld()) {
    ADD_FAILURE() << "object " << identity << " was left with " << left << " reference(s)";
  }
}

}  // namespace Host
