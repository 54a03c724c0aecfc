// The host-side projection over the component's binary boundary: records made and read through
// the wrappers behave like the component's own classes, failures come back as ComponentError with
// the component's code and message, and the library stays loaded while anything of it is held.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"

namespace {

using Projection::Component;
using Projection::ComponentError;
using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
namespace Toast = Projection::LocalNotificationProxy::LocalNotification::Toast;

// The failure a call ends with, as "0x80070057 (E_INVALIDARG): <message>", or "none".
template <class Call>
std::string Failure(Call&& call) {
  try {
    call();
  } catch (const ComponentError& error) {
    return Projection::FailureText(error.Code()) + ": " + error.what();
  }
  return "none";
}

// The component's toasts stay in this process: no LNP_TOAST_STORE of the developer's is used.
struct InMemoryToasts {
  InMemoryToasts() { ::setenv("LNP_TOAST_STORE", "memory", 1); }
};

class ProjectionRecords : public ::testing::Test {
 protected:
  InMemoryToasts toasts;
  Component component{LNP_COMPONENT_PATH};
};

TEST_F(ProjectionRecords, EveryPropertyReadsBackWhatWasWrittenThroughTheSameObjects) {
  const Notification::Options options;  // made by the current component
  options.Id(-7);
  options.Title("Grüße ✓");
  options.Attachments(std::vector<std::string>{"a.png", ""});
  const Toast::Button button;
  button.ID("yes");
  button.Launch(false);
  const Toast::Input input;
  input.ID("reply");
  input.SubmitTitle("Send");
  options.Actions(std::vector<Toast::IAction>{button, input});
  const Toast::ProgressBar bar(component);
  bar.Value(0.25);
  options.ProgressBar(bar);
  const Toast::Trigger trigger(component);
  const Toast::Every every(component);
  every.Hour(8);
  every.Minute(0);
  trigger.Every(every);
  options.Trigger(trigger);

  EXPECT_EQ(options.Id(), -7);
  EXPECT_EQ(options.Title(), "Grüße ✓");
  EXPECT_EQ(options.Action(), "click");
  EXPECT_EQ(options.Attachments(), (std::vector<std::string>{"a.png", ""}));
  const auto actions = options.Actions();
  ASSERT_TRUE(actions);
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_TRUE((*actions)[0] == button);
  EXPECT_FALSE(Toast::Input::TryFrom((*actions)[0]));
  EXPECT_FALSE((*actions)[0].Launch());
  const Toast::Input inputBack = Toast::Input::TryFrom((*actions)[1]);
  ASSERT_TRUE(inputBack);
  EXPECT_EQ(inputBack.ID(), "reply");
  EXPECT_EQ(inputBack.SubmitTitle(), "Send");
  EXPECT_TRUE(options.ProgressBar() == bar);
  EXPECT_EQ(options.ProgressBar().Value(), 0.25);
  // Records are shared: a change through the host's handle shows through the record.
  every.Minute(45);
  const Toast::EveryValue held = options.Trigger().Every();
  ASSERT_TRUE(std::holds_alternative<Toast::Every>(held));
  EXPECT_EQ(std::get<Toast::Every>(held).Minute(), 45);
  EXPECT_EQ(std::get<Toast::Every>(held).Day(), std::nullopt);

  trigger.Every(2.5);
  EXPECT_EQ(std::get<double>(trigger.Every()), 2.5);
  trigger.Every(std::string("week"));
  EXPECT_EQ(std::get<std::string>(trigger.Every()), "week");
  trigger.Every(std::monostate{});
  EXPECT_TRUE(std::holds_alternative<std::monostate>(trigger.Every()));
  options.Attachments(std::nullopt);
  EXPECT_EQ(options.Attachments(), std::nullopt);
  options.Attachments(std::vector<std::string>{});
  EXPECT_EQ(options.Attachments(), std::vector<std::string>{});
  options.ProgressBar(nullptr);
  EXPECT_FALSE(options.ProgressBar());
}

TEST_F(ProjectionRecords, ParseReadsAnOptionsTextAndATextThatIsNoneFailsWithTheComponentsCode) {
  const Notification::Options options(component);
  options.Id(4);
  options.Text("Hi");
  options.Trigger(Toast::Trigger(component));
  const Notification::Options parsed = Notification::Options::Parse(options.GetXml());
  EXPECT_FALSE(parsed == options);
  EXPECT_EQ(parsed.Id(), 4);
  EXPECT_EQ(parsed.Text(), "Hi");
  EXPECT_EQ(parsed.Trigger().Occurrence(), 1);

  EXPECT_THAT(Failure([] { Notification::Options::Parse("<options"); }), StartsWith("0xC00CE584 (XML_E_PARSE): "));
  // A record without trigger has no text form.
  EXPECT_THAT(Failure([&] { Notification::Options(component).GetXml(); }), StartsWith("0x80004003 (E_POINTER): "));
}

TEST_F(ProjectionRecords, FailuresCarryCodeAndMessageAndLeaveTheObjectsUsable) {
  const Projection::LocalNotificationProxy::LocalNotificationProxy proxy(component);
  proxy.CancelAll();
  const Notification::Options record(component);
  const Toast::Trigger trigger(component);
  trigger.At(4083980400000);  // 2099-06-01T07:00:00Z
  trigger.Unit("fortnight");
  record.Trigger(trigger);
  const std::string failure = Failure([&] { proxy.Schedule(std::vector<Notification::Options>{record}); });
  EXPECT_THAT(failure, StartsWith("0x80070057 (E_INVALIDARG): "));
  EXPECT_THAT(failure, HasSubstr("fortnight"));
  // An absent array is a failure of its own, then the same proxy works on.
  EXPECT_THAT(Failure([&] { proxy.Schedule(std::nullopt); }), StartsWith("0x80004003 (E_POINTER): "));
  trigger.Unit("");
  proxy.Schedule(std::vector<Notification::Options>{record});
  EXPECT_EQ(proxy.Ids(), (std::vector<std::int32_t>{0}));
  EXPECT_FALSE(proxy.notification(99));
  EXPECT_EQ(proxy.Type(0), "scheduled");
  proxy.CancelAll();
  EXPECT_EQ(proxy.Ids(), std::vector<std::int32_t>{});
}

TEST(ProjectionComponent, ALibraryThatIsNoComponentIsRefusedAndHandlesOutliveTheirComponent) {
  EXPECT_THAT(Failure([] { Component("/nonexistent/libLocalNotificationProxy.so"); }),
              StartsWith("0x8007007E (ERROR_MOD_NOT_FOUND): cannot load the component: "));
  std::optional<Notification::Options> kept;
  {
    const Component component(LNP_COMPONENT_PATH);
    kept.emplace(component);
    kept->Title("still here");
  }
  // The handle keeps the library; the component it was made by is still the current one.
  EXPECT_EQ(kept->Title(), "still here");
  EXPECT_EQ(Component::Current().Path(), LNP_COMPONENT_PATH);
  kept.reset();
  EXPECT_THROW(Component::Current(), Platform::AbsentValueError);
  EXPECT_THROW(Notification::Options(), Platform::AbsentValueError);
  EXPECT_THROW(Notification::Options(nullptr).Id(), Platform::AbsentValueError);
}

}  // namespace
