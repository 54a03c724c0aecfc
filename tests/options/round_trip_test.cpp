// Generated records go through their text form and back: everything the text carries must survive
// exactly, whatever the texts hold (characters from every Unicode plane, markup characters,
// line ends) and however extreme the numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "options/decimal.h"
#include "options/options.h"
#include "options/options_testing.h"
#include "platform/runtime/utf.h"

namespace {

namespace LN = LocalNotificationProxy::LocalNotification;
using LN::Options;
using LN::Toast::Every;
using LN::Toast::EveryValue;
using LN::Toast::Trigger;
using OptionsTesting::Describe;

// Produces random records from a seeded std::mt19937_64, so a given seed always yields the same
// sequence. Every draw advances the one engine, so adding, removing or reordering a draw changes
// every record generated after it.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // True when a draw from 0..99 falls below percent. Chance(25) holds for draws 0 to 24, one time
  // in four; Chance(0) is never true and Chance(100) always is.
  bool Chance(int percent) { return Below(100) < static_cast<std::uint64_t>(percent); }

  // Any scalar value XML 1.0 can carry, drawn evenly from ASCII, markup and line-end characters,
  // the rest of the basic plane and the supplementary planes 1 to 16.
  std::string Text() {
    std::string text;
    // Draws 0 to 11 characters, so the empty text comes up too.
    const auto length = Below(12);
    for (std::uint64_t i = 0; i < length; ++i) {
      char32_t c = 0;
      switch (Below(4)) {
        case 0: {
          static constexpr char MARKUP[] = "&<>\"';=/,\t\n\r ";
          // sizeof counts the terminating zero, so subtracting one keeps that zero out of the
          // draw.
          c = static_cast<unsigned char>(MARKUP[Below(sizeof MARKUP - 1)]);
          break;
        }
        // Printable ASCII from 0x20 (space) up to 0x7E.
        case 1: c = static_cast<char32_t>(0x20 + Below(0x7F - 0x20)); break;
        case 2:
          // 0x80..0xD7FF and 0xE000..0xFFFD, skipping the surrogates.
          c = static_cast<char32_t>(0x80 + Below(0xD7FF - 0x80 + 1 + 0xFFFD - 0xE000 + 1));
          // Draws past 0xD7FF are moved up by 0x800 to jump the surrogate block: a draw landing on
          // 0xD800 becomes 0xE000, and the largest draw, 0xF7FD, becomes 0xFFFD.
          if (c > 0xD7FF) c += 0xE000 - 0xD800;
          break;
        default: c = static_cast<char32_t>(0x10000 + Below(0x110000 - 0x10000));
      }
      Platform::Runtime::AppendUtf8(text, c);
    }
    return text;
  }

  // Absent a quarter of the time; of the rest, one in ten is the empty text (7.5% overall). Text()
  // itself can also return an empty text.
  std::optional<std::string> OptionalText() {
    if (Chance(25)) return std::nullopt;
    return Chance(10) ? std::string() : Text();
  }

  std::int32_t Int32() {
    static constexpr std::int32_t EDGES[] = {std::numeric_limits<std::int32_t>::min(),
                                             std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
    // Forty percent of draws pick a boundary value; the rest keep the low 32 bits of a 64-bit
    // draw, so negative values come up as often as positive ones.
    if (Chance(40)) return EDGES[Below(std::size(EDGES))];
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(random_()));
  }

  std::int64_t Int64() {
    static constexpr std::int64_t EDGES[] = {std::numeric_limits<std::int64_t>::min(),
                                             std::numeric_limits<std::int64_t>::max(), -1, 0};
    if (Chance(40)) return EDGES[Below(std::size(EDGES))];
    return static_cast<std::int64_t>(random_());
  }

  // -0.0 tests whether the sign survives, and NaN, the infinities and the smallest subnormal test
  // the written form of each special kind.
  double Number() {
    static constexpr double SPECIAL[] = {0.0,
                                         -0.0,
                                         5,
                                         2.5,
                                         1e21,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::denorm_min()};
    if (Chance(30)) return SPECIAL[Below(std::size(SPECIAL))];
    const std::uint64_t bits = random_();
    double number;
    // Reinterprets 64 random bits as a double, so any bit pattern can come up: NaNs with payloads,
    // subnormals, infinities. memcpy avoids the undefined behaviour of a pointer cast.
    std::memcpy(&number, &bits, sizeof number);
    return number;
  }

  std::shared_ptr<Every> EveryRecord() {
    auto every = std::make_shared<Every>();
    // Each component is absent half the time; present ones may be negative or extreme, since
    // calendar sense is not checked.
    const auto maybe = [&]() -> std::optional<std::int32_t> {
      if (Chance(50)) return std::nullopt;
      return Int32();
    };
    every->Minute(maybe());
    every->Hour(maybe());
    every->Day(maybe());
    every->Weekday(maybe());
    every->Week(maybe());
    every->WeekdayOrdinal(maybe());
    every->WeekOfMonth(maybe());
    every->Month(maybe());
    every->Quarter(maybe());
    every->Year(maybe());
    return every;
  }

  std::shared_ptr<Trigger> TriggerRecord() {
    auto trigger = std::make_shared<Trigger>();
    trigger->At(Int64());
    trigger->FirstAt(Int64());
    trigger->Before(Int64());
    trigger->After(Int64());
    trigger->In(Int32());
    trigger->Count(Int32());
    trigger->Occurrence(Int32());
    trigger->Unit(OptionalText());
    // Every stays absent, or becomes a text, a number or a calendar record, a quarter each.
    switch (Below(4)) {
      case 0: break;
      case 1: trigger->Every(Text()); break;
      case 2: trigger->Every(Number()); break;
      default: trigger->Every(EveryRecord());
    }
    return trigger;
  }

  std::shared_ptr<Options> OptionsRecord() {
    auto options = std::make_shared<Options>();
    options->Id(Int32());
    options->Badge(Int32());
    options->Title(OptionalText());
    options->Text(OptionalText());
    options->Sound(OptionalText());
    options->Icon(OptionalText());
    options->Data(OptionalText());
    options->Silent(Chance(50));
    options->Trigger(TriggerRecord());
    // Attachments are set seven times in ten with 0 to 4 pieces, so both an absent list and an
    // empty list are written.
    if (!Chance(30)) {
      std::vector<std::string> pieces(Below(5));
      for (auto& piece : pieces) piece = Text();
      options->Attachments(pieces);
    }
    if (Chance(30)) {
      options->Actions(std::vector<std::shared_ptr<LN::Toast::IAction>>{std::make_shared<LN::Toast::Button>(),
                                                                        std::make_shared<LN::Toast::Input>()});
    }
    if (Chance(30)) options->ProgressBar(std::make_shared<LN::Toast::ProgressBar>());
    return options;
  }

 private:
  // Uniform over 0..bound-1, so bound must be positive.
  std::uint64_t Below(std::uint64_t bound) {
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(random_);
  }

  std::mt19937_64 random_;
};

// What the text form carries of a record: an empty unit and Quarter are not written, and a read
// record has the default action and no actions or bar.
std::string DescribeCarried(const Options& original, const std::optional<std::string>& action) {
  // Builds a new record holding only what the text form carries and describes it. The result can
  // then be compared line by line with the description of the record that was read back.
  Options carried;
  carried.Id(original.Id());
  carried.Badge(original.Badge());
  carried.Title(original.Title());
  carried.Text(original.Text());
  carried.Sound(original.Sound());
  carried.Icon(original.Icon());
  carried.Data(original.Data());
  carried.Silent(original.Silent());
  carried.Attachments(original.Attachments());
  // Without an action, the default that a new Options starts with stays, as it does for a record
  // that was read back.
  if (action) carried.Action(action);

  // OptionsRecord always sets a trigger, so this dereference has a record to read.
  const Trigger& from = *original.Trigger();
  auto trigger = std::make_shared<Trigger>();
  trigger->At(from.At());
  trigger->FirstAt(from.FirstAt());
  trigger->Before(from.Before());
  trigger->After(from.After());
  trigger->In(from.In());
  trigger->Count(from.Count());
  trigger->Occurrence(from.Occurrence());
  // An absent unit and an empty unit both end up absent here.
  if (from.Unit() && !from.Unit()->empty()) trigger->Unit(from.Unit());
  // Holds a local copy so the pointers from get_if below stay valid. A monostate matches no branch
  // and leaves Every absent.
  const EveryValue fromEvery = from.Every();
  if (const auto* text = std::get_if<std::string>(&fromEvery)) {
    trigger->Every(*text);
  } else if (const auto* number = std::get_if<double>(&fromEvery)) {
    trigger->Every(*number);
  } else if (const auto* record = std::get_if<std::shared_ptr<Every>>(&fromEvery)) {
    // Copies the calendar record before clearing Quarter, so the original keeps its Quarter for
    // the GetXml comparison further down.
    auto every = std::make_shared<Every>(**record);
    every->Quarter(std::nullopt);
    trigger->Every(every);
  }
  carried.Trigger(trigger);
  return Describe(carried);
}

TEST(OptionsText, GeneratedRecordsSurviveTheRoundTrip) {
  // A fixed seed makes a failing record repeatable from run to run.
  Generator generate(0x5EED'0F'0A11);
  for (int i = 0; i < 400; ++i) {
    const auto original = generate.OptionsRecord();
    const std::optional<std::string> action =
        generate.Chance(20) ? std::optional<std::string>(generate.Text()) : std::nullopt;
    const std::string xml = original->GetXml(action);
    SCOPED_TRACE("record " + std::to_string(i) + ": " + xml);

    const auto read = Options::Parse(xml);
    EXPECT_EQ(Describe(*read), DescribeCarried(*original, action));
    // Writing the read record again must give the same text byte for byte.
    EXPECT_EQ(read->GetXml(action), xml);
    if (::testing::Test::HasFailure()) break;  // one readable failure beats four hundred
  }
}

}  // namespace
