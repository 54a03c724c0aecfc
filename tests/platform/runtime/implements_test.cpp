/*
 * Tests the Implements base, which supplies reference counting, QueryInterface and the
 * IInspectable methods for a class that lists its interfaces. It also tests the Ref and
 * HStringHandle owners. Widget lists two interfaces that share get_Title, so one override must
 * serve both; Plain lists an interface derived only from IUnknown. CountOf reads a live reference
 * count without changing it. Widget reports its destruction through a counter the caller owns, so
 * tests can observe it after the object is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/error.h"
#include "platform/runtime/implements.h"
#include "platform/runtime/result_text.h"
#include "platform/runtime/utf.h"

// Two interfaces that both declare get_Title, as the component's IAction and class interfaces do.
struct IWidget : IInspectable {
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT put_Title(HSTRING value) noexcept = 0;
};
struct IGadget : IInspectable {
  virtual HRESULT get_Title(HSTRING* value) noexcept = 0;
  virtual HRESULT get_Size(std::int32_t* value) noexcept = 0;
};
struct IPlain : IUnknown {
  virtual HRESULT Ping(std::int32_t* value) noexcept = 0;
};

// Each test interface gets a compile-time identifier through ParseGuid, so IidOf, QueryInterface
// and GetIids can name it.
template <>
struct InterfaceId<IWidget> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("6f1e3c2a-0d4b-4f5e-9a8b-7c6d5e4f3a2b");
};
template <>
struct InterfaceId<IGadget> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("1a2b3c4d-5e6f-4a0b-8c1d-2e3f4a5b6c7d");
};
template <>
struct InterfaceId<IPlain> {
  static constexpr GUID value = Platform::Runtime::ParseGuid("0badf00d-1234-4321-8765-0123456789ab");
};

namespace {

using namespace Platform::Runtime;
using Testing::ResultText;

class Widget final : public Implements<IWidget, IGadget> {
 public:
  explicit Widget(std::atomic<int>* destroyed) : destroyed_(destroyed) {}
  ~Widget() override { ++*destroyed_; }

  // Returns a duplicate that the caller owns, leaving title_ untouched.
  HRESULT get_Title(HSTRING* value) noexcept override { return WindowsDuplicateString(title_.get(), value); }
  HRESULT put_Title(HSTRING value) noexcept override {
    // The duplicate goes into a local first and is then moved in, so the assignment releases the
    // previous title.
    HStringHandle copy;
    WindowsDuplicateString(value, copy.put());
    title_ = std::move(copy);
    return S_OK;
  }
  HRESULT get_Size(std::int32_t* value) noexcept override {
    *value = 3;
    return S_OK;
  }

 protected:
  // Supplies the text that GetRuntimeClassName returns for Widget.
  std::u16string_view RuntimeClassName() const noexcept override { return u"Tests.Widget"; }

 private:
  std::atomic<int>* destroyed_;
  HStringHandle title_;
};

class Plain final : public Implements<IPlain> {
 public:
  HRESULT Ping(std::int32_t* value) noexcept override {
    *value = 1;
    return S_OK;
  }
};

// AddRef followed by Release leaves the count unchanged, and Release returns the count as it then
// stands. For an object held once, this gives 1.
std::uint32_t CountOf(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST(Implements, DestroysTheObjectWhenTheLastReferenceGoes) {
  std::atomic<int> destroyed = 0;
  // An object created with plain new already holds one reference. So AddRef reports 2, and the
  // second Release, down to 0, runs the destructor.
  Widget* widget = new Widget(&destroyed);
  EXPECT_EQ(widget->AddRef(), 2u);
  EXPECT_EQ(widget->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(widget->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(Implements, CountsReferencesFromManyThreads) {
  std::atomic<int> destroyed = 0;
  Ref<Widget> widget = Make<Widget>(&destroyed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread's lambda holds its own Ref copy, and As<IGadget> adds and drops a reference on
    // every round. Once all threads are joined those copies are gone, so only widget's reference
    // remains.
    threads.emplace_back([copy = widget] {
      for (int i = 0; i < 20000; ++i) {
        copy->AddRef();
        copy->Release();
        Ref<IGadget> gadget = copy.As<IGadget>();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(CountOf(static_cast<IWidget*>(widget.get())), 1u);
  widget.Reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Implements, QueryInterfaceFindsListedAndBaseInterfaces) {
  std::atomic<int> destroyed = 0;
  const Ref<Widget> widget = Make<Widget>(&destroyed);
  IWidget* asWidget = widget.get();
  // IUnknown and IInspectable resolve to the pointer of the first listed interface. IAgileObject
  // is answered without being listed, and unlisted interfaces give null.
  const struct {
    const char* name;
    GUID iid;
    void* expected;
  } cases[] = {
      {"IUnknown is the first interface", IidOf<IUnknown>, static_cast<IUnknown*>(asWidget)},
      {"IInspectable is the first interface", IidOf<IInspectable>, static_cast<IInspectable*>(asWidget)},
      {"IAgileObject", IidOf<IAgileObject>, static_cast<IAgileObject*>(widget.get())},
      {"IWidget", IidOf<IWidget>, asWidget},
      {"IGadget", IidOf<IGadget>, static_cast<IGadget*>(widget.get())},
      {"unlisted IPlain", IidOf<IPlain>, nullptr},
      {"unlisted IActivationFactory", IidOf<IActivationFactory>, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The nonnull sentinel shows that a failed query writes null rather than leaving the out value
    // alone.
    void* found = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x10));
    EXPECT_EQ(ResultText(asWidget->QueryInterface(c.iid, &found)), c.expected ? "S_OK" : "E_NOINTERFACE");
    EXPECT_EQ(found, c.expected);
    // A successful query adds a reference, released here so every case starts from a count of 1.
    if (found != nullptr) static_cast<IUnknown*>(asWidget)->Release();
    EXPECT_EQ(CountOf(asWidget), 1u);
  }
  EXPECT_EQ(ResultText(asWidget->QueryInterface(IidOf<IGadget>, nullptr)), "E_POINTER");
}

TEST(Implements, SharedMethodNameServesEveryInterface) {
  std::atomic<int> destroyed = 0;
  const Ref<Widget> widget = Make<Widget>(&destroyed);
  widget.As<IWidget>()->put_Title(MakeHString("Reminder").get());
  HStringHandle title;
  ASSERT_EQ(ResultText(widget.As<IGadget>()->get_Title(title.put())), "S_OK");
  EXPECT_EQ(HStringToUtf8(title.get()), "Reminder");
}

TEST(Implements, InspectableMethods) {
  std::atomic<int> destroyed = 0;
  const Ref<IInspectable> widget = Make<Widget>(&destroyed).As<IInspectable>();
  std::uint32_t count = 0;
  GUID* iids = nullptr;
  // GetIids lists only the declared interfaces, in declaration order, and leaves out IUnknown,
  // IInspectable and IAgileObject. The array is in memory the caller frees with CoTaskMemFree.
  ASSERT_EQ(ResultText(widget->GetIids(&count, &iids)), "S_OK");
  std::vector<std::string> texts;
  for (std::uint32_t i = 0; i < count; ++i) texts.push_back(ToString(iids[i]));
  CoTaskMemFree(iids);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"6f1e3c2a-0d4b-4f5e-9a8b-7c6d5e4f3a2b", "1a2b3c4d-5e6f-4a0b-8c1d-2e3f4a5b6c7d"}));

  HStringHandle name;
  ASSERT_EQ(ResultText(widget->GetRuntimeClassName(name.put())), "S_OK");
  EXPECT_EQ(HStringToUtf8(name.get()), "Tests.Widget");

  // Starting from FullTrust proves that GetTrustLevel actually writes the value.
  TrustLevel trust = FullTrust;
  ASSERT_EQ(ResultText(widget->GetTrustLevel(&trust)), "S_OK");
  EXPECT_EQ(trust, BaseTrust);

  EXPECT_EQ(ResultText(widget->GetIids(nullptr, &iids)), "E_POINTER");
  EXPECT_EQ(ResultText(widget->GetRuntimeClassName(nullptr)), "E_POINTER");
}

TEST(Implements, ObjectOfPlainInterfacesIsNotInspectable) {
  const Ref<Plain> plain = Make<Plain>();
  // Plain answers IUnknown and IAgileObject but not IInspectable, since IPlain derives from
  // IUnknown alone.
  EXPECT_TRUE(plain.TryAs<IUnknown>());
  EXPECT_TRUE(plain.TryAs<IAgileObject>());
  EXPECT_FALSE(plain.TryAs<IInspectable>());
}

TEST(Ref, OwnsExactlyOneReference) {
  std::atomic<int> destroyed = 0;
  Ref<Widget> first = Make<Widget>(&destroyed);
  IWidget* raw = first.get();
  {
    // Copying and converting each add a reference, while a move transfers it and empties the
    // source. The count therefore goes 2, 3, 3, and returns to 1 when the scope ends.
    const Ref<Widget> copy = first;
    EXPECT_EQ(CountOf(raw), 2u);
    Ref<IWidget> converted = copy;
    EXPECT_EQ(CountOf(raw), 3u);
    const Ref<IWidget> moved = std::move(converted);
    EXPECT_EQ(CountOf(raw), 3u);
    EXPECT_FALSE(converted);
  }
  EXPECT_EQ(CountOf(raw), 1u);

  // Detach hands the reference out without releasing it, and Attach takes it over without adding
  // one, so the count stays at 1 through both.
  Widget* detached = first.Detach();
  EXPECT_FALSE(first);
  EXPECT_EQ(CountOf(raw), 1u);
  Ref<IWidget> attached;
  attached.Attach(detached);
  EXPECT_EQ(CountOf(raw), 1u);

  IWidget* out = nullptr;
  // CopyTo adds a reference for the out pointer, which is released by hand below. A null target
  // leaves the count unchanged.
  attached.CopyTo(&out);
  EXPECT_EQ(out, raw);
  EXPECT_EQ(CountOf(raw), 2u);
  out->Release();
  attached.CopyTo(nullptr);
  EXPECT_EQ(CountOf(raw), 1u);

  // put() releases the old object before the slot is refilled.
  EXPECT_EQ(destroyed, 0);
  *attached.put() = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(Ref, AsThrowsForAMissingInterface) {
  std::atomic<int> destroyed = 0;
  const Ref<Widget> widget = Make<Widget>(&destroyed);
  EXPECT_FALSE(widget.TryAs<IPlain>());
  try {
    // As throws PlatformError carrying E_NOINTERFACE where TryAs returns an empty Ref. TryAs on an
    // empty Ref also yields an empty Ref.
    widget.As<IPlain>();
    ADD_FAILURE() << "no error";
  } catch (const Platform::PlatformError& error) {
    EXPECT_EQ(ResultText(error.Code()), "E_NOINTERFACE");
  }
  EXPECT_FALSE(Ref<IWidget>().TryAs<IGadget>());
}

TEST(HStringHandle, CopiesShareTheHandleAndMovesEmptyTheSource) {
  HStringHandle first = MakeHString("note");
  // A copy shares the same handle pointer rather than duplicating the text, and a move leaves the
  // source null. A default handle reads as empty, with an empty view.
  const HStringHandle copy = first;
  EXPECT_EQ(copy.get(), first.get());
  const HStringHandle moved = std::move(first);
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_EQ(moved.get(), copy.get());
  EXPECT_EQ(moved.View(), u"note");
  EXPECT_TRUE(HStringHandle().Empty());
  EXPECT_EQ(HStringHandle().View(), u"");
}

}  // namespace
