#include "surface/component/crossing.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

#include "platform/runtime/hstring.h"
#include "platform/runtime/implements.h"
#include "platform/runtime/utf.h"
#include "platform/text/utf8.h"

namespace LocalNotificationProxy::Boundary {

namespace {

using Platform::Runtime::HStringHandle;
using Platform::Runtime::Ref;
using ::Windows::Foundation::IPropertyValueStatics;

// The runtime keeps at most this many characters of a message anyway.
constexpr std::size_t MESSAGE_CAPACITY = 512;

// The message as UTF-16 in a fixed buffer, so that recording a failure needs no memory (it may
// be reporting that there is none). Malformed UTF-8 becomes U+FFFD rather than losing the rest.
std::size_t MessageToUtf16(std::string_view message, char16_t (&buffer)[MESSAGE_CAPACITY]) noexcept {
  struct Writer {
    char16_t* buffer;
    std::size_t written = 0;
    bool Ascii(std::string_view run, std::size_t) {
      for (const char c : run) {
        if (written == MESSAGE_CAPACITY) return false;
        buffer[written++] = static_cast<char16_t>(c);
      }
      return true;
    }
    bool Sequence(const Platform::Text::Utf8Step& step, std::size_t) {
      char16_t units[2];
      const bool ok = step.status == Platform::Text::Utf8Status::Ok;
      const std::size_t count = Platform::Text::EncodeUtf16(ok ? step.code : U'\uFFFD', units);
      if (written + count > MESSAGE_CAPACITY) return false;
      for (std::size_t i = 0; i < count; ++i) buffer[written++] = units[i];
      return true;
    }
  } writer{buffer};
  Platform::Text::WalkUtf8(message, writer);
  return writer.written;
}

HRESULT Report(HRESULT code, const char* message) noexcept {
  char16_t buffer[MESSAGE_CAPACITY];
  std::size_t length = MessageToUtf16(message == nullptr ? std::string_view() : std::string_view(message), buffer);
  if (length == 0) {
    constexpr std::u16string_view generic = u"The call failed.";
    for (const char16_t c : generic) buffer[length++] = c;
  }
  RoOriginateErrorW(code, static_cast<std::uint32_t>(length), buffer);
  return code;
}

Ref<IPropertyValueStatics> LoadPropertyValues() {
  constexpr std::u16string_view name = u"Windows.Foundation.PropertyValue";
  HStringHandle className;
  Check(WindowsCreateString(name.data(), static_cast<std::uint32_t>(name.size()), className.put()),
        "cannot name the runtime's PropertyValue class");
  Ref<IPropertyValueStatics> statics;
  void* raw = nullptr;
  Check(RoGetActivationFactory(className.get(), IidOf<IPropertyValueStatics>, &raw),
        "the runtime does not provide boxed values");
  statics.Attach(static_cast<IPropertyValueStatics*>(raw));
  return statics;
}

// The boxed value of the interface Interface, or a type mismatch when the box holds another type.
template <class Interface>
Ref<Interface> BoxAs(IInspectable* boxed, const char* what) {
  Ref<IInspectable> box;
  box.Attach(boxed);
  Ref<Interface> result = box.TryAs<Interface>();
  if (!result) throw Platform::PlatformError(TYPE_E_TYPEMISMATCH, what);
  return result;
}

}  // namespace

HRESULT FailureOfCurrentException() noexcept {
  try {
    throw;
  } catch (const std::exception& error) {
    return Report(Platform::FailureCodeOf(error), error.what());
  } catch (...) {
    return Report(E_FAIL, nullptr);
  }
}

IPropertyValueStatics& PropertyValues() {
  // Kept for the life of the process and never released: objects may still be called while the
  // process exits, after static destructors have run.
  static IPropertyValueStatics* const statics = LoadPropertyValues().Detach();
  return *statics;
}

void Check(HRESULT result, const char* what) {
  if (FAILED(result)) throw Platform::PlatformError(result, what);
}

std::string FromAbi(HSTRING value) { return Platform::Runtime::HStringToUtf8(value); }

void ToAbi(const std::string& value, HSTRING* out) {
  // Most texts are short and plain ASCII: widen them on the stack instead of through a
  // temporary UTF-16 string, which is most of the cost of a text property read.
  constexpr std::size_t SHORT = 128;
  if (value.size() <= SHORT) {
    char16_t buffer[SHORT];
    bool ascii = true;
    for (std::size_t i = 0; i < value.size() && ascii; ++i) {
      const auto byte = static_cast<unsigned char>(value[i]);
      ascii = byte < 0x80;
      buffer[i] = byte;
    }
    if (ascii) {
      Check(WindowsCreateString(buffer, static_cast<std::uint32_t>(value.size()), out),
            "cannot create a string handle");
      return;
    }
  }
  *out = Platform::Runtime::MakeHString(std::string_view(value)).Detach();
}

void ToAbi(const std::optional<std::string>& value, HSTRING* out) {
  if (value) {
    ToAbi(*value, out);
  } else {
    *out = nullptr;
  }
}

std::optional<std::int32_t> FromAbi(OptionalInt* value) {
  if (value == nullptr) return std::nullopt;
  void* raw = nullptr;
  if (FAILED(AsUnknown(value)->QueryInterface(IidOf<OptionalInt>, &raw)) || raw == nullptr) {
    throw Platform::PlatformError(TYPE_E_TYPEMISMATCH, "an optional integer must be a reference to a 32-bit integer");
  }
  Ref<OptionalInt> reference;
  reference.Attach(static_cast<OptionalInt*>(raw));
  std::int32_t result = 0;
  Check(reference->get_Value(&result), "cannot read the optional integer");
  return result;
}

void ToAbi(std::optional<std::int32_t> value, OptionalInt** out) {
  if (!value) {
    *out = nullptr;
    return;
  }
  IInspectable* boxed = nullptr;
  Check(PropertyValues().CreateInt32(*value, &boxed), "cannot box an integer");
  *out = BoxAs<OptionalInt>(boxed, "the runtime's boxed integer is no reference to an integer").Detach();
}

}  // namespace LocalNotificationProxy::Boundary
