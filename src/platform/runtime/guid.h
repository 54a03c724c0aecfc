#pragma once

// GUIDs as the runtime's binary interface lays them out: reading and writing their text form, the
// name-based identifiers of parameterised interfaces (SHA-1, computed at compile time), and the
// identifier of each interface type.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];

  // Written out rather than defaulted: hosts include this header as C++17.
  friend constexpr bool operator==(const GUID& a, const GUID& b) noexcept {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
      if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
  }
  friend constexpr bool operator!=(const GUID& a, const GUID& b) noexcept { return !(a == b); }
};

namespace Platform::Runtime {

namespace Detail {

constexpr int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace Detail

// Reads "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (hex digits of either case, braces optional).
// Throws FormatError for any other text; in a constant expression that is a compile error.
constexpr GUID ParseGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
    throw FormatError("not a GUID text: " + std::string(text));
  }
  std::array<std::uint8_t, 16> bytes{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (at == 8 || at == 13 || at == 18 || at == 23) ++at;
    const int high = Detail::HexDigit(text[at]);
    const int low = Detail::HexDigit(text[at + 1]);
    if (high < 0 || low < 0) throw FormatError("not a GUID text: " + std::string(text));
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    at += 2;
  }
  GUID guid{};
  guid.Data1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
               static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
  for (std::size_t i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return guid;
}

// The GUID as lower-case "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the form ParseGuid reads.
inline std::string ToString(const GUID& guid) {
  constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  const auto put = [&](std::uint64_t value, int nibbles) {
    for (int shift = (nibbles - 1) * 4; shift >= 0; shift -= 4) text += digits[(value >> shift) & 0xFu];
  };
  put(guid.Data1, 8);
  text += '-';
  put(guid.Data2, 4);
  text += '-';
  put(guid.Data3, 4);
  text += '-';
  put(guid.Data4[0], 2);
  put(guid.Data4[1], 2);
  text += '-';
  for (int i = 2; i < 8; ++i) put(guid.Data4[i], 2);
  return text;
}

namespace Detail {

// A byte buffer of fixed capacity that constant evaluation can fill.
struct Bytes {
  std::array<std::uint8_t, 256> data{};
  std::size_t size = 0;

  constexpr void Append(std::uint8_t byte) {
    if (size == data.size()) throw OverflowError("signature too long for an interface identifier");
    data[size++] = byte;
  }
  constexpr void Append(std::string_view text) {
    for (const char c : text) Append(static_cast<std::uint8_t>(c));
  }
};

constexpr std::uint32_t RotateLeft(std::uint32_t value, int count) noexcept {
  return (value << count) | (value >> (32 - count));
}

// SHA-1 of the buffer, the hash the platform names parameterised interfaces with.
constexpr std::array<std::uint8_t, 20> Sha1(const Bytes& input) {
  std::array<std::uint8_t, 320> message{};
  const std::size_t length = input.size;
  for (std::size_t i = 0; i < length; ++i) message[i] = input.data[i];
  message[length] = 0x80;
  const std::size_t padded = (length + 8) / 64 * 64 + 64;
  const std::uint64_t bits = static_cast<std::uint64_t>(length) * 8;
  for (std::size_t i = 0; i < 8; ++i) message[padded - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));

  std::uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
  for (std::size_t block = 0; block < padded; block += 64) {
    std::uint32_t w[80] = {};
    for (std::size_t t = 0; t < 16; ++t) {
      const std::size_t at = block + 4 * t;
      w[t] = static_cast<std::uint32_t>(message[at]) << 24 | static_cast<std::uint32_t>(message[at + 1]) << 16 |
             static_cast<std::uint32_t>(message[at + 2]) << 8 | message[at + 3];
    }
    for (std::size_t t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (std::size_t t = 0; t < 80; ++t) {
      std::uint32_t f = 0, k = 0;
      if (t < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999u;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1u;
      } else if (t < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDCu;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6u;
      }
      const std::uint32_t next = RotateLeft(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = RotateLeft(b, 30);
      b = a;
      a = next;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::array<std::uint8_t, 20> digest{};
  for (std::size_t i = 0; i < 20; ++i) digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
  return digest;
}

}  // namespace Detail

// The identifier of a parameterised interface instance, for example IReference`1<Int32>: a
// name-based (version 5) GUID over the platform's fixed namespace and the type signature
// "pinterface({generic};argument)", where argument is a signature such as "i4" or "string".
constexpr GUID ParameterizedInterfaceId(const GUID& generic, std::string_view argumentSignature) {
  constexpr std::uint8_t NAMESPACE[16] = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                          0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
  constexpr char digits[] = "0123456789abcdef";
  Detail::Bytes input;
  for (const std::uint8_t byte : NAMESPACE) input.Append(byte);
  input.Append("pinterface({");
  const auto put = [&](std::uint64_t value, int nibbles) {
    for (int shift = (nibbles - 1) * 4; shift >= 0; shift -= 4) {
      input.Append(static_cast<std::uint8_t>(digits[(value >> shift) & 0xFu]));
    }
  };
  put(generic.Data1, 8);
  input.Append("-");
  put(generic.Data2, 4);
  input.Append("-");
  put(generic.Data3, 4);
  input.Append("-");
  put(generic.Data4[0], 2);
  put(generic.Data4[1], 2);
  input.Append("-");
  for (int i = 2; i < 8; ++i) put(generic.Data4[i], 2);
  input.Append("};");
  input.Append(argumentSignature);
  input.Append(")");

  const auto digest = Detail::Sha1(input);
  GUID guid{};
  guid.Data1 = static_cast<std::uint32_t>(digest[0]) << 24 | static_cast<std::uint32_t>(digest[1]) << 16 |
               static_cast<std::uint32_t>(digest[2]) << 8 | digest[3];
  guid.Data2 = static_cast<std::uint16_t>(digest[4] << 8 | digest[5]);
  guid.Data3 = static_cast<std::uint16_t>(((digest[6] & 0x0F) | 0x50) << 8 | digest[7]);
  guid.Data4[0] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  for (std::size_t i = 1; i < 8; ++i) guid.Data4[i] = digest[8 + i];
  return guid;
}

}  // namespace Platform::Runtime

// The identifier of interface T; specialise it next to each interface with a static constexpr
// GUID value. There is deliberately no general definition.
template <class T>
struct InterfaceId;

template <class T>
inline constexpr GUID IidOf = InterfaceId<T>::value;

// Declares the identifier of Interface from its registry text "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
// a malformed text does not compile. Use it at global scope.
#define LNP_INTERFACE_ID(Interface, Text)                             \
  template <>                                                         \
  struct InterfaceId<Interface> {                                     \
    static constexpr GUID value = Platform::Runtime::ParseGuid(Text); \
  };
