/*
 * Builds toast payloads with the builder types and checks the exact XML text they write. The
 * writer fixes element order whatever the order of setting, keeps children in insertion order and
 * leaves out anything never set. It escapes text and attribute values so that a parse gives them
 * back unchanged. Refusals are checked too: bad root attribute names fail only when GetXml runs,
 * while out-of-range progress values and binding keys with braces fail as the value is built.
 */
#include "platform/toast/content/toast_content.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/error.h"

namespace {

using namespace Microsoft::Toolkit::Uwp::Notifications;
using Windows::Data::Xml::Dom::XmlDocument;

// GetXml on the content gives a document, and GetXml on that document gives its serialized text,
// which every expectation here is compared against.
std::string XmlOf(const ToastContent& content) { return content.GetXml().GetXml(); }

TEST(ToastContent, EmptyContentWritesOnlyVisualAndBinding) {
  // Even with nothing set, visual and its ToastGeneric binding are written; audio and actions
  // appear only once set.
  EXPECT_EQ(XmlOf(ToastContent{}), "<toast><visual><binding template=\"ToastGeneric\"/></visual></toast>");
}

// The expected order, as read from the string below, is launch, then root attributes in the order
// added. Inside the binding come title, body, app logo and then the children. Audio follows, then
// actions, with every input ahead of every button.
TEST(ToastContent, FullContentWritesEveryPartInSchemaOrderAndChildrenInInsertionOrder) {
  ToastContent content;
  // Set in an order unlike the written one, to show that the writer fixes the order.
  ToastButton reply("Send", "action=reply");
  reply.ActivationType(ToastActivationType::Background);
  reply.TextBoxId("answer");
  content.Actions().Buttons().push_back(reply);
  ToastButton open("Open", "https://example.org/?a=1&b=2");
  open.ActivationType(ToastActivationType::Protocol);
  content.Actions().Buttons().push_back(open);
  ToastTextBox answer("answer");
  answer.Title("Your answer");
  answer.PlaceholderContent("Type here");
  answer.DefaultInput("Yes");
  content.Actions().Inputs().push_back(answer);
  ToastAudio audio;
  audio.Src("ms-winsoundevent:Notification.Mail");
  audio.Silent(true);
  content.Audio(audio);
  ToastBindingGeneric& binding = content.Visual().BindingGeneric();
  AdaptiveProgressBar bar;
  bar.Title("Upload");
  bar.Value(0.25);
  bar.ValueStringOverride("1 of 4");
  bar.Status("Sending");
  binding.Children().push_back(bar);
  AdaptiveImage photo("file:///photo.png");
  photo.AlternateText("A photo");
  binding.Children().push_back(photo);
  binding.Children().push_back(AdaptiveImage("file:///second.png"));
  binding.AppLogoOverride(ToastGenericAppLogo("file:///logo.png"));
  // The body's angle brackets and ampersand come out as &lt;, &gt; and &amp; in element text.
  binding.Body(AdaptiveText("Body <text> & more"));
  binding.Title(AdaptiveText("Title"));
  // Launch is itself XML, so as an attribute value its quotes and brackets must be escaped.
  content.Launch("<options id=\"7\"/>");
  content.AddRootAttribute("id", "7");
  content.AddRootAttribute("badge", "0");

  // The text box id set on the reply button is written as hint-inputId, and the input gets
  // type="text". Activation types are written in lower case, and the ampersand in the protocol
  // link's query becomes &amp;.
  EXPECT_EQ(
      XmlOf(content),
      "<toast launch=\"&lt;options id=&quot;7&quot;/&gt;\" id=\"7\" badge=\"0\">"
      "<visual><binding template=\"ToastGeneric\">"
      "<text>Title</text>"
      "<text>Body &lt;text&gt; &amp; more</text>"
      "<image placement=\"appLogoOverride\" src=\"file:///logo.png\"/>"
      "<progress title=\"Upload\" value=\"0.25\" valueStringOverride=\"1 of 4\" status=\"Sending\"/>"
      "<image src=\"file:///photo.png\" alt=\"A photo\"/>"
      "<image src=\"file:///second.png\"/>"
      "</binding></visual>"
      "<audio src=\"ms-winsoundevent:Notification.Mail\" silent=\"true\"/>"
      "<actions>"
      "<input id=\"answer\" type=\"text\" title=\"Your answer\" placeHolderContent=\"Type here\" defaultInput=\"Yes\"/>"
      "<action content=\"Send\" arguments=\"action=reply\" activationType=\"background\" hint-inputId=\"answer\"/>"
      "<action content=\"Open\" arguments=\"https://example.org/?a=1&amp;b=2\" activationType=\"protocol\"/>"
      "</actions>"
      "</toast>");
}

// A bound field is written as its key in braces; valueStringOverride, never set here, is left out.
TEST(ToastContent, BoundProgressBarWritesBindingNamesInBraces) {
  ToastContent content;
  AdaptiveProgressBar bar;
  bar.Title(BindableString::Binding("progress.description"));
  bar.Value(BindableProgressBarValue::Binding("progress.value"));
  bar.Status(BindableString::Binding("progress.status"));
  content.Visual().BindingGeneric().Children().push_back(bar);
  EXPECT_EQ(XmlOf(content),
            "<toast><visual><binding template=\"ToastGeneric\">"
            "<progress title=\"{progress.description}\" value=\"{progress.value}\" status=\"{progress.status}\"/>"
            "</binding></visual></toast>");
}

// Each lambda builds one content with a single part barely filled, and the table pairs it with the
// exact text expected. Some things are written even when empty: a default audio still writes
// <audio/>, a button always writes activationType="foreground" and its empty arguments, and an
// empty launch still writes launch="". A progress value of 1.0 is written as "1".
TEST(ToastContent, AbsentPartsAndFieldsLeaveNoElementsOrAttributes) {
  const auto withBody = [] {
    ToastContent content;
    content.Visual().BindingGeneric().Body(AdaptiveText("only body"));
    return content;
  };
  const auto withDefaultAudio = [] {
    ToastContent content;
    content.Audio(ToastAudio{});
    return content;
  };
  const auto withBareProgressBar = [] {
    ToastContent content;
    AdaptiveProgressBar bar;
    bar.Value(1.0);
    content.Visual().BindingGeneric().Children().push_back(bar);
    return content;
  };
  const auto withBareInput = [] {
    ToastContent content;
    content.Actions().Inputs().push_back(ToastTextBox("note"));
    return content;
  };
  const auto withBareButton = [] {
    ToastContent content;
    content.Actions().Buttons().push_back(ToastButton("OK", ""));
    return content;
  };
  const auto withEmptyLaunch = [] {
    ToastContent content;
    content.Launch("");
    return content;
  };
  const struct {
    const char* label;
    ToastContent content;
    std::string xml;
  } kCases[] = {
      {"body without title", withBody(),
       "<toast><visual><binding template=\"ToastGeneric\"><text>only body</text></binding></visual></toast>"},
      {"audio without source or silence", withDefaultAudio(),
       "<toast><visual><binding template=\"ToastGeneric\"/></visual><audio/></toast>"},
      {"progress bar with a value only", withBareProgressBar(),
       "<toast><visual><binding template=\"ToastGeneric\"><progress value=\"1\"/></binding></visual></toast>"},
      {"input with an id only", withBareInput(),
       "<toast><visual><binding template=\"ToastGeneric\"/></visual>"
       "<actions><input id=\"note\" type=\"text\"/></actions></toast>"},
      {"button without text box", withBareButton(),
       "<toast><visual><binding template=\"ToastGeneric\"/></visual>"
       "<actions><action content=\"OK\" arguments=\"\" activationType=\"foreground\"/></actions></toast>"},
      {"empty launch text is still written", withEmptyLaunch(),
       "<toast launch=\"\"><visual><binding template=\"ToastGeneric\"/></visual></toast>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(XmlOf(c.content), c.xml);
  }
}

// XML attribute-value normalization would turn a raw tab, CR or LF into a space on reading, so the
// writer must write them as character references for these values to survive.
TEST(ToastContent, LaunchAndRootAttributesReadBackFromTheWrittenText) {
  // The options text already holds escaped entities, so they must be escaped a second time to read
  // back as written rather than as < and ".
  const std::string options = "<options id=\"-3\" trigger=\"&lt;trigger at=&quot;0&quot;/&gt;\" title=\" \t\r\n\"/>";
  ToastContent content;
  content.Launch(options);
  content.AddRootAttribute("trigger", "<trigger at=\"0\"/>");
  content.AddRootAttribute("title", " \t\r\n");

  XmlDocument reread;
  reread.LoadXml(XmlOf(content));
  const auto root = reread.DocumentElement();
  EXPECT_EQ(root->GetAttribute("launch"), options);
  EXPECT_EQ(root->GetAttribute("trigger"), "<trigger at=\"0\"/>");
  EXPECT_EQ(root->GetAttribute("title"), " \t\r\n");
}

// AddRootAttribute accepts each of these; the ArgumentError comes only from GetXml. Three names
// are refused: one given twice, launch while Launch is set, and one with spaces, which is not a
// valid XML name.
TEST(ToastContent, RefusesRootAttributesThatRepeatAName) {
  ToastContent repeated;
  repeated.AddRootAttribute("id", "1");
  repeated.AddRootAttribute("id", "2");
  EXPECT_THROW(repeated.GetXml(), Platform::ArgumentError);

  ToastContent shadowingLaunch;
  shadowingLaunch.Launch("<options/>");
  shadowingLaunch.AddRootAttribute("launch", "other");
  EXPECT_THROW(shadowingLaunch.GetXml(), Platform::ArgumentError);

  ToastContent badName;
  badName.AddRootAttribute("not a name", "1");
  EXPECT_THROW(badName.GetXml(), Platform::ArgumentError);
}

// Each value is written with the fewest digits that parse back to the same double, never in
// exponent form. So 0.00001 stays 0.00001, negative zero becomes "0", one third needs sixteen
// threes and the double just below 1 needs sixteen nines.
TEST(BindableProgressBarValue, WritesTheShortestPlainDecimalThatReadsBack) {
  const struct {
    double value;
    const char* text;
  } kCases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.00001, "0.00001"},
      {0.12345678901234568, "0.12345678901234568"},
      {std::nextafter(1.0, 0.0), "0.9999999999999999"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BindableProgressBarValue(c.value).XmlText(), c.text);
  }
}

// The range is closed at both ends. The next double above 1, any negative value, NaN and both
// infinities throw OutOfRangeError from the constructor.
TEST(BindableProgressBarValue, RefusesValuesOutsideZeroToOne) {
  for (const double value : {-0.01, std::nextafter(1.0, 2.0), 50.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(BindableProgressBarValue{value}, Platform::OutOfRangeError);
  }
}

// A bound key is written between braces, so both factories refuse, with ArgumentError, an empty
// key or one holding either brace.
TEST(BindableString, RefusesBindingKeysThatBracesCannotCarry) {
  for (const char* key : {"", "a}b", "{a", "}"}) {
    SCOPED_TRACE(key);
    EXPECT_THROW(BindableString::Binding(key), Platform::ArgumentError);
    EXPECT_THROW(BindableProgressBarValue::Binding(key), Platform::ArgumentError);
  }
}

// Reparsing the written text and serializing it again must give identical text, so the writer's
// escaping matches the document's own. The launch attribute must also read back with its tab, CR
// and LF intact.
TEST(ToastContent, WrittenTextReadsBackAsTheSameDocument) {
  ToastContent content;
  content.Launch("<options title=\"a &amp; b\"/>\tx\r\ny");
  content.AddRootAttribute("title", "Tea & <biscuits> \"now\"");
  content.Visual().BindingGeneric().Title(AdaptiveText("carriage\rreturn > & < \xC3\xA9"));
  content.Visual().BindingGeneric().Body(AdaptiveText(""));
  content.Visual().BindingGeneric().Children().push_back(AdaptiveImage("a\tb"));
  content.Actions().Buttons().emplace_back("Go", "tab\there");
  const std::string written = content.GetContent();
  XmlDocument document;
  document.LoadXml(written);
  EXPECT_EQ(document.GetXml(), written);
  EXPECT_EQ(document.DocumentElement()->GetAttribute("launch"), "<options title=\"a &amp; b\"/>\tx\r\ny");
}

}  // namespace
