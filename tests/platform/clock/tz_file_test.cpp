#include "platform/clock/tz_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/tz_rule.h"
#include "support/pinned_device.h"
#include "support/scoped_env.h"

namespace {

using Platform::Instant;
using Platform::LocalDateTime;
using Platform::LocalLookup;
using Platform::ProcessTimeZone;
using Platform::Ticks;
using Platform::TzFile;
using Platform::UnixSecondsOfYear;

namespace fs = std::filesystem;

constexpr const char* ZoneDirectory = "/usr/share/zoneinfo";
constexpr std::int64_t UnixEpochSeconds = 62'135'596'800;
constexpr std::int64_t Hour = 3600;

// The offset localtime_r reports for the second under the current TZ (tzset already called).
std::int64_t CLibraryOffset(std::int64_t second) {
  const auto t = static_cast<std::time_t>(second);
  std::tm fields{};
  if (::localtime_r(&t, &fields) == nullptr) return INT64_MIN;
  return fields.tm_gmtoff;
}

Instant AtSecond(std::int64_t unixSecond) { return Instant{Ticks{unixSecond * LocalDateTime::TicksPerSecond}}; }

LocalDateTime ReadingAt(std::int64_t localUnixSecond) {
  return LocalDateTime::FromTicks((localUnixSecond + UnixEpochSeconds) * LocalDateTime::TicksPerSecond);
}

std::string Describe(const LocalLookup& found) {
  const char* kinds[] = {"unique", "skipped", "repeated"};
  return std::string(kinds[static_cast<int>(found.kind)]) + " " +
         std::to_string(found.earlier.time_since_epoch().count()) + " " +
         std::to_string(found.later.time_since_epoch().count());
}

// Compares, under the TZ value already set, the rules this layer reads with what the C library
// reports: the offsets at and around every change of offset from 1850 to 2200 and at random
// instants, and the local readings and lookups of one operation's zone with those of the zone that
// asks the C library every time. Returns the first few differences and counts the comparisons.
class Comparison {
 public:
  Comparison(const TzFile& rules, std::uint64_t seed, bool lookups)
      : rules_(rules), random_(seed), lookups_(lookups), operation_(direct_->ForOneOperation()) {}

  std::vector<std::string> Run() {
    const std::int64_t from = UnixSecondsOfYear(1850);
    const std::int64_t to = UnixSecondsOfYear(2201);
    std::int64_t before = rules_.SpanAt(from - 1).offset;
    for (std::int64_t second = from; second < to && differences_.size() < 5;) {
      const Platform::OffsetSpan span = rules_.SpanAt(second);
      if (span.first > second || span.last < second) Differ("span around " + std::to_string(second));
      if (span.offset != before) Change(span.first, before, span.offset);
      before = span.offset;
      if (span.last >= to) break;
      second = span.last + 1;
    }
    std::uniform_int_distribution<std::int64_t> anywhere(from, to);
    for (int i = 0; i < 100; ++i) {
      const std::int64_t second = anywhere(random_);
      Offset(second);
      if (lookups_) {
        Local(second);
        Lookup(second);
      }
    }
    return differences_;
  }

  int Compared() const { return compared_; }

 private:
  // A change of offset at `at`: the offsets on both sides, and the readings that the change skips
  // or repeats and those next to them.
  void Change(std::int64_t at, std::int64_t before, std::int64_t after) {
    constexpr std::int64_t Around[] = {-Hour, -1, 0, 1, Hour};
    for (const std::int64_t delta : Around) Offset(at + delta);
    if (!lookups_) return;
    for (const std::int64_t delta : {Around[1], Around[2], Around[3]}) Local(at + delta);
    for (const std::int64_t offset : {before, after}) {
      for (const std::int64_t delta : Around) Lookup(at + offset + delta);
    }
  }

  void Offset(std::int64_t second) {
    ++compared_;
    const Platform::OffsetSpan span = rules_.SpanAt(second);
    const std::int64_t expected = CLibraryOffset(second);
    if (span.offset != expected || second < span.first || second > span.last) {
      Differ("offset at " + std::to_string(second) + ": " + std::to_string(span.offset) + " instead of " +
             std::to_string(expected));
    }
  }

  void Local(std::int64_t second) {
    ++compared_;
    const Instant instant = AtSecond(second);
    if (operation_->ToLocal(instant) != direct_->ToLocal(instant)) {
      Differ("local reading of " + std::to_string(second) + ": " + operation_->ToLocal(instant).ToString() +
             " instead of " + direct_->ToLocal(instant).ToString());
    }
  }

  void Lookup(std::int64_t localSecond) {
    ++compared_;
    const LocalDateTime reading = ReadingAt(localSecond);
    const std::string found = Describe(operation_->Lookup(reading));
    const std::string expected = Describe(direct_->Lookup(reading));
    if (found != expected) Differ("lookup of " + reading.ToString() + ": " + found + " instead of " + expected);
  }

  void Differ(std::string what) {
    if (differences_.size() < 5) differences_.push_back(std::move(what));
  }

  const TzFile& rules_;
  std::mt19937_64 random_;
  bool lookups_;
  std::shared_ptr<const ProcessTimeZone> direct_ = std::make_shared<ProcessTimeZone>();
  std::shared_ptr<const Platform::TimeZone> operation_;
  std::vector<std::string> differences_;
  int compared_ = 0;
};

// Every zone file of the database but the copies under posix/ and right/ (leap seconds).
std::vector<std::string> ZoneNames() {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(ZoneDirectory); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), ZoneDirectory).string();
    if (it->is_directory() && (name == "posix" || name == "right")) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink() || !it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    char magic[4] = {};
    if (in.read(magic, 4) && std::string(magic, 4) == "TZif") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every zone of the database read by this layer gives the C library's offsets; one zone in four
// (and those with odd histories) also has its local readings and lookups compared, which cost more.
TEST(TzFile, EveryZoneOfTheDatabaseGivesTheCLibraryOffsets) {
  const std::vector<std::string> names = ZoneNames();
  ASSERT_GT(names.size(), 300u);
  const std::vector<std::string> alwaysLooked = {"Europe/Berlin",    "America/New_York",  "Australia/Lord_Howe",
                                                 "Europe/Dublin",    "Africa/Casablanca", "America/Nuuk",
                                                 "Antarctica/Troll", "Pacific/Apia",      "Asia/Kolkata"};
  int compared = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    SCOPED_TRACE(name);
    const Testing::PinnedDevice device("2024-01-01T00:00", name.c_str());
    const std::optional<TzFile> rules = TzFile::ForTz(name.c_str(), std::getenv("TZDIR"));
    ASSERT_TRUE(rules.has_value()) << "not read";
    const bool lookups = i % 4 == 0 || std::find(alwaysLooked.begin(), alwaysLooked.end(), name) != alwaysLooked.end();
    Comparison comparison(*rules, i, lookups);
    for (const std::string& difference : comparison.Run()) ADD_FAILURE() << difference;
    compared += comparison.Compared();
  }
  RecordProperty("compared", compared);
}

struct RuleCase {
  const char* tz;
  const char* about;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << (c.tz == nullptr ? "unset" : '"' + std::string(c.tz) + '"') << " (" << c.about << ")";
}

class TzText : public testing::TestWithParam<RuleCase> {};

// TZ values are resolved as the C library resolves them, and texts that name no file are read as
// rules the way it reads them.
TEST_P(TzText, GivesTheCLibraryOffsetsAndLookups) {
  const RuleCase& c = GetParam();
  const Testing::PinnedDevice device("2024-01-01T00:00", c.tz);
  const std::optional<TzFile> rules = TzFile::ForTz(c.tz, nullptr);
  ASSERT_TRUE(rules.has_value()) << "not read";
  Comparison comparison(*rules, 7, true);
  for (const std::string& difference : comparison.Run()) ADD_FAILURE() << difference;
}

INSTANTIATE_TEST_SUITE_P(Table, TzText,
                         testing::ValuesIn(std::vector<RuleCase>{
                             {nullptr, "unset: the default zone file"},
                             {"CET-1CEST,M3.5.0,M10.5.0/3", "central Europe"},
                             {"<+0330>-3:30", "a quoted name, half an hour, no daylight-saving time"},
                             {"EST5EDT", "a name the database has a file for"},
                             {":Europe/Berlin", "a leading colon"},
                             {"/usr/share/zoneinfo/America/New_York", "an absolute path"},
                             {"", "empty: the file Universal"},
                             {":", "a lone colon: UTC"},
                             {"UTC0", "UTC as a rule"},
                             {"LMT-0:53:28", "seconds in the offset"},
                             {"AEST-10AEDT,M10.1.0,M4.1.0/3", "southern hemisphere"},
                             {"IST-1GMT0,M10.5.0,M3.5.0/1", "negative daylight-saving time"},
                             {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "half-hour daylight-saving time"},
                             {"XXX3YYY,J60/1,J300", "Julian days, 29 February not counted"},
                             {"ABC-2DEF,59,300/1:30", "zero-based days, 29 February counted"},
                             {"EST5EDT,0/0,J365/25", "daylight-saving time all year (hour 25)"},
                             {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "a negative hour"},
                             {"ZZZ-14YYY-13,M1.1.0/167,M12.5.6/-167", "the widest hours"},
                             {"AAA+4BBB+3:30:15,M2.5.1/23:59:59,M11.5.0", "a fifth week, signs and seconds"},
                             {"NZST-12NZDT,M9.5.0,M4.1.0/3", "New Zealand"},
                         }));

// Texts this reader does not understand with certainty are left to the C library, and one
// operation's zone then still gives what asking every time gives.
TEST(TzFile, LeavesWhatItCannotReadToTheCLibrary) {
  const char* refused[] = {
      "ABC5DEF",                       // daylight-saving time without dates: the C library's own file
      "ABC5DEF,",                      // the same
      "CET-1CEST,M3.5.0",              // one date only
      "CET-25",                        // an offset beyond 24 hours
      "CET-1CEST,M3.5.0,M10.5.0/168",  // a time of day beyond 167 hours
      "CET-1CEST,M13.5.0,M10.5.0",     // month 13
      "CET-1CEST,M3.6.0,M10.5.0",      // week 6
      "CET-1CEST,J0,J100",             // Julian day 0
      "CET-1CEST,M3.5.0,M10.5.0x",     // something after the dates
      "C-1",                           // a name of fewer than three letters
      "no/such/zone",                  // neither a file nor a rule
      "Europe",                        // a directory
      "right/Europe/Berlin",           // leap seconds
  };
  for (const char* tz : refused) {
    SCOPED_TRACE(tz);
    EXPECT_FALSE(TzFile::ForTz(tz, nullptr).has_value());
    const Testing::PinnedDevice device("2024-01-01T00:00", tz);
    const auto direct = std::make_shared<ProcessTimeZone>();
    const auto operation = direct->ForOneOperation();
    for (const char* local : {"2024-03-31T02:30", "2024-10-27T02:30", "2050-07-01T12:00"}) {
      const LocalDateTime reading = LocalDateTime::Parse(local);
      EXPECT_EQ(Describe(operation->Lookup(reading)), Describe(direct->Lookup(reading))) << local;
    }
  }
}

// A copy of a zone file under TZDIR is found there by its relative name; a file of version 1 only
// is left to the C library.
TEST(TzFile, FindsZonesUnderTzdirAndLeavesVersionOneFilesToTheCLibrary) {
  const fs::path directory = fs::temp_directory_path() / ("tz_file_test_" + std::to_string(::getpid()));
  fs::create_directories(directory / "Test");
  std::ifstream in(std::string(ZoneDirectory) + "/Australia/Lord_Howe", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::ofstream(directory / "Test" / "Howe", std::ios::binary) << bytes;
  bytes[4] = '\0';
  std::ofstream(directory / "Test" / "Old", std::ios::binary) << bytes;
  {
    const Testing::ScopedEnv tzdir("TZDIR", directory.c_str());
    {
      const Testing::PinnedDevice device("2024-01-01T00:00", "Test/Howe");
      const std::optional<TzFile> rules = TzFile::ForTz("Test/Howe", directory.c_str());
      ASSERT_TRUE(rules.has_value());
      Comparison comparison(*rules, 3, true);
      for (const std::string& difference : comparison.Run()) ADD_FAILURE() << difference;
    }
    EXPECT_FALSE(TzFile::ForTz("Test/Old", directory.c_str()).has_value());
    EXPECT_FALSE(TzFile::ForTz("Australia/Lord_Howe", directory.c_str()).has_value());
    EXPECT_TRUE(TzFile::ForTz("Australia/Lord_Howe", "").has_value());
  }
  fs::remove_all(directory);
}

}  // namespace

namespace {

// A zone file of version 2 with no version-1 data, built from its parts.
struct ZoneType {
  std::int32_t offset;
  bool daylight;
};

std::string BigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

std::string ZoneFile(const std::vector<std::pair<std::int64_t, int>>& transitions, const std::vector<ZoneType>& types,
                     const std::string& footer) {
  const auto header = [&](std::size_t times, std::size_t typeCount, std::size_t chars) {
    std::string out = "TZif2" + std::string(15, '\0');
    for (const std::size_t count : {std::size_t{0}, std::size_t{0}, std::size_t{0}, times, typeCount, chars}) {
      out += BigEndian(count, 4);
    }
    return out;
  };
  // An empty first block (one type, one name byte), then the real one.
  std::string out = header(0, 1, 1) + std::string(6, '\0') + std::string(1, '\0');
  out += header(transitions.size(), types.size(), 4);
  for (const auto& [at, type] : transitions) out += BigEndian(static_cast<std::uint64_t>(at), 8);
  for (const auto& [at, type] : transitions) out += static_cast<char>(type);
  for (const ZoneType& type : types) {
    out += BigEndian(static_cast<std::uint32_t>(type.offset), 4) + static_cast<char>(type.daylight) + '\0';
  }
  return out + "ZZZ" + '\0' + "\n" + footer + "\n";
}

struct FileCase {
  std::vector<std::pair<std::int64_t, int>> transitions;
  std::vector<ZoneType> types;
  std::string footer;
  const char* about;
};

}  // namespace

// Files whose odd corners the database does not show: before the first transition the C library
// takes the first standard-time type, a closing rule is ignored without transitions, and an empty
// one leaves the last transition's type in force.
TEST(TzFile, ReadsOddFilesAsTheCLibraryDoes) {
  const std::int64_t y2000 = UnixSecondsOfYear(2000);
  const std::int64_t y2030 = UnixSecondsOfYear(2030) + 200 * 86'400 + 1234;
  const FileCase cases[] = {
      {{{y2000, 1}, {y2030, 0}},
       {{7200, true}, {3600, false}, {0, false}},
       "CET-1CEST,M3.5.0,M10.5.0/3",
       "a daylight-saving first type"},
      {{{y2000, 1}}, {{7200, true}, {10800, true}}, "", "only daylight-saving types, no rule"},
      {{}, {{-18000, true}, {-14400, false}}, "EST5EDT,M3.2.0,M11.1.0", "a rule but no transitions"},
      {{{y2000, 1}, {y2030, 2}}, {{0, false}, {3600, false}, {19800, false}}, "", "no rule"},
      {{{y2000, 1}, {y2030, 0}},
       {{-10800, false}, {-7200, true}},
       "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",
       "a rule from the middle of a year"},
  };
  const fs::path directory = fs::temp_directory_path() / ("tz_file_odd_" + std::to_string(::getpid()));
  fs::create_directories(directory);
  const Testing::ScopedEnv tzdir("TZDIR", directory.c_str());
  int n = 0;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.about);
    const std::string name = "Odd" + std::to_string(n++);
    std::ofstream(directory / name, std::ios::binary) << ZoneFile(c.transitions, c.types, c.footer);
    const Testing::PinnedDevice device("2024-01-01T00:00", name.c_str());
    const std::optional<TzFile> rules = TzFile::ForTz(name.c_str(), directory.c_str());
    ASSERT_TRUE(rules.has_value());
    Comparison comparison(*rules, 5, true);
    for (const std::string& difference : comparison.Run()) ADD_FAILURE() << difference;
  }
  fs::remove_all(directory);
}

// The first second of every year from 0 to 10000, and the second before it, as gmtime_r counts.
TEST(TzRule, YearsBeginWhereTheCLibraryBeginsThem) {
  int wrong = 0;
  for (std::int64_t year = 0; year <= 10'000 && wrong < 5; ++year) {
    const std::int64_t first = UnixSecondsOfYear(year);
    for (const std::int64_t second : {first - 1, first}) {
      const auto t = static_cast<std::time_t>(second);
      std::tm fields{};
      ASSERT_NE(::gmtime_r(&t, &fields), nullptr);
      if (Platform::UtcYearOf(second) != fields.tm_year + 1900 ||
          fields.tm_year + 1900 != (second < first ? year - 1 : year)) {
        ADD_FAILURE() << second << " in " << fields.tm_year + 1900 << ", not " << Platform::UtcYearOf(second);
        ++wrong;
      }
    }
  }
}

// A rule with daylight-saving time all year changes twice within hours at each turn of the UTC
// year (the C library works out each year's changes alone), and one operation's walk over the
// evenings around it gives what asking every time gives.
TEST(ProcessTimeZone, OneOperationFollowsChangesHoursApart) {
  const Testing::PinnedDevice device("2024-01-01T00:00", "EST5EDT,0/0,J365/25");
  const auto direct = std::make_shared<ProcessTimeZone>();
  const auto operation = direct->ForOneOperation();
  for (int year = 2040; year < 2060; ++year) {
    for (LocalDateTime evening(year, 12, 24, 22, 0, 0); evening < LocalDateTime(year + 1, 1, 3);
         evening = evening.AddDays(1)) {
      EXPECT_EQ(operation->ToInstant(evening), direct->ToInstant(evening)) << evening.ToString();
    }
  }
}
