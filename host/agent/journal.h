#pragma once

// The agent's log lines: "lnp watch: <level>: <message>" on standard error, or, when standard
// error is the stream JOURNAL_STREAM names (as in a systemd service), "<priority>lnp watch:
// <message>" with the syslog priority, so the journal files each line under its level.

#include <string>

namespace Lnp::Agent {

enum class Level { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether standard error is the journal's stream; a child whose error output went elsewhere
// inherits JOURNAL_STREAM all the same, so only the same device and inode count.
bool ToJournal();

// Writes one line at the level; a failing standard error loses the line, nothing else.
void Log(Level level, const std::string& message);

}  // namespace Lnp::Agent
