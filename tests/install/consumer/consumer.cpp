// An application of the installed projection, built as C++17 against the installed headers and
// library: it loads the component named at build time (LNP_CONSUMER_COMPONENT), schedules one
// notification in three minutes and prints the scheduled ids and that notification's title.

#include <cstdint>
#include <iostream>
#include <vector>

#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"

#if __cplusplus > 201703L
#error "the consumer must be built as C++17"
#endif

int main() {
  namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
  try {
    const Projection::Component component(LNP_CONSUMER_COMPONENT);
    const Projection::LocalNotificationProxy::LocalNotificationProxy proxy(component);
    const Notification::Options options(component);
    options.Id(7);
    options.Title("Tea");
    const Notification::Toast::Trigger trigger(component);
    trigger.In(3);
    trigger.Unit("minute");
    options.Trigger(trigger);
    proxy.Schedule(std::vector<Notification::Options>{options});

    for (const std::int32_t id : proxy.ScheduledIds()) std::cout << id << '\n';
    std::cout << proxy.notification(7).Title() << '\n';
  } catch (const Projection::ComponentError& error) {
    std::cerr << "consumer: " << Projection::FailureText(error.Code()) << ": " << error.what() << '\n';
    return 1;
  }
  return 0;
}
