// How a host finds the component library when nobody names it: LNP_COMPONENT alone when set,
// otherwise the installed layout and then the build tree's, relative to the running program
// (this test program runs from the build tree's bin folder, the component is in its lib folder).

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "projection/component.h"
#include "projection/component_location.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using Projection::ComponentError;
using Projection::FindComponent;
using Projection::LocateComponent;
using Testing::ScopedEnv;

TEST(ComponentLocation, BesideTheProgramTheInstalledLayoutComesFirstThenTheBuildTree) {
  const ScopedEnv unset("LNP_COMPONENT", nullptr);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  const Projection::ComponentSearch search = FindComponent();
  ASSERT_EQ(search.tried.size(), 2u);
  // Where the install puts it depends on the configured library folder (lib/localnotificationproxy by default).
  EXPECT_EQ(search.tried[0].reason, "installed beside " + self.string());
  EXPECT_EQ(search.tried[1].path, (self.parent_path() / "../lib/libLocalNotificationProxy.so").lexically_normal());
  EXPECT_EQ(search.tried[1].reason, "build tree beside " + self.string());
  EXPECT_TRUE(fs::equivalent(search.found, LNP_COMPONENT_PATH));
  EXPECT_EQ(LocateComponent(), search.found);
}

TEST(ComponentLocation, TheEnvironmentVariableIsTheOnlyPlaceWhenSet) {
  const struct {
    const char* named;
    bool found;
  } cases[] = {
      {LNP_COMPONENT_PATH, true},
      // A bare file name is the dynamic loader's to search for.
      {"libLocalNotificationProxy.so", true},
      {"/nonexistent/libLocalNotificationProxy.so", false},
  };
  for (const auto& c : cases) {
    const ScopedEnv named("LNP_COMPONENT", c.named);
    const Projection::ComponentSearch search = FindComponent();
    ASSERT_EQ(search.tried.size(), 1u) << c.named;
    EXPECT_EQ(search.tried[0].path, fs::path(c.named));
    EXPECT_EQ(search.tried[0].reason, "named by LNP_COMPONENT");
    EXPECT_EQ(search.found, c.found ? fs::path(c.named) : fs::path()) << c.named;
  }
}

TEST(ComponentLocation, NothingFoundIsAModuleNotFoundFailureListingThePlacesAndTheWaysToNameIt) {
  const ScopedEnv named("LNP_COMPONENT", "/nonexistent/lib.so");
  try {
    LocateComponent("--component PATH");
    FAIL() << "no failure";
  } catch (const ComponentError& error) {
    EXPECT_EQ(Projection::FailureText(error.Code()), "0x8007007E (ERROR_MOD_NOT_FOUND)");
    EXPECT_STREQ(error.what(),
                 "cannot find the component library libLocalNotificationProxy.so; looked at /nonexistent/lib.so "
                 "(named by LNP_COMPONENT); name the library with --component PATH or the environment variable "
                 "LNP_COMPONENT");
  }
}

}  // namespace
