/*
 * Decides once per process whether standard error is the journal's stream, and writes each log
 * line in the matching form.
 */
#include "agent/journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace Lnp::Agent {

bool ToJournal() {
  // Computed on the first call and cached, since the environment and standard error are read once.
  static const bool journal = [] {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    // Demands exactly two numbers and nothing after them; trailing text makes sscanf return 3.
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat info {};
    return ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  }();
  return journal;
}

void Log(Level level, const std::string& message) {
  if (ToJournal()) {
    std::cerr << '<' << static_cast<int>(level) << ">lnp watch: " << message << "\n" << std::flush;
    return;
  }
  // Indexed by the Level value, which runs from 3 to 6.
  static constexpr const char* WORDS[] = {"", "", "", "error", "warning", "notice", "info"};
  std::cerr << "lnp watch: " << WORDS[static_cast<int>(level)] << ": " << message << "\n" << std::flush;
}

}  // namespace Lnp::Agent
