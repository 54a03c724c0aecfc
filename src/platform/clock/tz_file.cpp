#include "platform/clock/tz_file.h"

#include <sys/auxv.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

namespace Platform {

namespace {

// Where the C library looks for a zone named by a relative path, unless TZDIR says otherwise.
constexpr const char* DefaultZoneDirectory = "/usr/share/zoneinfo";
// Larger files are not zone files; refused rather than read.
constexpr std::streamsize MaxFileBytes = 1 << 20;
// Offsets beyond this many seconds are refused (the database's widest is about 16 hours).
constexpr std::int64_t MaxOffset = 26 * 3600;

// Big-endian fields read from a byte range, each read checked against its end.
class Bytes {
 public:
  explicit Bytes(std::string_view bytes) : bytes_(bytes) {}

  std::size_t Left() const noexcept { return bytes_.size() - at_; }
  bool Skip(std::uint64_t count) noexcept {
    if (count > Left()) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  std::string_view Take(std::size_t count) noexcept {
    const std::string_view part = bytes_.substr(at_, count);
    at_ += part.size();
    return part;
  }
  // An unsigned big-endian number of `width` bytes; the caller checks Left() first.
  std::uint64_t Unsigned(std::size_t width) noexcept {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes_[at_++]);
    return value;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// The counts of a TZif header, in the order the header gives them.
struct Counts {
  std::uint64_t isUt;
  std::uint64_t isStd;
  std::uint64_t leaps;
  std::uint64_t times;
  std::uint64_t types;
  std::uint64_t chars;
};

// Reads a header; nothing unless it starts with the magic and its version is 2 or later.
std::optional<Counts> Header(Bytes& bytes) {
  constexpr std::size_t HeaderBytes = 44;
  if (bytes.Left() < HeaderBytes) return std::nullopt;
  const std::string_view magic = bytes.Take(4);
  const char version = bytes.Take(1)[0];
  bytes.Skip(15);
  if (magic != "TZif" || version < '2' || version > '4') return std::nullopt;
  Counts counts{};
  for (std::uint64_t* count :
       {&counts.isUt, &counts.isStd, &counts.leaps, &counts.times, &counts.types, &counts.chars}) {
    *count = bytes.Unsigned(4);
  }
  // The indicator arrays are empty or have one entry per type.
  if ((counts.isUt != 0 && counts.isUt != counts.types) || (counts.isStd != 0 && counts.isStd != counts.types)) {
    return std::nullopt;
  }
  return counts;
}

}  // namespace

std::optional<TzFile> TzFile::Parse(std::string_view data) {
  Bytes bytes(data);
  // The first header and data block hold 32-bit times; the second header's block 64-bit ones.
  const std::optional<Counts> first = Header(bytes);
  if (!first ||
      !bytes.Skip(first->times * 5 + first->types * 6 + first->chars + first->leaps * 8 + first->isStd + first->isUt)) {
    return std::nullopt;
  }
  const std::optional<Counts> counts = Header(bytes);
  // Leap seconds change what the C library reports beside the offset; left to it.
  if (!counts || counts->leaps != 0 || counts->types == 0 || counts->types > 256 || counts->chars == 0 ||
      bytes.Left() < counts->times * 9 + counts->types * 6 + counts->chars + counts->isStd + counts->isUt) {
    return std::nullopt;
  }
  TzFile file;
  const auto times = static_cast<std::size_t>(counts->times);
  file.transitions_.reserve(times);
  for (std::size_t i = 0; i < times; ++i) {
    const auto at = static_cast<std::int64_t>(bytes.Unsigned(8));
    if (i > 0 && at <= file.transitions_.back()) return std::nullopt;
    file.transitions_.push_back(at);
  }
  const std::string_view typeOfTransition = bytes.Take(times);
  struct Type {
    std::int64_t offset;
    bool daylight;
  };
  std::vector<Type> types;
  for (std::uint64_t i = 0; i < counts->types; ++i) {
    const auto offset = static_cast<std::int64_t>(static_cast<std::int32_t>(bytes.Unsigned(4)));
    const std::uint64_t daylight = bytes.Unsigned(1);
    const std::uint64_t nameAt = bytes.Unsigned(1);
    if (offset < -MaxOffset || offset > MaxOffset || daylight > 1 || nameAt >= counts->chars) return std::nullopt;
    types.push_back({offset, daylight == 1});
  }
  bytes.Skip(counts->chars + counts->isStd + counts->isUt);
  file.offsets_.reserve(times);
  for (const char type : typeOfTransition) {
    const auto index = static_cast<unsigned char>(type);
    if (index >= types.size()) return std::nullopt;
    file.offsets_.push_back(types[index].offset);
  }
  // Before the first transition the C library takes the first standard-time type (the first
  // type when all are daylight-saving ones).
  const auto standard = std::find_if(types.begin(), types.end(), [](const Type& t) { return !t.daylight; });
  file.initial_ = (standard == types.end() ? types.front() : *standard).offset;

  // The closing rule: the rest of the file is a newline, the rule's text, a newline.
  const std::string_view footer = bytes.Take(bytes.Left());
  if (footer.size() < 2 || footer.front() != '\n' || footer.back() != '\n') return std::nullopt;
  const std::string_view text = footer.substr(1, footer.size() - 2);
  if (text.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) return std::nullopt;
  // The C library ignores the rule of a file without transitions, and an empty rule.
  if (!text.empty() && !file.transitions_.empty()) {
    file.rule_ = TzRule::Parse(text);
    if (!file.rule_) return std::nullopt;
  }
  return file;
}

std::optional<TzFile> TzFile::FromRule(std::string_view text) {
  std::optional<TzRule> rule = TzRule::Parse(text);
  if (!rule) return std::nullopt;
  TzFile file;
  file.rule_ = std::move(rule);
  return file;
}

std::optional<TzFile> TzFile::ForTz(const char* tz, const char* tzdir) {
#ifndef __GLIBC__
  // Another C library may resolve TZ or evaluate rules otherwise; it is asked itself.
  return std::nullopt;
#endif
  // A setuid process's C library refuses some paths; not worth following here.
  if (::getauxval(AT_SECURE) != 0) return std::nullopt;
  std::string name;
  if (tz == nullptr) {
    name = DefaultZoneFile;
  } else {
    // An empty TZ names the zone "Universal"; a leading colon is dropped, and nothing after it
    // is UTC itself.
    name = *tz == '\0' ? "Universal" : tz;
    if (name.front() == ':') {
      name.erase(0, 1);
      if (name.empty()) return TzFile{};
    }
  }
  std::string path = name;
  if (name.front() != '/') {
    path = std::string(tzdir != nullptr && *tzdir != '\0' ? tzdir : DefaultZoneDirectory) + "/" + name;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    // Without its file the default zone is UTC to the C library; other names are read as rules.
    if (name == DefaultZoneFile) return std::nullopt;
    return FromRule(name);
  }
  std::string bytes;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (static_cast<std::streamsize>(bytes.size()) > MaxFileBytes) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return Parse(bytes);
}

OffsetSpan TzFile::SpanAt(std::int64_t unixSeconds) const noexcept {
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  if (transitions_.empty()) return rule_ ? rule_->SpanAt(unixSeconds) : OffsetSpan{Min, Max, initial_};
  if (unixSeconds < transitions_.front()) return {Min, transitions_.front() - 1, initial_};
  if (unixSeconds >= transitions_.back()) {
    if (!rule_) return {transitions_.back(), Max, offsets_.back()};
    OffsetSpan span = rule_->SpanAt(unixSeconds);
    span.first = std::max(span.first, transitions_.back());
    return span;
  }
  const auto next = std::upper_bound(transitions_.begin(), transitions_.end(), unixSeconds);
  const auto i = static_cast<std::size_t>(next - transitions_.begin());
  return {transitions_[i - 1], transitions_[i] - 1, offsets_[i - 1]};
}

}  // namespace Platform
