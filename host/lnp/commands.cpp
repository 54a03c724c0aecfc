#include "commands.h"
#include "json_fields.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <variant>

#include "cli.h"
#include "json_records.h"
#include "platform/xml/xml_document.h"
#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "record_extras.h"
#include "rehearsal.h"
#include "series.h"
#include "status.h"
#include "table.h"
#include "toaststore/toast_platform.h"
#include "toaststore/toast_store.h"

namespace Lnp {

namespace {

namespace Proxy = Projection::LocalNotificationProxy;
using OrderedJson = nlohmann::ordered_json;

// A text read through the boundary cannot tell absent from empty; both are left out.
void PutText(OrderedJson& object, std::string_view name, const std::string& text) {
  if (!text.empty()) object[std::string(name)] = text;
}

void PutTime(OrderedJson& object, std::string_view name, std::int64_t milliseconds) {
  // 0 means "not given" in every time field.
  if (milliseconds != 0) object[std::string(name)] = milliseconds;
}

void PutComponent(OrderedJson& object, std::string_view name, const std::optional<std::int32_t>& value) {
  if (value) object[std::string(name)] = *value;
}

OrderedJson EveryJson(const Toast::Every& every) {
  OrderedJson object = OrderedJson::object();
  PutComponent(object, Field::Minute, every.Minute());
  PutComponent(object, Field::Hour, every.Hour());
  PutComponent(object, Field::Day, every.Day());
  PutComponent(object, Field::Weekday, every.Weekday());
  PutComponent(object, Field::Week, every.Week());
  PutComponent(object, Field::WeekdayOrdinal, every.WeekdayOrdinal());
  PutComponent(object, Field::WeekOfMonth, every.WeekOfMonth());
  PutComponent(object, Field::Month, every.Month());
  PutComponent(object, Field::Quarter, every.Quarter());
  PutComponent(object, Field::Year, every.Year());
  return object;
}

OrderedJson TriggerJson(const Toast::Trigger& trigger) {
  OrderedJson object = OrderedJson::object();
  PutTime(object, Field::At, trigger.At());
  PutTime(object, Field::FirstAt, trigger.FirstAt());
  PutTime(object, Field::Before, trigger.Before());
  PutTime(object, Field::After, trigger.After());
  if (const std::int32_t in = trigger.In(); in != 0) object[Field::In] = in;
  object[Field::Count] = trigger.Count();
  object[Field::Occurrence] = trigger.Occurrence();
  PutText(object, Field::Unit, trigger.Unit());
  const Toast::EveryValue every = trigger.Every();
  if (const auto* word = std::get_if<std::string>(&every)) object[Field::Every] = *word;
  if (const auto* number = std::get_if<double>(&every)) object[Field::Every] = *number;
  if (const auto* record = std::get_if<Toast::Every>(&every)) object[Field::Every] = EveryJson(*record);
  return object;
}

OrderedJson ActionJson(const Toast::IAction& action) {
  const Toast::Input input = Toast::Input::TryFrom(action);
  OrderedJson object = {{Field::Type, input ? "input" : "button"}};
  PutText(object, Field::Id, action.ID());
  PutText(object, Field::Title, action.Title());
  object[Field::Launch] = action.Launch();
  if (input) {
    PutText(object, Field::SubmitTitle, input.SubmitTitle());
    PutText(object, Field::EmptyText, input.EmptyText());
    PutText(object, Field::DefaultValue, input.DefaultValue());
  }
  return object;
}

OrderedJson ProgressBarJson(const Toast::ProgressBar& bar) {
  OrderedJson object = {{Field::Enabled, bar.Enabled()}};
  PutText(object, Field::Title, bar.Title());
  object[Field::Value] = bar.Value();
  PutText(object, Field::Status, bar.Status());
  PutText(object, Field::Description, bar.Description());
  return object;
}

// A record in the shape of the input, fields in the input's order.
OrderedJson RecordJson(const Notification::Options& record) {
  if (!record) return nullptr;
  OrderedJson object = {{Field::Id, record.Id()}};
  PutText(object, Field::Title, record.Title());
  PutText(object, Field::Text, record.Text());
  object[Field::Badge] = record.Badge();
  PutText(object, Field::Sound, record.Sound());
  PutText(object, Field::Icon, record.Icon());
  object[Field::Silent] = record.Silent();
  PutText(object, Field::Data, record.Data());
  if (const auto attachments = record.Attachments()) object[Field::Attachments] = *attachments;
  if (const auto actions = record.Actions()) {
    OrderedJson list = OrderedJson::array();
    for (const Toast::IAction& action : *actions) list.push_back(ActionJson(action));
    object[Field::Actions] = std::move(list);
  }
  if (const Toast::ProgressBar bar = record.ProgressBar()) object[Field::ProgressBar] = ProgressBarJson(bar);
  if (const Toast::Trigger trigger = record.Trigger()) object[Field::Trigger] = TriggerJson(trigger);
  return object;
}

OrderedJson RecordsJson(const std::vector<Notification::Options>& records) {
  OrderedJson list = OrderedJson::array();
  for (const Notification::Options& record : records) list.push_back(RecordJson(record));
  return list;
}

// Loads the component, makes an entry object and runs body with both; a failure anywhere is
// reported as the failure of doing.
template <class Body>
int WithProxy(std::string_view doing, const GlobalOptions& global, Body&& body) {
  try {
    const Projection::Component loaded(ComponentLibrary(global));
    const Proxy::LocalNotificationProxy proxy(loaded);
    body(loaded, proxy);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure(doing, error);
  }
}

// The store file and application the component works on, read by lnp itself through our store
// library's ToastStore interface (toaststore/toast_store.h): the listings' times, update's check
// of the history and the rollback of a failed schedule. Throws the store's PlatformError.
struct StoreView {
  std::shared_ptr<Lnp::Storage::SqliteToastStore> store = OpenToastStore();
  std::string app = Lnp::Storage::CurrentApplicationId();

  // Every toast of the application, waiting ones first, then shown ones (oldest first).
  std::vector<Lnp::Storage::ToastRecord> Toasts(bool scheduled = true, bool shown = true) const {
    const Platform::Instant now = Platform::SystemClock().Now();
    std::vector<Lnp::Storage::ToastRecord> toasts;
    if (scheduled) toasts = store->Scheduled(app, now);
    if (shown) {
      for (auto& toast : store->History(app, now)) toasts.push_back(std::move(toast));
    }
    return toasts;
  }
  // As Toasts, without their contents: the schedule is read a batch at a time, so that no more
  // than a batch of contents (and the short history) is held at once.
  std::vector<Lnp::Storage::ToastRecord> Placed() const {
    const Platform::Instant now = Platform::SystemClock().Now();
    std::vector<Lnp::Storage::ToastRecord> toasts;
    const auto keep = [&](Lnp::Storage::ToastRecord&& toast) {
      std::string().swap(toast.content);
      toasts.push_back(std::move(toast));
      return true;
    };
    store->VisitScheduled(app, now, keep);
    for (auto& toast : store->History(app, now)) keep(std::move(toast));
    return toasts;
  }
  // The greatest key of a toast in the store: keys are never reused, so every toast added later
  // has a greater one.
  std::uint64_t LastKey() const {
    std::uint64_t last = 0;
    for (const auto& toast : Placed()) last = std::max(last, toast.key);
    return last;
  }
};

// The record a toast of the store carries, read by the component (Options.Parse): a waiting
// toast's root carries the options' attributes, a shown toast's options text is its root's "launch".
Notification::Options ToastOptions(const Projection::Component& component, const Lnp::Storage::ToastRecord& toast,
                                   bool shown) {
  if (!shown) return Notification::Options::Parse(component, toast.content);
  Windows::Data::Xml::Dom::XmlDocument content;
  content.LoadXml(toast.content);
  const auto root = content.DocumentElement();
  return Notification::Options::Parse(component, root ? root->GetAttribute("launch") : std::string());
}

// One toast of the store as the listings show it.
struct StoreToast {
  std::string app;
  Notification::Options options;
  Platform::Instant when;  // when it is due, or when it was shown
  bool waiting = true;
};

// The applications a command works on: LNP_APP_ID's, or with allApps every one in the store.
std::vector<std::string> Applications(Lnp::Storage::SqliteToastStore& store, bool allApps) {
  return allApps ? store.Applications() : std::vector<std::string>{Lnp::Storage::CurrentApplicationId()};
}

// The toasts of the applications, phantoms left out, per application the waiting ones first, then
// the shown ones (oldest first); only those of ids when any are given. Throws what the store and
// Options.Parse throw.
std::vector<StoreToast> StoreToasts(const Projection::Component& component, Lnp::Storage::SqliteToastStore& store,
                                    const std::vector<std::string>& apps, bool scheduled, bool shown,
                                    const std::vector<std::int32_t>& ids = {}) {
  const Platform::Instant now = Platform::SystemClock().Now();
  std::vector<StoreToast> toasts;
  const auto add = [&](const std::string& app, const Lnp::Storage::ToastRecord& toast, bool fromHistory) {
    if (Lnp::Storage::IsPhantom(toast)) return;
    Notification::Options options = ToastOptions(component, toast, fromHistory);
    if (!ids.empty() && std::find(ids.begin(), ids.end(), options.Id()) == ids.end()) return;
    toasts.push_back({app, std::move(options), Platform::Instant(Platform::Ticks(toast.deliveryTicks)), !fromHistory});
  };
  for (const std::string& app : apps) {
    if (scheduled) {
      for (const auto& toast : store.Scheduled(app, now)) add(app, toast, false);
    }
    if (shown) {
      for (const auto& toast : store.History(app, now)) add(app, toast, true);
    }
  }
  return toasts;
}

// The toasts of one id of one application, as `list` and `ids` show them in a table.
struct IdGroup {
  std::string app;
  std::int32_t id = 0;
  std::string title;
  std::optional<Platform::Instant> next;  // the earliest waiting toast's time
  std::size_t waiting = 0;
  std::size_t shown = 0;
};

// The toasts grouped by application and id, in the order each group first appears.
std::vector<IdGroup> IdGroups(const std::vector<StoreToast>& toasts) {
  std::vector<IdGroup> groups;
  for (const StoreToast& toast : toasts) {
    const std::int32_t id = toast.options.Id();
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const IdGroup& found) { return found.app == toast.app && found.id == id; });
    if (group == groups.end()) group = groups.insert(groups.end(), IdGroup{toast.app, id, {}, {}, 0, 0});
    if (group->title.empty()) group->title = toast.options.Title();
    if (!toast.waiting) {
      ++group->shown;
      continue;
    }
    ++group->waiting;
    if (!group->next || toast.when < *group->next) group->next = toast.when;
  }
  return groups;
}

// `list`'s table: one row per id (next delivery, waiting toasts left), or with perToast one per toast.
void PrintListTable(const std::vector<StoreToast>& toasts, bool perToast, const SeriesSummaries& series = {}) {
  std::vector<std::vector<std::string>> rows;
  if (perToast) {
    for (const StoreToast& toast : toasts) {
      const Toast::Trigger trigger = toast.options.Trigger();
      rows.push_back({std::to_string(toast.options.Id()), std::to_string(trigger ? trigger.Occurrence() : 0),
                      toast.options.Title(), ReadableTime(toast.when), toast.waiting ? "waiting" : "shown", toast.app});
    }
    PrintTable({"ID", "OCCURRENCE", "TITLE", "TIME", "STATE", "APP"}, rows);
    return;
  }
  std::map<std::pair<std::string, std::int32_t>, std::vector<OrderedJson>> waitingTriggers;
  for (const StoreToast& toast : toasts) {
    if (toast.waiting && series.contains({toast.app, toast.options.Id()}))
      waitingTriggers[{toast.app, toast.options.Id()}].push_back(
          RecordJson(toast.options).value(Field::Trigger, OrderedJson()));
  }
  for (const IdGroup& group : IdGroups(toasts)) {
    // A series is one row: what is left of it is its end (series.h).
    auto found = series.find({group.app, group.id});
    SeriesSummary summary;
    if (found != series.end()) {
      summary = found->second;
      summary.shown = ShownBefore(waitingTriggers[{group.app, group.id}]);
    }
    rows.push_back({std::to_string(group.id), group.title, group.next ? ReadableTime(*group.next) : "-",
                    found != series.end() ? SeriesLeft(summary) : std::to_string(group.waiting), group.app});
  }
  PrintTable({"ID", "TITLE", "NEXT", "LEFT", "APP"}, rows);
}

// "2 notifications (5 toasts)".
std::string Counted(std::size_t ids, std::size_t toasts) {
  return std::to_string(ids) + (ids == 1 ? " notification (" : " notifications (") + std::to_string(toasts) +
         (toasts == 1 ? " toast)" : " toasts)");
}

// Removes the toasts added after key `after` that the rehearsal says this run adds: at most that
// many per tag, oldest first. A shown toast can only be removed with every shown toast of its tag
// and group, so it is left (and told in the returned note) when an older one shares them.
std::string RollBack(const StoreView& view, std::uint64_t after, std::map<std::string, std::size_t> left) {
  const Platform::Instant now = Platform::SystemClock().Now();
  std::vector<Lnp::Storage::ToastRecord> waiting = view.store->Scheduled(view.app, now);
  std::sort(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (const auto& toast : waiting) {
    if (toast.key <= after || left[toast.tag] == 0) continue;
    if (view.store->RemoveScheduled(view.app, toast.key, now)) --left[toast.tag];
  }
  std::map<std::pair<std::string, std::string>, std::pair<std::size_t, bool>> shown;  // count, all ours
  for (const auto& toast : view.store->History(view.app, now)) {
    auto& [count, ours] = shown.try_emplace({toast.tag, toast.group}, 0, true).first->second;
    ++count;
    ours = ours && toast.key > after;
  }
  std::string kept;
  for (const auto& [place, found] : shown) {
    const auto& [count, ours] = found;
    if (left[place.first] == 0) continue;
    if (ours && count <= left[place.first]) {
      view.store->RemoveShown(view.app, place.first, place.second, now);
      left[place.first] -= count;
    } else {
      kept += (kept.empty() ? "" : ", ") + place.first;
    }
  }
  return kept.empty() ? std::string() : "already shown toasts of this run with tag " + kept + " are left";
}

// The records' toasts in the store, added after key `after`, in the order added, when they are as
// many per tag as the rehearsal made; nothing when they are not (another process scheduled the
// same ids meanwhile, or a history full of shown ones let some go).
std::optional<std::vector<Platform::Instant>> ScheduledTimes(const StoreView& view, std::uint64_t after,
                                                             const std::vector<RecordOutcome>& planned) {
  std::map<std::string, std::size_t> expected;
  for (const auto& outcome : planned) expected[std::to_string(outcome.id)] += outcome.deliveryTimes.size();
  std::vector<Lnp::Storage::ToastRecord> toasts = view.Placed();
  std::erase_if(toasts, [&](const auto& toast) {
    return toast.key <= after || Lnp::Storage::IsPhantom(toast) || !expected.contains(toast.tag);
  });
  std::sort(toasts.begin(), toasts.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  std::map<std::string, std::size_t> found;
  for (const auto& toast : toasts) ++found[toast.tag];
  std::erase_if(expected, [](const auto& entry) { return entry.second == 0; });
  if (found != expected) return std::nullopt;
  std::vector<Platform::Instant> times;
  for (const auto& toast : toasts) times.emplace_back(Platform::Ticks(toast.deliveryTicks));
  return times;
}

// The record a failed Schedule of all the records stopped at, told by what the store kept of the
// run (a call ended by an error keeps the toasts it added before): the first record with fewer of
// its toasts in the store, added after key `after`, than the rehearsal made. Nothing when the store
// holds them all (the commit failed) or holds none and the error was not `quota` (a refusal of a full
// schedule), since a failure of the store's file or disk undoes the whole call.
std::optional<std::size_t> StoppedAt(const StoreView& view, std::uint64_t after,
                                     const std::vector<RecordOutcome>& planned, bool quota) {
  std::map<std::string, std::size_t> kept;
  std::size_t total = 0;
  for (const auto& toast : view.Placed()) {
    if (toast.key <= after || Lnp::Storage::IsPhantom(toast)) continue;
    ++kept[toast.tag];
    ++total;
  }
  if (total == 0 && !quota) return std::nullopt;
  for (std::size_t index = 0; index < planned.size(); ++index) {
    std::size_t& left = kept[std::to_string(planned[index].id)];
    const std::size_t wanted = planned[index].deliveryTimes.size();
    if (left < wanted) return index;
    left -= wanted;
  }
  return std::nullopt;
}

// Per record: id, number of toasts, first and last delivery time; a record that scheduled
// nothing is noted on standard error as well.
void PrintScheduled(const std::vector<RecordOutcome>& planned,
                    const std::optional<std::vector<Platform::Instant>>& real, std::string_view command, bool table) {
  OrderedJson summary = OrderedJson::array();
  std::vector<std::vector<std::string>> rows;
  std::size_t next = 0;
  for (const RecordOutcome& outcome : planned) {
    OrderedJson line = {{Field::Id, outcome.id}, {Field::Toasts, outcome.deliveryTimes.size()}};
    if (!outcome.deliveryTimes.empty()) {
      const std::size_t count = outcome.deliveryTimes.size();
      const Platform::Instant first = real ? (*real)[next] : outcome.deliveryTimes.front();
      const Platform::Instant last = real ? (*real)[next + count - 1] : outcome.deliveryTimes.back();
      next += count;
      line[Field::FirstDeliveryTime] = DateTimeText(first);
      line[Field::LastDeliveryTime] = DateTimeText(last);
      rows.push_back({std::to_string(outcome.id), std::to_string(count), ReadableTime(first), ReadableTime(last)});
    } else {
      rows.push_back({std::to_string(outcome.id), "0", "-", "-"});
      std::cerr << "lnp: " << command << ": " << outcome.path.Text() << " (id " << outcome.id
                << ") scheduled nothing: every time it names has passed or lies outside its bounds" << std::endl;
    }
    summary.push_back(std::move(line));
  }
  if (table) {
    PrintTable({"ID", "TOASTS", "FIRST", "LAST"}, rows);
  } else {
    PrintJson(summary);
  }
}

// The number of waiting toasts of each id of the records that has any.
std::map<std::int32_t, std::size_t> WaitingOfIds(const StoreView& view, const std::vector<ProjectionRecord>& records) {
  std::map<std::string, std::int32_t> tags;
  for (const auto& record : records) tags[std::to_string(record.options.Id())] = record.options.Id();
  std::map<std::int32_t, std::size_t> waiting;
  view.store->VisitScheduled(view.app, Platform::SystemClock().Now(), [&](Lnp::Storage::ToastRecord&& toast) {
    if (!Lnp::Storage::IsPhantom(toast) && tags.contains(toast.tag)) ++waiting[tags[toast.tag]];
    return true;
  });
  return waiting;
}

// The earliest waiting toast's time of each id.
std::map<std::int32_t, Platform::Instant> NextOfIds(const StoreView& view) {
  std::map<std::int32_t, Platform::Instant> next;
  view.store->VisitScheduled(view.app, Platform::SystemClock().Now(), [&](Lnp::Storage::ToastRecord&& toast) {
    if (Lnp::Storage::IsPhantom(toast)) return true;
    std::int32_t id = 0;
    try {
      id = std::stoi(toast.tag);
    } catch (const std::exception&) {
      return true;
    }
    const Platform::Instant when{Platform::Ticks(toast.deliveryTicks)};
    if (const auto [found, added] = next.try_emplace(id, when); !added && when < found->second) found->second = when;
    return true;
  });
  return next;
}

// Puts back the waiting toasts --replace cancelled; a toast whose time has passed meanwhile is
// lost, and told in the returned note.
std::string PutBack(const StoreView& view, const std::vector<Lnp::Storage::ToastRecord>& cancelled) {
  std::string lost;
  for (const auto& toast : cancelled) {
    try {
      view.store->AddScheduled(view.app, toast, Platform::SystemClock().Now());
    } catch (const Platform::Error&) {
      lost += (lost.empty() ? "" : ", ") + toast.tag;
    }
  }
  return lost.empty() ? std::string() : "cancelled toasts with tag " + lost + " could not be put back";
}

}  // namespace

ScheduleOutcome ScheduleDocument(const GlobalOptions& global, const nlohmann::json& document, std::string_view command,
                                 bool replace) {
  // The whole input is scheduled first by the component at this moment, into a store that dies
  // with the rehearsal: what it refuses fails here, before the user's store is touched, with
  // the record's place.
  const Platform::Instant now = Platform::SystemClock().Now();
  const Projection::Component loaded(ComponentLibrary(global));
  const ProjectionRecords model{loaded};
  // A record that repeats without end is scheduled as the first window of its series (series.h).
  nlohmann::json input = document;
  const std::map<std::string, SeriesMark> marks = TakeSeriesMarks(input, now);
  const auto records = RecordReader<ProjectionRecords>(model, RecordUse::Schedule).Read(input);
  const std::vector<Lnp::Storage::SeriesRow> series =
      MakeSeriesRows(records, marks, Lnp::Storage::CurrentApplicationId(), now);
  const RecordExtras extras = ReadRecordExtras(document);
  std::vector<RecordOutcome> planned;
  planned.reserve(records.size());
  std::map<std::string, std::size_t> addedByTag;
  {
    Rehearsal rehearsal(loaded, now, RehearsedContents::Dropped);
    for (const ProjectionRecord& record : records) planned.push_back(rehearsal.Schedule(record));
    addedByTag = rehearsal.AddedByTag();
  }

  const Proxy::LocalNotificationProxy proxy(loaded);
  const StoreView view;
  const std::uint64_t before = view.LastKey();
  // An id that has waiting toasts already keeps them beside the new ones; --replace cancels them
  // first, and puts them back should the run fail.
  std::vector<Lnp::Storage::ToastRecord> replaced;
  if (const auto waiting = WaitingOfIds(view, records); !waiting.empty()) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, count] : waiting) {
      ids.push_back(id);
      if (!replace) {
        std::cerr << "lnp: " << command << ": id " << id << " already has " << count
                  << (count == 1 ? " waiting toast" : " waiting toasts")
                  << "; the new ones come beside them (--replace cancels them first)" << std::endl;
      }
    }
    if (replace) {
      std::set<std::string> tags;
      for (const std::int32_t id : ids) tags.insert(std::to_string(id));
      for (auto& toast : view.store->Scheduled(view.app, Platform::SystemClock().Now())) {
        if (tags.contains(toast.tag) && !Lnp::Storage::IsPhantom(toast)) replaced.push_back(std::move(toast));
      }
      proxy.Cancel(ids);
    }
  }
  // One call for all the records: one operation of the store, kept whole or not at all.
  std::vector<Notification::Options> options;
  options.reserve(records.size());
  for (const auto& record : records) options.push_back(record.options);
  // The series are kept before their toasts come, so that the store knows their ids at once.
  std::optional<Lnp::Storage::SeriesBook> book;
  if (!series.empty()) book.emplace(*view.store).Put(series);
  try {
    proxy.Schedule(options);
  } catch (...) {
    try {
      for (const auto& row : series) book->End(row.app, row.id);
    } catch (const std::exception& error) {
      std::cerr << FailureMessage(std::string(command) + ": removing this run's series", error) << std::endl;
    }
    std::optional<std::size_t> stopped;
    try {
      bool quota = false;
      try {
        throw;
      } catch (const Platform::PlatformError& error) {
        quota = error.Code() == Lnp::Storage::NotEnoughQuotaCode;
      } catch (...) {
      }
      stopped = StoppedAt(view, before, planned, quota);
      if (const std::string note = RollBack(view, before, addedByTag); !note.empty())
        std::cerr << "lnp: " << command << ": " << note << std::endl;
      if (const std::string note = PutBack(view, replaced); !note.empty())
        std::cerr << "lnp: " << command << ": " << note << std::endl;
    } catch (const std::exception& error) {
      std::cerr << FailureMessage(std::string(command) + ": removing what this run scheduled", error) << std::endl;
    }
    try {
      throw;
    } catch (Platform::Error& error) {
      if (stopped) error.Prepend(records[*stopped].path.Message(""));
      throw;
    }
  }
  try {
    KeepRecordExtras(*view.store, view.app, extras, before);
  } catch (const Platform::Error& error) {
    std::cerr << "lnp: " << command
              << ": scheduled, but the records' local times and snooze buttons were not kept: " << error.what()
              << std::endl;
  }
  std::optional<std::vector<Platform::Instant>> real = ScheduledTimes(view, before, planned);
  RefillAfterWrite(global, command);
  return {std::move(planned), std::move(real)};
}

void PrintScheduled(const ScheduleOutcome& outcome, std::string_view command, bool table) {
  PrintScheduled(outcome.planned, outcome.real, command, table);
}

namespace {

int ScheduleInput(const GlobalOptions& global, const std::string& file, bool replace) {
  try {
    if (file == "-" && ::isatty(STDIN_FILENO) == 1) {
      std::cerr << "lnp: schedule: reading JSON records from standard input; end with Ctrl-D (lnp remind for one "
                   "line of words)"
                << std::endl;
    }
    const nlohmann::json document = ParseJson(ReadInput(file));
    PrintScheduled(ScheduleDocument(global, document, "schedule", replace), "schedule", TableWanted(global));
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("schedule", error);
  }
}

int UpdateInput(const GlobalOptions& global, const std::string& file) {
  try {
    const nlohmann::json document = ParseJson(ReadInput(file));
    const Projection::Component loaded(ComponentLibrary(global));
    const ProjectionRecords model{loaded};
    const auto records = RecordReader<ProjectionRecords>(model, RecordUse::Update).Read(document);
    std::vector<Notification::Options> options;
    for (const auto& record : records) options.push_back(record.options);
    const Proxy::LocalNotificationProxy proxy(loaded);
    proxy.Update(options);
    // The component does not tell whether a shown toast took the data; the history does.
    std::set<std::string> shown;
    for (const auto& toast : StoreView().Toasts(false, true)) shown.insert(toast.tag);
    for (const auto& record : records) {
      if (!record.options.ProgressBar().Enabled() || shown.contains(std::to_string(record.options.Id()))) continue;
      std::cerr << "lnp: update: " << record.path.Text() << " (id " << record.options.Id()
                << "): no shown toast took the data" << std::endl;
    }
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("update", error);
  }
}

// Adds "deliveryTime" to each record: the time of the toast with the record's id and occurrence,
// taken in the order the store lists them (waiting ones first).
void AddTimes(const Projection::Component& component, OrderedJson& records, bool scheduled, bool shown) {
  std::map<std::pair<std::int32_t, std::int32_t>, std::deque<Platform::Instant>> times;
  const StoreView view;
  const Platform::Instant now = Platform::SystemClock().Now();
  // The id and occurrence are read from the toast's options text by the component (Options.Parse).
  const auto note = [&](const Lnp::Storage::ToastRecord& toast, std::string_view options) {
    const Notification::Options record = Notification::Options::Parse(component, options);
    const Toast::Trigger trigger = record.Trigger();
    const std::int32_t occurrence = trigger ? trigger.Occurrence() : 0;
    times[{record.Id(), occurrence}].emplace_back(Platform::Ticks(toast.deliveryTicks));
  };
  if (scheduled) {
    // A waiting toast's root carries the options' attributes.
    for (const auto& toast : view.store->Scheduled(view.app, now)) {
      if (!Lnp::Storage::IsPhantom(toast)) note(toast, toast.content);
    }
  }
  if (shown) {
    // A shown toast's options text is its root's "launch".
    for (const auto& toast : view.store->History(view.app, now)) {
      if (Lnp::Storage::IsPhantom(toast)) continue;
      Windows::Data::Xml::Dom::XmlDocument content;
      content.LoadXml(toast.content);
      const auto root = content.DocumentElement();
      note(toast, root ? root->GetAttribute("launch") : std::string());
    }
  }
  const auto add = [&](OrderedJson& record) {
    if (!record.is_object()) return;
    const auto trigger = record.find(Field::Trigger);
    const std::int32_t occurrence = trigger != record.end() ? trigger->value(Field::Occurrence, 0) : 0;
    auto& queue = times[{record.value(Field::Id, 0), occurrence}];
    if (queue.empty()) return;
    record[Field::DeliveryTime] = DateTimeText(queue.front());
    // The last toast of an id and occurrence also answers a record listed twice (`list 2 2`).
    if (queue.size() > 1) queue.pop_front();
  };
  if (records.is_array()) {
    for (OrderedJson& record : records) add(record);
  } else {
    add(records);
  }
}

// The one optional FILE|- argument of a command reading records; footer ends its help.
void AddInputCommand(CommandLine& lnp, const std::string& name, const std::string& summary, std::string footer,
                     int (*run)(const GlobalOptions&, const std::string&)) {
  auto file = std::make_shared<std::string>("-");
  lnp.Add(
      name, name + " [FILE|-]", summary,
      [file, footer = std::move(footer)](CLI::App& command) {
        command.add_option("FILE", *file, "the JSON input; - or none for standard input");
        command.footer(footer);
      },
      [&lnp, file, run] { return run(lnp.Global(), *file); });
}

// --scheduled or --triggered, at most one.
struct ListingFlags {
  bool scheduled = false;
  bool triggered = false;
  bool allApps = false;

  void Declare(CLI::App& command) {
    CLI::Option* first = command.add_flag("--scheduled", scheduled, "only the waiting ones");
    CLI::Option* second = command.add_flag("--triggered", triggered, "only the shown ones");
    first->excludes(second);
    command.add_flag("--all-apps", allApps, "of every application in the store, not only LNP_APP_ID's");
  }
};

}  // namespace

void AddScheduling(CommandLine& lnp) {
  auto file = std::make_shared<std::string>("-");
  auto replace = std::make_shared<bool>(false);
  lnp.Add(
      "schedule", "schedule [--replace] [FILE|-]",
      "schedule the notifications of FILE (standard input by default):\n"
      "one options object or an array of them; all or nothing",
      [&lnp, file, replace](CLI::App& schedule) {
        schedule.add_option("FILE", *file, "the JSON input; - or none for standard input");
        schedule.add_flag("--replace", *replace,
                          "cancel the waiting toasts of the records' ids first (put back should the run fail)");
        lnp.OutputFlags(schedule);
        schedule.footer(
            "The whole input is checked by scheduling it against a throw-away store first; a failure\n"
            "while scheduling for real removes what this run added. Prints per record its id, the number\n"
            "of toasts and the first and last delivery time; a record that scheduled nothing (an \"at\"\n"
            "in the past) is noted on standard error. Lists of values for minute, hour, day, month or\n"
            "weekday in trigger.every stand for one record per combination, all with the same id.\n"
            "\n"
            "Every record needs an id and a trigger. A trigger's count is 1 and its unit second unless\n"
            "given: {\"in\": 10} is ten seconds from now, {\"in\": 2, \"unit\": \"hour\"} two hours. Units:\n"
            "second, minute, hour, day, week, month, quarter, year.\n"
            "\n"
            "An id that has waiting toasts keeps them beside the new ones (said on standard error);\n"
            "--replace cancels them in the same all-or-nothing run.\n"
            "\n"
            "A series repeats without end: \"forever\": true in the trigger, or \"until\": the last instant\n"
            "(as \"at\" takes it), instead of a count. Only its next 32 occurrences (shared out over the\n"
            "records of one id) wait as toasts; lnp's writing commands and `lnp watch` schedule the next\n"
            "ones once half have gone, occurrence numbers going on. A trigger without at, firstAt or after\n"
            "starts after now. Cancelling or clearing the id, from any program, ends the series; `lnp\n"
            "list` shows it as one record with \"series\": its rule, forever or until, its next delivery\n"
            "time and how many occurrences went by.");
      },
      [&lnp, file, replace] { return ScheduleInput(lnp.Global(), *file, *replace); });
  AddInputCommand(lnp, "update", "push the progress bars of the records into their shown toasts",
                  "Notes on standard error each record whose data no shown toast took.", &UpdateInput);
}

void AddListing(CommandLine& lnp) {
  auto flags = std::make_shared<ListingFlags>();
  lnp.Add(
      "ids", "ids [--scheduled|--triggered] [--all-apps]", "the ids of the notifications, scheduled ones first",
      [&lnp, flags](CLI::App& ids) {
        flags->Declare(ids);
        lnp.OutputFlags(ids);
      },
      [&lnp, flags] {
        const bool table = TableWanted(lnp.Global());
        if (DefaultStoreMissing()) {
          table ? PrintTable({"ID", "WAITING", "SHOWN", "APP"}, {}) : PrintJson(OrderedJson::array());
          return ExitSuccess;
        }
        return WithProxy("ids", lnp.Global(), [&](const auto& loaded, const auto& proxy) {
          if (!table && !flags->allApps) {
            PrintJson(flags->scheduled ? proxy.ScheduledIds() : flags->triggered ? proxy.TriggeredIds() : proxy.Ids());
            return;
          }
          const StoreView view;
          const std::vector<StoreToast> toasts = StoreToasts(
              loaded, *view.store, Applications(*view.store, flags->allApps), !flags->triggered, !flags->scheduled);
          if (!table) {
            OrderedJson ids = OrderedJson::array();
            for (const StoreToast& toast : toasts) ids.push_back(toast.options.Id());
            PrintJson(ids);
            return;
          }
          std::vector<std::vector<std::string>> rows;
          for (const IdGroup& group : IdGroups(toasts)) {
            rows.push_back(
                {std::to_string(group.id), std::to_string(group.waiting), std::to_string(group.shown), group.app});
          }
          PrintTable({"ID", "WAITING", "SHOWN", "APP"}, rows);
        });
      });

  auto listFlags = std::make_shared<ListingFlags>();
  auto listIds = std::make_shared<std::vector<std::int32_t>>();
  auto listTimes = std::make_shared<bool>(false);
  auto listToasts = std::make_shared<bool>(false);
  lnp.Add(
      "list", "list [--scheduled|--triggered|ID...] [--times] [--toasts] [--all-apps]",
      "the notifications' records, or the records of these ids",
      [&lnp, listFlags, listIds, listTimes, listToasts](CLI::App& list) {
        listFlags->Declare(list);
        lnp.OutputFlags(list);
        list.add_flag("--toasts", *listToasts, "in a table, one row per toast instead of one per id");
        list.footer(
            "At a terminal a table, one row per id: its title, the next delivery time (local), how many\n"
            "toasts are left to come and the application; JSON records otherwise. With --all-apps each\n"
            "JSON record carries its \"app\".");
        CLI::Option* idsOption = list.add_option("ID", *listIds, "the ids whose records to list, in this order");
        idsOption->excludes("--scheduled")->excludes("--triggered");
        list.add_flag("--times", *listTimes,
                      "add each toast's deliveryTime (when it is due, or was delivered) in local time with its UTC "
                      "offset");
      },
      [&lnp, listFlags, listIds, listTimes, listToasts] {
        const bool table = TableWanted(lnp.Global());
        if (DefaultStoreMissing()) {
          table ? PrintListTable({}, *listToasts) : PrintJson(OrderedJson::array());
          return ExitSuccess;
        }
        return WithProxy("list", lnp.Global(), [&](const auto& loaded, const auto& proxy) {
          if (table || listFlags->allApps) {
            const StoreView view;
            const std::vector<StoreToast> toasts =
                StoreToasts(loaded, *view.store, Applications(*view.store, listFlags->allApps), !listFlags->triggered,
                            !listFlags->scheduled, *listIds);
            if (table) {
              PrintListTable(toasts, *listToasts,
                             ReadSeriesSummaries(*view.store, Applications(*view.store, listFlags->allApps)));
              return;
            }
            OrderedJson listing = OrderedJson::array();
            for (const StoreToast& toast : toasts) {
              OrderedJson record = RecordJson(toast.options);
              AddRecordTimes(*view.store, toast.app, record);
              if (*listTimes) record[Field::DeliveryTime] = DateTimeText(toast.when);
              record[Field::App] = toast.app;
              listing.push_back(std::move(record));
            }
            PrintJson(listing);
            return;
          }
          const std::vector<Notification::Options> records = listFlags->scheduled   ? proxy.ScheduledNotifications()
                                                             : listFlags->triggered ? proxy.TriggeredNotifications()
                                                             : listIds->empty()     ? proxy.Notifications(std::nullopt)
                                                                                    : proxy.Notifications(*listIds);
          OrderedJson listing = RecordsJson(records);
          AddRecordTimes(*StoreView().store, Lnp::Storage::CurrentApplicationId(), listing);
          if (*listTimes) AddTimes(loaded, listing, !listFlags->triggered, !listFlags->scheduled);
          if (!listFlags->triggered) {
            const StoreView view;
            const SeriesSummaries series = ReadSeriesSummaries(*view.store, {view.app});
            if (!series.empty()) CollapseSeries(listing, series, view.app, NextOfIds(view));
          }
          PrintJson(listing);
        });
      });

  auto getId = std::make_shared<std::int32_t>(0);
  auto getTimes = std::make_shared<bool>(false);
  lnp.Add(
      "get", "get ID [--times]", "one record, or null",
      [getId, getTimes](CLI::App& get) {
        get.add_option("ID", *getId, "the notification's id (a 32-bit integer)")->required();
        get.add_flag("--times", *getTimes, "add the toast's deliveryTime as list --times does");
      },
      [&lnp, getId, getTimes] {
        if (DefaultStoreMissing()) {
          PrintJson(nullptr);
          return ExitSuccess;
        }
        return WithProxy("get", lnp.Global(), [&](const auto& loaded, const auto& proxy) {
          OrderedJson record = RecordJson(proxy.notification(*getId));
          AddRecordTimes(*StoreView().store, Lnp::Storage::CurrentApplicationId(), record);
          if (*getTimes) AddTimes(loaded, record, true, true);
          PrintJson(record);
        });
      });

  auto typeId = std::make_shared<std::int32_t>(0);
  lnp.Add(
      "type", "type ID", "\"scheduled\", \"triggered\" or \"unknown\"",
      [typeId](CLI::App& type) {
        type.add_option("ID", *typeId, "the notification's id (a 32-bit integer)")->required();
      },
      [&lnp, typeId] {
        if (DefaultStoreMissing()) {
          PrintJson("unknown");
          return ExitSuccess;
        }
        return WithProxy("type", lnp.Global(), [&](const auto&, const auto& proxy) { PrintJson(proxy.Type(*typeId)); });
      });

  lnp.Add(
      "permission", "permission", "whether toasts may be shown: true or false", [](CLI::App&) {},
      [&lnp] {
        // A first run reads the default store as empty: the component works on one in memory.
        if (DefaultStoreMissing()) ::setenv("LNP_TOAST_STORE", "memory", 1);
        return WithProxy("permission", lnp.Global(),
                         [](const auto&, const auto& proxy) { PrintJson(proxy.HasPermission()); });
      });
}

void AddRemoving(CommandLine& lnp) {
  using Removal = std::vector<Notification::Options> (Proxy::LocalNotificationProxy::*)(
      const std::optional<std::vector<std::int32_t>>&) const;
  // cancel and clear: the ids, at least one, and the records removed printed.
  const auto addRemoval = [&lnp](const std::string& name, const std::string& done, const std::string& summary,
                                 const std::string& idsHelp, Removal removal) {
    auto ids = std::make_shared<std::vector<std::int32_t>>();
    lnp.Add(
        name, name + " ID...", summary + ";\nprints the records it took out (at a terminal, how many)",
        [&lnp, ids, idsHelp](CLI::App& command) {
          command.add_option("ID", *ids, idsHelp)->required();
          lnp.OutputFlags(command);
        },
        [&lnp, name, done, ids, removal] {
          return WithProxy(name, lnp.Global(), [&](const auto&, const auto& proxy) {
            const std::vector<Notification::Options> removed = (proxy.*removal)(*ids);
            RefillAfterWrite(lnp.Global(), name);
            std::set<std::int32_t> found;
            for (const Notification::Options& record : removed) {
              if (record) found.insert(record.Id());
            }
            std::set<std::int32_t> told;
            for (const std::int32_t id : *ids) {
              if (!found.contains(id) && told.insert(id).second)
                std::cerr << "lnp: " << name << ": id " << id << " has no toasts" << std::endl;
            }
            if (TableWanted(lnp.Global())) {
              std::cout << done << " " << Counted(found.size(), removed.size()) << std::endl;
            } else {
              PrintJson(RecordsJson(removed));
            }
          });
        });
  };
  addRemoval("cancel", "cancelled", "take the ids' notifications out of the schedule (or the history)",
             "the ids (cancel-all cancels every one)", &Proxy::LocalNotificationProxy::Cancel);
  addRemoval("clear", "cleared", "take the ids' shown notifications out of the history",
             "the ids (clear-all clears every one)", &Proxy::LocalNotificationProxy::Clear);

  lnp.Add(
      "cancel-all", "cancel-all", "empty the schedule and the history", [](CLI::App&) {},
      [&lnp] {
        return WithProxy("cancel-all", lnp.Global(), [](const auto&, const auto& proxy) { proxy.CancelAll(); });
      });
  auto allApps = std::make_shared<bool>(false);
  lnp.Add(
      "clear-all", "clear-all [--all-apps]", "empty the history (at a terminal, says how much)",
      [&lnp, allApps](CLI::App& clearAll) {
        clearAll.add_flag("--all-apps", *allApps, "of every application in the store, not only LNP_APP_ID's");
        lnp.OutputFlags(clearAll);
      },
      [&lnp, allApps] {
        return WithProxy("clear-all", lnp.Global(), [&](const auto&, const auto& proxy) {
          const StoreView view;
          const Platform::Instant now = Platform::SystemClock().Now();
          const std::vector<std::string> apps = Applications(*view.store, *allApps);
          std::set<std::pair<std::string, std::string>> ids;
          std::size_t toasts = 0;
          for (const std::string& app : apps) {
            for (const auto& toast : view.store->History(app, now)) {
              if (Lnp::Storage::IsPhantom(toast)) continue;
              ids.emplace(app, toast.tag);
              ++toasts;
            }
          }
          proxy.ClearAll();
          // The component works on LNP_APP_ID's toasts only; the other applications' histories are
          // emptied in the store itself.
          for (const std::string& app : apps) {
            if (app != view.app) view.store->ClearHistory(app, now);
          }
          if (TableWanted(lnp.Global())) std::cout << "cleared " << Counted(ids.size(), toasts) << std::endl;
        });
      });
}

}  // namespace Lnp

namespace Lnp {

nlohmann::ordered_json OptionsJson(const Notification::Options& record) { return RecordJson(record); }

}  // namespace Lnp
