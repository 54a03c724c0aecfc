#pragma once

// Drives a trigger calculator the way the occurrence walk does (each date from the previous one)
// and records every outcome as text, so a whole sequence compares and prints in one expectation.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/local_date_time.h"
#include "platform/error.h"
#include "scheduling/trigger/date_trigger.h"

namespace Testing {

// Up to `steps` outcomes from `start`: ISO texts of the raw dates, then "none" or
// "OutOfRangeError" when that ends the walk early.
inline std::vector<std::string> Walk(LocalNotificationProxy::LocalNotification::Trigger::DateTrigger& trigger,
                                     std::string_view start, std::size_t steps) {
  std::vector<std::string> outcomes;
  Platform::LocalDateTime date = Platform::LocalDateTime::Parse(start);
  while (outcomes.size() < steps) {
    try {
      const auto next = trigger.GetNextTriggerDate(date);
      if (!next) {
        outcomes.emplace_back("none");
        break;
      }
      outcomes.push_back(next->ToString());
      date = *next;
    } catch (const Platform::OutOfRangeError&) {
      outcomes.emplace_back("OutOfRangeError");
      break;
    }
  }
  return outcomes;
}

}  // namespace Testing
