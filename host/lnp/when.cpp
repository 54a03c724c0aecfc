/*
 * Turns a reminder phrase into the triggers a schedule takes, resolving every relative form
 * against a given present moment. Tokenize splits the text into lower-case words, numbers,
 * ordinals, H:MM times, YYYY-MM-DD dates and commas, and ends the list with an End token. Parser
 * walks those tokens through a single position. A leading "in" or "every" chooses the branch, and
 * anything else is read as a one-time moment. One-time forms produce a single "in" or "at"
 * trigger. Repeating forms build a Rule with one JSON record and one Series per record, and a
 * count or end date is then shared among the records or sized by stepping the Series forward in
 * date order.
 */
#include "when.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <set>

#include "platform/error.h"

namespace Lnp {

namespace {

using OrderedJson = nlohmann::ordered_json;
using Platform::LocalDateTime;

// ---- Words -------------------------------------------------------------------------------------

struct Token {
  // End closes every token list, so lookahead past the last real token finds End instead of
  // running off the vector.
  enum class Kind { Word, Number, Ordinal, Time, Date, Comma, End };
  Kind kind = Kind::End;
  std::string text;        // as written, lower case
  std::int64_t value = 0;  // Number, Ordinal
  int hour = 0;            // Time
  int minute = 0;          // Time
  int year = 0;            // Date
  int month = 0;           // Date
  int day = 0;             // Date
};

// Index i holds weekday i + 1 in the Monday-first numbering, so callers look up a name with
// WeekdayNames[weekday - 1].
constexpr std::array<std::string_view, 7> WeekdayNames = {"monday", "tuesday",  "wednesday", "thursday",
                                                          "friday", "saturday", "sunday"};

// The endings 11 to 13 always take "th"; otherwise the last digit decides, so 21 gives "st", 112
// gives "th" and 103 gives "rd". Tokenize also uses this to reject a mismatched ordinal such as
// "2st".
std::string OrdinalSuffix(std::int64_t n) {
  if (n % 100 >= 11 && n % 100 <= 13) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Zero-pads to at least two digits, so 9 becomes "09"; the 16-byte buffer has room for any int.
std::string TwoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

// Only the civil date is written, as YYYY-MM-DD; the time of day is dropped.
std::string DateText(const LocalDateTime& date) {
  const auto fields = date.Civil();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", fields.year, fields.month, fields.day);
  return text;
}

std::string TimeText(int hour, int minute) { return TwoDigits(hour) + ":" + TwoDigits(minute); }

// Weekday number of a date, Monday = 1 to Sunday = 7.
int WeekdayOf(const LocalDateTime& date) {
  // DayOfWeek counts Sunday as 0, so Sunday is the only value that needs remapping.
  const int fromSunday = date.DayOfWeek();
  return fromSunday == 0 ? 7 : fromSunday;
}

enum class Unit { Second, Minute, Hour, Day, Week, Month, Year };

struct UnitName {
  Unit unit;
  std::string_view singular;
  std::int64_t seconds;  // 0 for the calendar units
};
// The entries follow the order of Unit, because NameOf indexes this array by the enum's value.
// Month and year have 0 seconds, and the parser uses that 0 to recognise calendar units.
constexpr std::array<UnitName, 7> Units = {{{Unit::Second, "second", 1},
                                            {Unit::Minute, "minute", 60},
                                            {Unit::Hour, "hour", 3600},
                                            {Unit::Day, "day", 86400},
                                            {Unit::Week, "week", 604800},
                                            {Unit::Month, "month", 0},
                                            {Unit::Year, "year", 0}}};

const UnitName& NameOf(Unit unit) { return Units[static_cast<std::size_t>(unit)]; }

// Only exact matches on lower-case text count. "m" means minute, and months are read only from
// "month" or "months", so "in 2m" is two minutes.
std::optional<Unit> UnitOf(std::string_view word) {
  static const std::array<std::pair<std::string_view, Unit>, 23> words = {{
      {"s", Unit::Second},       {"sec", Unit::Second},     {"secs", Unit::Second},  {"second", Unit::Second},
      {"seconds", Unit::Second}, {"m", Unit::Minute},       {"min", Unit::Minute},   {"mins", Unit::Minute},
      {"minute", Unit::Minute},  {"minutes", Unit::Minute}, {"h", Unit::Hour},       {"hr", Unit::Hour},
      {"hrs", Unit::Hour},       {"hour", Unit::Hour},      {"hours", Unit::Hour},   {"d", Unit::Day},
      {"day", Unit::Day},        {"days", Unit::Day},       {"w", Unit::Week},       {"week", Unit::Week},
      {"weeks", Unit::Week},     {"month", Unit::Month},    {"months", Unit::Month},
  }};
  for (const auto& [name, unit] : words) {
    if (name == word) return unit;
  }
  // The year forms are checked outside the table, which holds exactly 23 entries.
  if (word == "year" || word == "years") return Unit::Year;
  return std::nullopt;
}

// Full names are tried before short forms. Both use Monday = 1 to Sunday = 7.
std::optional<int> WeekdayNumber(std::string_view word) {
  static const std::array<std::pair<std::string_view, int>, 11> shortNames = {{{"mon", 1},
                                                                               {"tue", 2},
                                                                               {"tues", 2},
                                                                               {"wed", 3},
                                                                               {"thu", 4},
                                                                               {"thur", 4},
                                                                               {"thurs", 4},
                                                                               {"fri", 5},
                                                                               {"sat", 6},
                                                                               {"sun", 7},
                                                                               {"weds", 3}}};
  for (std::size_t i = 0; i < WeekdayNames.size(); ++i) {
    if (WeekdayNames[i] == word) return static_cast<int>(i) + 1;
  }
  for (const auto& [name, number] : shortNames) {
    if (name == word) return number;
  }
  return std::nullopt;
}

// The message always quotes the whole input and appends AcceptedWhenForms, however deep in the
// parse the problem was found.
[[noreturn]] void Refuse(std::string_view text, const std::string& problem) {
  throw Platform::ArgumentError("cannot read '" + std::string(text) + "': " + problem + "\naccepted forms:\n" +
                                AcceptedWhenForms());
}

// Reads in one left-to-right pass. Whitespace is dropped, letters become lower-case words, and a
// digit run becomes a date, a time, an ordinal or a plain number depending on what follows it. For
// example, "1h30m" yields Number 1, Word "h", Number 30 and Word "m".
std::vector<Token> Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  const auto digit = [&](std::size_t at) {
    return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
  };
  const auto letter = [&](std::size_t at) {
    return at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]));
  };
  // Moves at past the digits it reads and returns them; the result is empty when no digit stands
  // at at.
  const auto digits = [&](std::size_t& at) {
    const std::size_t start = at;
    while (digit(at)) ++at;
    return text.substr(start, at - start);
  };
  const auto number = [&](std::string_view run) {
    // At most ten digits are allowed, so stoll gets a non-empty run whose largest value,
    // 9999999999, fits in int64.
    if (run.size() > 10) Refuse(text, "the number " + std::string(run) + " is too large");
    return std::stoll(std::string(run));
  };
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (c == ',') {
      tokens.emplace_back().kind = Token::Kind::Comma;
      tokens.back().text = ",";
      ++i;
    } else if (std::isalpha(c)) {
      Token word;
      word.kind = Token::Kind::Word;
      while (letter(i)) word.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
      tokens.push_back(std::move(word));
    } else if (std::isdigit(c)) {
      const std::size_t start = i;
      const std::string_view run = digits(i);
      Token token;
      token.kind = Token::Kind::Number;
      // Only a run of exactly four digits directly followed by '-' starts a date. "202-1-1" reads
      // as the number 202, and the '-' is then refused.
      if (run.size() == 4 && i < text.size() && text[i] == '-') {
        // YYYY-MM-DD
        std::size_t at = i + 1;
        const std::string_view month = digits(at);
        if (month.size() != 2 || at >= text.size() || text[at] != '-') Refuse(text, "write a date as YYYY-MM-DD");
        ++at;
        const std::string_view day = digits(at);
        // A letter right after the day, as in "2026-12-24x", is refused here. Whether the month
        // and day exist is checked later, in Parser::Date.
        if (day.size() != 2 || letter(at)) Refuse(text, "write a date as YYYY-MM-DD");
        token.kind = Token::Kind::Date;
        token.year = static_cast<int>(number(run));
        token.month = static_cast<int>(number(month));
        token.day = static_cast<int>(number(day));
        i = at;
      } else if (i < text.size() && text[i] == ':') {
        // H:MM
        std::size_t at = i + 1;
        const std::string_view minutes = digits(at);
        // The hour takes one or two digits and the minutes exactly two, so "9:05" passes while
        // "9:5" and "123:00" are refused. Ranges are checked in TimeOfDay.
        if (run.size() > 2 || minutes.size() != 2) Refuse(text, "write a time of day as H:MM");
        token.kind = Token::Kind::Time;
        token.hour = static_cast<int>(number(run));
        token.minute = static_cast<int>(number(minutes));
        i = at;
      } else {
        token.value = number(run);
        // 1st, 2nd, 3rd, 4th: an ordinal; 2h, 90s, 9am: a number and a word.
        std::size_t at = i;
        std::string suffix;
        while (letter(at)) suffix += static_cast<char>(std::tolower(static_cast<unsigned char>(text[at++])));
        if (suffix == "st" || suffix == "nd" || suffix == "rd" || suffix == "th") {
          // The ending must match the number: "21st" is an ordinal, while "21th" is refused.
          if (suffix != OrdinalSuffix(token.value)) {
            Refuse(text, "'" + std::string(text.substr(start, at - start)) + "' is no ordinal");
          }
          token.kind = Token::Kind::Ordinal;
          i = at;
        }
      }
      token.text = std::string(text.substr(start, i - start));
      tokens.push_back(std::move(token));
    } else {
      Refuse(text, "'" + std::string(text.substr(i)) + "' is not understood");
    }
  }
  // The End sentinel is appended even for empty input, which lets Parse detect an empty request.
  tokens.emplace_back().kind = Token::Kind::End;
  return tokens;
}

// ---- Series ------------------------------------------------------------------------------------

// The dates one record would fire at, as lnp reckons them to size a default count: the component
// decides the real ones.
struct Series {
  // The first occurrence strictly after now.
  LocalDateTime first;
  // Maps one occurrence to the following one. It may throw Platform::Error past the supported date
  // range, which DefaultCounts treats as the end of the series.
  std::function<LocalDateTime(const LocalDateTime&)> next;
};

// The first date at hour:minute on or after day's date that lies after now, stepping by step.
LocalDateTime FirstAt(const LocalDateTime& now, const LocalDateTime& day, int hour, int minute,
                      const std::function<LocalDateTime(const LocalDateTime&)>& step) {
  // Starts from the midnight of day plus the time, then steps until the date is strictly after
  // now. With now Monday 10:00 and a daily step, 9:00 gives Tuesday 9:00 and 11:00 gives Monday
  // 11:00.
  LocalDateTime date = day.Date().AddHours(hour).AddMinutes(minute);
  while (date <= now) date = step(date);
  return date;
}

// ---- Parser ------------------------------------------------------------------------------------

class Parser {
 public:
  // Tokenizes eagerly, so a lexical error throws from the constructor before any grammar is read.
  // text_ is a view, so text must outlive the Parser.
  Parser(std::string_view text, LocalDateTime now) : text_(text), tokens_(Tokenize(text)), now_(now) {}

  Reminder Parse() {
    // Blank input leaves only the End token.
    if (tokens_.front().kind == Token::Kind::End) Refuse(text_, "say when");
    Reminder reminder;
    if (Accept("in")) {
      reminder = In();
    } else if (Accept("every")) {
      reminder = Every();
    } else {
      reminder = Once();
    }
    // Every consumes tokens until End or fails, so leftover tokens can only follow an "in" or a
    // one-time form. When they look like a count or end suffix, they get a clearer message; such a
    // form is recognised by its single trigger without an "every" key.
    if (Peek().kind != Token::Kind::End) {
      if (reminder.triggers.size() == 1 && !reminder.triggers.front().contains("every") &&
          (IsWord("for") || IsWord("until") || IsWord("times") || Peek().kind == Token::Kind::Comma)) {
        Fail("a one-time reminder takes no count and no end; use 'every ...' for a repeating one");
      }
      Fail("'" + Peek().text + "' is not understood there");
    }
    return reminder;
  }

 private:
  // Reads past the end are clamped to the last token, which is always End.
  const Token& Peek(std::size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  bool IsWord(std::string_view word, std::size_t ahead = 0) const {
    return Peek(ahead).kind == Token::Kind::Word && Peek(ahead).text == word;
  }
  bool Accept(std::string_view word) {
    if (!IsWord(word)) return false;
    ++pos_;
    return true;
  }
  // pos_ may move beyond the last index; the clamp keeps returning End.
  const Token& Take() { return tokens_[std::min(pos_++, tokens_.size() - 1)]; }
  [[noreturn]] void Fail(const std::string& problem) const { Refuse(text_, problem); }
  [[noreturn]] void Expected(std::string_view what) const {
    // At the end of input the message names what is missing; otherwise it quotes the token found
    // in its place.
    if (Peek().kind == Token::Kind::End) Fail(std::string(what) + " is missing at the end");
    Fail("expected " + std::string(what) + " where '" + Peek().text + "' is");
  }

  // ---- in ----

  Reminder In() {
    // Reads one or more amounts, each a number or "a"/"an" followed by a unit, and folds them into
    // a single count of the smallest unit given. Fixed-length units are summed in seconds. Months
    // and years must stand alone, since they have no fixed length.
    std::optional<Unit> smallest;
    std::optional<Unit> previous;
    std::int64_t seconds = 0;  // the sum, for units of fixed length
    std::int64_t amount = 0;   // the only amount, for months and years
    int amounts = 0;
    bool calendar = false;  // months or years, which have no fixed length
    while (true) {
      std::int64_t value = 0;
      if (Peek().kind == Token::Kind::Number) {
        value = Take().value;
      } else if (IsWord("a") || IsWord("an")) {
        Take();
        value = 1;
      } else if (amounts > 0) {
        break;
      } else {
        Expected("an amount such as '10 minutes'");
      }
      const std::optional<Unit> unit = Peek().kind == Token::Kind::Word ? UnitOf(Peek().text) : std::nullopt;
      if (!unit) Expected("a unit (seconds, minutes, hours, days, weeks, months, years)");
      Take();
      // Number tokens are never negative, so this check rejects only 0, as in "in 0 minutes".
      if (value <= 0) Fail("the amount must be at least 1");
      // Unit values rise from Second to Year, so requiring each unit to be below the previous one
      // enforces larger units first and forbids repeats. Both "30m1h" and "1h1h" are refused.
      if (previous && *unit >= *previous) Fail("give each unit once, larger units first ('1h30m')");
      ++amounts;
      previous = unit;
      smallest = unit;
      // Only the latest value is kept. It is read only when a calendar unit appears, and the check
      // after the loop then guarantees it was the only amount.
      amount = value;
      calendar = calendar || NameOf(*unit).seconds == 0;
      if (NameOf(*unit).seconds != 0) {
        seconds += value * NameOf(*unit).seconds;
        // The sum is checked after each addition, so it stays below about 1.3e11 before the next
        // product, at most 9999999999 weeks in seconds, is added.
        if (seconds > std::int64_t{std::numeric_limits<std::int32_t>::max()} * 60) Fail("the time is too far ahead");
      }
      // "and" or a comma is consumed only when another amount follows it, so in "in 2h, for 3
      // times" the loop stops before the comma and Parse reports it.
      const bool more = (IsWord("and") || Peek().kind == Token::Kind::Comma) &&
                        (Peek(1).kind == Token::Kind::Number || IsWord("a", 1) || IsWord("an", 1));
      if (more) Take();
    }
    if (amounts > 1 && calendar) Fail("months and years cannot be added to other units");
    // Each fixed unit is a whole multiple of every smaller one, so the division is exact. For
    // example, "1h30m" sums to 5400 seconds, minute is the smallest unit, and the count is 90,
    // normalized as "in 90 minutes".
    const std::int64_t count = NameOf(*smallest).seconds == 0 ? amount : seconds / NameOf(*smallest).seconds;
    if (count > std::numeric_limits<std::int32_t>::max()) Fail("the time is too far ahead");
    Reminder reminder;
    reminder.triggers.push_back({{"in", count}, {"unit", std::string(NameOf(*smallest).singular)}});
    reminder.normalized = "in " + Amount(count, *smallest);
    return reminder;
  }

  // Adds "s" for every count except 1: "1 hour", but "15 minutes".
  static std::string Amount(std::int64_t count, Unit unit) {
    return std::to_string(count) + " " + std::string(NameOf(unit).singular) + (count == 1 ? "" : "s");
  }

  // ---- times of day ----

  bool AtTime() const {
    // Looks ahead without consuming anything. A bare number counts as a time only when "am" or
    // "pm" follows it, so "9" alone is not a time but "9pm" is.
    return Peek().kind == Token::Kind::Time || IsWord("noon") || IsWord("midnight") ||
           (Peek().kind == Token::Kind::Number && (IsWord("am", 1) || IsWord("pm", 1)));
  }

  // ["at"] time
  std::pair<int, int> TimeOfDay() {
    // "at" is optional. The message asks for "'at'" only when neither "at" nor a number was given.
    const bool at = Accept("at");
    if (!AtTime()) {
      if (!at && Peek().kind != Token::Kind::Number) Expected("'at' and a time of day such as 9:00");
      Expected("a time of day such as 9:00, 18:30 or 6:30pm");
    }
    if (Accept("noon")) return {12, 0};
    if (Accept("midnight")) return {0, 0};
    const Token& token = Take();
    int hour = token.kind == Token::Kind::Time ? token.hour : static_cast<int>(token.value);
    const int minute = token.kind == Token::Kind::Time ? token.minute : 0;
    if (IsWord("am") || IsWord("pm")) {
      const bool pm = Take().text == "pm";
      // With am or pm, the hour must be 1 to 12.
      if (hour < 1 || hour > 12 || minute > 59) Fail("no such time of day: " + token.text + (pm ? "pm" : "am"));
      // 12am becomes 0:00, 12pm stays 12:00, and 6:30pm becomes 18:30.
      hour = hour % 12 + (pm ? 12 : 0);
    } else if (hour > 23 || minute > 59) {
      Fail("no such time of day: " + token.text);
    }
    return {hour, minute};
  }

  // LocalDateTime rejects a date that does not exist, such as 2026-02-30, with Platform::Error;
  // that becomes a refusal quoting the written date. Fail never returns, so no value is needed
  // after the catch.
  LocalDateTime Date(const Token& token) const {
    try {
      return LocalDateTime(token.year, token.month, token.day);
    } catch (const Platform::Error&) {
      Fail("no such date: " + token.text);
    }
  }

  // ---- once ----

  Reminder Once() {
    // Reads an optional day, then a time, and resolves them against now into one absolute trigger.
    // With no day, the time rolls to tomorrow once it has passed. A weekday picks the next such
    // day whose time is still ahead. Today, tomorrow and an explicit date must lie in the future,
    // or the request is refused.
    Accept("on");
    enum class Day { Unsaid, Today, Tomorrow, Weekday, Date } day = Day::Unsaid;
    // Starts at today's midnight and changes only for "tomorrow" or a date. A weekday's offset is
    // added once the time is known.
    LocalDateTime date = now_.Date();
    int weekday = 0;
    if (Accept("today")) {
      day = Day::Today;
    } else if (Accept("tomorrow")) {
      day = Day::Tomorrow;
      date = date.AddDays(1);
    } else if (Peek().kind == Token::Kind::Word && WeekdayNumber(Peek().text)) {
      day = Day::Weekday;
      weekday = *WeekdayNumber(Take().text);
    } else if (Peek().kind == Token::Kind::Date) {
      day = Day::Date;
      date = Date(Take());
    } else if (!IsWord("at") && !AtTime()) {
      Fail("'" + Peek().text +
           "' is not understood there; a reminder starts with 'in', 'at', 'every', a day or a date");
    }
    const auto [hour, minute] = TimeOfDay();
    LocalDateTime at = date.AddHours(hour).AddMinutes(minute);
    if (day == Day::Unsaid && at <= now_) at = at.AddDays(1);
    if (day == Day::Weekday) {
      // Counts the days forward to the named weekday, 0 when it is today. With now a Wednesday
      // (3), "monday" gives (1 - 3 + 7) % 7 = 5. "wednesday 9:00" at 10:00 gives 0, and the next
      // check then moves it a week on.
      at = at.AddDays((weekday - WeekdayOf(now_) + 7) % 7);
      if (at <= now_) at = at.AddDays(7);
    }
    if (at <= now_) Fail(DateText(at) + " at " + TimeText(hour, minute) + " has passed");
    Reminder reminder;
    reminder.triggers.push_back({{"at", at.ToString()}});
    // WeekdayOf returns 1 to 7, hence the -1 when indexing WeekdayNames.
    std::string when = std::string(WeekdayNames[WeekdayOf(at) - 1]) + " " + DateText(at);
    if (at.Date() == now_.Date()) when = "today, " + when;
    if (at.Date() == now_.Date().AddDays(1)) when = "tomorrow, " + when;
    reminder.normalized = "once, " + when + " at " + TimeText(hour, minute);
    return reminder;
  }

  // ---- every ----

  struct Rule {
    // every and series are parallel: index i of each describes the same record.
    std::vector<OrderedJson> every;  // one per record: a unit word, a number or calendar components
    std::optional<Unit> unit;        // with a number
    std::vector<Series> series;      // one per record
    std::string text;
    bool weekly = false;  // one record per weekday, each weekly at the same time
  };

  // Reads the rule, then any suffixes in any order, separated by commas or by nothing, each given
  // at most once. It then builds either a counted reminder, whose count is shared across the
  // records, or a series with no count.
  Reminder Every() {
    Rule rule = RuleOf();
    std::optional<std::int64_t> count;
    std::optional<LocalDateTime> until;
    while (Peek().kind != Token::Kind::End) {
      if (Peek().kind == Token::Kind::Comma) {
        Take();
        continue;
      }
      if (IsWord("until")) {
        Take();
        if (until) Fail("give 'until' once");
        if (Peek().kind != Token::Kind::Date) Expected("a date such as 2027-06-30 after 'until'");
        // Adding a day makes the end date inclusive: "until 2027-06-30" becomes an exclusive bound
        // at 2027-07-01 00:00.
        until = Date(Take()).AddDays(1);
        if (*until <= now_) Fail("the end date " + DateText(until->AddDays(-1)) + " has passed");
        continue;
      }
      const bool saidFor = Accept("for");
      // "for" is optional, and "time" is accepted so that "1 time" reads naturally.
      if (Peek().kind == Token::Kind::Number && (IsWord("times", 1) || IsWord("time", 1))) {
        if (count) Fail("give the number of times once");
        count = Take().value;
        // Discards the "times" or "time" word.
        Take();
        if (*count < 1) Fail("the number of times must be at least 1");
        if (*count > std::numeric_limits<std::int32_t>::max()) Fail("the number of times is too large");
        continue;
      }
      if (saidFor) Expected("a number of times such as 'for 10 times'");
      Fail("'" + Peek().text + "' is not understood there");
    }

    Reminder reminder;
    if (!count) {
      // Without a number of times, a series: it goes on without end, or through its end date.
      // A weekday with no occurrence before the end date makes no record.
      const std::vector<std::int64_t> ahead = DefaultCounts(rule, until);
      reminder.series = true;
      reminder.count = 0;
      for (std::size_t i = 0; i < rule.every.size(); ++i) {
        if (ahead[i] == 0) continue;
        OrderedJson trigger = {{"every", rule.every[i]}};
        if (rule.unit) trigger["unit"] = std::string(NameOf(*rule.unit).singular);
        if (until) {
          // The trigger carries the last second of the end date, one second before the exclusive
          // bound, for example 2027-06-30 23:59:59.
          trigger["until"] = until->AddSeconds(-1).ToString();
        } else {
          trigger["forever"] = true;
        }
        reminder.triggers.push_back(std::move(trigger));
      }
      if (reminder.triggers.empty()) Fail("no occurrence lies before the end date");
      reminder.normalized = rule.text + (until ? ", until " + DateText(until->AddDays(-1)) : ", without end");
      return reminder;
    }
    // Share splits the count without looking at the end date. Each record with a non-zero share
    // gets its own count, plus the exclusive bound as "before" when an end date was given.
    std::vector<std::int64_t> counts = Share(rule, *count);
    reminder.count = 0;
    for (std::size_t i = 0; i < rule.every.size(); ++i) {
      if (counts[i] == 0) continue;
      OrderedJson trigger = {{"every", rule.every[i]}};
      if (rule.unit) trigger["unit"] = std::string(NameOf(*rule.unit).singular);
      trigger["count"] = counts[i];
      if (until) trigger["before"] = until->ToString();
      reminder.triggers.push_back(std::move(trigger));
      // The total equals the requested count, because Share hands out exactly that many.
      reminder.count += counts[i];
    }
    if (reminder.triggers.empty()) Fail("no occurrence lies before the end date");
    reminder.normalized =
        rule.text + ", " + std::to_string(reminder.count) + (reminder.count == 1 ? " time" : " times");
    if (until) reminder.normalized += ", until " + DateText(until->AddDays(-1));
    return reminder;
  }

  // Tries the forms in this order: number and unit, ordinal weekday, "day", "month", a spelled-out
  // unit, then sets of weekdays. Each successful branch fills every, series and text with one
  // record, or one record per weekday.
  Rule RuleOf() {
    Rule rule;
    if (Peek().kind == Token::Kind::Number) {
      const std::int64_t n = Take().value;
      const std::optional<Unit> unit = Peek().kind == Token::Kind::Word ? UnitOf(Peek().text) : std::nullopt;
      if (!unit) Expected("a unit (seconds, minutes, hours, days, weeks, months, years) after the number");
      Take();
      if (n < 1) Fail("the number of " + std::string(NameOf(*unit).singular) + "s must be at least 1");
      if (n > std::numeric_limits<std::int32_t>::max()) Fail("the number is too large");
      return Interval(rule, n, *unit);
    }
    if (Peek().kind == Token::Kind::Ordinal) {
      const std::int64_t n = Take().value;
      const std::optional<int> weekday =
          Peek().kind == Token::Kind::Word ? WeekdayNumber(Peek().text) : std::optional<int>();
      if (!weekday) Expected("a weekday after the ordinal");
      const std::string name(WeekdayNames[*weekday - 1]);
      Take();
      // An ordinal weekday is always refused; a value outside 1 to 5 gets its own message first.
      if (n < 1 || n > 5) Fail("no month has a " + std::to_string(n) + OrdinalSuffix(n) + " " + name);
      // The calendar match takes no ordinal of a weekday: such a rule would come every week.
      Fail("the " + std::to_string(n) + OrdinalSuffix(n) + " " + name +
           " of a month cannot be scheduled yet (the calendar matches every " + name +
           "); name the day of the month instead ('every month on the 8th at 10:00')");
    }
    if (Accept("day")) {
      // "every day" without a time is the plain one-day interval. With a time it becomes a
      // calendar record that matches that hour and minute.
      if (!IsWord("at") && !AtTime()) return Interval(rule, 1, Unit::Day);
      const auto [hour, minute] = TimeOfDay();
      rule.every.push_back({{"hour", hour}, {"minute", minute}});
      const auto step = [](const LocalDateTime& date) { return date.AddDays(1); };
      rule.series.push_back({FirstAt(now_, now_, hour, minute, step), step});
      rule.text = "every day at " + TimeText(hour, minute);
      return rule;
    }
    if (Accept("month")) {
      // Without "on", "the" or an ordinal, "every month" is the calendar-month interval.
      if (!IsWord("on") && !IsWord("the") && Peek().kind != Token::Kind::Ordinal) {
        return Interval(rule, 1, Unit::Month);
      }
      Accept("on");
      Accept("the");
      if (Peek().kind != Token::Kind::Ordinal) Expected("a day of the month such as '1st'");
      const std::int64_t day = Take().value;
      if (day < 1 || day > 31) Fail("no month has a " + std::to_string(day) + OrdinalSuffix(day) + " day");
      const auto [hour, minute] = TimeOfDay();
      rule.every.push_back({{"day", day}, {"hour", hour}, {"minute", minute}});
      // Walks months from the first of after's month, skips months too short for day, and returns
      // the first match strictly after after. For day 31 and after = 31 January 10:00, January's
      // date is not later, February is skipped, and 31 March 10:00 is returned.
      const auto next = [day, hour = hour, minute = minute](const LocalDateTime& after) {
        LocalDateTime month = after.Date().AddDays(1 - after.Day());
        while (true) {
          const auto fields = month.Civil();
          if (day <= Platform::DaysInMonth(fields.year, fields.month)) {
            const LocalDateTime date(fields.year, fields.month, static_cast<int>(day), hour, minute);
            if (date > after) return date;
          }
          month = month.AddMonths(1);
        }
      };
      rule.series.push_back({next(now_), next});
      rule.text = "every month on the " + std::to_string(day) + OrdinalSuffix(day) + " at " + TimeText(hour, minute);
      return rule;
    }
    // Only a spelled-out unit such as "hour" or "week" means an interval of one; one-letter forms
    // like "h" fall through. "day" and "month" were already taken by the branches above.
    if (Peek().kind == Token::Kind::Word && UnitOf(Peek().text) && Peek().text.size() > 1) {
      const Unit unit = *UnitOf(Take().text);
      return Interval(rule, 1, unit);
    }
    std::vector<int> weekdays;
    std::string name;
    if (Accept("weekday") || Accept("weekdays")) {
      weekdays = {1, 2, 3, 4, 5};
      name = "weekday";
    } else if (Accept("weekend")) {
      weekdays = {6, 7};
      name = "weekend day";
    } else if (Peek().kind == Token::Kind::Word && WeekdayNumber(Peek().text)) {
      // Catches the same weekday named twice, even under different spellings such as "mon and
      // monday".
      std::set<int> seen;
      while (true) {
        const int weekday = *WeekdayNumber(Take().text);
        if (!seen.insert(weekday).second) Fail("a weekday is named twice");
        weekdays.push_back(weekday);
        // The separator is consumed only when another weekday follows, so a comma before a suffix
        // is left for Every.
        const bool more = (IsWord("and") || Peek().kind == Token::Kind::Comma) && Peek(1).kind == Token::Kind::Word &&
                          WeekdayNumber(Peek(1).text);
        if (!more) break;
        Take();
      }
      for (std::size_t i = 0; i < weekdays.size(); ++i) {
        // Joins the names as "monday, wednesday and friday".
        if (i > 0) name += i + 1 == weekdays.size() ? " and " : ", ";
        name += WeekdayNames[weekdays[i] - 1];
      }
    } else {
      Expected("a unit, 'day', 'weekday', a weekday, 'month' or a number after 'every'");
    }
    if (!IsWord("at") && !AtTime()) Expected("'at' and a time of day such as 9:00");
    const auto [hour, minute] = TimeOfDay();
    const auto step = [](const LocalDateTime& date) { return date.AddDays(7); };
    for (const int weekday : weekdays) {
      rule.every.push_back({{"weekday", weekday}, {"hour", hour}, {"minute", minute}});
      // Uses the same offset as the one-time form. FirstAt keeps only the date part and moves a
      // week on if today's time has already passed.
      const LocalDateTime day = now_.AddDays((weekday - WeekdayOf(now_) + 7) % 7);
      rule.series.push_back({FirstAt(now_, day, hour, minute, step), step});
    }
    rule.weekly = true;
    rule.text = "every " + name + " at " + TimeText(hour, minute);
    return rule;
  }

  // Builds a fixed-step record and refuses a time of day after it. An interval of one is stored as
  // the unit word alone, such as "hour". A larger n stores the number and sets rule.unit, which
  // Every then writes beside it as "unit".
  Rule Interval(Rule& rule, std::int64_t n, Unit unit) {
    if (IsWord("at") || AtTime()) {
      Fail("'every " + (n == 1 ? std::string() : std::to_string(n) + " ") + std::string(NameOf(unit).singular) +
           (n == 1 ? "" : "s") + "' takes no time of day; say 'every day at 9:00'");
    }
    if (n == 1) {
      rule.every.push_back(std::string(NameOf(unit).singular));
      rule.text = "every " + std::string(NameOf(unit).singular);
    } else {
      rule.every.push_back(n);
      rule.unit = unit;
      rule.text = "every " + Amount(n, unit);
    }
    const auto step = [n, unit](const LocalDateTime& date) {
      switch (unit) {
        case Unit::Month: return date.AddMonths(n);
        case Unit::Year: return date.AddYears(n);
        // Other units step by their fixed length in seconds. Since n is at most int32 max, n times
        // 604800 fits in int64.
        default: return date.AddSeconds(n * NameOf(unit).seconds);
      }
    };
    // The first occurrence is one step after now, so "every 15 minutes" at 10:00 starts at 10:15.
    rule.series.push_back({step(now_), step});
    return rule;
  }

  // count shared out over weekly records at the same time of day: the record that comes first
  // gets the first occurrence, and so on round, so that together they make the first count ones.
  static std::vector<std::int64_t> Share(const Rule& rule, std::int64_t count) {
    // Example: five weekday records from a Wednesday at 10:00 for 9:00, with count 7. The records
    // are ordered Thursday, Friday, Monday, Tuesday, Wednesday. Each gets 7 / 5 = 1, and the
    // remainder 2 goes to Thursday and Friday, matching the first seven dates. A count below the
    // number of records leaves some records at 0.
    const std::size_t records = rule.series.size();
    std::vector<std::size_t> order(records);
    for (std::size_t i = 0; i < records; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return rule.series[a].first < rule.series[b].first; });
    std::vector<std::int64_t> counts(records, count / static_cast<std::int64_t>(records));
    for (std::size_t i = 0; i < static_cast<std::size_t>(count % static_cast<std::int64_t>(records)); ++i) {
      ++counts[order[i]];
    }
    return counts;
  }

  // The occurrences before until, or within a year from now, taken in date order
  // across the records, at most MaxDefaultCount of them.
  std::vector<std::int64_t> DefaultCounts(const Rule& rule, const std::optional<LocalDateTime>& until) const {
    // The bound is exclusive, one year from now inclusive: "every month" from 13 March makes 12.
    const LocalDateTime end = until ? *until : now_.AddYears(1).AddTicks(1);
    std::vector<std::int64_t> counts(rule.series.size(), 0);
    std::vector<std::optional<LocalDateTime>> next;
    for (const Series& series : rule.series) next.emplace_back(series.first);
    // A merge across the series: each round counts the earliest pending occurrence before end and
    // advances only that series.
    for (std::int64_t taken = 0; taken < MaxDefaultCount; ++taken) {
      std::optional<std::size_t> earliest;
      for (std::size_t i = 0; i < next.size(); ++i) {
        // The strict comparison keeps the lower index on ties, so simultaneous occurrences are
        // counted in record order.
        if (next[i] && *next[i] < end && (!earliest || *next[i] < *next[*earliest])) earliest = i;
      }
      // Stops once every series has passed end or run out of dates.
      if (!earliest) break;
      ++counts[*earliest];
      try {
        next[*earliest] = rule.series[*earliest].next(*next[*earliest]);
      } catch (const Platform::Error&) {
        next[*earliest].reset();  // beyond year 9999
      }
    }
    return counts;
  }

  // The caller's text, quoted by each refusal.
  std::string_view text_;
  std::vector<Token> tokens_;
  // The index of the next token to read.
  std::size_t pos_ = 0;
  // The fixed moment against which every relative form is resolved.
  LocalDateTime now_;
};

}  // namespace

// Returned as one string and appended to every refusal built by Refuse.
std::string AcceptedWhenForms() {
  return "  in 10 minutes | in 2h | in 90s | in 1h30m\n"
         "  at 18:30 (today, or tomorrow once passed) | tomorrow 9:00 | monday 9:00 | 2026-12-24 18:00\n"
         "  every hour | every 15 minutes | every day at 9:00 | every weekday at 9:00 | every weekend at 10:00\n"
         "  every monday and thursday at 18:00 | every month on the 1st at 8:00\n"
         "  ... for 10 times | ... until 2027-06-30 (after an 'every' rule)\n"
         "  a time of day: 9:00, 18:30, 6:30pm, noon, midnight";
}

// Uses a fresh Parser for each call, so no state carries over between calls.
Reminder ParseWhen(std::string_view text, LocalDateTime now) { return Parser(text, now).Parse(); }

}  // namespace Lnp
