/*
 * Reads and writes desktop entry files, and checks the identifiers used with them.
 * ParseDesktopEntry reads the keys of the first [Desktop Entry] group. FindDesktopEntry searches
 * the folders from ApplicationFolders in order and parses the first regular file named after the
 * application. ExecArguments splits and expands an Exec value into the argument list
 * DetachedStarter runs. QuotedExecArgument and DesktopEntryText go the other way, writing an entry
 * for a registration. ValidApplicationId, ValidActionName and ApplicationObjectPath check and map
 * the names that bus activation uses.
 */
#include "agent/desktop_entry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace Lnp::Agent {
namespace {

std::string_view Trimmed(std::string_view text) {
  // A line of only spaces, tabs or carriage returns becomes empty.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A string value with its escapes (\s \n \t \r \\) read; an unknown escape keeps both characters.
std::string Unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default: text += '\\'; text += value[i];
    }
  }
  return text;
}

// The inverse of Unescaped for newline, tab, carriage return and backslash; spaces are left alone.
std::string Escaped(std::string_view text) {
  std::string value;
  for (const char c : text) {
    switch (c) {
      case '\n': value += "\\n"; break;
      case '\t': value += "\\t"; break;
      case '\r': value += "\\r"; break;
      case '\\': value += "\\\\"; break;
      default: value += c;
    }
  }
  return value;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The words of an Exec value (its string escapes read already): split at unquoted spaces, quoted
// words with their backslash escapes read. Nothing for an unterminated quote.
std::optional<std::vector<std::string>> ExecWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // A run of separators makes no empty words, but an empty quoted pair does: `a "" b` gives "a",
    // "", "b".
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= exec.size()) return std::nullopt;
        if (exec[i] == '"') break;
        // A backslash takes the next character as it is. A backslash just before the end of the
        // value is kept, and the loop then finds no closing quote.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        word += exec[i];
      }
    } else {
      inWord = true;
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text, std::filesystem::path path) {
  DesktopEntry entry;
  entry.path = std::move(path);
  bool found = false;
  bool inEntry = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Only the first [Desktop Entry] group is read. A second one, or any other group, stops the
      // reading of keys.
      inEntry = line == "[Desktop Entry]" && !found;
      found = found || inEntry;
      continue;
    }
    const auto equals = line.find('=');
    if (!inEntry || equals == std::string_view::npos) continue;
    const std::string_view key = Trimmed(line.substr(0, equals));
    const std::string_view value = Trimmed(line.substr(equals + 1));
    if (key == "Name") {
      entry.name = Unescaped(value);
    } else if (key == "Icon") {
      entry.icon = Unescaped(value);
    } else if (key == "Exec") {
      entry.exec = Unescaped(value);
    } else if (key == "DBusActivatable") {
      // Only the exact value "true" counts; "True" or "1" read as false.
      entry.dbusActivatable = value == "true";
    } else if (key == "Hidden") {
      entry.hidden = value == "true";
    } else if (key == LnpRegisteredKey) {
      entry.lnpRegistered = value == "true";
    }
  }
  if (!found) return std::nullopt;
  return entry;
}

std::vector<std::filesystem::path> ApplicationFolders(const char* dataHome, const char* dataDirs, const char* home) {
  std::vector<std::filesystem::path> folders;
  const auto add = [&](const std::filesystem::path& base) {
    if (base.is_absolute()) folders.push_back(base / "applications");
  };
  // XDG_DATA_HOME when set, else HOME/.local/share. add ignores a base that is not absolute.
  if (dataHome && *dataHome) {
    add(dataHome);
  } else if (home && *home) {
    add(std::filesystem::path(home) / ".local/share");
  }
  // The default list is used when XDG_DATA_DIRS is unset or empty.
  const std::string_view dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // The <= lets the segment after the last colon be read. Empty segments, as in "a::b", are
  // skipped, so "/opt/share:/usr/share" yields two folders.
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) add(std::filesystem::path(dirs.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

std::vector<std::filesystem::path> ApplicationFolders() {
  return ApplicationFolders(std::getenv("XDG_DATA_HOME"), std::getenv("XDG_DATA_DIRS"), std::getenv("HOME"));
}

std::optional<DesktopEntry> FindDesktopEntry(std::string_view app, const std::vector<std::filesystem::path>& folders) {
  // A valid id has no '/' and no empty segment, so the file name stays a single name inside each
  // folder.
  if (!ValidApplicationId(app)) return std::nullopt;
  for (const std::filesystem::path& folder : folders) {
    const std::filesystem::path file = folder / (std::string(app) + ".desktop");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    std::ifstream in(file, std::ios::binary);
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first file found stands for the application, even to say it was deleted.
    auto entry = ParseDesktopEntry(text, file);
    // A hidden or unparsable first match ends the search; later folders are not tried.
    if (!entry || entry->hidden) return std::nullopt;
    return entry;
  }
  return std::nullopt;
}

bool ValidApplicationId(std::string_view id) {
  // "org.example.Mail" passes; "mail" (one segment), "org..x" (empty segment) and "org.2go"
  // (leading digit) fail.
  if (id.empty() || id.size() > 255) return false;
  std::size_t segments = 0;
  std::size_t start = 0;
  while (start <= id.size()) {
    const std::size_t end = std::min(id.find('.', start), id.size());
    const std::string_view segment = id.substr(start, end - start);
    if (segment.empty() || IsDigit(segment.front())) return false;
    for (const char c : segment) {
      if (!IsLetter(c) && !IsDigit(c) && c != '_' && c != '-') return false;
    }
    ++segments;
    start = end + 1;
  }
  return segments >= 2;
}

std::string ApplicationObjectPath(std::string_view id) {
  std::string path = "/";
  // Dots become slashes and dashes become underscores; every other character is copied as it is.
  for (const char c : id) path += c == '.' ? '/' : c == '-' ? '_' : c;
  return path;
}

bool ValidActionName(std::string_view name) {
  // Letters, digits, '-' and '.' only, with 1 to 255 characters.
  if (name.empty() || name.size() > 255) return false;
  for (const char c : name) {
    if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '.') return false;
  }
  return true;
}

std::optional<std::vector<std::string>> ExecArguments(const DesktopEntry& entry) {
  auto words = ExecWords(entry.exec);
  if (!words) return std::nullopt;
  std::vector<std::string> arguments;
  for (const std::string& word : *words) {
    // %i becomes the two words "--icon" and the icon name, or nothing when the entry has no icon.
    if (word == "%i") {
      if (!entry.icon.empty()) {
        arguments.push_back("--icon");
        arguments.push_back(entry.icon);
      }
      continue;
    }
    // Files and URLs: none are handed over, so a word that is only such a code goes altogether.
    if (word == "%f" || word == "%F" || word == "%u" || word == "%U") continue;
    std::string expanded;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (word[i] != '%' || i + 1 == word.size()) {
        expanded += word[i];
        continue;
      }
      switch (word[++i]) {
        case '%': expanded += '%'; break;
        case 'c': expanded += entry.name; break;
        case 'k': expanded += entry.path.string(); break;
        default: break;  // the file and URL codes, %i inside a word, and the deprecated ones
      }
    }
    // A word that is only a code standing for nothing goes too.
    if (expanded.empty() && word.size() == 2 && word[0] == '%') continue;
    arguments.push_back(std::move(expanded));
  }
  // Fails when no argument is left or when the program word expanded to empty.
  if (arguments.empty() || arguments.front().empty()) return std::nullopt;
  return arguments;
}

std::string QuotedExecArgument(std::string_view word) {
  std::string quoted = "\"";
  for (const char c : word) {
    // Quote, backtick, dollar and backslash are backslash-escaped, and '%' is doubled: a%b is
    // written as "a%%b" in quotes.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + "\"";
}

std::string DesktopEntryText(const Registration& registration) {
  // The written entry is always NoDisplay and always carries the registered key, so a later parse
  // sets lnpRegistered.
  std::string text = "[Desktop Entry]\nType=Application\nName=" + Escaped(registration.name) + "\n";
  if (!registration.icon.empty()) text += "Icon=" + Escaped(registration.icon) + "\n";
  if (!registration.exec.empty()) text += "Exec=" + Escaped(registration.exec) + "\n";
  text += "NoDisplay=true\n";
  if (registration.dbusActivatable) text += "DBusActivatable=true\n";
  text += std::string(LnpRegisteredKey) + "=true\n";
  return text;
}

}  // namespace Lnp::Agent
