/*
 * Holds the out-of-line counter code: the overflow throw that full counters end in, and adding a
 * batch of steps at once.
 */
#include "scheduling/trigger/date_trigger.h"

#include <limits>

#include "platform/error.h"

namespace LocalNotificationProxy::LocalNotification::Trigger {

void DateTrigger::ThrowCounterFull() {
  throw Platform::OverflowError("the occurrence counter cannot go past 2147483647");
}

void DateTrigger::CountOccurrences(std::int64_t steps) {
  // Compared in 64 bits against the room left, so the check cannot overflow. At occurrence
  // 2147483640, 7 steps reach the maximum and 8 throw.
  if (steps > std::int64_t{std::numeric_limits<std::int32_t>::max()} - occurrence) ThrowCounterFull();
  occurrence += static_cast<std::int32_t>(steps);
}

}  // namespace LocalNotificationProxy::LocalNotification::Trigger
