/*
 * Tests ReadToastContent, which rebuilds a ToastContent builder from toast XML. Content the
 * builder itself wrote must come back so that writing it again gives identical XML. Foreign XML is
 * reduced to what the builder can express. Input that is no toast is refused with an XML load
 * error or a format error, depending on whether it parses at all.
 */
#include "platform/toast/content/toast_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"

namespace {

using namespace Microsoft::Toolkit::Uwp::Notifications;
using Windows::Data::Xml::Dom::XmlDocument;

// Every part the writer knows, bound and literal texts both.
ToastContent FullContent() {
  ToastContent content;
  content.Launch("<options id=\"7\"/>");
  content.AddRootAttribute("id", "7");
  content.AddRootAttribute("badge", "0");
  ToastBindingGeneric& binding = content.Visual().BindingGeneric();
  binding.Title(AdaptiveText("Title"));
  // The body holds '<', '>' and '&', so the round trip also covers escaping in element text.
  binding.Body(AdaptiveText("Body <text> & more"));
  binding.AppLogoOverride(ToastGenericAppLogo("file:///logo.png"));
  AdaptiveProgressBar bound;
  bound.Title("Upload");
  // Bound values are written as binding references, and the reader must turn them back into
  // bindings rather than literal text.
  bound.Value(BindableProgressBarValue::Binding("progressValue"));
  bound.ValueStringOverride(BindableString::Binding("progressValueString"));
  bound.Status(BindableString::Binding("progressStatus"));
  binding.Children().push_back(bound);
  AdaptiveImage photo("file:///photo.png");
  photo.AlternateText("A photo");
  binding.Children().push_back(photo);
  AdaptiveProgressBar literal;
  literal.Value(0.25);
  // Starts with a brace but is no complete binding, so it must be read back as a literal status.
  literal.Status("{not a binding");
  binding.Children().push_back(literal);
  ToastAudio audio;
  audio.Src("ms-winsoundevent:Notification.Mail");
  audio.Silent(true);
  content.Audio(audio);
  ToastTextBox answer("answer");
  answer.Title("Your answer");
  answer.PlaceholderContent("Type here");
  // An explicit empty default input, next to the box below that sets none, checks that empty and
  // absent stay apart.
  answer.DefaultInput("");
  content.Actions().Inputs().push_back(answer);
  content.Actions().Inputs().push_back(ToastTextBox("bare"));
  ToastButton reply("Send", "<options id=\"7\" action=\"answer\"/>");
  reply.ActivationType(ToastActivationType::Background);
  reply.TextBoxId("answer");
  content.Actions().Buttons().push_back(reply);
  // The '&' in the URL arguments must survive attribute escaping and come back unchanged.
  ToastButton open("Open", "https://example.org/?a=1&b=2");
  open.ActivationType(ToastActivationType::Protocol);
  content.Actions().Buttons().push_back(open);
  return content;
}

TEST(ToastReader, ReadsBackEveryPartTheWriterWrites) {
  const struct {
    const char* name;
    ToastContent content;
  } cases[] = {{"empty", ToastContent{}}, {"full", FullContent()}};
  for (const auto& [name, content] : cases) {
    const XmlDocument written = content.GetXml();
    // Compared as serialised text, so any dropped, reordered or altered attribute or child fails
    // the case.
    EXPECT_EQ(ReadToastContent(written).GetXml().GetXml(), written.GetXml()) << name;
  }
}

// Read as the platform shows it: only the ToastGeneric binding is kept; texts after the second are
// joined into it with newlines; only the first app logo image stays; an indeterminate progress
// value is dropped while its status stays; the unknown group element is dropped; and the system
// activation type becomes foreground.
TEST(ToastReader, ReadsForeignContentAsThePlatformShowsIt) {
  const ToastContent content = ReadToastContent(
      "<toast><visual><binding template=\"ToastText02\"><text>Old</text></binding>"
      "<binding template=\"ToastGeneric\"><text>Title</text><text>One</text><text>Two</text>"
      "<image placement=\"appLogoOverride\" src=\"/a.png\"/><image placement=\"appLogoOverride\" src=\"/b.png\"/>"
      "<progress value=\"indeterminate\" status=\"Wait\"/><group/></binding></visual>"
      "<actions><action content=\"Go\" arguments=\"go\" activationType=\"system\"/></actions></toast>");
  EXPECT_EQ(content.GetXml().GetXml(),
            "<toast><visual><binding template=\"ToastGeneric\"><text>Title</text><text>One\nTwo</text>"
            "<image placement=\"appLogoOverride\" src=\"/a.png\"/><progress status=\"Wait\"/></binding></visual>"
            "<actions><action content=\"Go\" arguments=\"go\" activationType=\"foreground\"/></actions></toast>");
}

TEST(ToastReader, RefusesWhatIsNoToast) {
  // Text that does not parse is an XmlLoadError; parsed XML with another root, or an empty
  // document, is a FormatError.
  EXPECT_THROW(ReadToastContent("<toast>"), Platform::XmlLoadError);
  EXPECT_THROW(ReadToastContent("<tile/>"), Platform::FormatError);
  EXPECT_THROW(ReadToastContent(XmlDocument()), Platform::FormatError);
}

}  // namespace
