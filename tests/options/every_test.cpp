/*
 * Tests the Every calendar record. It has ten optional 32-bit components, each set by calling its
 * method with a value and cleared with nullopt. GetXml writes them as attributes of an every
 * element, and Every::Parse rebuilds a record from such text. Describe lists every component,
 * quarter included, but the text form never carries quarter, so a round trip through text drops
 * it.
 */
#include "options/toast/every.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "options/options_testing.h"

namespace {

using LocalNotificationProxy::LocalNotification::Toast::Every;
using OptionsTesting::Describe;
using OptionsTesting::FailureOf;

constexpr auto INT32_LOWEST = std::numeric_limits<std::int32_t>::min();
constexpr auto INT32_HIGHEST = std::numeric_limits<std::int32_t>::max();

TEST(Every, NewRecordHasNoComponent) {
  EXPECT_EQ(Describe(Every()),
            "{minute absent, hour absent, day absent, weekday absent, week absent, weekdayOrdinal "
            "absent, weekOfMonth absent, month absent, quarter absent, year absent}");
}

// GetXml writes components in one fixed order whatever order they were set in. It writes zero and
// negative values and leaves out absent ones, quarter included; with none present the result is
// the empty element.
TEST(Every, WritesPresentComponentsInFixedOrder) {
  const struct {
    const char* name;
    std::function<void(Every&)> fill;
    const char* xml;
  } cases[] = {
      {"nothing", [](Every&) {}, "<every/>"},
      {"quarter only, which has no attribute", [](Every& e) { e.Quarter(1); }, "<every/>"},
      {"hour set before minute, zero written",
       [](Every& e) {
         e.Hour(8);
         e.Minute(0);
       },
       R"(<every minute="0" hour="8"/>)"},
      {"all components, set from last to first",
       [](Every& e) {
         e.Year(2030);
         e.Quarter(4);
         e.Month(12);
         e.WeekOfMonth(3);
         e.WeekdayOrdinal(2);
         e.Week(52);
         e.Weekday(7);
         e.Day(31);
         e.Hour(23);
         e.Minute(59);
       },
       R"(<every minute="59" hour="23" day="31" weekday="7" week="52" weekdayOrdinal="2" weekOfMonth="3" month="12" year="2030"/>)"},
      {"extremes and negatives",
       [](Every& e) {
         e.Day(-1);
         e.Week(INT32_LOWEST);
         e.Year(INT32_HIGHEST);
       },
       R"(<every day="-1" week="-2147483648" year="2147483647"/>)"},
      {"a value set and then removed",
       [](Every& e) {
         e.Month(5);
         // Passing nullopt clears a component that was set before.
         e.Month(std::nullopt);
       },
       "<every/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Every every;
    c.fill(every);
    EXPECT_EQ(every.GetXml(), c.xml);
  }
}

// Parse accepts any root name, an XML declaration, blanks and a plus sign around numbers, and an
// element with content. Attribute names must match exactly, so Hour is skipped, and unknown names,
// child elements and quarter are ignored.
TEST(Every, ReadsPresentAttributesOnly) {
  const struct {
    const char* xml;
    const char* rewritten;
  } cases[] = {
      {"<every/>", "<every/>"},
      {R"(<every minute="0" hour="8"/>)", R"(<every minute="0" hour="8"/>)"},
      {R"(<calendar year=" 2030 " weekOfMonth="3" weekdayOrdinal="+2"/>)",
       R"(<every weekdayOrdinal="2" weekOfMonth="3" year="2030"/>)"},
      {R"(<every Hour="8" quarter="2" second="5" minute="-2147483648"></every>)", R"(<every minute="-2147483648"/>)"},
      {R"(<?xml version="1.0"?><every month="12"><child day="3"/></every>)", R"(<every month="12"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto every = Every::Parse(c.xml);
    EXPECT_EQ(every->GetXml(), c.rewritten);
    // Even a quarter attribute in the text leaves Quarter absent.
    EXPECT_EQ(every->Quarter(), std::nullopt);
  }
}

TEST(Every, QuarterIsLostOnTheWayThroughText) {
  Every every;
  every.Quarter(1);
  every.Hour(9);
  EXPECT_EQ(Describe(*Every::Parse(every.GetXml())),
            "{minute absent, hour 9, day absent, weekday absent, week absent, weekdayOrdinal "
            "absent, weekOfMonth absent, month absent, quarter absent, year absent}");
}

// Text that does not load fails as XmlLoadError; values that load but do not parse fail with the
// ParseInt32 kinds, and the message names the attribute. An empty named string is found in any
// message, so the load rows check only the kind.
TEST(Every, RejectsMalformedTextAndBadComponentsByKind) {
  const struct {
    const char* xml;
    const char* kind;
    const char* named;
  } cases[] = {
      {"", "XmlLoadError", ""},
      {"<every hour=\"8\">", "XmlLoadError", ""},
      {"every", "XmlLoadError", ""},
      {R"(<every hour=""/>)", "FormatError", "hour"},
      {R"(<every day="1.5"/>)", "FormatError", "day"},
      {R"(<every weekOfMonth="0x10"/>)", "FormatError", "weekOfMonth"},
      {R"(<every minute="0" year="2147483648"/>)", "OverflowError", "year"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto failure = FailureOf([&] { Every::Parse(c.xml); });
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_NE(failure.message.find(c.named), std::string::npos) << failure.message;
  }
}

}  // namespace
