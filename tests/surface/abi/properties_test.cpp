// The record classes through their vtable slots: defaults, every property written and read back,
// and the crossing rules of each value type with their failures.

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "surface/abi/foreign.h"
#include "surface/abi/host.h"
#include "surface/abi/slots.h"

namespace Host {
namespace {

// Each test runs under HostTest's SetUp and TearDown, so every Com a test creates must be gone by
// the end of its body.
class Properties : public HostTest {};

// One property of a class: an optional writer, a reader that renders the value as text, and the
// texts expected before any write and after the table's writes, such as "null", "0" or a quoted
// string.
struct Slot {
  const char* name;
  Write write;  // empty for a property without setter, or one written elsewhere
  Read read;
  std::string initial;
  std::string written;
};

// A runtime class with its property slots listed in vtable order.
struct ClassSlots {
  std::u16string_view className;
  std::vector<Slot> slots;
};

// The Text objects in owned keep the handles alive until put_Attachments returns, then delete
// them. Moving a Text moves its handle, so the vector's reallocation leaves the collected handles
// valid.
Write AttachmentsWriter(std::vector<const char*> texts) {
  return [texts](IInspectable* object) -> HRESULT {
    std::vector<Text> owned;
    std::vector<HSTRING> handles;
    for (const char* text : texts) handles.push_back(owned.emplace_back(Text::Of(text)).get());
    return Query<IOptionsClass>(object)->put_Attachments(static_cast<std::uint32_t>(handles.size()), handles.data());
  };
}

// make runs at write time, so each write boxes a fresh value. The host's reference to it is
// released when value leaves scope after put_Every.
Write EveryWriter(std::function<Com<IInspectable>()> make) {
  return [make](IInspectable* object) -> HRESULT {
    const Com<IInspectable> value = make();
    return Query<ITriggerClass>(object)->put_Every(value.get());
  };
}

// The text handle lives only until this function returns, after CreateString has made the box.
Com<IInspectable> BoxText(const char* utf8) {
  const Text text = Text::Of(utf8);
  Com<IInspectable> boxed;
  PropertyValues().CreateString(text.get(), boxed.put());
  return boxed;
}

// Every property of every class, in vtable order; each written value differs from every other,
// so a setter that lands in a neighbour's slot shows.
const std::vector<ClassSlots>& AllSlots() {
  using O = IOptionsClass;
  using T = ITriggerClass;
  using E = IEveryClass;
  using P = IProgressBarClass;
  using A = IAction;
  using N = IInputClass;
  // Built once on first use. Tests index it by position: the Every class must stay third. Slots
  // without a setter expect the same text before and after. Every's fields start null and Launch
  // starts true, so each written value differs from its default. At's value, 2^40 + 1, exceeds 32
  // bits, so it reads back unchanged only when all 64 bits cross.
  static const std::vector<ClassSlots> all = {
      {kOptionsClass,
       {
           {"Action", {}, Reader(&O::get_Action), R"("click")", R"("click")"},
           {"Actions", {}, Reader(&O::get_Actions), "null", "null"},
           {"Attachments", AttachmentsWriter({"a.png", "b.png"}), Reader(&O::get_Attachments), "null",
            R"(["a.png","b.png"])"},
           {"Badge", Writer(&O::put_Badge, -3), Reader(&O::get_Badge), "0", "-3"},
           {"Data", Writer(&O::put_Data, "{\"k\":1}"), Reader(&O::get_Data), "null", R"("{"k":1}")"},
           {"Icon", Writer(&O::put_Icon, "icon.png"), Reader(&O::get_Icon), "null", R"("icon.png")"},
           {"Id", Writer(&O::put_Id, 7), Reader(&O::get_Id), "0", "7"},
           {"ProgressBar", {}, Reader(&O::get_ProgressBar), "null", "null"},
           {"Silent", Writer(&O::put_Silent, 1), Reader(&O::get_Silent), "false", "true"},
           {"Sound", Writer(&O::put_Sound, "ding"), Reader(&O::get_Sound), "null", R"("ding")"},
           {"Text", Writer(&O::put_Text, "text ✓"), Reader(&O::get_Text), "null", R"("text ✓")"},
           {"Title", Writer(&O::put_Title, "Hi 😀"), Reader(&O::get_Title), "null", R"("Hi 😀")"},
           {"Trigger", {}, Reader(&O::get_Trigger), "null", "null"},
       }},
      {kTriggerClass,
       {
           {"After", Writer(&T::put_After, 1), Reader(&T::get_After), "0", "1"},
           {"At", Writer(&T::put_At, 1099511627777), Reader(&T::get_At), "0", "1099511627777"},
           {"Before", Writer(&T::put_Before, -5), Reader(&T::get_Before), "0", "-5"},
           {"Count", Writer(&T::put_Count, 3), Reader(&T::get_Count), "1", "3"},
           {"Every", EveryWriter([] { return BoxText("day"); }), Reader(&T::get_Every), "null",
            R"(boxed String "day")"},
           {"FirstAt", Writer(&T::put_FirstAt, 4), Reader(&T::get_FirstAt), "0", "4"},
           {"In", Writer(&T::put_In, 6), Reader(&T::get_In), "0", "6"},
           {"Occurrence", {}, Reader(&T::get_Occurrence), "1", "1"},
           {"Type", {}, Reader(&T::get_Type), R"("calendar")", R"("calendar")"},
           {"Unit", Writer(&T::put_Unit, "minute"), Reader(&T::get_Unit), "null", R"("minute")"},
       }},
      {kEveryClass,
       {
           {"Day", Writer(&E::put_Day, 1), Reader(&E::get_Day), "null", "1"},
           {"Hour", Writer(&E::put_Hour, 2), Reader(&E::get_Hour), "null", "2"},
           {"Minute", Writer(&E::put_Minute, 3), Reader(&E::get_Minute), "null", "3"},
           {"Month", Writer(&E::put_Month, 4), Reader(&E::get_Month), "null", "4"},
           {"Quarter", Writer(&E::put_Quarter, 5), Reader(&E::get_Quarter), "null", "5"},
           {"Week", Writer(&E::put_Week, 6), Reader(&E::get_Week), "null", "6"},
           {"Weekday", Writer(&E::put_Weekday, 7), Reader(&E::get_Weekday), "null", "7"},
           {"WeekdayOrdinal", Writer(&E::put_WeekdayOrdinal, 8), Reader(&E::get_WeekdayOrdinal), "null", "8"},
           {"WeekOfMonth", Writer(&E::put_WeekOfMonth, 9), Reader(&E::get_WeekOfMonth), "null", "9"},
           {"Year", Writer(&E::put_Year, 10), Reader(&E::get_Year), "null", "10"},
       }},
      {kProgressBarClass,
       {
           {"Description", Writer(&P::put_Description, "desc"), Reader(&P::get_Description), "null", R"("desc")"},
           {"Enabled", Writer(&P::put_Enabled, 1), Reader(&P::get_Enabled), "false", "true"},
           {"Status", Writer(&P::put_Status, "status"), Reader(&P::get_Status), "null", R"("status")"},
           {"Title", Writer(&P::put_Title, "bar"), Reader(&P::get_Title), "null", R"("bar")"},
           {"Value", Writer(&P::put_Value, 0.25), Reader(&P::get_Value), "0", "0.25"},
       }},
      {kButtonClass,
       {
           {"ID", Writer(&A::put_ID, "yes"), Reader(&A::get_ID), "null", R"("yes")"},
           {"Title", Writer(&A::put_Title, "Yes"), Reader(&A::get_Title), "null", R"("Yes")"},
           {"Launch", Writer(&A::put_Launch, 0), Reader(&A::get_Launch), "true", "false"},
       }},
      {kInputClass,
       {
           {"ID", Writer(&A::put_ID, "reply"), Reader(&A::get_ID), "null", R"("reply")"},
           {"Title", Writer(&A::put_Title, "Reply"), Reader(&A::get_Title), "null", R"("Reply")"},
           {"Launch", Writer(&A::put_Launch, 0), Reader(&A::get_Launch), "true", "false"},
           {"DefaultValue", Writer(&N::put_DefaultValue, "hello"), Reader(&N::get_DefaultValue), "null", R"("hello")"},
           {"EmptyText", Writer(&N::put_EmptyText, "type here"), Reader(&N::get_EmptyText), "null", R"("type here")"},
           {"SubmitTitle", Writer(&N::put_SubmitTitle, "Send"), Reader(&N::get_SubmitTitle), "null", R"("Send")"},
       }},
  };
  return all;
}

// Each class is activated fresh and every slot is read before any write, so the expected texts are
// the defaults: for example, Trigger's Count reads "1" and a Button's Launch reads "true".
TEST_F(Properties, NewObjectsReadTheirDefaultsThroughEverySlot) {
  for (const ClassSlots& cls : AllSlots()) {
    const Com<IInspectable> object = Activate<IInspectable>(cls.className);
    ASSERT_TRUE(object) << Utf8(cls.className);
    for (const Slot& slot : cls.slots) {
      SCOPED_TRACE(Utf8(cls.className) + "." + slot.name);
      EXPECT_EQ(slot.read(object.get()), slot.initial);
    }
  }
}

// All writes come before any read. A setter that lands in another property's slot therefore spoils
// that property's later read.
TEST_F(Properties, EveryPropertyWrittenThroughItsSlotReadsBackThroughItsOwnSlot) {
  for (const ClassSlots& cls : AllSlots()) {
    const Com<IInspectable> object = Activate<IInspectable>(cls.className);
    ASSERT_TRUE(object) << Utf8(cls.className);
    for (const Slot& slot : cls.slots) {
      // Entries without a writer are skipped; for them the written text equals the initial one.
      if (slot.write) {
        EXPECT_EQ(Hex(slot.write(object.get())), Hex(S_OK)) << Utf8(cls.className) << "." << slot.name;
      }
    }
    for (const Slot& slot : cls.slots) {
      SCOPED_TRACE(Utf8(cls.className) + "." + slot.name);
      EXPECT_EQ(slot.read(object.get()), slot.written);
    }
  }
}

// A text property as a setter taking a raw handle, so the test can pass null and handles it built
// from UTF-16 itself.
struct TextSlot {
  std::u16string_view className;
  const char* name;
  std::function<HRESULT(IInspectable*, HSTRING)> put;
  Read read;
};

template <class I>
TextSlot MakeTextSlot(std::u16string_view className, const char* name, HRESULT (I::*put)(HSTRING),
                      HRESULT (I::*get)(HSTRING*)) {
  return {className, name, [put](IInspectable* object, HSTRING value) { return (Query<I>(object).get()->*put)(value); },
          Reader(get)};
}

TEST_F(Properties, TextsCrossAsUtf16KeepingLoneSurrogates) {
  const TextSlot slots[] = {
      MakeTextSlot(kOptionsClass, "Data", &IOptionsClass::put_Data, &IOptionsClass::get_Data),
      MakeTextSlot(kOptionsClass, "Icon", &IOptionsClass::put_Icon, &IOptionsClass::get_Icon),
      MakeTextSlot(kOptionsClass, "Sound", &IOptionsClass::put_Sound, &IOptionsClass::get_Sound),
      MakeTextSlot(kOptionsClass, "Text", &IOptionsClass::put_Text, &IOptionsClass::get_Text),
      MakeTextSlot(kOptionsClass, "Title", &IOptionsClass::put_Title, &IOptionsClass::get_Title),
      MakeTextSlot(kTriggerClass, "Unit", &ITriggerClass::put_Unit, &ITriggerClass::get_Unit),
      MakeTextSlot(kProgressBarClass, "Description", &IProgressBarClass::put_Description,
                   &IProgressBarClass::get_Description),
      MakeTextSlot(kProgressBarClass, "Status", &IProgressBarClass::put_Status, &IProgressBarClass::get_Status),
      MakeTextSlot(kProgressBarClass, "Title", &IProgressBarClass::put_Title, &IProgressBarClass::get_Title),
      MakeTextSlot(kButtonClass, "ID", &IAction::put_ID, &IAction::get_ID),
      MakeTextSlot(kButtonClass, "Title", &IAction::put_Title, &IAction::get_Title),
      MakeTextSlot(kInputClass, "ID", &IAction::put_ID, &IAction::get_ID),
      MakeTextSlot(kInputClass, "Title", &IAction::put_Title, &IAction::get_Title),
      MakeTextSlot(kInputClass, "DefaultValue", &IInputClass::put_DefaultValue, &IInputClass::get_DefaultValue),
      MakeTextSlot(kInputClass, "EmptyText", &IInputClass::put_EmptyText, &IInputClass::get_EmptyText),
      MakeTextSlot(kInputClass, "SubmitTitle", &IInputClass::put_SubmitTitle, &IInputClass::get_SubmitTitle),
  };
  // wide mixes two-, three- and four-byte UTF-8 characters, the last a surrogate pair in UTF-16,
  // with a 200-character tail. kept is a non-empty value for the null write to clear.
  const Text wide = Text::Of("Grüße ✓ 😀 " + std::string(200, 'x'));
  const Text kept = Text::Of("kept");
  const Text empty = Text::Of("");
  // Built from UTF-16 directly, since UTF-8 for Text::Of cannot hold an unpaired 0xD800.
  const Text loneSurrogate(std::u16string(u"ab") + char16_t(0xD800) + u"cd");
  for (const TextSlot& slot : slots) {
    SCOPED_TRACE(Utf8(slot.className) + "." + slot.name);
    const Com<IInspectable> object = Activate<IInspectable>(slot.className);
    ASSERT_TRUE(object);

    EXPECT_EQ(Hex(slot.put(object.get(), wide.get())), Hex(S_OK));
    EXPECT_EQ(slot.read(object.get()), "\"" + wide.Utf8() + "\"");
    // An empty text and the null handle both read back as the null handle, the empty text.
    EXPECT_EQ(Hex(slot.put(object.get(), empty.get())), Hex(S_OK));
    EXPECT_EQ(slot.read(object.get()), "null");
    // A non-empty value is stored first, so the null write below must clear a value and not merely
    // leave a default.
    ASSERT_EQ(Hex(slot.put(object.get(), kept.get())), Hex(S_OK));
    EXPECT_EQ(Hex(slot.put(object.get(), nullptr)), Hex(S_OK));
    EXPECT_EQ(slot.read(object.get()), "null");

    // A lone surrogate crosses in and out as it is; only writing it as XML refuses it.
    EXPECT_EQ(Hex(slot.put(object.get(), loneSurrogate.get())), Hex(S_OK));
    // Utf8 renders the lone unit as "?". "ab?cd" shows that all five units came back; the next
    // test compares the exact units.
    EXPECT_EQ(slot.read(object.get()), R"("ab?cd")");
  }
}

TEST_F(Properties, LoneSurrogatesAreRefusedWhereXmlIsWrittenLikeOtherUnwritableCharacters) {
  // Each case is a title that must be stored and read back unit for unit, paired with the fragment
  // GetXml's error message must contain. The reversed pair reports its first unit, U+DE00, as
  // lone.
  const struct {
    const char* name;
    std::u16string text;
    const char* problem;
  } cases[] = {
      {"lone high surrogate", std::u16string(u"ab") + char16_t(0xD800) + u"cd", "lone surrogate U+D800"},
      {"lone low surrogate at the end", std::u16string(u"ab") + char16_t(0xDC00), "lone surrogate U+DC00"},
      {"pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "lone surrogate U+DE00"},
      {"NUL", std::u16string(u"a\0b", 3), "NUL character"},
      {"control character", u"a\u0001b", "control character U+0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects for each case. The trigger is set so GetXml gets past its missing-trigger
    // failure and reaches the title.
    const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
    const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
    ASSERT_TRUE(options && trigger);
    ASSERT_EQ(Hex(options->put_Trigger(trigger.get())), Hex(S_OK));
    const Text text(c.text);
    ASSERT_EQ(Hex(options->put_Title(text.get())), Hex(S_OK));
    Text read;
    ASSERT_EQ(Hex(options->get_Title(read.put())), Hex(S_OK));
    // Units compares exact code units, which Utf8 would hide behind "?".
    EXPECT_EQ(read.Units(), c.text);

    Text xml;
    // The refusal is E_INVALIDARG. TakeErrorInfo reads the error information and clears it, so the
    // next case starts without it.
    EXPECT_EQ(Hex(options->GetXml(xml.put())), Hex(E_INVALIDARG));
    const ErrorInfo error = TakeErrorInfo();
    EXPECT_EQ(Hex(error.code), Hex(E_INVALIDARG));
    EXPECT_NE(error.message.find(c.problem), std::string::npos) << error.message;
  }
}

TEST_F(Properties, OptionalIntegersCrossAsReferencesToInt32) {
  // Depends on the Every class being the third table entry, which the next assertion checks. Its
  // slots line up by index with puts.
  const auto& everySlots = AllSlots()[2];
  ASSERT_EQ(everySlots.className, kEveryClass);
  const Com<IEveryClass> every = Activate<IEveryClass>(kEveryClass);
  ASSERT_TRUE(every);
  // Boxes of other types, which every setter must refuse.
  const Com<IInspectable> boxedDouble = BoxDouble(5);
  const Com<IInspectable> boxedBoolean = [] {
    Com<IInspectable> boxed;
    PropertyValues().CreateBoolean(1, boxed.put());
    return boxed;
  }();
  using Put = HRESULT (IEveryClass::*)(IntReference*);
  // Same order as the Every table, so slot i reads what puts[i] writes.
  const Put puts[] = {&IEveryClass::put_Day,     &IEveryClass::put_Hour,           &IEveryClass::put_Minute,
                      &IEveryClass::put_Month,   &IEveryClass::put_Quarter,        &IEveryClass::put_Week,
                      &IEveryClass::put_Weekday, &IEveryClass::put_WeekdayOrdinal, &IEveryClass::put_WeekOfMonth,
                      &IEveryClass::put_Year};
  for (std::size_t i = 0; i < std::size(puts); ++i) {
    const Slot& slot = everySlots.slots[i];
    const Put put = puts[i];
    SCOPED_TRACE(slot.name);
    // A boxed zero must read "0", not "null": a present zero is kept apart from absence. The null
    // write then clears it.
    const Com<IntReference> zero = BoxInt(0);
    EXPECT_EQ(Hex((every.get()->*put)(zero.get())), Hex(S_OK));
    EXPECT_EQ(slot.read(every.get()), "0");
    EXPECT_EQ(Hex((every.get()->*put)(nullptr)), Hex(S_OK));
    EXPECT_EQ(slot.read(every.get()), "null");

    const Com<IntReference> five = BoxInt(5);
    // 5 is in place before the wrong boxes are tried. Reading "5" after each failure shows the
    // failed write changed nothing.
    ASSERT_EQ(Hex((every.get()->*put)(five.get())), Hex(S_OK));
    // A box of another type, passed where a reference to Int32 belongs, fails before the member.
    for (IInspectable* wrong : {boxedDouble.get(), boxedBoolean.get()}) {
      // The cast only relabels the pointer. The component must tell the box's type at run time and
      // answer TYPE_E_TYPEMISMATCH.
      EXPECT_EQ(Hex((every.get()->*put)(reinterpret_cast<IntReference*>(wrong))), Hex(TYPE_E_TYPEMISMATCH));
      EXPECT_EQ(slot.read(every.get()), "5");
    }
  }
}

// One value for Trigger.put_Every: how to make it, the code expected, and the text get_Every must
// give afterwards.
struct EveryCase {
  const char* what;
  std::function<Com<IInspectable>()> make;
  HRESULT result;
  std::string reads;  // after the write, whose failure must leave "boxed String "before"" in place
};

// Runs one IPropertyValueStatics factory and records a test failure when it does not return S_OK.
// It returns whatever the call stored.
Com<IInspectable> Boxed(std::function<HRESULT(IPropertyValueStatics&, IInspectable**)> create) {
  Com<IInspectable> boxed;
  EXPECT_EQ(Hex(create(PropertyValues(), boxed.put())), Hex(S_OK));
  return boxed;
}

TEST_F(Properties, TriggerEveryTakesNullTextsNumbersOfAnyTypeAndEveryObjectsOnly) {
  using S = IPropertyValueStatics;
  // Numbers of every integer and floating type are taken and read back as a boxed Double: UInt32
  // 4000000000 reads "boxed Double 4000000000". Boolean and Char16 boxes fail with
  // TYPE_E_TYPEMISMATCH, and objects other than this component's Every fail with E_INVALIDARG.
  const EveryCase cases[] = {
      {"null", [] { return Com<IInspectable>(); }, S_OK, "null"},
      {"text", [] { return BoxText("week"); }, S_OK, R"(boxed String "week")"},
      {"Int32", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateInt32(-5, o); }); }, S_OK,
       "boxed Double -5"},
      {"UInt8", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateUInt8(200, o); }); }, S_OK,
       "boxed Double 200"},
      {"Int16", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateInt16(-300, o); }); }, S_OK,
       "boxed Double -300"},
      {"UInt16", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateUInt16(60000, o); }); }, S_OK,
       "boxed Double 60000"},
      {"UInt32", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateUInt32(4000000000u, o); }); }, S_OK,
       "boxed Double 4000000000"},
      {"Int64", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateInt64(-12345678901, o); }); }, S_OK,
       "boxed Double -12345678901"},
      {"UInt64", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateUInt64(12345678901u, o); }); }, S_OK,
       "boxed Double 12345678901"},
      {"Single", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateSingle(2.5f, o); }); }, S_OK,
       "boxed Double 2.5"},
      {"Double", [] { return BoxDouble(0.1); }, S_OK, "boxed Double 0.1"},
      {"Boolean", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateBoolean(1, o); }); },
       TYPE_E_TYPEMISMATCH, R"(boxed String "before")"},
      {"Char16", [] { return Boxed([](S& s, IInspectable** o) { return s.CreateChar16(u'x', o); }); },
       TYPE_E_TYPEMISMATCH, R"(boxed String "before")"},
      {"an Options object", [] { return Activate<IInspectable>(kOptionsClass); }, E_INVALIDARG,
       R"(boxed String "before")"},
      {"a foreign object", [] { return Com<IInspectable>(new ForeignTrigger); }, E_INVALIDARG,
       R"(boxed String "before")"},
  };
  for (const EveryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
    ASSERT_TRUE(trigger);
    // Each case starts from a fresh trigger holding the text "before", so a failed write shows as
    // that text remaining.
    const Com<IInspectable> before = BoxText("before");
    ASSERT_EQ(Hex(trigger->put_Every(before.get())), Hex(S_OK));
    const Com<IInspectable> value = c.make();
    EXPECT_EQ(Hex(trigger->put_Every(value.get())), Hex(c.result));
    EXPECT_EQ(Reader(&ITriggerClass::get_Every)(trigger.get()), c.reads);
  }
}

TEST_F(Properties, TriggerEveryHoldsAnEveryObjectAsThatVeryObject) {
  const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
  const Com<IEveryClass> every = Activate<IEveryClass>(kEveryClass);
  ASSERT_TRUE(trigger && every);
  const Com<IntReference> eight = BoxInt(8);
  every->put_Hour(eight.get());
  // Hour is 8 before the trigger takes the object, so the change to 9 below is a real change.
  ASSERT_EQ(Hex(trigger->put_Every(every.get())), Hex(S_OK));

  Com<IInspectable> readBack;
  ASSERT_EQ(Hex(trigger->get_Every(readBack.put())), Hex(S_OK));
  // Compared as raw pointers: the getter must hand back the very object passed in.
  EXPECT_EQ(static_cast<void*>(readBack.get()), static_cast<void*>(every.get()));
  // Shared, not copied: a later change through the host's object shows through the trigger.
  const Com<IntReference> nine = BoxInt(9);
  every->put_Hour(nine.get());
  EXPECT_EQ(Reader(&IEveryClass::get_Hour)(readBack.get()), "9");
}

TEST_F(Properties, ClassTypedPropertiesTakeOnlyThisComponentsObjectsAndGiveThemBack) {
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
  const Com<IProgressBarClass> bar = Activate<IProgressBarClass>(kProgressBarClass);
  const Com<ITriggerClass> foreign(new ForeignTrigger);
  ASSERT_TRUE(options && trigger && bar);

  ASSERT_EQ(Hex(options->put_Trigger(trigger.get())), Hex(S_OK));
  ASSERT_EQ(Hex(options->put_ProgressBar(bar.get())), Hex(S_OK));
  Com<ITriggerClass> triggerBack;
  Com<IProgressBarClass> barBack;
  options->get_Trigger(triggerBack.put());
  options->get_ProgressBar(barBack.put());
  // The getters return exactly the pointers the setters took, not new wrappers.
  EXPECT_EQ(triggerBack.get(), trigger.get());
  EXPECT_EQ(barBack.get(), bar.get());

  // Refused before the member runs, whatever interface the pointer claims; the value stays.
  EXPECT_EQ(Hex(options->put_Trigger(foreign.get())), Hex(E_INVALIDARG));
  // The casts dress a component object of the wrong class as the expected interface. A foreign
  // object and a mislabelled one are refused alike with E_INVALIDARG.
  EXPECT_EQ(Hex(options->put_Trigger(reinterpret_cast<ITriggerClass*>(bar.get()))), Hex(E_INVALIDARG));
  EXPECT_EQ(Hex(options->put_ProgressBar(reinterpret_cast<IProgressBarClass*>(trigger.get()))), Hex(E_INVALIDARG));
  EXPECT_EQ(Hex(options->put_ProgressBar(reinterpret_cast<IProgressBarClass*>(foreign.get()))), Hex(E_INVALIDARG));
  // An object-typed property reads as its runtime class name, so the original trigger and bar are
  // still in place after all four refusals.
  EXPECT_EQ(Reader(&IOptionsClass::get_Trigger)(options.get()), Utf8(kTriggerClass));
  EXPECT_EQ(Reader(&IOptionsClass::get_ProgressBar)(options.get()), Utf8(kProgressBarClass));

  // Null is taken and clears each property to "null".
  EXPECT_EQ(Hex(options->put_Trigger(nullptr)), Hex(S_OK));
  EXPECT_EQ(Hex(options->put_ProgressBar(nullptr)), Hex(S_OK));
  EXPECT_EQ(Reader(&IOptionsClass::get_Trigger)(options.get()), "null");
  EXPECT_EQ(Reader(&IOptionsClass::get_ProgressBar)(options.get()), "null");
}

TEST_F(Properties, RecordsAreSharedNotCopied) {
  const Com<IOptionsClass> first = Activate<IOptionsClass>(kOptionsClass);
  const Com<IOptionsClass> second = Activate<IOptionsClass>(kOptionsClass);
  Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
  ASSERT_TRUE(first && second && trigger);
  first->put_Trigger(trigger.get());
  second->put_Trigger(trigger.get());
  // At is set through the host's own pointer before the host lets it go.
  trigger->put_At(42);
  // The host lets its own object go; the records keep the trigger, and each record still gives
  // one object for it, which sees every change made through the other.
  trigger.Reset();
  Com<ITriggerClass> fromFirst;
  Com<ITriggerClass> fromSecond;
  first->get_Trigger(fromFirst.put());
  second->get_Trigger(fromSecond.put());
  ASSERT_TRUE(fromFirst);
  // Both records give back the same pointer for the shared trigger.
  EXPECT_EQ(fromFirst.get(), fromSecond.get());
  EXPECT_EQ(Reader(&ITriggerClass::get_At)(fromFirst.get()), "42");
  // A write through the second record's object reads back through the first's.
  fromSecond->put_Count(5);
  EXPECT_EQ(Reader(&ITriggerClass::get_Count)(fromFirst.get()), "5");
}

TEST_F(Properties, ReadingARecordBackWhileAnotherThreadReleasesItsObjectIsSafe) {
  // The host holds no object of the trigger, so every read races the last Release of the
  // object another thread just got: each read must get a live object, never a dying one.
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  {
    const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
    trigger->put_Count(3);
    options->put_Trigger(trigger.get());
  }
  constexpr int kThreads = 4;
  // One counter per thread, so threads never write the same element. They are read only after
  // join.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Raw pointers keep these references out of ReleaseLog. Each reference from get_Trigger is
        // released at the end of its own iteration, racing the other threads' Releases.
        ITriggerClass* trigger = nullptr;
        std::int32_t count = 0;
        // Each iteration counts at most once, for a failed call, a null result or a count other
        // than the 3 set above.
        if (options->get_Trigger(&trigger) != S_OK || trigger == nullptr || trigger->get_Count(&count) != S_OK ||
            count != 3) {
          ++failures[t];
        }
        if (trigger != nullptr) trigger->Release();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Compared as a whole vector, so a failure shows which threads failed and how often.
  EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

TEST_F(Properties, ActionsKeepOrderKindAndIdentityAndRefuseForeignActions) {
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  const Com<IAction> button = Activate<IAction>(kButtonClass);
  const Com<IAction> input = Activate<IAction>(kInputClass);
  const Com<IAction> other = Activate<IAction>(kButtonClass);
  ASSERT_TRUE(options && button && input && other);

  // Two distinct Buttons and a trailing null, so order, null entries and separate identities of
  // one class must all survive.
  IAction* actions[] = {button.get(), input.get(), other.get(), nullptr};
  ASSERT_EQ(Hex(options->put_Actions(4, actions)), Hex(S_OK));
  std::uint32_t length = 0;
  IAction** back = nullptr;
  ASSERT_EQ(Hex(options->get_Actions(&length, &back)), Hex(S_OK));
  ASSERT_EQ(length, 4u);
  // Each Com takes over the reference the getter gave for its element, and a null element stays an
  // empty Com. The buffer itself is freed with the library's CoTaskMemFree.
  std::vector<Com<IAction>> held(back, back + length);
  Component().CoTaskMemFree(back);
  EXPECT_EQ(held[0].get(), button.get());
  EXPECT_EQ(held[1].get(), input.get());
  EXPECT_EQ(held[2].get(), other.get());
  EXPECT_EQ(held[3].get(), nullptr);
  EXPECT_EQ(Reader(&IOptionsClass::get_Actions)(options.get()),
            "[" + Utf8(kButtonClass) + "," + Utf8(kInputClass) + "," + Utf8(kButtonClass) + ",null]");

  // A host's own IAction is refused even though it answers IAction: the toast is built from the
  // component's records. The list stays as it was.
  const Com<IAction> foreign(new ForeignAction);
  IAction* withForeign[] = {button.get(), foreign.get()};
  EXPECT_EQ(Hex(options->put_Actions(2, withForeign)), Hex(E_INVALIDARG));
  // An Options object relabelled as IAction is refused too; the list read after both failures is
  // unchanged.
  IAction* notAnAction[] = {reinterpret_cast<IAction*>(options.get())};
  EXPECT_EQ(Hex(options->put_Actions(1, notAnAction)), Hex(E_INVALIDARG));
  EXPECT_EQ(Reader(&IOptionsClass::get_Actions)(options.get()),
            "[" + Utf8(kButtonClass) + "," + Utf8(kInputClass) + "," + Utf8(kButtonClass) + ",null]");
}

TEST_F(Properties, ArraysInAreAbsentForANullElementPointerWhateverTheCount) {
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  ASSERT_TRUE(options);
  const Text a = Text::Of("a");
  const Text c = Text::Of("c");
  // The null in the middle crosses as a null entry, shown as null between the two texts.
  HSTRING attachments[] = {a.get(), nullptr, c.get()};
  ASSERT_EQ(Hex(options->put_Attachments(3, attachments)), Hex(S_OK));
  EXPECT_EQ(Reader(&IOptionsClass::get_Attachments)(options.get()), R"(["a",null,"c"])");
  // A null element pointer with a count of 3 clears the property to null instead of reading three
  // elements.
  EXPECT_EQ(Hex(options->put_Attachments(3, nullptr)), Hex(S_OK));
  EXPECT_EQ(Reader(&IOptionsClass::get_Attachments)(options.get()), "null");
  // A count of 0 with elements is an empty array, which goes out as a buffer of no elements.
  EXPECT_EQ(Hex(options->put_Attachments(0, attachments)), Hex(S_OK));
  EXPECT_EQ(Reader(&IOptionsClass::get_Attachments)(options.get()), "[]");

  const Com<IAction> button = Activate<IAction>(kButtonClass);
  IAction* actions[] = {button.get()};
  ASSERT_EQ(Hex(options->put_Actions(1, actions)), Hex(S_OK));
  // The same holds for Actions: count 5 with no elements clears the list set just before.
  EXPECT_EQ(Hex(options->put_Actions(5, nullptr)), Hex(S_OK));
  EXPECT_EQ(Reader(&IOptionsClass::get_Actions)(options.get()), "null");

  // A text element with a lone surrogate crosses as it is, like any other text.
  const Text lone(std::u16string(1, char16_t(0xDC00)));
  HSTRING withLone[] = {c.get(), lone.get()};
  EXPECT_EQ(Hex(options->put_Attachments(2, withLone)), Hex(S_OK));
  // The lone low surrogate element renders as "?" beside "c".
  EXPECT_EQ(Reader(&IOptionsClass::get_Attachments)(options.get()), R"(["c","?"])");
}

TEST_F(Properties, GetXmlWritesTheOptionsTextAndFailsWithoutTrigger) {
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  ASSERT_TRUE(options);
  options->put_Id(7);
  const Text hi = Text::Of("Hi");
  options->put_Title(hi.get());

  // xml starts null and must still be null after the failure.
  HSTRING xml = nullptr;
  EXPECT_EQ(Hex(options->GetXml(&xml)), Hex(E_POINTER));
  EXPECT_EQ(xml, nullptr);
  const ErrorInfo error = TakeErrorInfo();
  EXPECT_TRUE(error.present);
  EXPECT_EQ(Hex(error.code), Hex(E_POINTER));
  EXPECT_NE(error.message, "");

  // The failure left the object as it was: the next call works.
  const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
  options->put_Trigger(trigger.get());
  ASSERT_EQ(Hex(options->GetXml(&xml)), Hex(S_OK));
  // The trigger becomes an attribute holding its own escaped element, so its quotes and angle
  // brackets appear as &quot;, &lt; and &gt;. id 7 and title Hi appear with badge 0 and the
  // trigger's default fields.
  EXPECT_EQ(Show(xml), R"("<options id="7" badge="0" trigger="&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; )"
                       R"(before=&quot;0&quot; after=&quot;0&quot; in=&quot;0&quot; count=&quot;1&quot; )"
                       R"(occurrence=&quot;1&quot;/&gt;" title="Hi"/>")");
}

TEST_F(Properties, ParseFailuresComeBackAsTheirCodesWithTheirMessage) {
  const Com<IOptionsStatic> statics = Factory(kOptionsClass).As<IOptionsStatic>();
  ASSERT_TRUE(statics);
  // A valid trigger attribute in single quotes, reused so each case varies only id, badge or the
  // trigger's presence.
  const std::string trigger =
      R"(trigger="&lt;trigger at='0' firstAt='0' before='0' after='0' in='0' count='1' occurrence='1'/&gt;")";
  const struct {
    std::string text;
    HRESULT code;
  } cases[] = {
      {"<options", XML_E_PARSE},
      {"", XML_E_PARSE},
      {R"(<options id="x" badge="0" )" + trigger + "/>", COR_E_FORMAT},
      {R"(<options badge="0" )" + trigger + "/>", COR_E_FORMAT},
      {R"(<options id="2147483648" badge="0" )" + trigger + "/>", COR_E_OVERFLOW},
      {R"(<options id="1" badge="0"/>)", XML_E_PARSE},
      {R"(<options id="1" badge="0" )" + trigger + "/>", S_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Text text = Text::Of(c.text);
    // parsed starts out pointing at a local, so a null after a failure shows the call wrote its
    // out value.
    int sentinel = 0;
    auto* parsed = reinterpret_cast<IOptionsClass*>(&sentinel);  // must be cleared by the call
    EXPECT_EQ(Hex(statics->Parse(text.get(), &parsed)), Hex(c.code));
    // held takes the result, so a parsed object is released. After a failure it holds null.
    const Com<IOptionsClass> held(parsed);
    const ErrorInfo error = TakeErrorInfo();
    if (c.code == S_OK) {
      EXPECT_NE(parsed, nullptr);
      // A success leaves no error information behind.
      EXPECT_FALSE(error.present);
    } else {
      EXPECT_EQ(parsed, nullptr);
      EXPECT_EQ(Hex(error.code), Hex(c.code));
      EXPECT_NE(error.message, "");
    }
  }
}

TEST_F(Properties, NullResultSlotsStillRunTheMember) {
  const Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  ASSERT_TRUE(options);
  EXPECT_EQ(Hex(options->get_Title(nullptr)), Hex(S_OK));
  EXPECT_EQ(Hex(options->get_Trigger(nullptr)), Hex(S_OK));
  // GetXml runs without a place for its text: it still fails for want of a trigger.
  EXPECT_EQ(Hex(options->GetXml(nullptr)), Hex(E_POINTER));
  // actions starts as a non-null value pointing at itself. The null afterwards shows get_Actions
  // wrote its element pointer although the length pointer was null.
  IAction** actions = reinterpret_cast<IAction**>(&actions);
  EXPECT_EQ(Hex(options->get_Actions(nullptr, &actions)), Hex(S_OK));
  EXPECT_EQ(actions, nullptr);
  // length starts at 9, so reading 0 afterwards shows it was written even with no place for the
  // elements.
  std::uint32_t length = 9;
  EXPECT_EQ(Hex(options->get_Attachments(&length, nullptr)), Hex(S_OK));
  EXPECT_EQ(length, 0u);
}

}  // namespace
}  // namespace Host
