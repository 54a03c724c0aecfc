// Writing and reading back the toasts the component stores, each beside its anchor run in the same
// loop: bare pugixml doing the same work on the same documents. Every benchmark reports our time,
// the anchor's and their ratio per run (ours_us, anchor_us, ratio), and the listing benchmarks the
// heap they hold at their peak beside the stored text (peak_over_text: C++, pugixml and SQLite).
//
//  - BuildAndReadBack: the builder writes the toast of a 2.6 KB record with actions and a progress
//    bar, and the record is read back from it; the anchor builds the same document with pugixml,
//    writes it, parses it, reads the launch text and parses that and the trigger text in it.
//  - ListScheduled/InMemory and /Sqlite: the options records of 4,096 such scheduled toasts
//    (Manager::GetOptionsByType); the anchor parses each stored toast, reads its launch text and
//    parses that, from texts in memory or after a SELECT of them from the same file.
//  - StoredToastMemory: the heap one listed toast holds beside its text, before and after its
//    content document is parsed.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builder/builder.h"
#include "options/options.h"
#include "scheduling/request.h"
#include "store/manager.h"
#include "store/notification.h"
#include "support/pinned_device.h"
#include "support/store_testing.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_platform.h"

namespace {

// Heap in use and its peak, over every allocation of the program: C++'s and pugixml's.
std::atomic<std::int64_t> heapInUse{0};
std::atomic<std::int64_t> heapPeak{0};

void* CountedAllocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  const auto now = heapInUse.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                   static_cast<std::int64_t>(malloc_usable_size(block));
  auto peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return block;
}

void CountedFree(void* block) {
  if (block == nullptr) return;
  heapInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}

// SQLite's own heap (page cache, statements) in use, and its peak since the last call.
std::int64_t SqliteInUse(std::int64_t* peak) {
  sqlite3_int64 current = 0;
  sqlite3_int64 highest = 0;
  sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &current, &highest, 1);
  if (peak != nullptr) *peak = highest;
  return current;
}

// Starts a new peak at the present use; returns the present use.
std::int64_t ResetPeak() {
  const auto now = heapInUse.load();
  heapPeak.store(now);
  SqliteInUse(nullptr);
  return now;
}

// The heap's peak above base since ResetPeak, SQLite's included: the sum of both peaks, an upper bound.
std::int64_t PeakAbove(std::int64_t base, std::int64_t sqliteBase) {
  std::int64_t sqlitePeak = 0;
  SqliteInUse(&sqlitePeak);
  return heapPeak.load() - base + (sqlitePeak - sqliteBase);
}

}  // namespace

// GCC pairs the replaced operator new with the free() inside the replaced operator delete and warns wrongly.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (void* block = CountedAllocate(size)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }

namespace {

using LocalNotificationProxy::LocalNotification::Builder;
using LocalNotificationProxy::LocalNotification::Manager;
using LocalNotificationProxy::LocalNotification::Notification;
using LocalNotificationProxy::LocalNotification::Options;
using LocalNotificationProxy::LocalNotification::Request;
namespace Toast = LocalNotificationProxy::LocalNotification::Toast;
namespace Toasts = Windows::UI::Notifications;
using Clock = std::chrono::steady_clock;

constexpr std::string_view App = Lnp::Storage::DefaultApplicationId;
constexpr int Listed = 4096;
// The parse options of the XML layer.
constexpr unsigned ParseFlags =
    pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol | pugi::parse_wconv_attribute | pugi::parse_ws_pcdata;

[[maybe_unused]] const bool countPugixml = [] {
  pugi::set_memory_management_functions(CountedAllocate, CountedFree);
  return true;
}();

// A record of the size the issue measured: texts, icon, sound, data, two attachments, a button,
// an enabled progress bar and a daily trigger; its toast is ~2.6 KB.
std::shared_ptr<Options> FullRecord(std::int32_t id) {
  auto record = std::make_shared<Options>();
  record->Id(id);
  record->Title("Backup of the photo library");
  record->Text("Copying 12,480 pictures & videos to \"Archive\"");
  record->Icon("file:///icons/backup.png");
  record->Sound("file:///sounds/done.oga");
  record->Data(R"({"job":"photos"})");
  record->Attachments(std::vector<std::string>{"file:///previews/1.jpg", "file:///previews/2.jpg"});
  auto trigger = std::make_shared<Toast::Trigger>();
  auto every = std::make_shared<Toast::Every>();
  every->Hour(21);
  every->Minute(30);
  trigger->Every(every);
  trigger->Count(30);
  record->Trigger(trigger);
  auto pause = std::make_shared<Toast::Button>();
  pause->ID("pause");
  pause->Title("Pause");
  record->Actions(std::vector<std::shared_ptr<Toast::IAction>>{pause});
  auto bar = std::make_shared<Toast::ProgressBar>();
  bar->Enabled(true);
  bar->Title("Photos");
  bar->Value(0.25);
  bar->Status("Copying");
  bar->Description("3,120 of 12,480");
  record->ProgressBar(bar);
  return record;
}

std::string Attribute(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

struct StringWriter : pugi::xml_writer {
  void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
  std::string text;
};

std::string Write(const pugi::xml_node& node) {
  StringWriter writer;
  node.print(writer, "", pugi::format_raw);
  return std::move(writer.text);
}

// The anchor's read: the stored toast parsed, its launch text read and parsed.
std::size_t AnchorRead(std::string_view stored) {
  pugi::xml_document toast;
  toast.load_buffer(stored.data(), stored.size(), ParseFlags, pugi::encoding_utf8);
  const char* launch = toast.document_element().attribute("launch").value();
  pugi::xml_document options;
  options.load_string(launch, ParseFlags);
  return options.document_element().attribute("id").as_int();
}

// The same toast built with pugixml from the record's plain values: the trigger and options texts
// written once, the action arguments as the options text with an action, then the toast written,
// parsed and its options read back with the trigger text in them.
std::size_t AnchorBuildAndRead(const Options& record, std::string_view occurrence) {
  pugi::xml_document scratch;
  pugi::xml_node every = scratch.append_child("every");
  every.append_attribute("minute").set_value("30");
  every.append_attribute("hour").set_value("21");
  const std::string everyXml = Write(every);
  pugi::xml_node trigger = scratch.append_child("trigger");
  for (const char* name : {"at", "firstAt", "before", "after", "in"}) trigger.append_attribute(name).set_value("0");
  trigger.append_attribute("count").set_value("30");
  trigger.append_attribute("occurrence").set_value(std::string(occurrence).c_str());
  trigger.append_attribute("hshEvery").set_value(everyXml.c_str());
  const std::string triggerXml = Write(trigger);
  pugi::xml_node options = scratch.append_child("options");
  const std::pair<const char*, std::string> attributes[] = {
      {"id", std::to_string(record.Id())},
      {"badge", "0"},
      {"trigger", triggerXml},
      {"title", *record.Title()},
      {"text", *record.Text()},
      {"sound", *record.Sound()},
      {"image", *record.Icon()},
      {"data", *record.Data()},
      {"attachments", (*record.Attachments())[0] + "," + (*record.Attachments())[1]}};
  for (const auto& [name, value] : attributes) options.append_attribute(name).set_value(value.c_str());
  const std::string optionsXml = Write(options);
  const auto withAction = [&](const char* action) {
    pugi::xml_node copy = scratch.append_copy(options);
    copy.append_attribute("action").set_value(action);
    return Write(copy);
  };

  pugi::xml_document document;
  pugi::xml_node toast = document.append_child("toast");
  toast.append_attribute("launch").set_value(optionsXml.c_str());
  for (const auto& [name, value] : attributes) toast.append_attribute(name).set_value(value.c_str());
  pugi::xml_node binding = toast.append_child("visual").append_child("binding");
  binding.append_attribute("template").set_value("ToastGeneric");
  binding.append_child("text").text().set(record.Title()->c_str());
  binding.append_child("text").text().set(record.Text()->c_str());
  pugi::xml_node logo = binding.append_child("image");
  logo.append_attribute("placement").set_value("appLogoOverride");
  logo.append_attribute("src").set_value(record.Icon()->c_str());
  pugi::xml_node progress = binding.append_child("progress");
  progress.append_attribute("title").set_value("Photos");
  progress.append_attribute("value").set_value("{progress.value}");
  progress.append_attribute("valueStringOverride").set_value("{progress.description}");
  progress.append_attribute("status").set_value("{progress.status}");
  const auto sources = record.Attachments();
  for (const auto& source : *sources) binding.append_child("image").append_attribute("src").set_value(source.c_str());
  pugi::xml_node audio = toast.append_child("audio");
  audio.append_attribute("src").set_value(record.Sound()->c_str());
  pugi::xml_node actions = toast.append_child("actions");
  const auto button = [&](const char* content, const char* action, const char* activation) {
    pugi::xml_node element = actions.append_child("action");
    element.append_attribute("content").set_value(content);
    element.append_attribute("arguments").set_value(withAction(action).c_str());
    element.append_attribute("activationType").set_value(activation);
    return element;
  };
  button("Pause", "pause", "foreground");
  const std::string stored = Write(toast);

  pugi::xml_document readToast;
  readToast.load_buffer(stored.data(), stored.size(), ParseFlags, pugi::encoding_utf8);
  pugi::xml_document readOptions;
  readOptions.load_string(readToast.document_element().attribute("launch").value(), ParseFlags);
  const pugi::xml_node root = readOptions.document_element();
  std::vector<std::string> values;
  for (const char* name : {"id", "badge", "title", "text", "sound", "image", "data", "attachments"}) {
    values.push_back(Attribute(root, name));
  }
  pugi::xml_document readTrigger;
  readTrigger.load_string(root.attribute("trigger").value(), ParseFlags);
  const pugi::xml_node readRoot = readTrigger.document_element();
  for (const char* name : {"at", "firstAt", "before", "after", "in", "count", "occurrence"}) {
    values.push_back(Attribute(readRoot, name));
  }
  pugi::xml_document readEvery;
  readEvery.load_string(readRoot.attribute("hshEvery").value(), ParseFlags);
  for (const char* name : {"minute", "hour"}) values.push_back(Attribute(readEvery.document_element(), name));
  return values.size() + stored.size();
}

double Microseconds(Clock::duration duration) { return std::chrono::duration<double, std::micro>(duration).count(); }

void Report(benchmark::State& state, Clock::duration ours, Clock::duration anchor) {
  const auto runs = static_cast<double>(state.iterations());
  state.counters["ours_us"] = Microseconds(ours) / runs;
  state.counters["anchor_us"] = Microseconds(anchor) / runs;
  state.counters["ratio"] = Microseconds(ours) / Microseconds(anchor);
}

// The platform of the benchmarks: a pinned device and the given store as the current one.
class Platform_ {
 public:
  explicit Platform_(std::shared_ptr<Lnp::Storage::ToastStore> store)
      : device_("2024-03-13T10:20:30", "Europe/Berlin"), previous_(Lnp::Storage::CurrentToastStore()) {
    Lnp::Storage::CurrentToastStore(std::move(store));
    Lnp::Storage::DeliveryClock(nullptr);
  }
  ~Platform_() { Lnp::Storage::CurrentToastStore(previous_); }

 private:
  Testing::PinnedDevice device_;
  std::shared_ptr<Lnp::Storage::ToastStore> previous_;
};

void BuildAndReadBack(benchmark::State& state) {
  Platform_ platform(std::make_shared<Lnp::Storage::InMemoryToastStore>());
  const auto record = FullRecord(7);
  Builder builder(std::make_shared<Request>(record));
  record->Trigger()->Occurrence(1);
  std::size_t bytes = 0;
  Clock::duration ours{};
  Clock::duration anchor{};
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto toast = builder.Build();
    benchmark::DoNotOptimize(Notification(*toast).Options());
    const auto middle = Clock::now();
    benchmark::DoNotOptimize(AnchorBuildAndRead(*record, "1"));
    const auto end = Clock::now();
    ours += middle - start;
    anchor += end - middle;
    if (bytes == 0) bytes = toast->ContentRoot().size();
  }
  Report(state, ours, anchor);
}
BENCHMARK(BuildAndReadBack)->Unit(benchmark::kMicrosecond);

// The stored texts of 4,096 toasts of the full record, as the builder writes them (every 30th
// occurrence of a new id, so every toast differs), each due within the next days.
std::vector<Lnp::Storage::ToastRecord> StoredToasts() {
  auto scratch = std::make_shared<Lnp::Storage::InMemoryToastStore>();
  Platform_ platform(scratch);
  Lnp::Storage::ToastLimits limits = scratch->Limits();
  limits.maxScheduled = Listed * 2;
  scratch->Limits(limits);
  const auto notifier = Toasts::ToastNotificationManager::CreateToastNotifier();
  for (int id = 1; id <= Listed; ++id) {
    const auto record = FullRecord(id);
    record->Trigger()->Occurrence(1 + id % 30);
    auto toast = Builder(std::make_shared<Request>(record)).Build();
    toast->Data(nullptr);
    notifier.AddToSchedule(toast);
  }
  return scratch->Scheduled(App, Platform::DeviceClock()->Now());
}

std::size_t TextBytes(const std::vector<Lnp::Storage::ToastRecord>& records) {
  std::size_t bytes = 0;
  for (const auto& record : records) bytes += record.content.size();
  return bytes;
}

void ListWithAnchor(benchmark::State& state, const std::shared_ptr<Lnp::Storage::ToastStore>& store,
                    std::size_t textBytes, const std::function<std::size_t()>& anchorPass) {
  Platform_ platform(store);
  Clock::duration ours{};
  Clock::duration anchor{};
  std::int64_t peakOurs = 0;
  std::int64_t peakAnchor = 0;
  for (auto _ : state) {
    auto sqliteBase = SqliteInUse(nullptr);
    auto base = ResetPeak();
    const auto start = Clock::now();
    {
      const auto records = Manager().GetOptionsByType(Notification::Type::Scheduled);
      if (records.size() != Listed) state.SkipWithError("the listing lost toasts");
    }
    const auto middle = Clock::now();
    peakOurs = std::max(peakOurs, PeakAbove(base, sqliteBase));
    sqliteBase = SqliteInUse(nullptr);
    base = ResetPeak();
    benchmark::DoNotOptimize(anchorPass());
    const auto end = Clock::now();
    peakAnchor = std::max(peakAnchor, PeakAbove(base, sqliteBase));
    ours += middle - start;
    anchor += end - middle;
  }
  Report(state, ours, anchor);
  state.counters["text_MB"] = static_cast<double>(textBytes) / 1e6;
  state.counters["peak_over_text"] = static_cast<double>(peakOurs) / static_cast<double>(textBytes);
  state.counters["anchor_peak_over_text"] = static_cast<double>(peakAnchor) / static_cast<double>(textBytes);
}

void ListScheduledInMemory(benchmark::State& state) {
  const auto records = StoredToasts();
  auto store = std::make_shared<Lnp::Storage::InMemoryToastStore>();
  Lnp::Storage::ToastLimits limits = store->Limits();
  limits.maxScheduled = Listed * 2;
  store->Limits(limits);
  std::vector<std::string> texts;
  {
    Platform_ platform(store);
    for (const auto& record : records) store->AddScheduled(App, record, Platform::DeviceClock()->Now());
  }
  for (const auto& record : records) texts.push_back(record.content);
  ListWithAnchor(state, store, TextBytes(records), [&] {
    std::size_t sum = 0;
    for (const auto& text : texts) sum += AnchorRead(text);
    return sum;
  });
}
BENCHMARK(ListScheduledInMemory)->Unit(benchmark::kMillisecond);

// The SQLite file is filled in one transaction of plain inserts into the store's table.
void ListScheduledSqlite(benchmark::State& state) {
  const auto records = StoredToasts();
  Testing::TempFolder folder;
  const auto file = folder.File("toasts.db");
  auto store = std::make_shared<Lnp::Storage::SqliteToastStore>(file);
  Lnp::Storage::ToastLimits limits = store->Limits();
  limits.maxScheduled = Listed * 2;
  store->Limits(limits);
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(db, sqlite3_close);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO toasts (app, place, content, due, tag, grp, own_id, data_sequence) "
                     "VALUES (?, NULL, ?, ?, ?, '', ?, NULL)",
                     -1, &insert, nullptr);
  for (const auto& record : records) {
    sqlite3_bind_text(insert, 1, App.data(), static_cast<int>(App.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, record.content.data(), static_cast<int>(record.content.size()), SQLITE_STATIC);
    sqlite3_bind_int64(insert, 3, record.deliveryTicks);
    sqlite3_bind_text(insert, 4, record.tag.data(), static_cast<int>(record.tag.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 5, record.id.data(), static_cast<int>(record.id.size()), SQLITE_STATIC);
    if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db, "SELECT content FROM toasts WHERE app = ? AND place IS NULL ORDER BY toast_key", -1, &select,
                     nullptr);
  ListWithAnchor(state, store, TextBytes(records), [&] {
    std::size_t sum = 0;
    sqlite3_bind_text(select, 1, App.data(), static_cast<int>(App.size()), SQLITE_STATIC);
    while (sqlite3_step(select) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      sum += AnchorRead(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(select, 0))));
    }
    sqlite3_reset(select);
    return sum;
  });
  sqlite3_finalize(select);
}
BENCHMARK(ListScheduledSqlite)->Unit(benchmark::kMillisecond);

// The heap one listed toast holds, beside its text: as listed, and with its content parsed.
void StoredToastMemory(benchmark::State& state) {
  auto store = std::make_shared<Lnp::Storage::InMemoryToastStore>();
  Platform_ platform(store);
  const auto notifier = Toasts::ToastNotificationManager::CreateToastNotifier();
  auto built = Builder(std::make_shared<Request>(FullRecord(1))).Build();
  built->Data(nullptr);
  notifier.AddToSchedule(built);
  const double text = static_cast<double>(store->Scheduled(App, Platform::DeviceClock()->Now()).front().content.size());
  double listed = 0;
  double parsed = 0;
  for (auto _ : state) {
    const auto before = heapInUse.load();
    auto toasts = notifier.GetScheduledToastNotifications();
    listed = static_cast<double>(heapInUse.load() - before);
    benchmark::DoNotOptimize(toasts.front()->Content());
    parsed = static_cast<double>(heapInUse.load() - before);
  }
  state.counters["text_bytes"] = text;
  state.counters["listed_over_text"] = listed / text;
  state.counters["parsed_over_text"] = parsed / text;
}
BENCHMARK(StoredToastMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
