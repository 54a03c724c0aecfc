/*
 * Tests the text form of Trigger. Each test runs a table of cases under SCOPED_TRACE: what a new
 * record holds and writes, the fixed order of the written attributes, how each kind of Every is
 * read back, and which Every attribute wins when several are present. The last tests check which
 * error kind Parse raises, and under which attribute name, for missing or bad input, and that the
 * trigger keeps a shared calendar record rather than a copy. Every is written as text in strEvery,
 * as a number in both strEvery and numEvery, or as an escaped nested every element in hshEvery.
 */
#include "options/toast/trigger.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "options/options_testing.h"

namespace {

using LocalNotificationProxy::LocalNotification::Toast::Every;
using LocalNotificationProxy::LocalNotification::Toast::Trigger;
using OptionsTesting::Describe;
using OptionsTesting::FailureOf;

// What a new Trigger writes: count and occurrence start at 1 and the other numbers at 0, with no
// unit or Every attributes.
constexpr const char* DEFAULT_XML =
    R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1"/>)";

// Returns the record shared, so a test can change it after handing it to a trigger.
std::shared_ptr<Every> HourAndMinute(int hour, int minute) {
  auto every = std::make_shared<Every>();
  every->Hour(hour);
  every->Minute(minute);
  return every;
}

// Checks all three views of a new record: its fields, the text it writes, and that parsing that
// text gives the same fields.
TEST(Trigger, NewRecordHasTheDefaultsAndWritesThem) {
  const Trigger trigger;
  EXPECT_EQ(Describe(trigger),
            "{type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count 1, occurrence 1, "
            "every absent, unit absent}");
  EXPECT_EQ(trigger.GetXml(), DEFAULT_XML);
  EXPECT_EQ(Describe(*Trigger::Parse(DEFAULT_XML)), Describe(trigger));
}

// The written order is fixed whatever the order of the setter calls: the numbers, then unit, then
// the Every attributes. A calendar record is written as an escaped element whose attributes come
// minute first, then hour.
TEST(Trigger, WritesAttributesInFixedOrder) {
  const struct {
    const char* name;
    std::function<void(Trigger&)> fill;
    const char* xml;
  } cases[] = {
      {"every field, set in reverse order",
       [](Trigger& t) {
         t.Unit("hour");
         t.Every("day");
         t.Occurrence(4);
         t.Count(10);
         t.In(2);
         t.After(4);
         t.Before(3);
         t.FirstAt(2);
         t.At(1);
       },
       R"(<trigger at="1" firstAt="2" before="3" after="4" in="2" count="10" occurrence="4" unit="hour" strEvery="day"/>)"},
      {"extremes and negatives",
       [](Trigger& t) {
         // After is never set in this case, so it is written as its default, after="0".
         t.At(std::numeric_limits<std::int64_t>::min());
         t.FirstAt(std::numeric_limits<std::int64_t>::max());
         t.Before(-1);
         t.In(std::numeric_limits<std::int32_t>::min());
         t.Count(std::numeric_limits<std::int32_t>::max());
         t.Occurrence(-3);
       },
       R"(<trigger at="-9223372036854775808" firstAt="9223372036854775807" before="-1" after="0" in="-2147483648" count="2147483647" occurrence="-3"/>)"},
      {"empty unit is not written", [](Trigger& t) { t.Unit(""); }, DEFAULT_XML},
      {"integral number without fraction", [](Trigger& t) { t.Every(5.0); },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" strEvery="5" numEvery="5"/>)"},
      {"fractional number", [](Trigger& t) { t.Every(-2.5); },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" strEvery="-2.5" numEvery="-2.5"/>)"},
      {"empty text is still a text", [](Trigger& t) { t.Every(std::string()); },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" strEvery=""/>)"},
      {"text needing escapes",
       [](Trigger& t) {
         // The quote in unit is written as &quot;, and the three markup characters in Every as
         // &lt;&amp;&gt;.
         t.Unit("a\"b");
         t.Every("<&>");
       },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" unit="a&quot;b" strEvery="&lt;&amp;&gt;"/>)"},
      {"calendar record nested as text", [](Trigger& t) { t.Every(HourAndMinute(8, 0)); },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" hshEvery="&lt;every minute=&quot;0&quot; hour=&quot;8&quot;/&gt;"/>)"},
      {"empty calendar record", [](Trigger& t) { t.Every(std::make_shared<Every>()); },
       R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" hshEvery="&lt;every/&gt;"/>)"},
      {"null calendar record counts as absent", [](Trigger& t) { t.Every(std::shared_ptr<Every>()); }, DEFAULT_XML},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Trigger trigger;
    c.fill(trigger);
    // Each case starts from a new Trigger, so no field carries over from the case before.
    EXPECT_EQ(trigger.GetXml(), c.xml);
  }
}

// The last case shows that the root element's name and a type attribute are both ignored: type
// stays "calendar". Blanks around digits, a leading plus and "-0" are accepted, and strEvery wins
// over hshEvery.
TEST(Trigger, ReadsEveryKindBack) {
  const struct {
    const char* xml;
    const char* described;
  } cases[] = {
      {R"(<trigger at="1" firstAt="2" before="3" after="4" in="5" count="10" occurrence="4" unit="hour" strEvery="day"/>)",
       "{type \"calendar\", at 1, firstAt 2, before 3, after 4, in 5, count 10, occurrence 4, "
       "every text \"day\", unit \"hour\"}"},
      // A number in "strEvery" alone (as texts stored before "numEvery" have it) comes back as
      // the text it was written as.
      {R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" strEvery="5"/>)",
       "{type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count 1, occurrence 1, "
       "every text \"5\", unit absent}"},
      {R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" hshEvery="&lt;every minute=&quot;0&quot; hour=&quot;8&quot;/>"/>)",
       "{type \"calendar\", at 0, firstAt 0, before 0, after 0, in 0, count 1, occurrence 1, "
       "every record {minute 0, hour 8, day absent, weekday absent, week absent, weekdayOrdinal "
       "absent, weekOfMonth absent, month absent, quarter absent, year absent}, unit absent}"},
      // Another root name, blanks around numbers, extra attributes (type among them), both
      // every forms with the text winning, and an empty unit that was present in the text.
      {"<when type=\"date\" occurrence=\" 4\t\" count=\"\n10\r\" in=\"-0\" after=\"+7\" "
       "before=\"-9223372036854775808\" firstAt=\"9223372036854775807\" at=\"0\" unit=\"\" "
       "hshEvery=\"&lt;every hour=&quot;8&quot;/>\" strEvery=\"week\" extra=\"x\"/>",
       "{type \"calendar\", at 0, firstAt 9223372036854775807, before -9223372036854775808, "
       "after 7, in 0, count 10, occurrence 4, every text \"week\", unit \"\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Describe(*Trigger::Parse(c.xml)), c.described);
  }
}

// Each number is written, read and written again. -0.0 is described as "0", so its sign is checked
// apart through signbit. denorm_min is described by its shortest form "5e-324", and 1e21 as
// "1e+21".
TEST(Trigger, NumericEveryComesBackAsTheNumberItWas) {
  const struct {
    double every;
    std::optional<std::string> unit;
    const char* described;
  } cases[] = {
      {5, std::nullopt, "every number 5, unit absent"},
      {30, "minute", "every number 30, unit \"minute\""},
      {2.5, std::nullopt, "every number 2.5, unit absent"},
      {1e21, "day", "every number 1e+21, unit \"day\""},
      {-0.0, std::nullopt, "every number 0, unit absent"},
      {std::numeric_limits<double>::infinity(), std::nullopt, "every number Infinity, unit absent"},
      {std::numeric_limits<double>::denorm_min(), std::nullopt, "every number 5e-324, unit absent"},
  };
  for (const auto& c : cases) {
    Trigger trigger;
    trigger.Every(c.every);
    trigger.Unit(c.unit);
    SCOPED_TRACE(trigger.GetXml());
    const auto read = Trigger::Parse(trigger.GetXml());
    // Searches instead of comparing whole texts, because the expected part covers only the tail of
    // the description, Every and unit.
    EXPECT_NE(Describe(*read).find(c.described), std::string::npos) << Describe(*read);
    // std::get throws if the value was read back as anything but a number.
    EXPECT_EQ(std::signbit(std::get<double>(read->Every())), std::signbit(c.every));
    EXPECT_EQ(read->GetXml(), trigger.GetXml());
  }
}

// A numEvery that parses as a number wins over strEvery and hshEvery. An empty or damaged numEvery
// is ignored, so strEvery decides, and with no strEvery Every stays absent.
TEST(Trigger, ReadsTheNumberBeforeTheWordAndIgnoresADamagedNumber) {
  const std::string head = R"(<trigger at="0" firstAt="0" before="0" after="0" in="0" count="1" occurrence="1" )";
  const struct {
    std::string xml;
    const char* every;
  } cases[] = {
      {head + R"(numEvery="7" strEvery="day"/>)", "number 7"},
      {head + R"(numEvery="7" hshEvery="&lt;every/&gt;"/>)", "number 7"},
      {head + R"(numEvery="" strEvery="5"/>)", "text \"5\""},
      {head + R"(numEvery="7x" strEvery="day"/>)", "text \"day\""},
      {head + R"(numEvery="seven"/>)", "absent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    EXPECT_EQ(Describe(Trigger::Parse(c.xml)->Every()), c.every);
  }
}

TEST(Trigger, RejectsMissingOrBadNumbersByKindNamingTheAttribute) {
  // Starts from the default text and drops or replaces one attribute.
  const std::string full = DEFAULT_XML;
  // Removes the attribute with its leading space, up to its closing quote. The leading space keeps
  // "at" from matching inside firstAt="; without("in"), for example, removes ` in="0"`.
  const auto without = [&](const std::string& attribute) {
    std::string xml = full;
    const auto at = xml.find(" " + attribute + "=\"");
    return xml.erase(at, xml.find('"', xml.find('"', at) + 1) - at + 1);
  };
  const auto with = [&](const std::string& attribute, const std::string& value) {
    // Puts the new attribute right after the eight characters of "<trigger".
    return without(attribute).insert(8, " " + attribute + "=\"" + value + "\"");
  };
  const struct {
    std::string xml;
    const char* kind;
    const char* named;
  } cases[] = {
      {without("at"), "FormatError", "\"at\""},
      {without("firstAt"), "FormatError", "\"firstAt\""},
      {without("before"), "FormatError", "\"before\""},
      {without("after"), "FormatError", "\"after\""},
      {without("in"), "FormatError", "\"in\""},
      {without("count"), "FormatError", "\"count\""},
      {without("occurrence"), "FormatError", "\"occurrence\""},
      {with("occurrence", ""), "FormatError", "\"occurrence\""},
      {with("count", "1.5"), "FormatError", "\"count\""},
      {with("at", "0x10"), "FormatError", "\"at\""},
      {with("after", "9223372036854775808"), "OverflowError", "\"after\""},
      {with("in", "2147483648"), "OverflowError", "\"in\""},
      {with("before", "1e3"), "FormatError", "\"before\""},
      {full + " ", "none", ""},
      {"", "XmlLoadError", ""},
      {full.substr(0, full.size() - 2), "XmlLoadError", ""},
      {full.substr(0, full.size() - 2) + " hshEvery=\"&lt;every\"/>", "XmlLoadError", "hshEvery"},
      {full.substr(0, full.size() - 2) + " hshEvery=\"&lt;every day=&quot;x&quot;/>\"/>", "FormatError", "day"},
  };
  // A trailing blank after the element is accepted. Broken nested markup in hshEvery is an
  // XmlLoadError naming hshEvery, while a bad number inside it is a FormatError naming the inner
  // attribute. An empty expected name matches any message, since find("") returns 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto failure = FailureOf([&] { Trigger::Parse(c.xml); });
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_NE(failure.message.find(c.named), std::string::npos) << failure.message;
  }
}

// The trigger holds the same record object, not a copy: a Day set afterwards shows in the written
// text.
TEST(Trigger, KeepsSharedCalendarRecord) {
  const auto every = HourAndMinute(8, 0);
  Trigger trigger;
  trigger.Every(every);
  every->Day(3);
  EXPECT_EQ(std::get<std::shared_ptr<Every>>(trigger.Every()), every);
  EXPECT_NE(trigger.GetXml().find("day=&quot;3&quot;"), std::string::npos) << trigger.GetXml();
}

}  // namespace
