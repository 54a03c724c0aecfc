#pragma once

// Reminders without end, kept beside the toasts of a SQLite store: a series is a record whose
// trigger repeats for ever (or until an instant), of which only a window of the next occurrences
// waits in the schedule as ordinary toasts; the hosts (lnp, its agent) schedule the next window
// through the component whenever the waiting ones run low.
//
// The store itself keeps two rules for every id with a series row, whoever calls it:
//   * a waiting toast of the id taken out of the schedule (the component's Cancel, CancelAll) or
//     a shown one removed by tag (its Clear) ends the series: its rows go in the same transaction;
//     delivery, the history's quota and ClearHistory leave it alone;
//   * a toast added for the id at a time that a toast of the id (waiting or shown) already stands
//     for (the same delivery time, or one that the walk moved up to the present from within the
//     last second) is not added again: AddScheduled answers with that toast's key. So scheduling a
//     window whose first occurrences are still waiting adds only the new ones, and two hosts that
//     refill the same window at once add it once.
// An id of several records (a set of weekdays) has one row per record ("part").

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Storage {

// One record of a series, as kept.
struct SeriesRow {
  std::string app;
  std::int32_t id = 0;
  // Which record of the id (0, 1, ... in the order given).
  std::int32_t part = 0;
  // The record as the host was given it (lnp: its JSON text), for listings.
  std::string record;
  // The record as the component reads it back (its options text), its trigger's starting point
  // fixed, so that every window walks the same occurrences with the same numbers.
  std::string options;
  // The rule in words, for listings ("every weekday at 09:00").
  std::string rule;
  // 100-ns ticks since 1970: the series ends before this instant; nothing: it goes on for ever.
  std::optional<std::int64_t> untilTicks;
  // How many occurrences of this record wait at most.
  std::int32_t window = 32;
  // The occurrence number the next window starts from at the latest: one more than the last
  // occurrence scheduled so far (1 before the first window).
  std::int32_t nextOccurrence = 1;
  // 100-ns ticks since 1970: when the series was made.
  std::int64_t createdTicks = 0;

  friend bool operator==(const SeriesRow&, const SeriesRow&) = default;
};

// The series of a store, over its connection (the store's session, lock and open operation).
// Every call throws the store's PlatformError; a store opened read-only reads none (no table).
class SeriesBook {
 public:
  explicit SeriesBook(const SqliteToastStore& store);
  ~SeriesBook();
  SeriesBook(const SeriesBook&) = delete;
  SeriesBook& operator=(const SeriesBook&) = delete;

  // Puts the rows in, replacing every row of their (app, id) pairs, in one transaction.
  void Put(const std::vector<SeriesRow>& rows);
  // The application's series rows, by id then part.
  std::vector<SeriesRow> Series(std::string_view app);
  // Every application with a series, sorted.
  std::vector<std::string> Applications();
  // The number of waiting toasts of each series id of the application at now (after delivery),
  // ids with none included.
  std::map<std::int32_t, std::size_t> Waiting(std::string_view app, Platform::Instant now);
  // Raises the part's nextOccurrence to at least next; false when the series has ended meanwhile.
  bool Advance(std::string_view app, std::int32_t id, std::int32_t part, std::int32_t next);
  // Ends the series (its rows go, its toasts stay); false when there was none.
  bool End(std::string_view app, std::int32_t id);
  // Takes the series' waiting toasts out of the schedule, the series going on (for a re-plan: the
  // next refill schedules its window again from then); returns how many left. One transaction.
  std::size_t TakeWaiting(std::string_view app, std::int32_t id, Platform::Instant now);

 private:
  std::shared_ptr<SqliteSession> session_;
};

}  // namespace Lnp::Storage
