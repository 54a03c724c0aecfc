/*
 * Adapts the component to the refill's SeriesComponent seam. FirstAhead parses a series record,
 * sets its trigger count and schedules it inside a rehearsal made at now. It then reads back the
 * occurrence number of the first scheduled toast outside a phantom group. Records and Schedule
 * turn window records into the component's records and pass them to one real Schedule call. Each
 * call builds a new proxy over the held component.
 */
#include "agent/series_projection.h"

#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "projection/rehearsal.h"
#include "toaststore/toast_store.h"

namespace Lnp::Agent {

namespace {

namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
using Proxy = Projection::LocalNotificationProxy::LocalNotificationProxy;

}  // namespace

std::optional<std::int32_t> ProjectionSeries::FirstAhead(const std::string& options, std::int32_t count,
                                                         Platform::Instant now) {
  // The rehearsal is created before the Schedule below and lives to the end of the method, so what
  // that Schedule adds can be read from its Scheduled list afterwards.
  const Projection::PlatformRehearsal rehearsal(component_, now.time_since_epoch().count(),
                                                Projection::PlatformRehearsal::Contents::Kept);
  const auto record = Notification::Options::Parse(component_, options);
  record.Trigger().Count(count);
  try {
    Proxy(component_).Schedule(std::vector<Notification::Options>{record});
  } catch (const std::exception&) {
    // A count beyond the quota stops at it: the first toasts are all that is asked for.
    if (rehearsal.Scheduled().empty()) throw;
  }
  // Scheduled toasts are taken in the order the rehearsal lists them.
  for (const auto& toast : rehearsal.Scheduled()) {
    // Toasts in a phantom group are passed over. The first other one gives the answer, parsed back
    // from its stored content.
    if (!Lnp::Storage::IsPhantom(toast.group)) {
      return Notification::Options::Parse(component_, toast.content).Trigger().Occurrence();
    }
  }
  return std::nullopt;
}

std::vector<Notification::Options> ProjectionSeries::Records(const std::vector<SeriesWindowRecord>& windows) const {
  std::vector<Notification::Options> records;
  records.reserve(windows.size());
  for (const auto& window : windows) {
    records.push_back(Notification::Options::Parse(component_, window.options));
    records.back().Trigger().Count(window.count);
  }
  return records;
}

void ProjectionSeries::Schedule(const std::vector<SeriesWindowRecord>& windows) {
  Proxy(component_).Schedule(Records(windows));
}

}  // namespace Lnp::Agent
