/*
 * Checks DesktopNotifier against a fake notification server on a private session bus started for
 * each test. The capabilities the server announces are taken from LNP_FAKE_CAPABILITIES while it
 * starts. Notify calls are read back as JSON from the bus's record of calls, and events are
 * collected by polling ReadEvents for up to five seconds. The tests cover body escaping, byte
 * limits, clicks, replies and closes, the service leaving and returning, a connection made before
 * the service exists, and the local-file rule of LocalIconUri. Every bus test skips when the bus
 * tools are missing.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "desktop/desktop_notifier.h"
#include "support/private_session_bus.h"
#include "support/scoped_env.h"

// What the notifier makes of what a server says it can do, and what it hears back from it.

namespace {

using Desktop::DesktopEvent;
using Desktop::DesktopNotifier;
using Desktop::DesktopToast;
using Testing::PrivateSessionBus;
using Testing::ScopedEnv;

// Keeps only the Notify calls, in the order they were recorded.
std::vector<nlohmann::json> Notified(const PrivateSessionBus& bus) {
  std::vector<nlohmann::json> calls;
  for (nlohmann::json& call : bus.Calls()) {
    if (call.at("method") == "Notify") calls.push_back(std::move(call));
  }
  return calls;
}

// Events as "kind id text reason" lines, read until count arrived or five seconds passed.
std::vector<std::string> Events(DesktopNotifier& notifier, std::size_t count) {
  // Indexed by the numeric value of the kind, so this order must match the enum values of these
  // five kinds.
  static const char* const KINDS[] = {"action", "reply", "closed", "appeared", "vanished"};
  std::vector<std::string> lines;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Each pass blocks in ReadEvents for up to 100 ms. An empty text leaves two spaces between id
  // and reason, as in "closed 7  2".
  while (lines.size() < count && std::chrono::steady_clock::now() < end) {
    for (const DesktopEvent& event : notifier.ReadEvents(100)) {
      lines.push_back(std::string(KINDS[static_cast<int>(event.kind)]) + " " + std::to_string(event.id) + " " +
                      event.text + " " + std::to_string(event.reason));
    }
  }
  return lines;
}

class DesktopServerTest : public ::testing::Test {
 protected:
  // Called once per case. The variable is set only while the bus and its server start, and is
  // restored when Start returns.
  void Start(const char* capabilities) {
    // GTEST_SKIP here returns only from Start, so a caller looping over cases checks IsSkipped
    // itself.
    if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", capabilities);
    bus.emplace();
    ASSERT_TRUE(bus->Running());
    notifier = DesktopNotifier::Connect();
    ASSERT_NE(notifier, nullptr);
  }

  std::optional<PrivateSessionBus> bus;
  std::unique_ptr<DesktopNotifier> notifier;
};

// With body-markup, <, > and & in the body are escaped, so an existing "&amp;" becomes "&amp;amp;"
// and the server shows the text as written. Without it the body goes out unchanged. Summary and
// labels are never escaped.
TEST_F(DesktopServerTest, BodyIsEscapedOnlyForAServerThatReadsMarkup) {
  const struct {
    const char* capabilities;
    const char* body;
  } cases[] = {
      {"actions,body,body-markup,body-hyperlinks,body-images",
       "&lt;a href='http://x'&gt;click&lt;/a&gt; &lt;img src='/etc/passwd'/&gt; &amp;amp; 1 &lt; 2"},
      {"actions,body", "<a href='http://x'>click</a> <img src='/etc/passwd'/> &amp; 1 < 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities);
    Start(c.capabilities);
    if (IsSkipped()) return;
    notifier->Notify({"<b>Title</b>",
                      "<a href='http://x'>click</a> <img src='/etc/passwd'/> &amp; 1 < 2",
                      "",
                      {{"go", "<i>Go</i>"}},
                      0,
                      std::nullopt});
    const auto calls = Notified(*bus);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].at("body"), c.body);
    EXPECT_EQ(calls[0].at("summary"), "<b>Title</b>");
    EXPECT_EQ(calls[0].at("actions"), nlohmann::json({"go", "<i>Go</i>"}));
    // Releases the notifier before its bus, so the next case connects to a fresh server with new
    // capabilities.
    notifier.reset();
    bus.reset();
  }
}

TEST_F(DesktopServerTest, LongTextsAreCutAtACharacterWithAnEllipsis) {
  Start("actions,body");
  // "é" is two bytes: an odd limit would fall inside one.
  std::string summary;
  while (summary.size() < 3 * DesktopNotifier::MaxSummaryBytes) summary += "é";
  // A 10 MiB body, far over the limit.
  const std::string body(10 * 1024 * 1024, 'x');
  notifier->Notify({summary, body, "", {{"k", std::string(1000, 'y')}}, 0, std::nullopt});
  const auto calls = Notified(*bus);
  ASSERT_EQ(calls.size(), 1u);
  const std::string sentSummary = calls[0].at("summary");
  const std::string sentBody = calls[0].at("body");
  const std::string sentLabel = calls[0].at("actions")[1];
  // Cut at a character boundary: at most MaxSummaryBytes, including the three-byte U+2026
  // ellipsis, and ending in a whole two-byte é.
  EXPECT_LE(sentSummary.size(), DesktopNotifier::MaxSummaryBytes);
  EXPECT_TRUE(sentSummary.ends_with("é\u2026")) << sentSummary.substr(sentSummary.size() - 8);
  // ASCII is cut exactly: MaxBodyBytes - 3 x's plus the three-byte ellipsis adds up to
  // MaxBodyBytes.
  EXPECT_EQ(sentBody, std::string(DesktopNotifier::MaxBodyBytes - 3, 'x') + "\u2026");
  // The actions go out flattened as key, label pairs, so index 1 is the first label, cut by the
  // same rule.
  EXPECT_EQ(sentLabel, std::string(DesktopNotifier::MaxLabelBytes - 3, 'y') + "\u2026");
}

TEST_F(DesktopServerTest, HearsClicksRepliesAndClosesOfItsServer) {
  Start("actions,body,inline-reply");
  EXPECT_TRUE(notifier->ServerCapabilities().inlineReply);
  // The last field is the reply placeholder text, checked below as a hint of the Notify call.
  const std::uint32_t id = notifier->Notify({"Chat", "Lunch?", "", {{"inline-reply", "Reply"}}, 0, "Your answer"});
  EXPECT_EQ(Notified(*bus)[0].at("hints").at("x-kde-reply-placeholder-text"), "Your answer");
  const std::string target = "uint32:" + std::to_string(id);
  // The fake server is made to click the default action, reply and dismiss. The events arrive in
  // that order, and the dismissal arrives as a close with empty text and reason 2.
  ASSERT_TRUE(bus->Control("InvokeAction", {target, "string:default"}));
  ASSERT_TRUE(bus->Control("Reply", {target, "string:On my way"}));
  ASSERT_TRUE(bus->Control("Dismiss", {target}));
  const std::string n = std::to_string(id);
  EXPECT_EQ(Events(*notifier, 3), (std::vector<std::string>{"action " + n + " default 0", "reply " + n + " On my way 0",
                                                            "closed " + n + "  2"}));
}

TEST_F(DesktopServerTest, NoticesTheServiceLeavingAndComingBack) {
  Start("actions,body");
  // When the server leaves the bus, a vanished event with id 0 arrives and the notifier is no
  // longer ready.
  bus->StopNotificationServer();
  EXPECT_EQ(Events(*notifier, 1), std::vector<std::string>{"vanished 0  0"});
  EXPECT_FALSE(notifier->Ready());
  {
    const ScopedEnv announced("LNP_FAKE_CAPABILITIES", "actions,body,body-markup");
    // The server restarts with a different capability list, and bodyMarkup becoming true shows
    // that capabilities are read again on return.
    ASSERT_TRUE(bus->StartNotificationServer());
  }
  EXPECT_EQ(Events(*notifier, 1), std::vector<std::string>{"appeared 0  0"});
  EXPECT_TRUE(notifier->Ready());
  EXPECT_TRUE(notifier->ServerCapabilities().bodyMarkup);
  EXPECT_NE(notifier->Notify({"Back", "", "", {}, 0, std::nullopt}), 0u);
}

TEST(DesktopNotifierConnect, CanWaitForAServiceThatIsNotThereYet) {
  if (auto missing = PrivateSessionBus::MissingTools()) GTEST_SKIP() << *missing;
  // Starts the bus without a notification server. With true passed, Connect still returns a
  // notifier, which is not ready until the service appears.
  PrivateSessionBus bus(PrivateSessionBus::Services::None);
  ASSERT_TRUE(bus.Running());
  const auto notifier = DesktopNotifier::Connect(true);
  ASSERT_NE(notifier, nullptr);
  EXPECT_FALSE(notifier->Ready());
  ASSERT_TRUE(bus.StartNotificationServer());
  EXPECT_EQ(Events(*notifier, 1), std::vector<std::string>{"appeared 0  0"});
  EXPECT_TRUE(notifier->Ready());
}

// Accepts an absolute path or a file URI with an empty or localhost host, and returns a file URI
// with the space written as %20. Anything else gives "" with a reason in why, except the empty
// source, which gives "" with no reason.
TEST(LocalIconUri, PassesOnlyReadableRegularLocalFiles) {
  char folderPattern[] = "/tmp/lnp-icon-XXXXXX";
  ASSERT_NE(::mkdtemp(folderPattern), nullptr);
  const std::filesystem::path folder = folderPattern;
  const std::filesystem::path icon = folder / "tea pot.png";
  std::ofstream(icon) << "png";
  const std::filesystem::path locked = folder / "locked.png";
  std::ofstream(locked) << "png";
  // Removes all permission bits. Root still reads the file, so the last case depends on the
  // effective user.
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  const std::string uri = "file://" + folder.string() + "/tea%20pot.png";
  const struct {
    std::string source;
    std::string expected;
    bool refused;
  } cases[] = {
      {"", "", false},
      {icon.string(), uri, false},
      {uri, uri, false},
      {"file://localhost" + folder.string() + "/tea%20pot.png", uri, false},
      {"http://example.org/icon.png", "", true},
      {"file://example.org/icon.png", "", true},
      {"appointment-soon", "", true},
      {"relative/icon.png", "", true},
      {folder.string(), "", true},
      {"/dev/zero", "", true},
      {(folder / "missing.png").string(), "", true},
      // root reads any file; for everyone else the file is unreadable.
      {locked.string(), ::geteuid() == 0 ? "file://" + locked.string() : "", ::geteuid() != 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::string why;
    EXPECT_EQ(Desktop::LocalIconUri(c.source, why), c.expected);
    // A refusal shows only as a non-empty reason.
    EXPECT_EQ(!why.empty(), c.refused) << why;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
