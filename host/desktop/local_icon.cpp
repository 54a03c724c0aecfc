#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "desktop/notifier.h"
#include "platform/text/file_uri.h"

namespace Desktop {

std::string LocalFilePath(const std::string& source, std::string& why) {
  why.clear();
  std::string path;
  // The scheme in any case; only the local host's files: "file:///path" or "file://localhost/path".
  const bool uri = source.size() >= 7 && std::equal(source.begin(), source.begin() + 7, "file://", [](char a, char b) {
                     return std::tolower(static_cast<unsigned char>(a)) == b;
                   });
  if (uri) {
    std::string_view rest = std::string_view(source).substr(7);
    // remove_prefix(9) drops "localhost" but keeps its slash, so an absolute path is left.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with("/")) {
      why = "not a local file URI";
      return {};
    }
    // %XX escapes undone.
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
          std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
        // For example, "/tmp/a%20b.png" becomes "/tmp/a b.png". A '%' that is not followed by two
        // hex digits is kept as it is.
        path += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
        i += 2;
      } else {
        path += rest[i];
      }
    }
  } else if (!source.empty() && source.front() == '/') {
    path = source;
  } else {
    why = "neither an absolute file path nor a file:// URI";
    return {};
  }
  // Catches a NUL that a %00 escape decoded, which would otherwise cut the path short at c_str().
  if (path.find('\0') != std::string::npos) {
    why = "the path holds a NUL character";
    return {};
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "no regular file there";
    return {};
  }
  if (::access(path.c_str(), R_OK) != 0) {
    why = "the file cannot be read";
    return {};
  }
  return path;
}

std::string LocalIconUri(const std::string& source, std::string& why) {
  why.clear();
  if (source.empty()) {
    return {};
  }
  const std::string path = LocalFilePath(source, why);
  return path.empty() ? std::string() : "file://" + Platform::Text::FileUriPath(path);
}

}  // namespace Desktop
