// The operations of lnp through the component, each command a process of its own on one store:
// what one process schedules, the next lists, types and reads back, and a third cancels or clears.

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/lnp/lnp_testing.h"

namespace Testing {
namespace {

using namespace std::chrono_literals;

// Far in the future, so that nothing falls due while a test runs; 2099-06-01T09:00:00+02:00.
constexpr const char* kLater = "4083980400000";

class LnpOperations : public LnpCommand {};

// The ids of the records in a listing, as "[2,1,2]".
std::string IdsIn(const std::string& listing) {
  const auto records = nlohmann::json::parse(listing, nullptr, false);
  if (!records.is_array()) return "not a listing: " + listing;
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& record : records) ids.push_back(record.value("id", 0));
  return ids.dump();
}

TEST_F(LnpOperations, WhatOneProcessSchedulesTheNextListsTypesAndReadsBack) {
  Succeed({"schedule", "-"}, R"([
    {"id": 1, "title": "Tea", "text": "The tea is ready", "badge": 3, "sound": "bell", "icon": "tea.png",
     "silent": true, "data": "{\"cup\":2}", "attachments": ["a.png", ""],
     "actions": [{"type": "button", "id": "done", "title": "Done"},
                 {"type": "input", "id": "reply", "title": "Reply", "submitTitle": "Send", "launch": false}],
     "progressBar": {"enabled": true, "value": 0.5},
     "trigger": {"at": "2099-06-01T09:00:00+02:00"}},
    {"id": 2, "title": "Stand up", "trigger": {"every": {"hour": 8, "minute": 30}, "count": 2}}
  ])");

  // Actions and the progress bar do not travel with a toast; every toast carries its occurrence; the
  // calendar rule keeps local time.
  EXPECT_EQ(
      Json({"list"}),
      std::string(R"([{"id":1,"title":"Tea","text":"The tea is ready","badge":3,"sound":"bell","icon":"tea.png",)") +
          R"("silent":true,"data":"{\"cup\":2}","attachments":["a.png",""],"trigger":{"at":)" + kLater +
          R"(,"count":1,"occurrence":1}},)" + R"({"id":2,"title":"Stand up","badge":0,"silent":false,)" +
          R"("trigger":{"count":2,"occurrence":1,"every":{"minute":30,"hour":8}},"time":"local"},)" +
          R"({"id":2,"title":"Stand up","badge":0,"silent":false,)" +
          R"("trigger":{"count":2,"occurrence":2,"every":{"minute":30,"hour":8}},"time":"local"}])");
  EXPECT_EQ(Json({"ids"}), "[1,2,2]");
  EXPECT_EQ(Json({"ids", "--scheduled"}), "[1,2,2]");
  EXPECT_EQ(Json({"ids", "--triggered"}), "[]");
  EXPECT_EQ(Json({"list", "--triggered"}), "[]");
  EXPECT_EQ(Json({"type", "1"}), R"("scheduled")");
  EXPECT_EQ(Json({"type", "9"}), R"("unknown")");
  EXPECT_EQ(Json({"get", "2"}),
            R"({"id":2,"title":"Stand up","badge":0,"silent":false,)"
            R"("trigger":{"count":2,"occurrence":1,"every":{"minute":30,"hour":8}},"time":"local"})");
  EXPECT_EQ(Json({"get", "9"}), "null");
  // One record per id that has a toast, in the order asked, repeats included.
  EXPECT_EQ(IdsIn(Json({"list", "2", "9", "1", "2"})), "[2,1,2]");
  EXPECT_EQ(Json({"permission"}), "true");
}

TEST_F(LnpOperations, CancelAndClearInAThirdProcessReturnWhatTheyRemoved) {
  Succeed({"schedule", "-"}, std::string(R"([{"id": 1, "trigger": {"at": )") + kLater + R"(}},
                                           {"id": 2, "trigger": {"at": )" +
                                 kLater + R"(}},
                                           {"id": -3, "trigger": {}}])");
  // -3 fires at once, so it is shown (triggered) by the time the next process looks.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(Json({"ids", "--triggered"}), "[-3]");
  EXPECT_EQ(Json({"type", "-3"}), R"("triggered")");

  // An id without toasts is no failure, but said on standard error.
  const LnpResult cancelled = Run({"cancel", "1", "7"});
  EXPECT_EQ(cancelled.exitCode, 0);
  EXPECT_EQ(cancelled.err, "lnp: cancel: id 7 has no toasts\n");
  EXPECT_EQ(Compact(cancelled.out), std::string(R"([{"id":1,"badge":0,"silent":false,"trigger":{"at":)") + kLater +
                                        R"(,"count":1,"occurrence":1}}])");
  const LnpResult cleared = Run({"clear", "7"});
  EXPECT_EQ(cleared.err, "lnp: clear: id 7 has no toasts\n");
  EXPECT_EQ(Compact(cleared.out), "[]");
  EXPECT_EQ(Json({"clear", "-3"}), R"([{"id":-3,"badge":0,"silent":false,"trigger":{"count":1,"occurrence":1}}])");
  EXPECT_EQ(Json({"ids"}), "[2]");
  EXPECT_EQ(Run({"cancel-all"}).exitCode, 0);
  EXPECT_EQ(Json({"ids"}), "[]");
}

TEST_F(LnpOperations, UpdatePushesProgressIntoTheShownToast) {
  Succeed({"schedule", "-"},
          R"({"id": 7, "title": "Backup", "progressBar": {"enabled": true, "value": 0.25, "status": "Copying"},
              "trigger": {}})");
  std::this_thread::sleep_for(500ms);
  const LnpResult first = Run({"watch", "--once"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("25%"), std::string::npos) << first.out;

  Succeed({"update", "-"}, R"([{"id": 7, "progressBar": {"enabled": true, "value": 0.5, "status": "Copying"}}])");
  const LnpResult second = Run({"watch", "--once"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_NE(second.out.find("id=7"), std::string::npos) << second.out;
  EXPECT_NE(second.out.find("50%"), std::string::npos) << second.out;
  // A record whose bar is not enabled pushes nothing and is no failure.
  Succeed({"update", "-"}, R"({"id": 7, "progressBar": {"enabled": false, "value": 0.75}})");
  EXPECT_EQ(Run({"watch", "--once"}).out.find("75%"), std::string::npos);
}

TEST_F(LnpOperations, StoreOptionWinsOverTheEnvironmentAndDefaultIsTheUsersFile) {
  const std::string other = (store.Folder() / "other.db").string();
  Succeed({"--store", other, "schedule", "-"}, std::string(R"({"id": 5, "trigger": {"at": )") + kLater + "}}");
  EXPECT_EQ(Json({"--store", other, "ids"}), "[5]");
  // A reading command makes no store where there is none.
  EXPECT_THAT(Run({"ids"}).err, ::testing::HasSubstr("no toast store at " + store.File().string()));

  // Without a store named anywhere, lnp works on the user's file under XDG_DATA_HOME.
  Environment environment = store.Variables("Europe/Berlin");
  environment["LNP_TOAST_STORE"] = std::nullopt;
  const LnpResult result =
      RunLnp({"schedule", "-"}, std::string(R"({"id": 6, "trigger": {"at": )") + kLater + "}}", environment);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(std::filesystem::exists(store.Folder() / "data" / "localnotification" / "toasts.db"));
  EXPECT_EQ(Compact(RunLnp({"ids"}, {}, environment).out), "[6]");
}

TEST_F(LnpOperations, TimeFieldsTakeMillisecondsOrIsoDateTimesInEveryForm) {
  // 2099-06-01T12:00:00Z is 4083998400000; Berlin is two hours ahead in June.
  const struct {
    const char* at;
    const char* expected;
  } cases[] = {
      {"4083998400000", "4083998400000"},
      {"4083998400000.0", "4083998400000"},
      {R"("2099-06-01T12:00:00Z")", "4083998400000"},
      {R"("2099-06-01T14:00:00+02:00")", "4083998400000"},
      {R"("2099-06-01T07:30:00-04:30")", "4083998400000"},
      {R"("2099-06-01T14:00:00")", "4083998400000"},
      {R"("2099-06-01T14:00")", "4083998400000"},
      {R"("2099-06-01 14:00:00.250")", "4083998400250"},
      {R"("2099-12-01T13:00:00")", "4099809600000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    Succeed({"schedule", "-"}, std::string(R"({"id": 1, "trigger": {"firstAt": )") + c.at + R"(, "every": "day"}})");
    EXPECT_EQ(Json({"cancel", "1"}), std::string(R"([{"id":1,"badge":0,"silent":false,"trigger":{"firstAt":)") +
                                         c.expected + R"(,"count":1,"occurrence":1,"every":"day"}}])");
  }
}

}  // namespace
}  // namespace Testing
