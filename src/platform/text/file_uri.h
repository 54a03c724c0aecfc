#pragma once

// The path part of a "file:" URI: every byte but ASCII letters, digits, "/", "-", ".", "_" and
// "~" percent-encoded, whatever the locale. Never fails.

#include <string>
#include <string_view>

namespace Platform::Text {

inline std::string FileUriPath(std::string_view path) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(path.size());
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace Platform::Text
