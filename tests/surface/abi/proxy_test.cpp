// The entry class's fifteen operations end to end, through the component's own in-memory toast
// store and the real device clock.

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "surface/abi/host.h"
#include "surface/abi/slots.h"

namespace Host {
namespace {

using Proxy = ILocalNotificationProxyClass;

// Milliseconds since the Unix epoch on the system clock, the scale that the trigger's At takes in
// these tests, so NowMs() marks a trigger that is due at once.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// One hour in milliseconds (60 × 60 × 1000); a trigger placed one or two hours ahead stays waiting
// for the whole test.
constexpr std::int64_t kHour = 3'600'000;

// A record with a trigger at the given point in time.
Com<IOptionsClass> Record(std::int32_t id, std::int64_t atMs, const char* title = "title") {
  // The options record and its trigger are activated separately; the trigger gets its time before
  // it is handed to the record.
  Com<IOptionsClass> options = Activate<IOptionsClass>(kOptionsClass);
  const Com<ITriggerClass> trigger = Activate<ITriggerClass>(kTriggerClass);
  const Text text = Text::Of(title);
  options->put_Id(id);
  options->put_Title(text.get());
  trigger->put_At(atMs);
  options->put_Trigger(trigger.get());
  return options;
}

// Gives {1,2} as "[1,2]" and an empty list as "[]", so an empty array reads differently from the
// "null" of an absent one.
std::string Join(const std::vector<std::int32_t>& ids) {
  std::string text = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) text += (i == 0 ? "" : ",") + std::to_string(ids[i]);
  return text + "]";
}

// "[1,2]" for an id array handed out (freed here), "null" for none.
std::string ShowIds(std::uint32_t length, std::int32_t* ids) {
  // A null buffer counts as "null" only with length 0; any other length is printed, so a
  // mismatched pair fails the expectation visibly.
  if (ids == nullptr) return length == 0 ? "null" : "null with length " + std::to_string(length);
  // The ids are copied before the buffer is freed, because the caller owns the buffer and must
  // release it with CoTaskMemFree.
  const std::vector<std::int32_t> copy(ids, ids + length);
  Component().CoTaskMemFree(ids);
  return Join(copy);
}

// The ids of a record array handed out (records released and buffer freed here).
std::string ShowRecords(std::uint32_t length, IOptionsClass** records) {
  if (records == nullptr) return length == 0 ? "null" : "null with length " + std::to_string(length);
  std::vector<std::int32_t> ids;
  for (std::uint32_t i = 0; i < length; ++i) {
    // The Com takes over each element's reference and releases it at the end of the iteration;
    // -999 marks a null element so it still shows in the text.
    const Com<IOptionsClass> record(records[i]);
    std::int32_t id = -999;
    if (record) record->get_Id(&id);
    ids.push_back(id);
  }
  Component().CoTaskMemFree(records);
  return Join(ids);
}

class ProxyOperations : public HostTest {
 protected:
  // CancelAll before each test starts from an empty store, so the id lists expected below are
  // exact; TearDown empties it again for the next test.
  void SetUp() override {
    HostTest::SetUp();
    proxy = Activate<Proxy>(kProxyClass);
    ASSERT_TRUE(proxy);
    ASSERT_EQ(Hex(proxy->CancelAll()), Hex(S_OK));
  }
  void TearDown() override {
    if (proxy) {
      EXPECT_EQ(Hex(proxy->CancelAll()), Hex(S_OK));
    }
    proxy.Reset();
    HostTest::TearDown();
  }

  std::string Ids(HRESULT (Proxy::*operation)(std::uint32_t*, std::int32_t**)) {
    // The length starts at 99, so an operation that returns no buffer but leaves the length
    // untouched shows as "null with length 99" instead of passing as "null".
    std::uint32_t length = 99;
    std::int32_t* ids = nullptr;
    const HRESULT result = (proxy.get()->*operation)(&length, &ids);
    if (result != S_OK) return "failed " + Hex(result);
    return ShowIds(length, ids);
  }
  std::string Records(HRESULT (Proxy::*operation)(std::uint32_t*, IOptionsClass***)) {
    std::uint32_t length = 99;
    IOptionsClass** records = nullptr;
    const HRESULT result = (proxy.get()->*operation)(&length, &records);
    if (result != S_OK) return "failed " + Hex(result);
    return ShowRecords(length, records);
  }
  std::string Records(HRESULT (Proxy::*operation)(std::uint32_t, const std::int32_t*, std::uint32_t*, IOptionsClass***),
                      std::vector<std::int32_t> ids, bool absent = false) {
    std::uint32_t length = 99;
    IOptionsClass** records = nullptr;
    std::int32_t none = 0;  // an empty array still has an element pointer; only an absent one has none
    // Absent gives (0, nullptr), empty gives (0, &none), anything else the vector's own data; for
    // example Records(&Proxy::Notifications, {}, true) passes (0, nullptr).
    std::int32_t* elements = absent ? nullptr : ids.empty() ? &none : ids.data();
    const HRESULT result =
        (proxy.get()->*operation)(static_cast<std::uint32_t>(ids.size()), elements, &length, &records);
    if (result != S_OK) return "failed " + Hex(result);
    return ShowRecords(length, records);
  }
  std::string Type(std::int32_t id) {
    HSTRING type = nullptr;
    const HRESULT result = proxy->Type(id, &type);
    // Show renders the returned string in quotes, hence expectations such as R"("scheduled")".
    return result == S_OK ? Show(type) : "failed " + Hex(result);
  }
  HRESULT Schedule(std::vector<Com<IOptionsClass>> records) {
    std::vector<IOptionsClass*> raw;
    // The raw pointers are borrowed; the Com vector held by this call keeps every record alive
    // until Schedule returns.
    for (const auto& record : records) raw.push_back(record.get());
    return proxy->Schedule(static_cast<std::uint32_t>(raw.size()), raw.data());
  }
  // Waits until the shown toasts of the history are exactly expected, for at most five seconds.
  std::string WaitForTriggered(const std::string& expected) {
    std::string shown;
    // 100 tries 50 ms apart bound the wait at five seconds; the last reading is returned so a
    // failed assertion shows what was actually shown.
    for (int i = 0; i < 100 && shown != expected; ++i) {
      shown = Ids(&Proxy::TriggeredIds);
      if (shown != expected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
  }

  Com<Proxy> proxy;
};

TEST_F(ProxyOperations, ScheduledRecordsAreListedTypedReadBackAndCancelled) {
  const Com<IOptionsClass> one = Record(1, NowMs() + kHour, "one");
  ASSERT_EQ(Hex(Schedule({one, Record(2, NowMs() + 2 * kHour, "two")})), Hex(S_OK));

  // Both records are an hour or more ahead, so all ids list as scheduled and the history stays
  // empty.
  EXPECT_EQ(Ids(&Proxy::ScheduledIds), "[1,2]");
  EXPECT_EQ(Ids(&Proxy::Ids), "[1,2]");
  EXPECT_EQ(Ids(&Proxy::TriggeredIds), "[]");
  EXPECT_EQ(Records(&Proxy::ScheduledNotifications), "[1,2]");
  EXPECT_EQ(Records(&Proxy::TriggeredNotifications), "[]");
  EXPECT_EQ(Type(1), R"("scheduled")");
  // An id with no toast is no failure: Type answers "unknown".
  EXPECT_EQ(Type(99), R"("unknown")");

  // A record read back is a new one, parsed from the toast, with a new trigger of its own.
  Com<IOptionsClass> readBack;
  ASSERT_EQ(Hex(proxy->notification(1, readBack.put())), Hex(S_OK));
  ASSERT_TRUE(readBack);
  // The record read back is a distinct object, not the one scheduled.
  EXPECT_NE(readBack.get(), one.get());
  EXPECT_EQ(Reader(&IOptionsClass::get_Title)(readBack.get()), R"("one")");
  // The expected text is the trigger class name, which checks that the record read back carries a
  // trigger.
  EXPECT_EQ(Reader(&IOptionsClass::get_Trigger)(readBack.get()), Utf8(kTriggerClass));
  Com<IOptionsClass> missing;
  // An unknown id still returns S_OK but leaves the slot null.
  EXPECT_EQ(Hex(proxy->notification(99, missing.put())), Hex(S_OK));
  EXPECT_FALSE(missing);

  EXPECT_EQ(Records(&Proxy::Notifications, {}, true), "[1,2]");
  EXPECT_EQ(Records(&Proxy::Notifications, {}), "[1,2]");
  // Each requested id yields its match, duplicates included, and an id without a toast yields
  // nothing: {1, 1, 99} gives [1,1].
  EXPECT_EQ(Records(&Proxy::Notifications, {1, 1, 99}), "[1,1]");
  EXPECT_EQ(Records(&Proxy::Notifications, {99}), "[]");

  // Cancel returns the records it removed; an unknown id removes nothing and gives an empty array,
  // not a failure.
  EXPECT_EQ(Records(&Proxy::Cancel, {1}), "[1]");
  EXPECT_EQ(Ids(&Proxy::ScheduledIds), "[2]");
  EXPECT_EQ(Records(&Proxy::Cancel, {99}), "[]");
  EXPECT_EQ(Hex(proxy->CancelAll()), Hex(S_OK));
  EXPECT_EQ(Ids(&Proxy::Ids), "[]");
}

TEST_F(ProxyOperations, ShownRecordsAreTriggeredUpdatedAndCleared) {
  // Due now: the platform shows it a moment later.
  ASSERT_EQ(Hex(Schedule({Record(3, NowMs()), Record(4, NowMs() + kHour)})), Hex(S_OK));
  ASSERT_EQ(WaitForTriggered("[3]"), "[3]");

  EXPECT_EQ(Type(3), R"("triggered")");
  EXPECT_EQ(Type(4), R"("scheduled")");
  EXPECT_EQ(Records(&Proxy::TriggeredNotifications), "[3]");
  // The schedule first, then the history.
  EXPECT_EQ(Records(&Proxy::Notifications, {}, true), "[4,3]");
  EXPECT_EQ(Ids(&Proxy::Ids), "[4,3]");

  // The update names the shown toast by id 3 and carries a progress bar at half.
  const Com<IOptionsClass> progress = Record(3, 0);
  const Com<IProgressBarClass> bar = Activate<IProgressBarClass>(kProgressBarClass);
  bar->put_Enabled(1);
  bar->put_Value(0.5);
  progress->put_ProgressBar(bar.get());
  IOptionsClass* updates[] = {progress.get()};
  EXPECT_EQ(Hex(proxy->Update(1, updates)), Hex(S_OK));
  bar->put_Enabled(0);
  // A second update with the bar disabled is accepted as well.
  EXPECT_EQ(Hex(proxy->Update(1, updates)), Hex(S_OK));

  // Clear returns only the records it found: 3 is cleared and 99 is skipped.
  EXPECT_EQ(Records(&Proxy::Clear, {3, 99}), "[3]");
  EXPECT_EQ(Ids(&Proxy::TriggeredIds), "[]");
  EXPECT_EQ(Records(&Proxy::Clear, {99}), "[]");
  EXPECT_EQ(Hex(proxy->ClearAll()), Hex(S_OK));
  // ClearAll empties only the history, so record 4 stays scheduled.
  EXPECT_EQ(Ids(&Proxy::ScheduledIds), "[4]");
}

TEST_F(ProxyOperations, PermissionAndResultSlotsThatAreNull) {
  boolean allowed = 0;
  EXPECT_EQ(Hex(proxy->HasPermission(&allowed)), Hex(S_OK));
  EXPECT_EQ(Show(allowed), "true");
  // A null result slot is accepted with S_OK here and by the calls below.
  EXPECT_EQ(Hex(proxy->HasPermission(nullptr)), Hex(S_OK));
  EXPECT_EQ(Hex(proxy->Ids(nullptr, nullptr)), Hex(S_OK));
  EXPECT_EQ(Hex(proxy->Type(1, nullptr)), Hex(S_OK));
  EXPECT_EQ(Hex(proxy->notification(1, nullptr)), Hex(S_OK));
  std::int32_t id = 5;
  EXPECT_EQ(Hex(proxy->Cancel(1, &id, nullptr, nullptr)), Hex(S_OK));
}

TEST_F(ProxyOperations, AbsentArraysFailWhereTheOperationNeedsOne) {
  // A count of 2 with no array fails with E_POINTER and leaves error info carrying the same code
  // and a message.
  EXPECT_EQ(Hex(proxy->Schedule(2, nullptr)), Hex(E_POINTER));
  const ErrorInfo error = TakeErrorInfo();
  EXPECT_EQ(Hex(error.code), Hex(E_POINTER));
  EXPECT_NE(error.message, "");
  EXPECT_EQ(Hex(proxy->Update(1, nullptr)), Hex(E_POINTER));
  EXPECT_EQ(Records(&Proxy::Cancel, {1}, true), "failed " + Hex(E_POINTER));
  EXPECT_EQ(Records(&Proxy::Clear, {1}, true), "failed " + Hex(E_POINTER));
  // An empty array is no absent one.
  IOptionsClass* none[] = {nullptr};
  // A zero count with a non-null pointer is an empty array: S_OK and nothing is scheduled.
  EXPECT_EQ(Hex(proxy->Schedule(0, none)), Hex(S_OK));
  EXPECT_EQ(Ids(&Proxy::Ids), "[]");
}

TEST_F(ProxyOperations, FailuresInsideScheduleComeBackAsTheirCodesAndTheNextCallWorks) {
  // Builds an otherwise valid record, then lets the case change only its trigger.
  const auto withTrigger = [](std::function<void(ITriggerClass&)> change) {
    Com<IOptionsClass> record = Record(10, NowMs() + kHour);
    Com<ITriggerClass> trigger;
    record->get_Trigger(trigger.put());
    change(*trigger.get());
    return record;
  };
  const struct {
    const char* what;
    std::function<Com<IOptionsClass>()> make;
    HRESULT code;
  } cases[] = {
      {"a null record", [] { return Com<IOptionsClass>(); }, E_POINTER},
      {"no trigger", [] { return Activate<IOptionsClass>(kOptionsClass); }, E_POINTER},
      {"a unit that is no unit",
       [&] {
         return withTrigger([](ITriggerClass& t) {
           const Text unit = Text::Of("fortnight");
           t.put_Unit(unit.get());
         });
       },
       E_INVALIDARG},
      {"a numeric Every beyond 32 bits",
       [&] {
         return withTrigger([](ITriggerClass& t) {
           t.put_At(0);
           t.put_FirstAt(NowMs() + kHour);
           // 1e12 is above the Int32 maximum of 2,147,483,647, so converting Every fails with
           // COR_E_OVERFLOW.
           const Com<IInspectable> huge = BoxDouble(1e12);
           t.put_Every(huge.get());
         });
       },
       COR_E_OVERFLOW},
      {"a point in time beyond the year 9999",
       [&] { return withTrigger([](ITriggerClass& t) { t.put_At(300'000'000'000'000); }); }, E_BOUNDS},
  };
  // 300,000,000,000,000 ms is about 9,506 years after 1970, past the year 9999. For every case the
  // code comes back, the error info repeats it, and the store stays empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hex(Schedule({c.make()})), Hex(c.code));
    const ErrorInfo error = TakeErrorInfo();
    EXPECT_EQ(Hex(error.code), Hex(c.code));
    EXPECT_NE(error.message, "");
    EXPECT_EQ(Ids(&Proxy::Ids), "[]");
  }
  // After all those failures a valid record still schedules, so no failure leaves the proxy
  // unusable.
  ASSERT_EQ(Hex(Schedule({Record(11, NowMs() + kHour)})), Hex(S_OK));
  EXPECT_EQ(Ids(&Proxy::ScheduledIds), "[11]");
}

}  // namespace
}  // namespace Host
