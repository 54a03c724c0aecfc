#include "json_records.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock/local_date_time.h"
#include "platform/failure_codes.h"

namespace Lnp {

namespace {

constexpr std::array<std::string_view, 9> UNIT_NAMES = {"NULL", "SECOND", "MINUTE",  "HOUR", "DAY",
                                                        "WEEK", "MONTH",  "QUARTER", "YEAR"};

std::string Show(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// The value as a whole number within [min, max]: an integer, or a number with no fraction (all
// numbers are doubles to a JavaScript writer). Wrong type and out-of-range are told apart.
std::int64_t WholeNumber(const nlohmann::json& value, const JsonPath& path, std::int64_t min, std::int64_t max,
                         std::string_view expected) {
  const auto outOfRange = [&] {
    return Platform::OutOfRangeError(path.Message("expected " + std::string(expected) + " from " + std::to_string(min) +
                                                  " to " + std::to_string(max) + ", not " + Show(value)));
  };
  std::int64_t number = 0;
  if (value.is_number_unsigned()) {
    const auto unsignedNumber = value.get<std::uint64_t>();
    if (unsignedNumber > static_cast<std::uint64_t>(max)) throw outOfRange();
    number = static_cast<std::int64_t>(unsignedNumber);
  } else if (value.is_number_integer()) {
    number = value.get<std::int64_t>();
  } else if (value.is_number_float()) {
    const double real = value.get<double>();
    if (real != std::trunc(real))
      throw Platform::ArgumentError(path.Message("expected " + std::string(expected) + ", not " + Show(value)));
    // Compared as doubles first: converting a double beyond the 64-bit range is undefined.
    if (real < static_cast<double>(min) || real > static_cast<double>(max)) throw outOfRange();
    number = static_cast<std::int64_t>(real);
  } else {
    throw Platform::ArgumentError(path.Message("expected " + std::string(expected) + ", not " + Show(value)));
  }
  if (number < min || number > max) throw outOfRange();
  return number;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

JsonPath JsonPath::Field(std::string_view name) const {
  JsonPath path;
  path.text_ = text_.empty() ? std::string(name) : text_ + "." + std::string(name);
  return path;
}

JsonPath JsonPath::Index(std::size_t index) const {
  JsonPath path;
  path.text_ = text_ + "[" + std::to_string(index) + "]";
  return path;
}

std::string JsonPath::Text() const { return text_.empty() ? "input" : text_; }

std::string JsonPath::Message(std::string_view problem) const { return Text() + ": " + std::string(problem); }

Platform::Instant ParseDateTime(std::string_view text) {
  std::string_view reading = text;
  std::optional<std::int64_t> offsetMinutes;
  if (!reading.empty() && (reading.back() == 'Z' || reading.back() == 'z')) {
    offsetMinutes = 0;
    reading.remove_suffix(1);
  } else if (reading.size() > 6) {
    const std::string_view suffix = reading.substr(reading.size() - 6);
    if ((suffix[0] == '+' || suffix[0] == '-') && IsDigit(suffix[1]) && IsDigit(suffix[2]) && suffix[3] == ':' &&
        IsDigit(suffix[4]) && IsDigit(suffix[5])) {
      const int hours = (suffix[1] - '0') * 10 + (suffix[2] - '0');
      const int minutes = (suffix[4] - '0') * 10 + (suffix[5] - '0');
      if (hours > 23 || minutes > 59) throw Platform::FormatError("not a time-zone offset: " + std::string(suffix));
      offsetMinutes = (suffix[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
      reading.remove_suffix(6);
    }
  }
  Platform::LocalDateTime local;
  try {
    local = Platform::LocalDateTime::Parse(reading);
  } catch (const Platform::FormatError&) {
    throw Platform::FormatError("not an ISO 8601 date-time: \"" + std::string(text) +
                                "\" (expected YYYY-MM-DDTHH:MM[:SS[.fff]] with an optional Z or +hh:mm)");
  }
  if (!offsetMinutes) return Platform::DeviceTimeZone()->ToInstant(local);
  static const std::int64_t unixEpoch = Platform::LocalDateTime(1970, 1, 1).Ticks();
  return Platform::Instant(
      Platform::Ticks(local.Ticks() - unixEpoch - *offsetMinutes * Platform::LocalDateTime::TicksPerMinute));
}

std::string ReadInput(const std::string& file) {
  const bool standardInput = file == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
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
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      if (!standardInput) ::close(fd);
      throw fail(error);
    }
  }
  if (!standardInput) ::close(fd);
  return text;
}

nlohmann::json ParseJson(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& error) {
    // nlohmann's what() starts with its own exception id, which tells a user nothing.
    std::string_view account = error.what();
    if (const auto end = account.find("] "); account.starts_with("[json.exception") && end != std::string_view::npos) {
      account.remove_prefix(end + 2);
    }
    throw Platform::FormatError("the input is not JSON: " + std::string(account));
  }
}

namespace Json {

const nlohmann::json* Field(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

void ExpectObject(const nlohmann::json& value, const JsonPath& path, std::initializer_list<std::string_view> allowed) {
  if (!value.is_object()) throw Platform::ArgumentError(path.Message("expected an object, not " + Show(value)));
  for (const auto& [name, field] : value.items()) {
    bool known = false;
    for (const std::string_view candidate : allowed) known = known || candidate == name;
    if (!known) throw Platform::ArgumentError(path.Field(name).Message("unknown field"));
  }
}

std::int32_t Int32(const nlohmann::json& value, const JsonPath& path, std::int32_t min, std::int32_t max) {
  return static_cast<std::int32_t>(WholeNumber(value, path, min, max, "an integer"));
}

std::int64_t Time(const nlohmann::json& value, const JsonPath& path) {
  std::int64_t milliseconds = 0;
  if (value.is_string()) {
    AtPath(path, [&] { milliseconds = Platform::ToUnixMilliseconds(ParseDateTime(value.get<std::string>())); });
  } else if (value.is_number()) {
    milliseconds = WholeNumber(value, path, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(), "milliseconds since 1970");
  } else {
    throw Platform::ArgumentError(
        path.Message("expected milliseconds since 1970 or an ISO 8601 date-time, not " + Show(value)));
  }
  // The component turns time fields into local date-times; one it cannot would fail only when
  // the record's turn comes.
  try {
    (void)Platform::DeviceTimeZone()->ToLocal(Platform::FromUnixMilliseconds(milliseconds));
  } catch (const Platform::OutOfRangeError&) {
    throw Platform::OutOfRangeError(path.Message("a point in time outside years 1 to 9999: " + Show(value)));
  }
  return milliseconds;
}

bool Bool(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_boolean()) throw Platform::ArgumentError(path.Message("expected true or false, not " + Show(value)));
  return value.get<bool>();
}

double Number(const nlohmann::json& value, const JsonPath& path) {
  if (!value.is_number()) throw Platform::ArgumentError(path.Message("expected a number, not " + Show(value)));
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
  for (std::size_t i = 0; i < value.size(); ++i) texts.push_back(Text(value[i], path.Index(i)));
  return texts;
}

std::string UnitWord(const nlohmann::json& value, const JsonPath& path, bool allowEmpty) {
  const std::string text = Text(value, path);
  if (text.empty() && allowEmpty) return text;
  const auto first = text.find_first_not_of(" \t");
  const auto last = text.find_last_not_of(" \t");
  std::string word = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  bool known = false;
  for (const std::string_view name : UNIT_NAMES) known = known || word == name;
  if (!known && !word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    unsigned number = 0;
    for (const char c : word) number = number > 255 ? number : number * 10 + static_cast<unsigned>(c - '0');
    known = number <= 255;
  }
  if (!known) {
    throw Platform::ArgumentError(path.Message("not a unit: " + Show(value) +
                                               " (expected second, minute, hour, day, week, month, quarter or year)"));
  }
  return text;
}

double UnitCount(const nlohmann::json& value, const JsonPath& path) {
  const double number = Number(value, path);
  const double rounded = std::nearbyint(number);
  if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max())) {
    throw Platform::OutOfRangeError(path.Message("a number of units beyond the 32-bit range: " + Show(value)));
  }
  return number;
}

void AtPath(const JsonPath& path, const std::function<void()>& check) {
  try {
    check();
  } catch (const Platform::PlatformError& error) {
    throw Platform::PlatformError(error.Code(), path.Message(error.what()));
  } catch (const Platform::XmlLoadError& error) {
    throw Platform::XmlLoadError(path.Message(error.what()));
  } catch (const Platform::FormatError& error) {
    throw Platform::FormatError(path.Message(error.what()));
  } catch (const Platform::ArgumentError& error) {
    throw Platform::ArgumentError(path.Message(error.what()));
  } catch (const Platform::OverflowError& error) {
    throw Platform::OverflowError(path.Message(error.what()));
  } catch (const Platform::OutOfRangeError& error) {
    throw Platform::OutOfRangeError(path.Message(error.what()));
  } catch (const Platform::AbsentValueError& error) {
    throw Platform::AbsentValueError(path.Message(error.what()));
  }
}

}  // namespace Json

}  // namespace Lnp
