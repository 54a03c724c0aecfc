#include "builder/builder.h"

#include "options/decimal.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/required.h"

namespace LocalNotificationProxy::LocalNotification {

namespace Content = Microsoft::Toolkit::Uwp::Notifications;
namespace Notifications = Windows::UI::Notifications;

namespace {

// When the device's clock will read `local`. In the hour that the change back from daylight-saving
// time repeats, the zone gives the first of the two instants, which has already passed during the
// second time round; the platform refuses a toast due in the past, so the reading still to come,
// at the offset now in force, is taken then.
Platform::Instant DeliveryInstant(Platform::LocalDateTime local) {
  const auto zone = Platform::DeviceTimeZone();
  const Platform::Instant first = zone->ToInstant(local);
  const Platform::Instant now = Platform::DeviceClock()->Now();
  if (first >= now) return first;
  const Platform::Instant atCurrentOffset = now + Platform::Ticks{local - zone->ToLocal(now)};
  if (atCurrentOffset > first && zone->ToLocal(atCurrentOffset) == local) return atCurrentOffset;
  return first;
}

}  // namespace

Builder::Builder(std::shared_ptr<Request> request)
    : request(std::move(request)),
      content(std::make_shared<Notification>(Platform::Required(this->request, "Builder: the request").Options())) {}

std::shared_ptr<Notifications::ScheduledToastNotification> Builder::Build() {
  // Read once: the filter reads the clock, and the toast must carry the date it was checked against.
  const auto triggerDate = request->TriggerDate();
  if (!triggerDate) return nullptr;
  auto toast = InitToast();
  AddProgressBarToToast(toast);
  AddAttachmentsToToast(toast);
  AddActionsToToast(toast);
  return ConvertToastToNotification(toast, *triggerDate);
}

void Builder::BuildAll(const Notifications::ToastNotifier& notifier) {
  bool refused = false;
  Platform::LocalDateTime refusedDate;
  do {
    const auto rawDate = request->RawTriggerDate();
    // A date refused once (behind now, or at or after Before) is refused for good, so a step that
    // does not move it (a fixed At, a unit of no step) cannot yield another toast: stop rather than
    // walk the rest of a count of up to two billion for nothing.
    if (refused && rawDate && *rawDate == refusedDate) return;
    // The request's counter is one ahead of the occurrence whose date is current.
    Options()->Trigger()->Occurrence(request->Occurrence() - 1);
    if (auto toast = Build()) {
      notifier.AddToSchedule(toast);
      refused = false;
    } else if (rawDate) {
      refused = true;
      refusedDate = *rawDate;
    }
  } while (request->MoveNext());
}

Content::ToastContent Builder::InitToast() const {
  Content::ToastContent toast;
  // A shown toast is read back from its launch text; a waiting one from its root's attributes.
  // The trigger and options texts change with every occurrence, so each is written once per toast
  // here, and the action arguments are made from the launch text.
  auto attributes = Options()->GetAttributes(std::nullopt);
  toast.Launch(Notification::GetXml(attributes));
  for (auto& [name, value] : attributes) toast.AddRootAttribute(std::move(name), std::move(value));
  auto& binding = toast.Visual().BindingGeneric();
  if (Options()->Title()) binding.Title(Content::AdaptiveText(*Options()->Title()));
  if (Options()->Text()) binding.Body(Content::AdaptiveText(*Options()->Text()));
  binding.AppLogoOverride(content->Icon());
  toast.Audio(content->Sound());
  return toast;
}

void Builder::AddProgressBarToToast(Content::ToastContent& toast) const {
  // A disabled bar would never receive progress, so it is not shown at all.
  const auto& bar = Options()->ProgressBar();
  if (!bar || !bar->Enabled()) return;
  if (auto progress = content->ProgressBar()) toast.Visual().BindingGeneric().Children().emplace_back(std::move(*progress));
}

void Builder::AddAttachmentsToToast(Content::ToastContent& toast) const {
  auto& children = toast.Visual().BindingGeneric().Children();
  for (auto& image : content->Attachments()) children.emplace_back(std::move(image));
}

void Builder::AddActionsToToast(Content::ToastContent& toast) const {
  auto& actions = toast.Actions();
  // The options text InitToast wrote as the launch text.
  const std::string& optionsXml = toast.Launch().value();
  for (auto& box : content->Inputs()) actions.Inputs().push_back(std::move(box));
  for (auto& button : content->InputButtons(optionsXml)) actions.Buttons().push_back(std::move(button));
  for (auto& button : content->Buttons(optionsXml)) actions.Buttons().push_back(std::move(button));
}

std::shared_ptr<Notifications::ScheduledToastNotification> Builder::ConvertToastToNotification(
    const Content::ToastContent& toast, Platform::LocalDateTime triggerDate) const {
  auto scheduled =
      std::make_shared<Notifications::ScheduledToastNotification>(toast.GetContent(), DeliveryInstant(triggerDate));
  scheduled->Tag(ToDecimal(Options()->Id()));
  // The bar shows the record's own values until the first progress is pushed.
  if (const auto& bar = Options()->ProgressBar(); bar && bar->Enabled()) {
    scheduled->Data(Notification::ProgressData(*bar));
  }
  return scheduled;
}

}  // namespace LocalNotificationProxy::LocalNotification
