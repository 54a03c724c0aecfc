/*
 * Turns "forever" and "until" triggers into stored series and shows them in listings.
 * TakeSeriesMarks strips those fields from a schedule document and makes each marked record one
 * window of occurrences. MakeSeriesRows turns the records read from that document, with their
 * marks, into SeriesRow values. ReadSeriesSummaries, ShownBefore, SeriesLeft and CollapseSeries
 * shape stored series for listings, while RefillAfterWrite and ReplanSeriesWindow hand the store's
 * SeriesBook and the loaded component to the agent. Marks are keyed by the record's path text, so
 * records must be read with the same paths as the document the marks came from.
 */
#include "series.h"

#include <algorithm>
#include <iostream>
#include <limits>

#include "command_line.h"
#include "json_fields.h"
#include "json_records.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "status.h"
#include "table.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace {

// Milliseconds since the instant's epoch, the value written into "after".
std::int64_t Milliseconds(Platform::Instant instant) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
}

// Takes the marks out of one record.
void TakeMark(nlohmann::json& record, const JsonPath& path, Platform::Instant now,
              std::map<std::string, SeriesMark>& marks) {
  // A record that is not an object or has no object trigger gets no mark and is left as it is.
  if (!record.is_object()) return;
  const auto trigger = record.find(Field::Trigger);
  if (trigger == record.end() || !trigger->is_object()) return;
  const JsonPath at = path.Field(Field::Trigger);
  const nlohmann::json* foreverField = Json::Field(*trigger, SeriesField::Forever);
  const nlohmann::json* untilField = Json::Field(*trigger, SeriesField::Until);
  // The values are copied first because erasing the fields would leave the pointers into the
  // trigger dangling.
  const std::optional<nlohmann::json> foreverValue =
      foreverField != nullptr ? std::optional<nlohmann::json>(*foreverField) : std::nullopt;
  const std::optional<nlohmann::json> untilValue =
      untilField != nullptr ? std::optional<nlohmann::json>(*untilField) : std::nullopt;
  // Both fields are erased before any check, so the document has already lost them when a check
  // below throws.
  trigger->erase(SeriesField::Forever);
  trigger->erase(SeriesField::Until);
  const nlohmann::json* forever = foreverValue ? &*foreverValue : nullptr;
  const nlohmann::json* until = untilValue ? &*untilValue : nullptr;
  // Neither field present: an ordinary record, its count left alone.
  if (forever == nullptr && until == nullptr) return;
  if (forever != nullptr && until != nullptr)
    throw Platform::ArgumentError(at.Message("give \"forever\" or \"until\", not both"));
  // A "forever" of false is refused rather than read as no series.
  if (forever != nullptr && !Json::Bool(*forever, at.Field(SeriesField::Forever)))
    throw Platform::ArgumentError(at.Field(SeriesField::Forever).Message("only true makes a series"));
  // Checked after the erase, so only a "count" the caller wrote is refused.
  if (Json::Field(*trigger, Field::Count) != nullptr)
    throw Platform::ArgumentError(at.Message("a series (\"forever\", \"until\") takes no \"count\""));
  // rule is the trigger as given, with its "forever" or raw "until" restored. record is the whole
  // record with that trigger. Both are stored as JSON text.
  SeriesMark mark;
  nlohmann::json rule = *trigger;
  if (until != nullptr) {
    // The "until" value is parsed into milliseconds, but the rule keeps the text as given.
    mark.untilMs = Json::Time(*until, at.Field(SeriesField::Until));
    rule[SeriesField::Until] = *until;
  } else {
    rule[SeriesField::Forever] = true;
  }
  mark.rule = rule.dump();
  nlohmann::json given = record;
  given[Field::Trigger] = rule;
  mark.record = given.dump();
  // The starting point of every window: the walk numbers occurrences from it.
  if (!Json::Field(*trigger, Field::At) && !Json::Field(*trigger, Field::FirstAt) &&
      !Json::Field(*trigger, Field::After)) {
    (*trigger)[Field::After] = Milliseconds(now);
  }
  (*trigger)[Field::Count] = Lnp::Agent::SeriesWindow;
  // before is one past the last instant, so an occurrence exactly at "until" stays: until at 1000
  // ms gives before 1001.
  if (mark.untilMs) (*trigger)[Field::Before] = *mark.untilMs + 1;
  // Keyed by path text, the key MakeSeriesRows looks records up by.
  marks[path.Text()] = std::move(mark);
}

// The raw count of the instant's duration, in Platform::Ticks, as ReadSeriesSummaries reads ticks
// back.
std::int64_t Ticks(Platform::Instant instant) { return instant.time_since_epoch().count(); }

}  // namespace

// An array's elements get paths by index; a single record gets the empty path.
std::map<std::string, SeriesMark> TakeSeriesMarks(nlohmann::json& document, Platform::Instant now) {
  std::map<std::string, SeriesMark> marks;
  if (document.is_array()) {
    for (std::size_t i = 0; i < document.size(); ++i) TakeMark(document[i], JsonPath().Index(i), now, marks);
  } else {
    TakeMark(document, JsonPath(), now, marks);
  }
  return marks;
}

std::vector<Lnp::Storage::SeriesRow> MakeSeriesRows(const std::vector<ProjectionRecord>& records,
                                                    const std::map<std::string, SeriesMark>& marks,
                                                    std::string_view app, Platform::Instant now) {
  std::vector<Lnp::Storage::SeriesRow> rows;
  // No marks: no rows and no calls on the component.
  if (marks.empty()) return rows;
  // First pass: how many marked records each id has, since one id's window is shared among its
  // records.
  std::map<std::int32_t, std::size_t> parts;
  for (const auto& record : records) {
    if (marks.contains(record.path.Text())) ++parts[record.options.Id()];
  }
  std::map<std::int32_t, std::int32_t> next;
  for (const auto& record : records) {
    const auto mark = marks.find(record.path.Text());
    if (mark == marks.end()) continue;
    const std::int32_t id = record.options.Id();
    const std::int32_t window = Lnp::Agent::SeriesPartWindow(parts[id]);
    // The count is set on the record's options before GetXml below, so the stored options carry
    // this record's share of the window.
    record.options.Trigger().Count(window);
    Lnp::Storage::SeriesRow row;
    row.app = std::string(app);
    row.id = id;
    // Parts are numbered 0, 1, ... per id in record order.
    row.part = next[id]++;
    row.record = mark->second.record;
    row.options = record.options.GetXml();
    row.rule = mark->second.rule;
    // The last instant, as 100-ns ticks: the series ends before the tick after it.
    if (mark->second.untilMs) row.untilTicks = (*mark->second.untilMs + 1) * 10'000;
    // Numbering of occurrences starts at 1 for every new row.
    row.window = window;
    row.nextOccurrence = 1;
    row.createdTicks = Ticks(now);
    rows.push_back(std::move(row));
  }
  return rows;
}

// For each application, only the first row of an id fills its summary; later parts of the same id
// are skipped because the rule is already set. shown stays 0 here.
SeriesSummaries ReadSeriesSummaries(Lnp::Storage::SqliteToastStore& store, const std::vector<std::string>& apps) {
  SeriesSummaries summaries;
  Lnp::Storage::SeriesBook book(store);
  const Platform::Instant now = Platform::SystemClock().Now();
  try {
    for (const std::string& app : apps) {
      const auto rows = book.Series(app);
      if (rows.empty()) continue;
      // Counted at the same now for every id of the application.
      const auto waiting = book.Waiting(app, now);
      for (const auto& row : rows) {
        SeriesSummary& summary = summaries[{app, row.id}];
        if (summary.rule.empty()) {
          summary.rule = row.rule;
          // Undoes MakeSeriesRows' +1 to within a tick. untilMs 5 is stored as 60000 ticks and
          // read back as 59999, the last tick of that millisecond.
          if (row.untilTicks) summary.until = Platform::Instant(Platform::Ticks(*row.untilTicks - 1));
          const auto found = waiting.find(row.id);
          summary.waiting = found == waiting.end() ? 0 : found->second;
        }
      }
    }
  } catch (const Platform::PlatformError&) {
    // A store this process may only read, made before series were kept, has none.
    if (!summaries.empty()) throw;
    // An error after any summary was made is rethrown, so a partly read store is never reported as
    // having no series.
    return {};
  }
  return summaries;
}

std::size_t ShownBefore(const std::vector<nlohmann::ordered_json>& waitingTriggers) {
  std::map<std::string, std::int64_t> first;
  // Each trigger is a copy, so erasing its fields leaves the caller's triggers unchanged.
  for (nlohmann::ordered_json trigger : waitingTriggers) {
    if (!trigger.is_object()) continue;
    const std::int64_t occurrence = trigger.value(Field::Occurrence, 1);
    trigger.erase(Field::Count);
    trigger.erase(Field::Occurrence);
    // Triggers that differ only in count and occurrence belong to one record; each group keeps its
    // lowest occurrence.
    const auto [found, added] = first.try_emplace(trigger.dump(), occurrence);
    if (!added) found->second = std::min(found->second, occurrence);
  }
  std::size_t shown = 0;
  // Occurrences 4, 5 and 6 of one record and 2 and 3 of another give 3 + 1 = 4 shown; a trigger
  // without "occurrence" counts as 1, which adds none.
  for (const auto& [record, occurrence] : first)
    shown += static_cast<std::size_t>(std::max<std::int64_t>(occurrence - 1, 0));
  return shown;
}

std::string SeriesLeft(const SeriesSummary& summary) {
  return (summary.until ? "until " + ReadableTime(*summary.until) : std::string("forever")) + ", " +
         std::to_string(summary.shown) + " shown";
}

void CollapseSeries(nlohmann::ordered_json& listing, const SeriesSummaries& series, std::string_view app,
                    const std::map<std::int32_t, Platform::Instant>& next) {
  // A listing that is not an array, or no series at all, is left untouched.
  if (!listing.is_array() || series.empty()) return;
  // The waiting toasts' triggers of each series: its first records in the listing.
  std::map<std::int32_t, std::vector<nlohmann::ordered_json>> triggers;
  for (const auto& record : listing) {
    const std::int32_t id = record.is_object() ? record.value(Field::Id, 0) : 0;
    const auto found = series.find({std::string(app), id});
    // Only the first `waiting` records of a series are gathered, which the later comment takes to
    // be its waiting toasts.
    if (found == series.end() || triggers[id].size() >= found->second.waiting) continue;
    triggers[id].push_back(record.value(Field::Trigger, nlohmann::ordered_json()));
  }
  std::map<std::int32_t, std::size_t> seen;
  nlohmann::ordered_json kept = nlohmann::ordered_json::array();
  // With 3 waiting and 5 records of a series id, the first record is kept and annotated, the
  // second and third are dropped, and the fourth and fifth are kept as they are.
  for (auto& record : listing) {
    const std::int32_t id = record.is_object() ? record.value(Field::Id, 0) : 0;
    const auto found = series.find({std::string(app), id});
    if (found == series.end()) {
      kept.push_back(std::move(record));
      continue;
    }
    // The schedule comes first in a listing: the series' waiting toasts are its first records.
    const std::size_t place = seen[id]++;
    if (place == 0) {
      const SeriesSummary& summary = found->second;
      nlohmann::ordered_json about = {{SeriesField::Rule, summary.rule}};
      if (summary.until) {
        about[SeriesField::Until] = DateTimeText(*summary.until);
      } else {
        about[SeriesField::Forever] = true;
      }
      // nextDeliveryTime appears only when next has an entry for the id.
      if (const auto when = next.find(id); when != next.end())
        about[SeriesField::NextDeliveryTime] = DateTimeText(when->second);
      about[SeriesField::Shown] = ShownBefore(triggers[id]);
      record[SeriesField::Series] = std::move(about);
    } else if (place < found->second.waiting) {
      continue;
    }
    kept.push_back(std::move(record));
  }
  // The listing is replaced by the kept records, which were moved out of it.
  listing = std::move(kept);
}

// Returns early when the current application has no series, so the component is loaded only when
// there is something to refill.
void RefillAfterWrite(const GlobalOptions& global, std::string_view command) {
  try {
    const auto store = OpenToastStore();
    Lnp::Storage::SeriesBook book(*store);
    const std::string app = Lnp::Storage::CurrentApplicationId();
    if (book.Series(app).empty()) return;
    const Projection::Component loaded(ComponentLibrary(global));
    Lnp::Agent::ProjectionSeries component(loaded);
    Lnp::Agent::RefillSeries(book, component, app, Platform::SystemClock().Now());
  } catch (const std::exception& error) {
    std::cerr << "lnp: " << command << ": the next window of a series: " << error.what() << std::endl;
  }
}

// Unlike RefillAfterWrite, errors from the store, the component and the agent propagate to the
// caller.
bool ReplanSeriesWindow(const GlobalOptions& global, std::int32_t id) {
  const auto store = OpenToastStore();
  Lnp::Storage::SeriesBook book(*store);
  const Projection::Component loaded(ComponentLibrary(global));
  Lnp::Agent::ProjectionSeries component(loaded);
  return Lnp::Agent::ReplanSeries(book, component, Lnp::Storage::CurrentApplicationId(), id,
                                  Platform::SystemClock().Now());
}

}  // namespace Lnp
