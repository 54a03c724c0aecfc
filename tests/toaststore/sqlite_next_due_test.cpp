#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "support/utc.h"
#include "toaststore/sqlite_toast_store.h"

// The earliest delivery time a delivery agent sleeps until: of one application or of all, only
// waiting toasts counting.

namespace {

using namespace Lnp::Storage;
using Testing::Iso;
using Testing::Record;
using Testing::TempFolder;
using Testing::Utc;

std::string Text(std::optional<Platform::Instant> instant) { return instant ? Iso(*instant) : "none"; }

TEST(SqliteNextDue, TheEarliestWaitingToastOfOneApplicationOrOfAll) {
  TempFolder folder;
  SqliteToastStore store(folder.File("toasts.db"));
  const auto now = Utc("2024-03-01T09:00");
  EXPECT_EQ(Text(store.NextDue(std::nullopt)), "none");
  EXPECT_EQ(Text(store.NextDue("A")), "none");

  store.AddScheduled("B", Record("b2", "2024-03-01T11:00"), now);
  store.AddScheduled("B", Record("b1", "2024-03-01T10:30"), now);
  store.AddScheduled("C", Record("c1", "2024-03-01T12:00"), now);
  store.AddScheduled("A", Record("a1", "2024-03-01T10:45"), now);
  store.AddShown("D", Record("d", "2024-03-01T08:00"), now);

  const struct {
    std::optional<std::string> app;
    std::string expected;
  } cases[] = {
      {std::nullopt, "2024-03-01T10:30:00"},
      {"A", "2024-03-01T10:45:00"},
      {"B", "2024-03-01T10:30:00"},
      {"C", "2024-03-01T12:00:00"},
      {"D", "none"},  // shown toasts never fall due again
      {"E", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(store.NextDue(c.app ? std::optional<std::string_view>(*c.app) : std::nullopt)), c.expected)
        << (c.app ? *c.app : "every application");
  }

  // Delivered toasts leave the schedule: the next one is the answer.
  store.DeliverDue("B", Utc("2024-03-01T11:00"));
  EXPECT_EQ(Text(store.NextDue(std::nullopt)), "2024-03-01T10:45:00");
  EXPECT_EQ(Text(store.NextDue("B")), "none");
}

}  // namespace
