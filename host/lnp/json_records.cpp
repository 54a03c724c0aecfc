/*
 * Turns lnp's input text into checked JSON values and checks the fields records are made of.
 * ReadInput reads a file or standard input up to a size limit, and ParseJson parses it through
 * PlacedDomBuilder, whose ParsePosition tracks the open arrays and objects so that a too-deep
 * nesting or an oversized number is reported at its JsonPath. The Json readers then check each
 * field's type, and WholeNumber turns integers, and doubles with no fraction, into bounded whole
 * numbers. ParseDateTime and DateTimeText convert between ISO 8601 text and instants in the
 * device's time zone, and CalendarCombinations expands calendar lists into one object per
 * combination.
 */
#include "json_records.h"
#include "json_fields.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock/local_date_time.h"
#include "platform/failure_codes.h"
#include "platform/unique_handle.h"

namespace Lnp {

namespace {

// The byte limit for a shown text or token, counting its three-character "..." ellipsis.
constexpr std::size_t SHOWN_BYTES = 60;

// A value as a message shows it, in bounded time and length: a scalar as JSON (a long text cut
// short), an array or object by its kind alone.
std::string Show(const nlohmann::json& value) {
  // Containers are shown only by their kind, so a huge nested value never makes a huge message.
  if (value.is_array()) return value.empty() ? "[]" : "an array";
  if (value.is_object()) return value.empty() ? "{}" : "an object";
  if (value.is_string() && value.get_ref<const std::string&>().size() > SHOWN_BYTES) {
    const std::string head = value.get_ref<const std::string&>().substr(0, SHOWN_BYTES - 3);
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, including a
    // multibyte character that substr cut in half.
    const std::string text = nlohmann::json(head).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The dumped closing quote is dropped. A 100-byte text shows as a quote, its first 57 bytes
    // and "...", with no closing quote.
    return text.substr(0, text.size() - 1) + "...";
  }
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The value as a whole number of the type's range: an integer, or a number with no fraction (all
// numbers are doubles to a JavaScript writer). Wrong type and a number that does not fit are
// told apart.
template <class Whole>
Whole WholeNumber(const nlohmann::json& value, const JsonPath& path, std::string_view expected, int bits) {
  constexpr auto min = std::numeric_limits<Whole>::min();
  constexpr auto max = std::numeric_limits<Whole>::max();
  const auto overflow = [&] {
    return Platform::OverflowError(path.Message(Show(value) + " does not fit: expected " + std::string(expected) +
                                                " of " + std::to_string(bits) + " bits"));
  };
  // An unsigned value cannot be below any minimum, so only the upper bound is tested.
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(max)) throw overflow();
    return static_cast<Whole>(number);
  }
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max) throw overflow();
    return static_cast<Whole>(number);
  }
  if (value.is_number_float()) {
    const double real = value.get<double>();
    // A fraction counts as the wrong type (ArgumentError), not as overflow. For example, 1.5 is
    // refused while 3.0 gives 3.
    if (real != std::trunc(real))
      throw Platform::ArgumentError(path.Message("expected " + std::string(expected) + ", not " + Show(value)));
    // Compared as doubles first: converting a double beyond the type's range is undefined; the
    // upper bound 2^bits-1 is not a double, so the test is against 2^bits-1 rounded up.
    if (real < static_cast<double>(min) || real >= -static_cast<double>(min)) throw overflow();
    return static_cast<Whole>(real);
  }
  // Texts, booleans and null reach this line.
  throw Platform::ArgumentError(path.Message("expected " + std::string(expected) + ", not " + Show(value)));
}

// Where the parser stands: one step per open array (its next index) or object (its last key).
class ParsePosition {
 public:
  // steps_ holds one step per open container, so opening the 65th nested container throws. The
  // error's path is that of the enclosing container.
  void Enter(bool array) {
    if (steps_.size() == MaxJsonDepth) {
      throw Platform::FormatError(
          Path().Message("arrays and objects nest deeper than " + std::to_string(MaxJsonDepth) + " levels"));
    }
    steps_.push_back(Step{array, 0, {}});
  }
  // The key stays until the object's next key, so Path names the value being read under it.
  void Key(const std::string& key) { steps_.back().key = key; }
  // Ends a value: the next one in an array has the next index.
  void Done() {
    // Only array steps advance. An object's place changes through Key instead.
    if (!steps_.empty() && steps_.back().array) ++steps_.back().index;
  }
  // A closed container is itself one value of its parent, so the parent's index moves on after it.
  void Leave() {
    steps_.pop_back();
    Done();
  }
  JsonPath Path() const {
    JsonPath path;
    // Steps run from the outermost container inward. For example, [array at 1, key "trigger", key
    // "every"] gives "[1].trigger.every".
    for (const Step& step : steps_) path = step.array ? path.Index(step.index) : path.Field(step.key);
    return path;
  }

 private:
  struct Step {
    bool array;
    std::size_t index;
    std::string key;
  };
  std::vector<Step> steps_;
};

// The parser's DOM builder, with the place of every value known, nesting bounded and a number
// beyond a double's range reported at its place.
class PlacedDomBuilder {
 public:
  using Json = nlohmann::json;
  // Every event is forwarded to nlohmann's own DOM builder, which fills root. This class adds only
  // place tracking and its own errors.
  explicit PlacedDomBuilder(Json& root) : dom_(root, true) {}

  bool null() { return Value(dom_.null()); }
  bool boolean(bool value) { return Value(dom_.boolean(value)); }
  bool number_integer(Json::number_integer_t value) { return Value(dom_.number_integer(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return Value(dom_.number_unsigned(value)); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) {
    return Value(dom_.number_float(value, text));
  }
  bool string(Json::string_t& value) { return Value(dom_.string(value)); }
  bool binary(Json::binary_t& value) { return Value(dom_.binary(value)); }
  // Entering before forwarding makes the depth error win before the container is built.
  bool start_object(std::size_t elements) {
    position_.Enter(false);
    return dom_.start_object(elements);
  }
  bool key(Json::string_t& key) {
    position_.Key(key);
    return dom_.key(key);
  }
  bool end_object() {
    position_.Leave();
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) {
    position_.Enter(true);
    return dom_.start_array(elements);
  }
  bool end_array() {
    position_.Leave();
    return dom_.end_array();
  }
  // The parser calls this on any syntax error. Throwing here replaces the library's own exception
  // with a Platform error.
  bool parse_error(std::size_t, const std::string& token, const nlohmann::detail::exception& error) {
    // 406: a number the lexer read but a double cannot hold.
    if (error.id == 406) {
      // The token is cut to 57 bytes plus "..." so that a long digit run keeps the message
      // bounded.
      const std::string shown = token.size() > SHOWN_BYTES ? token.substr(0, SHOWN_BYTES - 3) + "..." : token;
      throw Platform::OverflowError(position_.Path().Message(shown + " does not fit: beyond the range of a number"));
    }
    // nlohmann's what() starts with its own exception id, which tells a user nothing.
    std::string_view account = error.what();
    // The bracketed exception id is removed up to "] " only when both are present. Otherwise the
    // message is kept whole.
    if (const auto end = account.find("] "); account.starts_with("[json.exception") && end != std::string_view::npos) {
      account.remove_prefix(end + 2);
    }
    throw Platform::FormatError("the input is not JSON: " + std::string(account));
  }

 private:
  // Each scalar passes through here, so an array's index counts it.
  bool Value(bool result) {
    position_.Done();
    return result;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  ParsePosition position_;
};

}  // namespace

// Names over 40 bytes keep 37 bytes plus "...". The first step gets no dot: "" gives "trigger",
// and "[1]" gives "[1].trigger".
JsonPath JsonPath::Field(std::string_view name) const {
  constexpr std::size_t longest = 40;
  const std::string shown =
      name.size() > longest ? std::string(name.substr(0, longest - 3)) + "..." : std::string(name);
  JsonPath path;
  path.text_ = text_.empty() ? shown : text_ + "." + shown;
  return path;
}

JsonPath JsonPath::Index(std::size_t index) const {
  JsonPath path;
  // Indexes join with no dot, so the root array's first element is "[0]".
  path.text_ = text_ + "[" + std::to_string(index) + "]";
  return path;
}

std::string JsonPath::Text() const { return text_.empty() ? "input" : text_; }

// AtPath passes an empty problem, which gives the "<path>: " prefix alone.
std::string JsonPath::Message(std::string_view problem) const { return Text() + ": " + std::string(problem); }

Platform::Instant ParseDateTime(std::string_view text) {
  std::string_view reading = text;
  std::optional<std::int64_t> offsetSeconds;
  // An offset follows the minutes at the earliest ("YYYY-MM-DDTHH:MM" is 16 characters); a sign
  // before them belongs to no offset, and the reading is refused as a whole.
  constexpr std::size_t earliestOffset = 16;
  // Only the last sign is considered, so the date's own hyphens (at most position 7) never count.
  // In "2026-12-15T08:30:00+01:00", the '+' at 19 splits off "+01:00".
  const std::size_t sign = reading.find_last_of("+-");
  // A trailing Z means UTC and takes priority over any sign.
  if (!reading.empty() && (reading.back() == 'Z' || reading.back() == 'z')) {
    offsetSeconds = 0;
    reading.remove_suffix(1);
  } else if (sign != std::string_view::npos && sign >= earliestOffset) {
    offsetSeconds = Platform::ParseOffset(reading.substr(sign));
    reading = reading.substr(0, sign);
  }
  Platform::LocalDateTime local;
  try {
    local = Platform::LocalDateTime::Parse(reading);
  } catch (const Platform::FormatError&) {
    throw Platform::FormatError("not an ISO 8601 date-time: \"" + std::string(text) +
                                "\" (expected YYYY-MM-DDTHH:MM[:SS[.fff]] with an optional Z, +hh:mm or +hh:mm:ss)");
  }
  if (!offsetSeconds) return Platform::DeviceTimeZone()->ToInstant(local);
  return Platform::InstantAtOffset(local, *offsetSeconds);
}

std::string DateTimeText(Platform::Instant instant) {
  // Milliseconds at most: finer ticks are cut (towards the past), never rounded into the next second.
  constexpr std::int64_t ticksPerMillisecond = Platform::LocalDateTime::TicksPerSecond / 1000;
  const std::int64_t ticks = instant.time_since_epoch().count();
  instant = Platform::Instant(
      Platform::Ticks(ticks - ((ticks % ticksPerMillisecond) + ticksPerMillisecond) % ticksPerMillisecond));
  const Platform::LocalDateTime local = Platform::DeviceTimeZone()->ToLocal(instant);
  // The offset comes from this very reading, so it is the one in force at that instant.
  return local.ToString() + Platform::OffsetText(Platform::OffsetSeconds(local, instant));
}

std::string ReadInput(const std::string& file) {
  const bool standardInput = file == "-";
  // Only a file name is opened. For "-" the descriptor used is STDIN_FILENO.
  const Platform::UniqueDescriptor opened(standardInput ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  const int fd = standardInput ? STDIN_FILENO : opened.Get();
  // errno is mapped to failure codes: missing file, denied access, and E_FAIL for the rest.
  const auto fail = [&](int error) {
    const std::string what = (standardInput ? std::string("standard input") : file) + ": " + std::strerror(error);
    if (error == ENOENT) return Platform::PlatformError(Platform::Failure::ERROR_FILE_NOT_FOUND, "cannot read " + what);
    if (error == EACCES) return Platform::PlatformError(Platform::Failure::E_ACCESSDENIED, "cannot read " + what);
    return Platform::PlatformError(Platform::Failure::E_FAIL, "cannot read " + what);
  };
  if (fd < 0) throw fail(errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    // One byte beyond the limit tells a longer input from one of exactly the limit.
    const std::size_t wanted = std::min(sizeof buffer, MaxInputBytes + 1 - text.size());
    const ssize_t n = ::read(fd, buffer, wanted);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > MaxInputBytes) {
        throw Platform::OutOfRangeError((standardInput ? std::string("standard input") : file) +
                                        ": longer than lnp reads (" + std::to_string(MaxInputBytes >> 20) + " MiB)");
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw fail(errno);
    }
  }
  return text;
}

nlohmann::json ParseJson(const std::string& text) {
  nlohmann::json document;
  PlacedDomBuilder builder(document);
  // The builder throws on the first error, so a returned document is complete. By sax_parse's
  // default strict mode, content after the value is an error too.
  nlohmann::json::sax_parse(text, &builder);
  return document;
}

namespace Json {

const nlohmann::json* Field(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  // A field given as null reads the same as one left out.
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

void ExpectObject(const nlohmann::json& value, const JsonPath& path, std::initializer_list<std::string_view> allowed) {
  if (!value.is_object()) throw Platform::ArgumentError(path.Message("expected an object, not " + Show(value)));
  // nlohmann::json keeps keys sorted, so the first unknown field reported is the alphabetically
  // first one.
  for (const auto& [name, field] : value.items()) {
    bool known = false;
    for (const std::string_view candidate : allowed) known = known || candidate == name;
    if (!known) throw Platform::ArgumentError(path.Field(name).Message("unknown field"));
  }
}

std::int32_t Int32(const nlohmann::json& value, const JsonPath& path) {
  return WholeNumber<std::int32_t>(value, path, "an integer", 32);
}

std::int64_t Time(const nlohmann::json& value, const JsonPath& path) {
  std::int64_t milliseconds = 0;
  // A text is read as a date-time and converted to the same milliseconds count that the number
  // form gives directly. Its errors get the path through AtPath.
  if (value.is_string()) {
    AtPath(path, [&] { milliseconds = Platform::ToUnixMilliseconds(ParseDateTime(value.get<std::string>())); });
  } else if (value.is_number()) {
    milliseconds = WholeNumber<std::int64_t>(value, path, "milliseconds since 1970", 64);
  } else {
    throw Platform::ArgumentError(
        path.Message("expected milliseconds since 1970 or an ISO 8601 date-time, not " + Show(value)));
  }
  return milliseconds;
}

bool Bool(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_boolean()) throw Platform::ArgumentError(path.Message("expected true or false, not " + Show(value)));
  return value.get<bool>();
}

double Number(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_number()) throw Platform::ArgumentError(path.Message("expected a number, not " + Show(value)));
  // Integers are accepted and returned as doubles.
  return value.get<double>();
}

std::string Text(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_string()) throw Platform::ArgumentError(path.Message("expected a text, not " + Show(value)));
  return value.get<std::string>();
}

std::vector<std::string> Texts(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_array()) throw Platform::ArgumentError(path.Message("expected an array of texts, not " + Show(value)));
  std::vector<std::string> texts;
  texts.reserve(value.size());
  // Each element's error names its own index, such as "attachments[2]".
  for (std::size_t i = 0; i < value.size(); ++i) texts.push_back(Text(value[i], path.Index(i)));
  return texts;
}

void AtPath(const JsonPath& path, const std::function<void()>& check) {
  try {
    check();
  } catch (Platform::Error& error) {
    error.Prepend(path.Message(""));
    throw;
  }
}

std::vector<nlohmann::json> CalendarCombinations(const nlohmann::json& every, const JsonPath& path) {
  static constexpr std::string_view SETS[] = {Field::Month, Field::Day, Field::Weekday, Field::Hour, Field::Minute};
  std::vector<nlohmann::json> combinations = {every};
  for (const auto& [name, values] : every.items()) {
    // Lists in other fields are refused before any expansion starts.
    if (values.is_array() && std::find(std::begin(SETS), std::end(SETS), name) == std::end(SETS)) {
      throw Platform::ArgumentError(
          path.Field(name).Message("expected an integer (lists are taken by month, day, weekday, hour and minute)"));
    }
  }
  // Each set multiplies every combination made so far, so earlier sets vary slowest. Month [1,2]
  // with hour [8,12] gives {1,8}, {1,12}, {2,8}, {2,12}.
  for (const std::string_view name : SETS) {
    const auto values = every.find(name);
    if (values == every.end() || !values->is_array()) continue;
    const JsonPath at = path.Field(name);
    if (values->empty()) throw Platform::ArgumentError(at.Message("an empty list names no value"));
    // The product is checked before building, so no oversized vector is ever allocated.
    if (combinations.size() * values->size() > MaxExpandedRecords) {
      throw Platform::OutOfRangeError(
          path.Message("the calendar sets make more than " + std::to_string(MaxExpandedRecords) + " records"));
    }
    std::vector<nlohmann::json> expanded;
    expanded.reserve(combinations.size() * values->size());
    for (const nlohmann::json& combination : combinations) {
      for (std::size_t i = 0; i < values->size(); ++i) {
        expanded.push_back(combination);
        // Each listed value is checked as Int32 at its own index, such as "trigger.every.hour[2]".
        // Non-list fields are copied into every combination unchanged.
        expanded.back()[std::string(name)] = Int32((*values)[i], at.Index(i));
      }
    }
    combinations = std::move(expanded);
  }
  return combinations;
}

}  // namespace Json

}  // namespace Lnp
