/*
 * Tops up each series' window of waiting toasts. RefillSeries groups the book's rows by id and
 * skips ids that still hold more than half their combined window, unless forced. For each record
 * it asks the component for the first occurrence ahead, schedules every window in one component
 * call, and only then advances each record's next occurrence in the book. Ids with nothing ahead
 * and nothing waiting are offered to the book's End. ReplanSeries takes one series' waiting toasts
 * away and forces a refill of that id.
 */
#include "agent/series_refill.h"

#include <algorithm>
#include <limits>
#include <map>

namespace Lnp::Agent {

namespace {

constexpr std::int32_t MaxCount = std::numeric_limits<std::int32_t>::max();

std::int32_t AddClamped(std::int32_t a, std::int32_t b) {
  // Sums in 64 bits so the int32 cannot wrap: AddClamped(MaxCount, 5) gives MaxCount.
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{a} + b, MaxCount));
}

// The first occurrence ahead of now: within the window after the last one scheduled when the
// series kept up, else (the schedule ran dry while nobody refilled) wherever the walk stands now.
std::optional<std::int32_t> FirstAhead(SeriesComponent& component, const Lnp::Storage::SeriesRow& row,
                                       Platform::Instant now) {
  // Counts up to the end of the window after the last occurrence scheduled: nextOccurrence 10 and
  // window 16 give 25.
  const std::int32_t near = AddClamped(row.nextOccurrence - 1, row.window);
  if (auto first = component.FirstAhead(row.options, near, now)) return first;
  // With near already at MaxCount, the retry would ask the same question, so nothing lies ahead.
  if (near == MaxCount) return std::nullopt;
  // Retries without a cap for a walk that fell behind now while nobody refilled, so its first
  // occurrence ahead lies past the near window.
  return component.FirstAhead(row.options, MaxCount, now);
}

}  // namespace

RefillOutcome RefillSeries(Lnp::Storage::SeriesBook& book, SeriesComponent& component, std::string_view app,
                           Platform::Instant now, const std::vector<std::int32_t>& force) {
  RefillOutcome outcome;
  const std::vector<Lnp::Storage::SeriesRow> rows = book.Series(app);
  if (rows.empty()) return outcome;
  const std::map<std::int32_t, std::size_t> waiting = book.Waiting(app, now);
  std::map<std::int32_t, std::vector<const Lnp::Storage::SeriesRow*>> byId;
  // byId holds addresses into rows, which stays unchanged for the rest of the function.
  for (const auto& row : rows) byId[row.id].push_back(&row);

  std::vector<SeriesWindowRecord> windows;
  struct Advance {
    std::int32_t id, part, next;
  };
  std::vector<Advance> advances;
  for (const auto& [id, parts] : byId) {
    // Summed in 64 bits over every record of the id.
    std::int64_t window = 0;
    for (const auto* row : parts) window += row->window;
    const auto found = waiting.find(id);
    const std::size_t left = found == waiting.end() ? 0 : found->second;
    const bool forced = std::find(force.begin(), force.end(), id) != force.end();
    // With a window of 32, 17 left is skipped (34 > 32) and 16 left is refilled.
    if (!forced && static_cast<std::int64_t>(left) * 2 > window) continue;
    bool ahead = false;
    for (const auto* row : parts) {
      const auto first = FirstAhead(component, *row, now);
      if (!first) continue;
      ahead = true;
      // The record's window ends window − 1 past its first occurrence: first 40 and window 16 give
      // last 55, and the next refill starts at 56.
      const std::int32_t last = AddClamped(*first, row->window - 1);
      windows.push_back({row->options, last});
      advances.push_back({id, row->part, AddClamped(last, 1)});
    }
    // An id with any record ahead counts as refilled. Otherwise End is called only when nothing
    // waits, since && stops it from running when left is nonzero.
    if (ahead) {
      outcome.refilled.push_back(id);
    } else if (left == 0 && book.End(app, id)) {
      outcome.ended.push_back(id);
    }
  }
  if (windows.empty()) return outcome;
  // All windows go to the component in one call. The book is advanced only after it returns, so a
  // throw leaves the next occurrences as they were and the numbers are walked again later.
  component.Schedule(windows);
  for (const Advance& advance : advances) book.Advance(app, advance.id, advance.part, advance.next);
  return outcome;
}

bool ReplanSeries(Lnp::Storage::SeriesBook& book, SeriesComponent& component, std::string_view app, std::int32_t id,
                  Platform::Instant now) {
  const auto rows = book.Series(app);
  // An id with no row in the app's series gives false before anything is taken.
  if (std::none_of(rows.begin(), rows.end(), [&](const auto& row) { return row.id == id; })) return false;
  // The waiting toasts go first, so the forced refill below finds none left and schedules the full
  // window from now.
  book.TakeWaiting(app, id, now);
  RefillSeries(book, component, app, now, {id});
  return true;
}

}  // namespace Lnp::Agent
