#pragma once

// Reminders without end in lnp (agent/series_refill.h, toaststore/series_book.h). In schedule's
// input a record's trigger makes a series with
//   "forever": true          it repeats without end;
//   "until": "2027-06-30T18:00:00+02:00"
//                            it repeats up to this instant (its last possible occurrence; an ISO
//                            8601 date-time as "at" takes, or milliseconds since 1970);
// instead of a "count". Only a window of the next occurrences (agent::SeriesWindow, 32 per id,
// shared out over the records of one id) waits in the schedule, as ordinary toasts that ids, get,
// list, cancel and clear see; every writing command and `lnp watch` schedule the next window once
// half of it has gone. Cancelling or clearing the id (from any host) ends the series.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent/series_projection.h"
#include "agent/series_refill.h"
#include "command_line.h"
#include "platform/clock/clock.h"
#include "projection/component.h"
#include "rehearsal.h"
#include "toaststore/series_book.h"

namespace Lnp {

namespace SeriesField {
inline constexpr const char* Forever = "forever";
inline constexpr const char* Until = "until";
inline constexpr const char* Series = "series";
inline constexpr const char* Rule = "rule";
inline constexpr const char* NextDeliveryTime = "nextDeliveryTime";
inline constexpr const char* Shown = "shown";
}  // namespace SeriesField

// What a record's trigger said of its series.
struct SeriesMark {
  std::optional<std::int64_t> untilMs;  // the last instant, milliseconds since 1970; nothing: forever
  std::string record;                   // the record as given, JSON text
  std::string rule;                     // the trigger as given, JSON text, "count" left out
};

// Takes "forever" and "until" out of the triggers of document (one record or an array of them) and
// makes each such record one window of its series: "count" becomes the window, "before" the
// instant after "until", and a trigger with no "at", "firstAt" or "after" starts "after" now, so
// that every later window walks the same occurrences. Returns the marks by the record's path text
// ("input" or "[i]"). Throws ArgumentError (with the path) for both fields, or either beside a
// "count", or a "forever" that is not true.
std::map<std::string, SeriesMark> TakeSeriesMarks(nlohmann::json& document, Platform::Instant now);

// The series rows of the records read from a document with marks, each record's trigger count set
// to its share of the window; nothing for records without a mark. Throws ComponentError.
std::vector<Lnp::Storage::SeriesRow> MakeSeriesRows(const std::vector<ProjectionRecord>& records,
                                                    const std::map<std::string, SeriesMark>& marks,
                                                    std::string_view app, Platform::Instant now);

// A series as the listings show it.
struct SeriesSummary {
  std::string rule;                        // the trigger as given
  std::optional<Platform::Instant> until;  // the last instant; nothing: forever
  // Occurrences gone by (shown, or passed unseen): per record of the id, one less than the
  // occurrence number of its first waiting toast (ShownBefore).
  std::size_t shown = 0;
  std::size_t waiting = 0;  // toasts of its window waiting
};
using SeriesSummaries = std::map<std::pair<std::string, std::int32_t>, SeriesSummary>;

// The series of the applications by application and id; nothing for a store without series (one
// opened read-only from an older version). Throws the store's errors.
SeriesSummaries ReadSeriesSummaries(Lnp::Storage::SqliteToastStore& store, const std::vector<std::string>& apps);
// The occurrences gone by before the waiting toasts of one series, given the triggers of those
// toasts as list prints them: per record of the id (the toasts whose triggers differ only in count
// and occurrence), one less than its first waiting occurrence.
std::size_t ShownBefore(const std::vector<nlohmann::ordered_json>& waitingTriggers);
// "forever" or "until <time>", with how many went by: "forever, 3 shown".
std::string SeriesLeft(const SeriesSummary& summary);
// A listing of records (list's JSON) with the waiting toasts of each series of app as one record,
// the first, which gets "series": {"rule", "forever" or "until", "nextDeliveryTime", "shown"};
// next gives the series' next delivery time by id.
void CollapseSeries(nlohmann::ordered_json& listing, const SeriesSummaries& series, std::string_view app,
                    const std::map<std::int32_t, Platform::Instant>& next);

// Tops up the windows of LNP_APP_ID's series in the store, after a command that wrote; a failure
// is noted on standard error as "lnp: <command>: ..." and otherwise ignored.
void RefillAfterWrite(const GlobalOptions& global, std::string_view command);

// Plans the waiting window of LNP_APP_ID's series id again from now (after the device's time zone
// changed); false when id is no series. Throws the store's and the component's errors.
bool ReplanSeriesWindow(const GlobalOptions& global, std::int32_t id);

}  // namespace Lnp
