#pragma once

// lnp's two faces: a table for a person at a terminal, JSON for a program. Which one a command
// prints is chosen by --table or --json (before the command or after it), else by whether
// standard output is a terminal.

#include <string>
#include <vector>

#include "command_line.h"
#include "platform/clock/clock.h"

namespace Lnp {

// True when the command prints a table: --table, or a terminal on standard output without --json.
bool TableWanted(const GlobalOptions& global);

// Columns under their headings, each as wide as its widest cell (in characters), two spaces
// apart, no space at a line's end; one line per row, the headings alone when there is none.
std::string Table(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows);
// Writes Table to standard output.
void PrintTable(const std::vector<std::string>& headings, const std::vector<std::vector<std::string>>& rows);

// The instant in local time for a reader: "Tue 2026-12-15 09:00"; with seconds
// "Tue 2026-12-15 09:00:05", with the offset "Tue 2026-12-15 09:00 +01:00". "-" beyond years 1
// to 9999.
std::string ReadableTime(Platform::Instant instant, bool seconds = false, bool offset = false);

}  // namespace Lnp
