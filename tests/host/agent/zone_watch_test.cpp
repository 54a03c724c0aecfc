#include "agent/zone_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "agent/wakeups.h"
#include "support/store_testing.h"

// The agent hears of a change of time zone through the zone file being replaced, in a folder of
// the test's own standing in for /etc.

namespace Testing {
namespace {

namespace fs = std::filesystem;
using Lnp::Agent::ZoneWatch;

// Whether the descriptor becomes readable within five seconds.
bool Readable(int descriptor) {
  pollfd fd{descriptor, POLLIN, 0};
  return ::poll(&fd, 1, 5000) == 1;
}

// Points the link at target the way timedated does: a new link renamed over the old one.
void ReplaceLink(const fs::path& link, const fs::path& target) {
  const fs::path fresh = link.parent_path() / ".localtime.new";
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

TEST(ZoneWatch, SeesTheZoneFileReplacedAndNothingElse) {
  TempFolder etc;
  const fs::path zone = etc.File("localtime");
  fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", zone);
  ZoneWatch watch(zone);
  ASSERT_GE(watch.Descriptor(), 0);
  EXPECT_FALSE(watch.Changed());

  std::ofstream(etc.File("hostname")) << "traveller\n";
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_FALSE(watch.Changed());

  ReplaceLink(zone, "/usr/share/zoneinfo/America/New_York");
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_TRUE(watch.Changed());
  EXPECT_FALSE(watch.Changed());

  // Removed and made again, as ln -sf does.
  fs::remove(zone);
  fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", zone);
  ASSERT_TRUE(Readable(watch.Descriptor()));
  EXPECT_TRUE(watch.Changed());
}

TEST(ZoneWatch, WakesTheAgentsWait) {
  TempFolder etc;
  TempFolder data;
  const fs::path zone = etc.File("localtime");
  fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", zone);
  ZoneWatch watch(zone);
  Lnp::Agent::Wakeups wakeups(false, data.File("toasts.db"));
  wakeups.WatchZone(watch.Descriptor());
  ReplaceLink(zone, "/usr/share/zoneinfo/America/New_York");
  const Lnp::Agent::Wakeups::Woken woken = wakeups.Wait(-1, 0, 5000);
  EXPECT_TRUE(woken.zone);
  EXPECT_FALSE(woken.timeout);
  EXPECT_TRUE(watch.Changed());
}

TEST(ZoneWatch, AFolderThatCannotBeWatchedGivesNoDescriptor) {
  ZoneWatch watch("/nonexistent-lnp-folder/localtime");
  EXPECT_EQ(watch.Descriptor(), -1);
  EXPECT_FALSE(watch.Changed());
}

}  // namespace
}  // namespace Testing
