#include "builder/builder.h"

#include <algorithm>

#include "options/decimal.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/required.h"
#include "toaststore/toast_platform.h"

namespace LocalNotificationProxy::LocalNotification {

namespace Content = Microsoft::Toolkit::Uwp::Notifications;
namespace Notifications = Windows::UI::Notifications;

namespace {

// When the device's clock will read `local`: in a gap, at the offset before the change; in the
// hour a change repeats, the first time round unless that has passed and the second is still to come.
Platform::Instant DeliveryInstant(const Platform::TimeZone& zone, Platform::LocalDateTime local) {
  using Kind = Platform::LocalLookup::Kind;
  const Platform::LocalLookup found = zone.Lookup(local);
  if (found.kind == Kind::Skipped) return found.later;
  if (found.kind == Kind::Unique) return found.earlier;
  const Platform::Instant now = Platform::DeviceClock()->Now();
  return found.earlier < now && found.later >= now ? found.later : found.earlier;
}

// How far ahead of now an occurrence that the walk moved up to the present is delivered, so the
// platform still takes it.
constexpr Platform::Ticks Soon{2 * Platform::LocalDateTime::TicksPerSecond / 10};

}  // namespace

Builder::Builder(std::shared_ptr<Request> request)
    : request(std::move(request)),
      content(std::make_shared<Notification>(Platform::Required(this->request, "Builder: the request").Options())) {}

std::shared_ptr<Notifications::ScheduledToastNotification> Builder::Build() {
  // Read once: the filter reads the clock, and the toast must carry the date it was checked against.
  const auto triggerDate = request->TriggerDate();
  if (!triggerDate) return nullptr;
  // A date the filter moved up to the present (at once, or fallen a little behind) is due as soon
  // as the toast is ready, however long building it takes.
  const bool atOnce = *triggerDate != *request->RawTriggerDate();
  auto toast = InitToast();
  AddProgressBarToToast(toast);
  AddAttachmentsToToast(toast);
  AddActionsToToast(toast);
  return ConvertToastToNotification(toast, *triggerDate, atOnce);
}

void Builder::BuildAll(const Notifications::ToastNotifier& notifier) {
  bool refused = false;
  Platform::LocalDateTime refusedDate;
  bool moved = false;
  do {
    const auto rawDate = request->RawTriggerDate();
    // A date refused once (behind now, or at or after Before) is refused for good, so a step that
    // does not move it (a calendar rule that comes back to one date) cannot yield another toast.
    if (refused && rawDate && *rawDate == refusedDate) return;
    // The request's counter is one ahead of the occurrence whose date is current.
    Options()->Trigger()->Occurrence(request->Occurrence() - 1);
    if (auto toast = Build()) {
      notifier.AddToSchedule(toast);
      refused = false;
      moved = request->MoveNext();
      continue;
    }
    // Stop rather than walk the rest of a count of up to two billion for nothing: when no later
    // date can pass the filter, and past a run of dates behind now at once where the step allows.
    if (!rawDate || request->NoLaterOccurrenceFires()) return;
    refused = true;
    refusedDate = *rawDate;
    moved = request->MoveNextLeapingPast();
  } while (moved);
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
  if (auto progress = content->ProgressBar())
    toast.Visual().BindingGeneric().Children().emplace_back(std::move(*progress));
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
    const Content::ToastContent& toast, Platform::LocalDateTime triggerDate, bool atOnce) const {
  std::string markup = toast.GetContent();
  Platform::Instant delivery = DeliveryInstant(request->Zone(), triggerDate);
  // Read after the toast is written, on the clock the platform checks delivery times against.
  if (atOnce) delivery = std::max(delivery, Lnp::Storage::DeliveryClock()->Now() + Soon);
  auto scheduled = std::make_shared<Notifications::ScheduledToastNotification>(std::move(markup), delivery);
  scheduled->Tag(ToDecimal(Options()->Id()));
  // The bar shows the record's own values until the first progress is pushed.
  if (const auto& bar = Options()->ProgressBar(); bar && bar->Enabled()) {
    scheduled->Data(Notification::ProgressData(*bar));
  }
  return scheduled;
}

}  // namespace LocalNotificationProxy::LocalNotification
