/*
 * Tests the runtime's activation-factory lookup and the boxed scalar values that the PropertyValue
 * statics create. Statics() fetches the statics through RoGetActivationFactory. Each test then
 * boxes a value and reads it back through IPropertyValue, the matching IReference,
 * GetRuntimeClassName, QueryInterface or GetIids. Failing calls are checked in two ways: their
 * result name through ResultText, and whether they clear an out parameter that was preset to a
 * Sentinel pointer. CountOf reads reference counts to show that creators and queries leave no
 * extra references behind.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/implements.h"
#include "platform/runtime/result_text.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/utf.h"

namespace {

using namespace Platform::Runtime;
using namespace Windows::Foundation;
using Testing::ResultText;

// A non-null address that is never a real object. Tests preset out parameters to it, so a failing
// call that leaves the parameter untouched shows up as a non-null value instead of passing by
// accident.
template <class T>
T* Sentinel() {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(0x10));
}

// If the lookup fails, EXPECT_EQ records the failure but the function goes on. raw stays null, so
// the returned Ref is empty and the caller's ASSERT_TRUE or first call exposes it. Attach hands
// statics the reference the lookup returned instead of adding another.
Ref<IPropertyValueStatics> Statics() {
  Ref<IPropertyValueStatics> statics;
  void* raw = nullptr;
  const HRESULT result =
      RoGetActivationFactory(MakeHString("Windows.Foundation.PropertyValue").get(), IidOf<IPropertyValueStatics>, &raw);
  EXPECT_EQ(ResultText(result), "S_OK");
  statics.Attach(static_cast<IPropertyValueStatics*>(raw));
  return statics;
}

// The name comes back through put() into an owning handle and is converted to UTF-8, so tests can
// compare it against plain string literals.
std::string ClassNameOf(IInspectable* object) {
  HStringHandle name;
  EXPECT_EQ(ResultText(object->GetRuntimeClassName(name.put())), "S_OK");
  return HStringToUtf8(name.get());
}

// The reference count after the call, read without changing it.
std::uint32_t CountOf(IUnknown* object) {
  // Release returns the lowered count, so AddRef followed by Release yields the count held before
  // the call. For example, an object held by both boxed and value reads 2.
  object->AddRef();
  return object->Release();
}

// The same class id must serve both the statics and IActivationFactory. Because PropertyValue has
// no instances, activation must fail and write null.
TEST(RoGetActivationFactory, ServesThePropertyValueStatics) {
  const Ref<IPropertyValueStatics> statics = Statics();
  ASSERT_TRUE(statics);
  EXPECT_EQ(ClassNameOf(statics.get()), "Windows.Foundation.PropertyValue");

  void* raw = nullptr;
  ASSERT_EQ(ResultText(RoGetActivationFactory(MakeHString("Windows.Foundation.PropertyValue").get(),
                                              IidOf<IActivationFactory>, &raw)),
            "S_OK");
  Ref<IActivationFactory> factory;
  factory.Attach(static_cast<IActivationFactory*>(raw));
  // PropertyValue has statics only.
  IInspectable* instance = Sentinel<IInspectable>();
  // instance starts as the sentinel, so the null check below proves that the failing
  // ActivateInstance overwrites it.
  EXPECT_EQ(ResultText(factory->ActivateInstance(&instance)), "E_NOTIMPL");
  EXPECT_EQ(instance, nullptr);
  // Both interfaces belong to the same object.
  EXPECT_EQ(factory.As<IUnknown>(), statics.As<IUnknown>());
}

// Each row is a near miss of the class id, or an interface the statics do not have. Every refusal
// must also write null into the out pointer.
TEST(RoGetActivationFactory, RefusesOtherClassesAndInterfaces) {
  // In the embedded-NUL row the length is 34: the 32-character class name, then the NUL, then 'x'.
  // A lookup that stops comparing at the NUL would wrongly match it. The empty name reaches the
  // lookup as the null handle, because MakeHString turns empty text into null.
  const struct {
    const char* name;
    std::u16string classId;
    GUID iid;
    const char* result;
  } cases[] = {
      {"empty name", u"", IidOf<IActivationFactory>, "CLASS_E_CLASSNOTAVAILABLE"},
      {"other letter case", u"Windows.Foundation.propertyvalue", IidOf<IActivationFactory>,
       "CLASS_E_CLASSNOTAVAILABLE"},
      {"trailing space", u"Windows.Foundation.PropertyValue ", IidOf<IActivationFactory>, "CLASS_E_CLASSNOTAVAILABLE"},
      {"text after an embedded NUL", std::u16string(u"Windows.Foundation.PropertyValue\0x", 34),
       IidOf<IActivationFactory>, "CLASS_E_CLASSNOTAVAILABLE"},
      {"a component class", u"LocalNotificationProxy.LocalNotificationProxy", IidOf<IActivationFactory>,
       "CLASS_E_CLASSNOTAVAILABLE"},
      {"interface the statics lack", u"Windows.Foundation.PropertyValue", IidOf<IPropertyValue>, "E_NOINTERFACE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to the sentinel so that a refusal which forgets to clear the pointer fails the null
    // check.
    void* factory = Sentinel<void>();
    EXPECT_EQ(ResultText(RoGetActivationFactory(MakeHString(c.classId).get(), c.iid, &factory)), c.result);
    EXPECT_EQ(factory, nullptr);
  }
  // A null destination is refused with E_POINTER instead of being written through.
  EXPECT_EQ(ResultText(RoGetActivationFactory(MakeHString("Windows.Foundation.PropertyValue").get(),
                                              IidOf<IActivationFactory>, nullptr)),
            "E_POINTER");
}

// One row per creator, so a creator wired to the wrong box type shows up by name.
TEST(PropertyValue, EachCreatorBoxesItsOwnType) {
  const Ref<IPropertyValueStatics> statics = Statics();
  using Create = std::function<HRESULT(IPropertyValueStatics&, IInspectable**)>;
  // Each row pairs one creator call with the PropertyType, the numeric-scalar flag and the runtime
  // class name its box must report. Char16, Boolean and String are the rows expected to be
  // non-numeric.
  const struct {
    const char* name;
    Create create;
    PropertyType type;
    bool numeric;
    const char* className;
  } cases[] = {
      {"UInt8", [](auto& s, auto out) { return s.CreateUInt8(200, out); }, PropertyType::UInt8, true,
       "Windows.Foundation.IReference`1<UInt8>"},
      {"Int16", [](auto& s, auto out) { return s.CreateInt16(-7, out); }, PropertyType::Int16, true,
       "Windows.Foundation.IReference`1<Int16>"},
      {"UInt16", [](auto& s, auto out) { return s.CreateUInt16(7, out); }, PropertyType::UInt16, true,
       "Windows.Foundation.IReference`1<UInt16>"},
      {"Int32", [](auto& s, auto out) { return s.CreateInt32(-42, out); }, PropertyType::Int32, true,
       "Windows.Foundation.IReference`1<Int32>"},
      {"UInt32", [](auto& s, auto out) { return s.CreateUInt32(42, out); }, PropertyType::UInt32, true,
       "Windows.Foundation.IReference`1<UInt32>"},
      {"Int64", [](auto& s, auto out) { return s.CreateInt64(-1, out); }, PropertyType::Int64, true,
       "Windows.Foundation.IReference`1<Int64>"},
      {"UInt64", [](auto& s, auto out) { return s.CreateUInt64(1, out); }, PropertyType::UInt64, true,
       "Windows.Foundation.IReference`1<UInt64>"},
      {"Single", [](auto& s, auto out) { return s.CreateSingle(0.5f, out); }, PropertyType::Single, true,
       "Windows.Foundation.IReference`1<Single>"},
      {"Double", [](auto& s, auto out) { return s.CreateDouble(0.25, out); }, PropertyType::Double, true,
       "Windows.Foundation.IReference`1<Double>"},
      {"Char16", [](auto& s, auto out) { return s.CreateChar16(u'x', out); }, PropertyType::Char16, false,
       "Windows.Foundation.IReference`1<Char16>"},
      {"Boolean", [](auto& s, auto out) { return s.CreateBoolean(1, out); }, PropertyType::Boolean, false,
       "Windows.Foundation.IReference`1<Boolean>"},
      {"String", [](auto& s, auto out) { return s.CreateString(nullptr, out); }, PropertyType::String, false,
       "Windows.Foundation.IReference`1<String>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IInspectable> boxed;
    ASSERT_EQ(ResultText(c.create(*statics, boxed.put())), "S_OK");
    ASSERT_TRUE(boxed);
    const auto value = boxed.As<IPropertyValue>();
    // type starts at Empty and numeric at 2, values that no correct getter leaves behind here. A
    // getter that writes nothing therefore fails the comparisons.
    PropertyType type = PropertyType::Empty;
    EXPECT_EQ(ResultText(value->get_Type(&type)), "S_OK");
    EXPECT_EQ(static_cast<int>(type), static_cast<int>(c.type));
    boolean numeric = 2;
    EXPECT_EQ(ResultText(value->get_IsNumericScalar(&numeric)), "S_OK");
    EXPECT_EQ(numeric, c.numeric ? 1 : 0);
    EXPECT_EQ(ClassNameOf(boxed.get()), c.className);
    EXPECT_EQ(CountOf(boxed.get()), 2u);  // boxed and value
  }
}

TEST(PropertyValue, Int32ReadsBackThroughBothInterfaces) {
  Ref<IInspectable> boxed;
  // The minimum Int32 is spelled as -2147483647 - 1 because the literal 2147483648 does not fit in
  // int, so negating it would not give an int.
  ASSERT_EQ(ResultText(Statics()->CreateInt32(-2147483647 - 1, boxed.put())), "S_OK");
  std::int32_t fromReference = 0;
  EXPECT_EQ(ResultText(boxed.As<IReference<std::int32_t>>()->get_Value(&fromReference)), "S_OK");
  EXPECT_EQ(fromReference, -2147483647 - 1);
  std::int32_t fromValue = 0;
  EXPECT_EQ(ResultText(boxed.As<IPropertyValue>()->GetInt32(&fromValue)), "S_OK");
  EXPECT_EQ(fromValue, -2147483647 - 1);
}

TEST(PropertyValue, DoubleReadsBackThroughBothInterfaces) {
  Ref<IInspectable> boxed;
  ASSERT_EQ(ResultText(Statics()->CreateDouble(37.5, boxed.put())), "S_OK");
  double fromReference = 0;
  EXPECT_EQ(ResultText(boxed.As<IReference<double>>()->get_Value(&fromReference)), "S_OK");
  EXPECT_EQ(fromReference, 37.5);
  double fromValue = 0;
  EXPECT_EQ(ResultText(boxed.As<IPropertyValue>()->GetDouble(&fromValue)), "S_OK");
  EXPECT_EQ(fromValue, 37.5);
}

// The source handle is deleted when the inner block ends, before anything is read. The box must
// therefore keep its own copy or reference of the text. Each read returns a new handle that
// HStringHandle then owns.
TEST(PropertyValue, StringBoxKeepsItsTextAfterTheSourceIsGone) {
  Ref<IInspectable> boxed;
  {
    const HStringHandle text = MakeHString("Grüße");
    ASSERT_EQ(ResultText(Statics()->CreateString(text.get(), boxed.put())), "S_OK");
  }
  HStringHandle fromReference;
  EXPECT_EQ(ResultText(boxed.As<IReference<HSTRING>>()->get_Value(fromReference.put())), "S_OK");
  EXPECT_EQ(HStringToUtf8(fromReference.get()), "Grüße");
  HStringHandle fromValue;
  EXPECT_EQ(ResultText(boxed.As<IPropertyValue>()->GetString(fromValue.put())), "S_OK");
  EXPECT_EQ(HStringToUtf8(fromValue.get()), "Grüße");
}

// An Int32 box is asked for other types. Each mismatch must return TYPE_E_TYPEMISMATCH and reset
// its outputs, which start at 9 or at the sentinel, to zero or null.
TEST(PropertyValue, GettersOfAnotherTypeMismatchAndClearTheirResult) {
  const Ref<IPropertyValueStatics> statics = Statics();
  Ref<IInspectable> boxed;
  ASSERT_EQ(ResultText(statics->CreateInt32(5, boxed.put())), "S_OK");
  const auto value = boxed.As<IPropertyValue>();

  std::int64_t wide = 9;
  EXPECT_EQ(ResultText(value->GetInt64(&wide)), "TYPE_E_TYPEMISMATCH");
  EXPECT_EQ(wide, 0);
  double real = 9;
  EXPECT_EQ(ResultText(value->GetDouble(&real)), "TYPE_E_TYPEMISMATCH");
  EXPECT_EQ(real, 0.0);
  HSTRING text = Sentinel<HSTRING__>();
  EXPECT_EQ(ResultText(value->GetString(&text)), "TYPE_E_TYPEMISMATCH");
  EXPECT_EQ(text, nullptr);
  std::uint32_t length = 9;
  std::int32_t* array = Sentinel<std::int32_t>();
  EXPECT_EQ(ResultText(value->GetInt32Array(&length, &array)), "TYPE_E_TYPEMISMATCH");
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(array, nullptr);
  std::int32_t* none = nullptr;
  // A null destination gives E_POINTER. For the array getter, a null length pointer is refused
  // even when the array pointer is valid.
  EXPECT_EQ(ResultText(value->GetInt32(nullptr)), "E_POINTER");
  EXPECT_EQ(ResultText(value->GetInt32Array(nullptr, &none)), "E_POINTER");

  // Boolean and UInt8 share their one-byte form but not their type.
  Ref<IInspectable> flag;
  ASSERT_EQ(ResultText(statics->CreateBoolean(1, flag.put())), "S_OK");
  std::uint8_t byte = 9;
  // A Boolean box must refuse GetUInt8, and TryAs must return empty because the box does not
  // answer IReference of UInt8.
  EXPECT_EQ(ResultText(flag.As<IPropertyValue>()->GetUInt8(&byte)), "TYPE_E_TYPEMISMATCH");
  EXPECT_FALSE(flag.TryAs<IReference<std::uint8_t>>());
}

TEST(PropertyValue, BooleanBoxHoldsTheCanonicalTrue) {
  Ref<IInspectable> boxed;
  // 7 is non-zero but not 1. The box must read back as exactly 1, whatever non-zero value was
  // passed in.
  ASSERT_EQ(ResultText(Statics()->CreateBoolean(7, boxed.put())), "S_OK");
  boolean value = 0;
  EXPECT_EQ(ResultText(boxed.As<IReference<bool>>()->get_Value(&value)), "S_OK");
  EXPECT_EQ(value, 1);
}

TEST(PropertyValue, EmptyInspectableAndUnsupportedCreators) {
  const Ref<IPropertyValueStatics> statics = Statics();
  IInspectable* empty = Sentinel<IInspectable>();
  // CreateEmpty succeeds but yields null, which the sentinel preset makes visible.
  EXPECT_EQ(ResultText(statics->CreateEmpty(&empty)), "S_OK");
  EXPECT_EQ(empty, nullptr);

  Ref<IInspectable> original;
  ASSERT_EQ(ResultText(statics->CreateInt32(1, original.put())), "S_OK");
  Ref<IInspectable> same;
  // CreateInspectable hands back the same object with one added reference, so the count becomes 2:
  // original and same.
  EXPECT_EQ(ResultText(statics->CreateInspectable(original.get(), same.put())), "S_OK");
  EXPECT_EQ(same, original);
  EXPECT_EQ(CountOf(original.get()), 2u);

  IInspectable* unsupported = Sentinel<IInspectable>();
  // Creators for types the statics do not box return E_NOTIMPL and must still clear their out
  // pointer. The pointer is reset to the sentinel before the second call so each call is checked
  // on its own.
  EXPECT_EQ(ResultText(statics->CreateGuid(GUID{}, &unsupported)), "E_NOTIMPL");
  EXPECT_EQ(unsupported, nullptr);
  unsupported = Sentinel<IInspectable>();
  const std::int32_t numbers[] = {1, 2};
  EXPECT_EQ(ResultText(statics->CreateInt32Array(2, numbers, &unsupported)), "E_NOTIMPL");
  EXPECT_EQ(unsupported, nullptr);
  EXPECT_EQ(ResultText(statics->CreateInt32(1, nullptr)), "E_POINTER");
}

// For each IID, any pointer that comes back is released at once. The count must then return to 1,
// so a successful query adds exactly one reference and a failing one adds none and writes null.
TEST(PropertyValue, QueryInterfaceAnswersOnlyTheBoxedType) {
  Ref<IInspectable> boxed;
  ASSERT_EQ(ResultText(Statics()->CreateInt32(3, boxed.put())), "S_OK");
  const struct {
    const char* name;
    GUID iid;
    const char* result;
  } cases[] = {
      {"IUnknown", IidOf<IUnknown>, "S_OK"},
      {"IInspectable", IidOf<IInspectable>, "S_OK"},
      {"IAgileObject", IidOf<IAgileObject>, "S_OK"},
      {"IPropertyValue", IidOf<IPropertyValue>, "S_OK"},
      {"IReference<Int32>", IidOf<IReference<std::int32_t>>, "S_OK"},
      {"IReference<Double>", IidOf<IReference<double>>, "E_NOINTERFACE"},
      {"IReference<String>", IidOf<IReference<HSTRING>>, "E_NOINTERFACE"},
      {"IPropertyValueStatics", IidOf<IPropertyValueStatics>, "E_NOINTERFACE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* raw = Sentinel<void>();
    EXPECT_EQ(ResultText(boxed->QueryInterface(c.iid, &raw)), c.result);
    // A failing query must have replaced the sentinel with null; otherwise this would call Release
    // through a bogus pointer.
    if (raw != nullptr) static_cast<IUnknown*>(raw)->Release();
    EXPECT_EQ(CountOf(boxed.get()), 1u);
  }
  // Identity: IUnknown is the same pointer whichever interface it is asked through.
  EXPECT_EQ(boxed.As<IReference<std::int32_t>>().As<IUnknown>(), boxed.As<IPropertyValue>().As<IUnknown>());
}

TEST(PropertyValue, GetIidsListsValueAndReference) {
  Ref<IInspectable> boxed;
  ASSERT_EQ(ResultText(Statics()->CreateString(MakeHString("x").get(), boxed.put())), "S_OK");
  std::uint32_t count = 0;
  GUID* iids = nullptr;
  // GetIids returns an array that the caller frees with CoTaskMemFree. The IIDs are turned into
  // text first so they can be compared after the block is freed.
  ASSERT_EQ(ResultText(boxed->GetIids(&count, &iids)), "S_OK");
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < count; ++i) texts.push_back(ToString(iids[i]));
  CoTaskMemFree(iids);
  // A String box lists exactly two IIDs, in this order.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"4bd682dd-7554-40e9-9a9b-82654ede7e62", "fd416dfb-2a07-52eb-aae3-dfce14116c05"}));
}

}  // namespace
