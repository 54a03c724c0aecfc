#pragma once

// The component as the series refill uses it (series_refill.h), reached through its binary
// boundary: the first occurrence ahead through a rehearsal, the windows through Schedule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/series_refill.h"
#include "projection/component.h"
#include "projection/records.h"

namespace Lnp::Agent {

class ProjectionSeries final : public SeriesComponent {
 public:
  explicit ProjectionSeries(const Projection::Component& component) : component_(component) {}
  // Schedules the record in a rehearsal at now (stopped by the schedule's quota when the count is
  // larger) and reads the first toast's occurrence back.
  std::optional<std::int32_t> FirstAhead(const std::string& options, std::int32_t count,
                                         Platform::Instant now) override;
  // One Schedule of the component, for the application it schedules for.
  void Schedule(const std::vector<SeriesWindowRecord>& windows) override;
  // The window records as the component's records, their trigger counts set.
  std::vector<Projection::LocalNotificationProxy::LocalNotification::Options> Records(
      const std::vector<SeriesWindowRecord>& windows) const;

 private:
  Projection::Component component_;
};

}  // namespace Lnp::Agent
