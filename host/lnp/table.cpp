/*
 * Chooses between a table and JSON output, lays out tables in columns sized by character count,
 * and formats instants as local time for a reader. Table measures every cell after cleaning it,
 * then pads each column to its widest entry, so PrintTable's output lines up at a terminal.
 */
#include "table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"
#include "platform/error.h"

namespace Lnp {

namespace {

// Characters, not bytes, so that a title in UTF-8 lines up.
std::size_t Width(const std::string& text) {
  // Counts only bytes that are not UTF-8 continuation bytes (10xxxxxx), so "Café" (5 bytes) has
  // width 4.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One line of a table, cells of text: control characters would break the lines, so they show as spaces.
std::string Cell(std::string text) {
  // Bytes 0x80 and above are left alone, so multi-byte UTF-8 characters survive; only C0 controls
  // and DEL become spaces.
  std::replace_if(
      text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, ' ');
  return text;
}

}  // namespace

// An explicit --table or --json wins; otherwise the answer is whether standard output is a
// terminal.
bool TableWanted(const GlobalOptions& global) { return global.table.value_or(::isatty(STDOUT_FILENO) == 1); }

std::string Table(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows) {
  std::vector<std::size_t> widths;
  for (const std::string& heading : headings) widths.push_back(Width(heading));
  std::vector<std::vector<std::string>> cells;
  for (const auto& row : rows) {
    std::vector<std::string>& line = cells.emplace_back();
    // Cells beyond the number of headings are dropped, and a short row simply has fewer cells.
    for (std::size_t column = 0; column < row.size() && column < widths.size(); ++column) {
      line.push_back(Cell(row[column]));
      widths[column] = std::max(widths[column], Width(line.back()));
    }
  }
  std::string text;
  const auto write = [&](const std::vector<std::string>& line) {
    std::string written;
    for (std::size_t column = 0; column < line.size(); ++column) {
      if (column > 0) written += "  ";
      written += line[column];
      // The last cell of a line gets no padding, and trailing spaces left by empty cells are
      // trimmed below.
      if (column + 1 < line.size()) written += std::string(widths[column] - Width(line[column]), ' ');
    }
    while (!written.empty() && written.back() == ' ') written.pop_back();
    text += written + "\n";
  };
  write(headings);
  for (const auto& line : cells) write(line);
  return text;
}

void PrintTable(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows) {
  std::cout << Table(headings, rows) << std::flush;
}

std::string ReadableTime(Platform::Instant instant, bool seconds, bool offset) {
  static constexpr std::array<const char*, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  try {
    const Platform::LocalDateTime local = Platform::DeviceTimeZone()->ToLocal(instant);
    char text[64];
    int length = std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d:%02d", days[local.DayOfWeek()], local.Year(),
                               local.Month(), local.Day(), local.Hour(), local.Minute());
    // Each append writes at the current end and adds its length to `length`.
    if (seconds) length += std::snprintf(text + length, sizeof text - length, ":%02d", local.Second());
    if (offset) {
      length += std::snprintf(text + length, sizeof text - length, " %s",
                              Platform::OffsetText(Platform::OffsetSeconds(local, instant)).c_str());
    }
    return std::string(text, static_cast<std::size_t>(length));
  } catch (const Platform::Error&) {
    return "-";
  }
}

}  // namespace Lnp
