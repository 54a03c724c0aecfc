#pragma once

// The refill of reminders without end (toaststore/series_book.h): each series keeps a window of
// its next occurrences waiting as ordinary toasts, and whoever writes (lnp's commands, the agent on
// every wakeup) tops the window up once it has run down to half.
//
// A window is the series' record with its trigger as given (its starting point fixed when the
// series was made) and a count: the component's walk numbers every occurrence from the first, so
// a count of K schedules the occurrences up to number K that still lie ahead, numbers continuing
// from window to window. Occurrences of the window still waiting are walked again and not added
// twice (the store answers with the toast that stands for them), so a refill is one Schedule of
// the component, and two hosts that refill at once, or a refill after an interrupted one, add each
// occurrence once. A series whose walk has nothing ahead (its "until" passed) and no toast waiting
// ends.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "toaststore/series_book.h"

namespace Lnp::Agent {

// Occurrences of one series that wait at most (shared out over the records of an id).
inline constexpr std::int32_t SeriesWindow = 32;

// The window of each of n records of one id: SeriesWindow shared out, at least one each.
inline std::int32_t SeriesPartWindow(std::size_t records) {
  const auto share = SeriesWindow / static_cast<std::int32_t>(records == 0 ? 1 : records);
  return share < 1 ? 1 : share;
}

// One window to schedule: a series record's options text and the count its trigger gets.
struct SeriesWindowRecord {
  std::string options;
  std::int32_t count = 0;
};

// The component, as the refill uses it (through its boundary in lnp).
class SeriesComponent {
 public:
  virtual ~SeriesComponent() = default;
  // The occurrence number of the first toast that scheduling the record (options text, trigger
  // count `count`) at now would add; nothing when it would add none. Throws the component's error.
  virtual std::optional<std::int32_t> FirstAhead(const std::string& options, std::int32_t count,
                                                 Platform::Instant now) = 0;
  // Schedules the windows for the calling application, in one operation; throws its error.
  virtual void Schedule(const std::vector<SeriesWindowRecord>& windows) = 0;
};

// What a refill did.
struct RefillOutcome {
  std::vector<std::int32_t> refilled;  // ids whose window was scheduled
  std::vector<std::int32_t> ended;     // ids whose series ended
};

// Tops up the windows of the application's series that have run down to half (force: these ids
// whatever they hold), each record's window scheduled from the first occurrence ahead of now, all
// in one Schedule of component (which schedules for the calling application, app). Throws the
// store's and the component's errors; what was scheduled before stays.
RefillOutcome RefillSeries(Lnp::Storage::SeriesBook& book, SeriesComponent& component, std::string_view app,
                           Platform::Instant now, const std::vector<std::int32_t>& force = {});

// Plans the series' waiting window again from now (after a change of the device's time zone, when
// its local times mean other instants): its waiting toasts leave and its window is scheduled anew,
// occurrence numbers as before. False when id is no series of app. Throws as RefillSeries; a
// failure between the two leaves the series with nothing waiting, for the next refill to fill.
bool ReplanSeries(Lnp::Storage::SeriesBook& book, SeriesComponent& component, std::string_view app, std::int32_t id,
                  Platform::Instant now);

}  // namespace Lnp::Agent
