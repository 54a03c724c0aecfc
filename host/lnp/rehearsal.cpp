#include "rehearsal.h"

#include <string_view>
#include <variant>

#include "platform/error.h"
#include "platform/failure_codes.h"
#include "toaststore/toast_store.h"

namespace Lnp {

namespace {

bool IsCalendar(const Notification::Options& record) {
  const Toast::Trigger trigger = record.Trigger();
  if (!trigger) return false;
  const Toast::EveryValue every = trigger.Every();
  return std::holds_alternative<Toast::Every>(every);
}

}  // namespace

Rehearsal::Rehearsal(const Projection::Component& component, Platform::Instant now, RehearsedContents contents)
    : component_(component),
      platform_(component, now.time_since_epoch().count(),
                contents == RehearsedContents::Kept ? Projection::PlatformRehearsal::Contents::Kept
                                                    : Projection::PlatformRehearsal::Contents::Dropped) {}

RecordOutcome Rehearsal::Schedule(const ProjectionRecord& record) {
  RecordOutcome outcome{record.options.Id(), record.path, {}};
  try {
    const Projection::LocalNotificationProxy::LocalNotificationProxy proxy(component_);
    proxy.Schedule(std::vector<Notification::Options>{record.options});
  } catch (Projection::ComponentError& error) {
    // The walk of a calendar rule meets a date no calendar has (31 February): say so in the
    // input's terms.
    constexpr std::string_view noDate = " does not exist: ";
    const std::string_view message = error.what();
    if (const auto at = message.find(noDate);
        error.Code() == Platform::Failure::E_BOUNDS && at != std::string_view::npos && IsCalendar(record.options)) {
      throw Projection::ComponentError(
          error.Code(),
          record.path.Field("trigger").Field("every").Message(
              "the calendar components name a date and time that does not exist: " +
              std::string(message.substr(0, at)) + " (" + std::string(message.substr(at + noDate.size())) + ")"));
    }
    // A word the component takes for no unit: name the field it came from and, where the
    // component's text does not, the words it takes.
    constexpr std::string_view noUnit = " is not a unit";
    if (error.Code() == Platform::Failure::E_INVALIDARG && message.ends_with(noUnit)) {
      const Toast::Trigger trigger = record.options.Trigger();
      const bool fromUnit = trigger && !trigger.Unit().empty();
      throw Projection::ComponentError(
          error.Code(),
          record.path.Field("trigger")
              .Field(fromUnit ? "unit" : "every")
              .Message(std::string(message) + " (second, minute, hour, day, week, month, quarter, year)"));
    }
    error.Prepend(record.path.Field("trigger").Message(""));
    throw;
  } catch (Platform::Error& error) {
    error.Prepend(record.path.Field("trigger").Message(""));
    throw;
  }
  // The record's toasts, whether still waiting or (fallen due at once) already shown.
  for (const Projection::RehearsedToast& toast : platform_.Take()) {
    ++addedByTag_[toast.tag];
    if (!Lnp::Storage::IsPhantom(toast.group)) outcome.deliveryTimes.emplace_back(Platform::Ticks(toast.deliveryTicks));
  }
  return outcome;
}

}  // namespace Lnp
