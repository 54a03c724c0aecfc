/*
 * Tests of Manager against a notification store fixture that holds a schedule and a history of
 * toasts, filled with PutScheduled and PutShown (tag, title, and group "g" for the toasts the
 * tests call phantoms) and read back with ScheduledTags, HistoryTags and Titles. A Manager reads
 * the store at each call, not when it is built, so one made before PutScheduled still sees what is
 * put later, and temporaries made with Manager() act on the same store. Failure reduces a failed
 * call to a short kind such as "format" or "absent value", while Message below keeps the full
 * text. The tests check what the listings, lookups, Cancel, Clear, Update and Schedule return and
 * fail with, and what each leaves in the store.
 */
#include "store/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "options/toast/every.h"
#include "store/notification_store_fixture.h"

namespace {

using LocalNotificationProxy::LocalNotification::Manager;
using Testing::Failure;
using Testing::Local;
using Testing::Ms;
using Testing::Notification;
using Testing::Options;
using Testing::PinnedNow;
using Testing::Record;
namespace Toast = Testing::Toast;
namespace Toasts = Testing::Toasts;
using Type = Notification::Type;
using Ids = std::vector<std::int32_t>;
using Texts = std::vector<std::string>;

using ManagerTest = Testing::NotificationStoreTest;

// The data bound into the first shown toast with the tag, as "key=value" lines; "no data" or
// "no toast" otherwise.
Texts ShownData(std::string_view tag) {
  // Walks the history in its order and stops at the first toast with the tag, so a later duplicate
  // is never reported.
  for (const auto& toast : Toasts::ToastNotificationManager::History().GetHistory()) {
    if (toast->Tag() != tag) continue;
    const auto data = toast->Data();
    if (!data) return {"no data"};
    // The sequence number comes first, then the bound values in the order Values yields them.
    Texts lines{"sequence=" + std::to_string(data->SequenceNumber())};
    for (const auto& [key, value] : data->Values()) lines.push_back(key + "=" + value);
    return lines;
  }
  return {"no toast"};
}

// A record whose progress bar is enabled with these values.
std::shared_ptr<Options> Progress(std::int32_t id, double value, std::optional<std::string> status = "steeping",
                                  std::optional<std::string> description = "1 of 4") {
  // Status and description default to texts so a caller can pass std::nullopt to make the bar lack
  // just that part.
  auto record = Record(id);
  auto bar = std::make_shared<Toast::ProgressBar>();
  bar->Enabled(true);
  bar->Value(value);
  bar->Status(std::move(status));
  bar->Description(std::move(description));
  record->ProgressBar(bar);
  return record;
}

// Listings ---------------------------------------------------------------------------------------

TEST_F(ManagerTest, ListsScheduleThenHistoryKeepingDuplicatesAndLeavingOutPhantoms) {
  // Tag 5 is scheduled twice and also shown as a phantom, which together check duplicates,
  // ordering and the group "g" filter at once.
  PutScheduled("5", "s5 first");
  PutScheduled("5", "s5 second");
  PutScheduled("6", "s6 phantom", "g");
  PutScheduled("9", "s9");
  PutShown("7", "h7");
  PutShown("5", "h5 phantom", "g");
  PutShown("8", "h8");

  // Every case expects the schedule's toasts before the history's; phantoms never appear, and
  // Unknown lists nothing.
  const struct {
    Type type;
    Ids ids;
    Texts titles;
  } cases[] = {
      {Type::All, {5, 5, 9, 7, 8}, {"s5 first", "s5 second", "s9", "h7", "h8"}},
      {Type::Scheduled, {5, 5, 9}, {"s5 first", "s5 second", "s9"}},
      {Type::Triggered, {7, 8}, {"h7", "h8"}},
      {Type::Unknown, {}, {}},
  };
  // The listing and lookup calls are all const, so one Manager serves every case.
  const Manager manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(manager.GetIdsByType(c.type), c.ids);
    EXPECT_EQ(Titles(manager.GetOptionsByType(c.type)), c.titles);
  }
  // The overloads without a type give the same result as Type::All.
  EXPECT_EQ(manager.GetIds(), (Ids{5, 5, 9, 7, 8}));
  EXPECT_EQ(Titles(manager.GetOptions()), (Texts{"s5 first", "s5 second", "s9", "h7", "h8"}));
}

// Lookups ----------------------------------------------------------------------------------------

TEST_F(ManagerTest, LookupTakesTheFirstToastWithTheTagScheduleFirstPhantomsIncluded) {
  // Each id checks one rule: for 4 and 5 the schedule's first toast wins, phantom or not; 6 is
  // only a shown phantom; 2 is in both and the schedule wins; 3 names nothing.
  PutScheduled("4", "s4 phantom", "g");
  PutScheduled("4", "s4");
  PutScheduled("2", "s2");
  PutScheduled("5", "s5 phantom", "g");
  PutShown("4", "h4");
  PutShown("5", "h5");
  PutShown("6", "h6 phantom", "g");
  PutShown("7", "h7");
  PutShown("2", "h2");

  const struct {
    std::int32_t id;
    Type type;
    std::string title;  // "absent" when the lookup finds nothing
  } cases[] = {
      {4, Type::Scheduled, "s4 phantom"}, {5, Type::Scheduled, "s5 phantom"}, {6, Type::Triggered, "h6 phantom"},
      {7, Type::Triggered, "h7"},         {2, Type::Scheduled, "s2"},         {3, Type::Unknown, "absent"},
  };
  const Manager manager;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(manager.GetType(std::to_string(c.id)), c.type);
    const auto found = manager.Get(c.id);
    // A found record with no title reads as "-", which no case expects.
    EXPECT_EQ(found ? found->Options()->Title().value_or("-") : "absent", c.title);
  }

  // One record per id that names a toast, in the order asked, repeats kept.
  EXPECT_EQ(Titles(manager.GetOptions(Ids{2, 3, 6, 2})), (Texts{"s2", "h6 phantom", "s2"}));
  // A list of ids that match nothing gives an empty result, not a failure.
  EXPECT_EQ(manager.Get(Ids{3}).size(), 0u);
  // An absent list fails rather than being read as empty, for both the record and the notification
  // lookups.
  EXPECT_EQ(Failure([&] { manager.GetOptions(std::nullopt); }), "absent value");
  EXPECT_EQ(Failure([&] { manager.Get(std::nullopt); }), "absent value");
}

// Listings parse "05" to 5, but Get(5) and GetType("5") look up the text "5", which matches
// nothing; only the exact text "05" finds the toast.
TEST_F(ManagerTest, LookupComparesTheTagTextExactlyWhileListingsReadItAsANumber) {
  PutScheduled("05", "zero five");
  const Manager manager;

  EXPECT_EQ(manager.GetIds(), Ids{5});
  EXPECT_EQ(manager.Get(5), nullptr);
  EXPECT_EQ(manager.GetType("5"), Type::Unknown);
  ASSERT_NE(manager.Get(std::string_view("05")), nullptr);
  EXPECT_EQ(manager.Get(std::string_view("05"))->Options()->Title(), "zero five");
  EXPECT_EQ(manager.GetType("05"), Type::Scheduled);
}

TEST_F(ManagerTest, NegativeIdIsLookedUpByItsDecimalText) {
  // Get(-4) finds the tag "-4", and the listing parses it back to -4.
  PutShown("-4", "minus four");
  const Manager manager;
  ASSERT_NE(manager.Get(-4), nullptr);
  EXPECT_EQ(manager.Get(-4)->Options()->Title(), "minus four");
  EXPECT_EQ(manager.GetIds(), Ids{-4});
}

// Tags that are not 32-bit decimals -------------------------------------------------------------

struct BadTag {
  // Put into the store as a scheduled or shown tag.
  std::string tag;
  // The failure kind every call that parses the tag is expected to give.
  std::string failure;
};

class ManagerBadTagTest : public Testing::NotificationStoreTest, public ::testing::WithParamInterface<BadTag> {};

TEST_P(ManagerBadTagTest, FailsEveryOperationThatReadsIt) {
  const auto& [tag, failure] = GetParam();
  const Manager manager;

  // In the schedule: the id listings of the schedule and every Cancel read it.
  PutScheduled(tag, "bad");
  PutShown("1", "h1");
  // The scheduled tag makes both the full listing and the schedule listing fail, while the history
  // listing, which never reads it, still gives 1.
  EXPECT_EQ(Failure([&] { manager.GetIds(); }), failure);
  EXPECT_EQ(Failure([&] { manager.GetIdsByType(Type::Scheduled); }), failure);
  EXPECT_EQ(manager.GetIdsByType(Type::Triggered), Ids{1});
  // Cancel parses the schedule's tags even though id 1 has no scheduled toast, so it fails before
  // reaching the shown toast 1.
  EXPECT_EQ(Failure([&] { manager.Cancel(Ids{1}); }), failure);
  EXPECT_EQ(HistoryTags(), Texts{"1"}) << "the walk failed before falling through to Clear";
  // Lookups and listings of records compare or skip the tag without reading it as a number.
  EXPECT_EQ(Titles(manager.GetOptions()), (Texts{"bad", "h1"}));
  EXPECT_EQ(manager.GetType("1"), Type::Triggered);

  // In the history: the id listings of the history and Clear, when it gets that far.
  manager.CancelAll();
  PutShown(tag, "bad");
  PutShown("1", "h1");
  EXPECT_EQ(Failure([&] { manager.GetIdsByType(Type::Triggered); }), failure);
  EXPECT_EQ(manager.GetIdsByType(Type::Scheduled), Ids{});
  // Clear reads the bad tag first, since it is ahead of "1" in the history, and fails before
  // matching id 1.
  EXPECT_EQ(Failure([&] { manager.Clear(Ids{1}); }), failure);

  // A phantom is skipped by the listings but still read by Cancel.
  manager.CancelAll();
  // In the schedule with group "g", the tag is skipped by GetIds but Cancel still parses it.
  PutScheduled(tag, "bad", "g");
  EXPECT_EQ(manager.GetIds(), Ids{});
  EXPECT_EQ(Failure([&] { manager.Cancel(Ids{1}); }), failure);
}

// "x" and the empty tag are not decimals; "2147483648" is one past the largest 32-bit signed
// value, so it overflows.
INSTANTIATE_TEST_SUITE_P(Tags, ManagerBadTagTest,
                         ::testing::ValuesIn(std::vector<BadTag>{
                             {"x", "format"},
                             {"", "format"},
                             {"2147483648", "overflow"},
                         }));

// Toasts whose options cannot be read ------------------------------------------------------------

TEST_F(ManagerTest, ScheduledToastWithoutOptionsFailsWhatReadsItsRecord) {
  // The toast's XML carries no options, so only its tag can be read.
  PutScheduled(Testing::Document("<toast><text>not ours</text></toast>"), "3");
  const Manager manager;

  EXPECT_EQ(manager.GetIds(), Ids{3});
  EXPECT_EQ(manager.GetType("3"), Type::Scheduled);
  // Each call that builds a record fails with "format", while GetIds and GetType, which use only
  // the tag, succeed.
  EXPECT_EQ(Failure([&] { manager.GetOptions(); }), "format");
  EXPECT_EQ(Failure([&] { manager.Get(3); }), "format");
  EXPECT_EQ(Failure([&] { manager.Cancel(Ids{3}); }), "format");
  // Cancel removes the toast and then fails while reading it, so the call fails yet the toast is
  // gone.
  EXPECT_EQ(ScheduledTags(), Texts{}) << "the toast leaves the schedule before its record is read";
}

TEST_F(ManagerTest, ShownToastWithoutLaunchFailsWhatReadsItsRecordAndStays) {
  // A shown toast with no launch attribute fails with "xml" rather than "format".
  PutShown(Testing::Document("<toast><text>not ours</text></toast>"), "8");
  const Manager manager;

  EXPECT_EQ(manager.GetIds(), Ids{8});
  EXPECT_EQ(Failure([&] { manager.GetOptionsByType(Type::Triggered); }), "xml");
  EXPECT_EQ(Failure([&] { manager.Clear(Ids{8}); }), "xml");
  // Clear is the reverse of Cancel here: the failing read comes first, so the toast stays in the
  // history.
  EXPECT_EQ(HistoryTags(), Texts{"8"}) << "the record is read before the toast is removed";
}

TEST_F(ManagerTest, PhantomWithoutOptionsIsSkippedByListingsButNotByLookupOrCancel) {
  // The phantom is scheduled ahead of s4, so Get(4) reaches it first and fails, while GetOptions
  // skips it.
  PutScheduled(Testing::Document("<toast/>"), "4", "g");
  PutScheduled("4", "s4");
  const Manager manager;

  EXPECT_EQ(Titles(manager.GetOptions()), Texts{"s4"});
  EXPECT_EQ(Failure([&] { manager.Get(4); }), "format");
  // Cancel removes both toasts but makes a record only of the one that is not a phantom.
  EXPECT_EQ(Titles(manager.Cancel(Ids{4})), Texts{"s4"});
  EXPECT_EQ(ScheduledTags(), Texts{});
}

// What a call failed with, as its message; "none" when it did not fail.
template <typename Call>
std::string Message(Call&& call) {
  try {
    call();
  } catch (const Platform::Error& error) {
    return error.what();
  }
  return "none";
}

// Each prefix names where the toast is and its tag, then the step that failed, such as LoadXml or
// a named option.
TEST_F(ManagerTest, ToastWhoseContentIsDamagedFailsWhatReadsItNamingTheToast) {
  const struct {
    bool scheduled;
    std::string content;
    std::string prefix;
  } cases[] = {
      {true, R"(<toast id="7" badge="0" trigger="<b)", R"(scheduled toast with tag "7": LoadXml: )"},
      {true, R"(<toast id="7" badge="0" trigger="&lt;trigger"/>)",
       R"(scheduled toast with tag "7": options "trigger": LoadXml: )"},
      {true, R"(<toast id="x7" badge="0" trigger="&lt;trigger/&gt;"/>)",
       R"(scheduled toast with tag "7": options "id": )"},
      {false, "garbage", R"(shown toast with tag "7": LoadXml: )"},
      {false, R"(<toast launch="&lt;options"/>)", R"(shown toast with tag "7": LoadXml: )"},
  };
  const auto now = Platform::DeviceClock()->Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    // Resets the schedule and history between cases so only s1 and the damaged toast are present.
    Manager().CancelAll();
    PutScheduled("1", "s1");
    // The damaged record goes straight into the store, skipping Manager, so its content is stored
    // as written.
    Lnp::Storage::ToastRecord record;
    record.content = c.content;
    record.tag = "7";
    if (c.scheduled) {
      // A delivery an hour after the clock's now keeps the toast in the schedule, as the
      // end-to-end test shows a toast moving to the history once its time is reached.
      record.deliveryTicks = (now + std::chrono::hours(1)).time_since_epoch().count();
      store->AddScheduled(Lnp::Storage::DefaultApplicationId, record, now);
    } else {
      store->AddShown(Lnp::Storage::DefaultApplicationId, record, now);
    }
    const Manager manager;
    EXPECT_THAT(Message([&] { manager.GetOptions(); }), ::testing::StartsWith(c.prefix));
    EXPECT_THAT(Message([&] { manager.GetAll(); }), ::testing::StartsWith(c.prefix));
    EXPECT_THAT(Message([&] { manager.Get(7); }), ::testing::StartsWith(c.prefix));
    // GetIds and GetType still succeed because they read only the tag "7".
    EXPECT_EQ(manager.GetIds(), (Ids{1, 7})) << "ids come from tags, whatever the content";
    EXPECT_EQ(manager.GetType("7"), c.scheduled ? Type::Scheduled : Type::Triggered);
  }
}

TEST_F(ManagerTest, BadTagFailsNamingWhereTheToastIs) {
  PutScheduled("x", "bad");
  // The message names the list the toast is in and quotes its tag as stored.
  EXPECT_THAT(Message([] { Manager().GetIds(); }), ::testing::StartsWith(R"(scheduled toast with tag "x": )"));
  Manager().CancelAll();
  PutShown("2147483648", "bad");
  EXPECT_THAT(Message([] { Manager().GetIds(); }), ::testing::StartsWith(R"(shown toast with tag "2147483648": )"));
}

// Cancel -----------------------------------------------------------------------------------------

TEST_F(ManagerTest, ConcurrentCancelsOfTheSameToastsReportEachToastOnce) {
  // Eight threads each cancel all 1000 ids at once on their own Manager.
  constexpr int count = 1000;
  constexpr int threads = 8;
  Ids ids;
  for (int id = 1; id <= count; ++id) {
    PutScheduled(std::to_string(id), "s" + std::to_string(id));
    ids.push_back(id);
  }
  // Each thread writes only its own slot, so the vectors need no lock.
  std::vector<std::size_t> reported(threads);
  std::vector<std::string> failures(threads, "none");
  {
    // The jthreads join when this block ends, so every result is in before the checks.
    std::vector<std::jthread> cancellers;
    for (int t = 0; t < threads; ++t) {
      cancellers.emplace_back([&, t] { failures[t] = Message([&] { reported[t] = Manager().Cancel(ids).size(); }); });
    }
  }
  EXPECT_EQ(failures, Texts(threads, "none"));
  // A total of exactly 1000 means each toast was reported by exactly one thread, none twice and
  // none lost.
  EXPECT_EQ(std::accumulate(reported.begin(), reported.end(), std::size_t{0}), std::size_t{count});
  EXPECT_EQ(ScheduledTags(), Texts{});
}

TEST_F(ManagerTest, CancelRemovesEveryScheduledToastOfTheIdAndReturnsTheNonPhantomRecords) {
  // Three scheduled toasts tagged 3, one a phantom, with a shown 3 that must survive.
  PutScheduled("3", "s3 first");
  PutScheduled("3", "s3 phantom", "g");
  PutScheduled("4", "s4");
  PutScheduled("3", "s3 last");
  PutShown("3", "h3");

  // All three are removed but only the two non-phantoms are returned, in schedule order.
  EXPECT_EQ(Titles(Manager().Cancel(Ids{3})), (Texts{"s3 first", "s3 last"}));
  EXPECT_EQ(ScheduledTags(), Texts{"4"});
  EXPECT_EQ(HistoryTags(), Texts{"3"}) << "3 had scheduled toasts, so nothing falls through to Clear";
}

TEST_F(ManagerTest, CancelClearsTheShownToastsOfIdsWithoutScheduledToastsAfterTheScheduledRecords) {
  PutScheduled("3", "s3");
  PutScheduled("5", "s5");
  PutShown("8", "h8");
  PutShown("3", "h3");

  // 8 is given first, yet its shown record follows the scheduled ones.
  EXPECT_EQ(Titles(Manager().Cancel(Ids{8, 3, 99})), (Texts{"s3", "h8"}));
  EXPECT_EQ(ScheduledTags(), Texts{"5"});
  EXPECT_EQ(HistoryTags(), Texts{"3"});

  // An id that matches nothing in either list gives an empty result without failing.
  EXPECT_EQ(Manager().Cancel(Ids{99}).size(), 0u);
  EXPECT_EQ(Failure([] { Manager().Cancel(std::nullopt); }), "absent value");
}

// Clear ------------------------------------------------------------------------------------------

TEST_F(ManagerTest, ClearMatchesOneShownToastPerGivenIdAndRemovesByTag) {
  // Each case starts from two shown toasts tagged 4 and one tagged 5.
  const struct {
    Ids ids;
    Texts records;
    Texts historyLeft;
  } cases[] = {
      // Each occurrence of 4 matches the next shown toast tagged 4.
      {{4, 4}, {"h4 first", "h4 second"}, {"5"}},
      // Removing by the tag takes every shown toast with it, the unmatched second one too.
      {{4}, {"h4 first"}, {"5"}},
      {{5, 99}, {"h5"}, {"4", "4"}},
      {{99}, {}, {"4", "4", "5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ids));
    // ClearAll empties the history; the schedule is already empty in this test.
    Manager().ClearAll();
    PutShown("4", "h4 first");
    PutShown("4", "h4 second");
    PutShown("5", "h5");
    EXPECT_EQ(Titles(Manager().Clear(c.ids)), c.records);
    EXPECT_EQ(HistoryTags(), c.historyLeft);
  }
  EXPECT_EQ(Failure([] { Manager().Clear(std::nullopt); }), "absent value");
}

// Clear reads history tags in order and stops once every given id has a match.
TEST_F(ManagerTest, ClearStopsReadingTagsOnceEveryIdIsMatched) {
  const struct {
    Texts historyTags;
    Ids ids;
    std::string failure;
  } cases[] = {
      // An empty array still reads the first tag, and only that one.
      {{"x"}, {}, "format"},     {{"5", "x"}, {}, "none"},    {{}, {}, "none"},
      {{"5", "x"}, {5}, "none"}, {{"5", "x"}, {6}, "format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.historyTags) + " " + ::testing::PrintToString(c.ids));
    Manager().ClearAll();
    for (const auto& tag : c.historyTags) PutShown(tag, "h" + tag);
    EXPECT_EQ(Failure([&] { Manager().Clear(c.ids); }), c.failure);
  }
}

// CancelAll, ClearAll -----------------------------------------------------------------------------

TEST_F(ManagerTest, CancelAllEmptiesScheduleAndHistoryClearAllOnlyTheHistory) {
  // The schedule holds a phantom and a toast without options whose tag is no number, which both
  // wipe-out calls must get through without parsing them.
  const auto fill = [this] {
    PutScheduled("1", "s1");
    PutScheduled("2", "s2 phantom", "g");
    PutScheduled(Testing::Document("<toast/>"), "not a number");
    PutShown("3", "h3");
    PutShown("4", "h4 phantom", "g");
  };
  fill();
  Manager().ClearAll();
  // ClearAll leaves the schedule untouched; ScheduledTags prints a phantom as tag, slash, group.
  EXPECT_EQ(ScheduledTags(), (Texts{"1", "2/g", "not a number"}));
  EXPECT_EQ(HistoryTags(), Texts{});

  fill();
  Manager().CancelAll();
  EXPECT_EQ(ScheduledTags(), Texts{});
  EXPECT_EQ(HistoryTags(), Texts{});
}

// Update -----------------------------------------------------------------------------------------

// A global locale that writes numbers with a decimal comma, as many hosts run under.
struct DecimalComma : std::numpunct<char> {
  // With this facet, 1234.5 would print as "1.234,5" and 0.25 as "0,25".
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// Swaps in a global locale and puts the previous one back when the test ends.
class GlobalLocale {
 public:
  // std::locale::global returns the locale it replaces, which is kept for the restore.
  explicit GlobalLocale(const std::locale& locale) : previous_(std::locale::global(locale)) {}
  ~GlobalLocale() { std::locale::global(previous_); }
  // Copying is disabled so the previous locale is restored exactly once.
  GlobalLocale(const GlobalLocale&) = delete;
  GlobalLocale& operator=(const GlobalLocale&) = delete;

 private:
  std::locale previous_;
};

TEST_F(ManagerTest, UpdateSendsTheEnabledBarsValuesToTheShownToastWithTheTag) {
  // The std::locale constructor takes ownership of the facet made with new.
  const GlobalLocale comma(std::locale(std::locale::classic(), new DecimalComma));
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0.25, "0.25"},     {0, "0"}, {1, "1"}, {1.0 / 3, "0.3333333333333333"}, {0.1 + 0.2, "0.30000000000000004"},
      {1234.5, "1234.5"},
  };
  PutShown("5", "h5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each Update sends to the same shown toast, and its sequence number still reads 0 afterwards.
    Manager().Update(std::vector{Progress(5, c.value)});
    EXPECT_EQ(ShownData("5"), (Texts{"sequence=0", "progress.description=1 of 4", "progress.status=steeping",
                                     "progress.value=" + c.text}));
  }
}

TEST_F(ManagerTest, UpdateSkipsDisabledBarsAndChangesNothingElse) {
  PutShown("5", "h5");
  PutScheduled("5", "s5");
  // Status and description are absent, which would fail if the bar were enabled; disabling it must
  // skip the checks too.
  auto disabled = Progress(5, 0.5, std::nullopt, std::nullopt);
  disabled->ProgressBar()->Enabled(false);

  Manager().Update(std::vector{disabled});
  // An empty array is accepted and sends nothing.
  Manager().Update(std::vector<std::shared_ptr<Options>>{});
  EXPECT_EQ(ShownData("5"), Texts{"no data"});
  // Update changes no toast in either list.
  EXPECT_EQ(ScheduledTags(), Texts{"5"});
  EXPECT_EQ(HistoryTags(), Texts{"5"});

  // No shown toast with the tag is not a failure.
  EXPECT_EQ(Failure([] { Manager().Update(std::vector{Progress(9, 0.5)}); }), "none");
}

TEST_F(ManagerTest, UpdateFailsAtTheFirstRecordMissingAPartAfterSendingTheEarlierOnes) {
  // The bad record is always second: the first has been sent when the call fails, and the third is
  // never sent.
  auto withoutBar = Record(6);
  const struct {
    std::string what;
    std::shared_ptr<Options> second;
  } cases[] = {
      {"no progress bar", withoutBar},
      {"no status", Progress(6, 0.5, std::nullopt, "d")},
      {"no description", Progress(6, 0.5, "s", std::nullopt)},
      {"no record", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manager().ClearAll();
    PutShown("5", "h5");
    PutShown("6", "h6");
    // The vector is deduced as shared_ptr<Options>, so a null record can sit among the others.
    const std::vector records{Progress(5, 0.75), c.second, Progress(6, 1)};
    EXPECT_EQ(Failure([&] { Manager().Update(records); }), "absent value");
    EXPECT_EQ(ShownData("5"),
              (Texts{"sequence=0", "progress.description=1 of 4", "progress.status=steeping", "progress.value=0.75"}));
    EXPECT_EQ(ShownData("6"), Texts{"no data"});
  }
  // An absent array fails as well, unlike an empty one.
  EXPECT_EQ(Failure([] { Manager().Update(std::nullopt); }), "absent value");
}

// Schedule ---------------------------------------------------------------------------------------

TEST_F(ManagerTest, ScheduleOfAnEmptyArraySchedulesNothingAndOfAnAbsentOneFails) {
  // An empty array is accepted, an absent one fails, and neither schedules anything.
  EXPECT_EQ(Failure([] { Manager().Schedule(std::vector<std::shared_ptr<Options>>{}); }), "none");
  EXPECT_EQ(Failure([] { Manager().Schedule(std::nullopt); }), "absent value");
  EXPECT_EQ(ScheduledTags(), Texts{});
}

TEST_F(ManagerTest, ScheduleAddsOneToastPerOccurrenceEachCarryingItsOccurrence) {
  // Counting from the pinned now, which reads 10:20:30 local, each daily occurrence falls one more
  // day ahead.
  auto record = Record(7, "daily");
  record->Trigger()->Every(std::string("day"));
  record->Trigger()->Count(3);
  Manager().Schedule(std::vector{record});

  const auto toasts = Notifier().GetScheduledToastNotifications();
  // A count of 3 gives exactly three toasts.
  ASSERT_EQ(toasts.size(), 3u);
  const char* const times[] = {"2024-03-14T10:20:30", "2024-03-15T10:20:30", "2024-03-16T10:20:30"};
  for (std::size_t i = 0; i < toasts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& toast = *toasts[i];
    EXPECT_EQ(Local(toast.DeliveryTime()), times[i]);
    // Each toast carries only the id as its tag, with an empty group and id.
    EXPECT_EQ(toast.Tag(), "7");
    EXPECT_EQ(toast.Group(), "");
    EXPECT_EQ(toast.Id(), "");
    // Reads the record back from the toast, where the occurrence number is stored.
    const Notification read(toast);
    EXPECT_EQ(read.Options()->Trigger()->Occurrence(), static_cast<std::int32_t>(i + 1));
    // The read id joins the record id and the occurrence number, e.g. "7#2" for the second.
    EXPECT_EQ(read.Id(), "7#" + std::to_string(i + 1));
    EXPECT_EQ(read.Options()->Title(), "daily");
  }
}

struct ScheduleCase {
  // Names the instantiated test.
  std::string name;
  // Milliseconds from the pinned now; zero leaves the field at 0.
  std::int64_t at;
  // Milliseconds from the pinned now for the exclusive upper bound; zero leaves it at 0.
  std::int64_t before;
  const char* every;  // nullptr: none
  // The number of occurrences asked for.
  std::int32_t count;
  // Delivery times as local texts, in schedule order.
  Texts deliveries;  // local readings
};

class ManagerScheduleTest : public Testing::NotificationStoreTest,
                            public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(ManagerScheduleTest, DeliversEachOccurrenceThatMayStillFire) {
  // Evaluated here, under the pinned zone, rather than when the table is built.
  const auto& c = GetParam();
  auto record = Record(1);
  // A nonzero offset is added to the pinned now in milliseconds, so 3600 * Second is one hour
  // ahead.
  record->Trigger()->At(c.at == 0 ? 0 : Ms(PinnedNow) + c.at);
  record->Trigger()->Before(c.before == 0 ? 0 : Ms(PinnedNow) + c.before);
  if (c.every) record->Trigger()->Every(std::string(c.every));
  record->Trigger()->Count(c.count);

  // Scheduling must not fail even when no occurrence is delivered.
  EXPECT_EQ(Failure([&] { Manager().Schedule(std::vector{record}); }), "none");
  Texts deliveries;
  for (const auto& toast : Notifier().GetScheduledToastNotifications()) {
    deliveries.push_back(Local(toast->DeliveryTime()));
  }
  EXPECT_EQ(deliveries, c.deliveries);
}

// Offsets are in milliseconds, so a day is 86,400,000.
constexpr std::int64_t Second = 1000;
constexpr std::int64_t Day = 86'400 * Second;

// From a now of 10:20:30: an hour ahead gives 11:20:30; half a second back is moved to 200 ms
// after now; ten seconds back gives nothing; an at equal to before gives nothing; a bound of three
// days ahead drops the third daily occurrence, and one more millisecond keeps it.
INSTANTIATE_TEST_SUITE_P(
    Occurrences, ManagerScheduleTest,
    ::testing::ValuesIn(std::vector<ScheduleCase>{
        {"AtInAnHour", 3600 * Second, 0, nullptr, 1, {"2024-03-13T11:20:30"}},
        {"AtHalfASecondAgoMovesToJustAhead", -Second / 2, 0, nullptr, 1, {"2024-03-13T10:20:30.2"}},
        {"AtFarInThePastGetsNoToast", -10 * Second, 0, nullptr, 1, {}},
        // A fixed date never moves, so once refused it is refused for every remaining occurrence:
        // the walk ends there instead of visiting two billion of them.
        {"AtFarInThePastWithTheLargestCountEndsAtOnce", -10 * Second, 0, nullptr, 2147483647, {}},
        {"AtOnTheBeforeBoundWithTheLargestCountEndsAtOnce", 3600 * Second, 3600 * Second, nullptr, 2147483647, {}},
        {"AtAheadRepeatsItsDateForEachOccurrence",
         3600 * Second,
         0,
         nullptr,
         2,
         {"2024-03-13T11:20:30", "2024-03-13T11:20:30"}},
        {"BeforeTheThirdDayIsExclusive", 0, 3 * Day, "day", 3, {"2024-03-14T10:20:30", "2024-03-15T10:20:30"}},
        {"BeforeJustAfterTheThirdDay",
         0,
         3 * Day + 1,
         "day",
         3,
         {"2024-03-14T10:20:30", "2024-03-15T10:20:30", "2024-03-16T10:20:30"}},
    }),
    [](const auto& info) { return info.param.name; });

TEST_F(ManagerTest, ScheduleFailureKeepsTheToastsAddedBeforeIt) {
  // Record 2 stands between records 1 and 3 in each case, made to fail in a different way.
  auto withoutTrigger = Record(2);
  withoutTrigger->Trigger(nullptr);
  auto badUnit = Record(2);
  badUnit->Trigger()->Every(std::string("fortnight"));
  // The second occurrence would fall after 9999-12-31.
  auto runsOutOfYears = Record(2);
  runsOutOfYears->Trigger()->FirstAt(Ms("9999-12-30T12:00"));
  runsOutOfYears->Trigger()->Every(std::string("day"));
  runsOutOfYears->Trigger()->Count(3);

  const struct {
    std::string what;
    std::shared_ptr<Options> second;
    std::string failure;
    Texts scheduled;
  } cases[] = {
      {"no trigger", withoutTrigger, "absent value", {"1"}},
      {"no record", nullptr, "absent value", {"1"}},
      {"unit that is no unit", badUnit, "argument", {"1"}},
      {"second occurrence out of range", runsOutOfYears, "out of range", {"1", "2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Manager().CancelAll();
    const std::vector records{Record(1), c.second, Record(3)};
    EXPECT_EQ(Failure([&] { Manager().Schedule(records); }), c.failure);
    EXPECT_EQ(ScheduledTags(), c.scheduled);
  }
}

// End to end -------------------------------------------------------------------------------------

TEST_F(ManagerTest, DeliveredToastReadsBackTheRecordItWasScheduledWith) {
  // Daily at 08:00, so the first of the two occurrences falls on the day after the pinned now.
  auto every = std::make_shared<Toast::Every>();
  every->Hour(8);
  every->Minute(0);
  auto record = Record(21, "stand-up");
  record->Text("Room 4");
  record->Data("{\"team\":\"core\"}");
  record->Trigger()->Every(every);
  record->Trigger()->Count(2);
  auto button = std::make_shared<Toast::Button>();
  button->ID("done");
  record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{button});
  auto bar = std::make_shared<Toast::ProgressBar>();
  bar->Enabled(true);
  record->ProgressBar(bar);

  const Manager manager;
  manager.Schedule(std::vector{record});
  const auto scheduled = manager.GetOptionsByType(Type::Scheduled);
  ASSERT_EQ(scheduled.size(), 2u);
  // Kept to check the shown toast reads back the same XML.
  const std::string firstText = scheduled[0]->GetXml();
  EXPECT_EQ(scheduled[0]->Trigger()->Occurrence(), 1);
  EXPECT_EQ(scheduled[1]->Trigger()->Occurrence(), 2);

  // A tenth of a second before the first delivery, the toast is still only scheduled.
  device.SetLocal("2024-03-14T07:59:59.9");
  EXPECT_EQ(manager.GetType("21"), Type::Scheduled);
  EXPECT_EQ(manager.GetIdsByType(Type::Triggered), Ids{});

  // At the delivery time the first occurrence is in the history while the second remains
  // scheduled, so id 21 is listed under both types.
  device.SetLocal("2024-03-14T08:00");
  EXPECT_EQ(manager.GetIdsByType(Type::Scheduled), Ids{21});
  EXPECT_EQ(manager.GetIdsByType(Type::Triggered), Ids{21});
  const auto triggered = manager.GetOptionsByType(Type::Triggered);
  ASSERT_EQ(triggered.size(), 1u);
  const auto& shown = *triggered[0];
  // The shown record reads back the same XML the first scheduled one had, with occurrence 1.
  EXPECT_EQ(shown.GetXml(), firstText);
  EXPECT_EQ(shown.Trigger()->Occurrence(), 1);
  EXPECT_EQ(shown.Title(), "stand-up");
  EXPECT_EQ(shown.Data(), "{\"team\":\"core\"}");
  // The shown record is expected with action "click", no actions and no progress bar, although the
  // scheduled one set a button and a bar.
  EXPECT_EQ(shown.Action(), "click");
  EXPECT_FALSE(shown.Actions().has_value());
  EXPECT_EQ(shown.ProgressBar(), nullptr);
  // The one toast still scheduled is the second occurrence.
  EXPECT_EQ(manager.GetOptionsByType(Type::Scheduled)[0]->Trigger()->Occurrence(), 2);
}

}  // namespace
