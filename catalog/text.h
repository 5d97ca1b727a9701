// UTF-8 text of the console answers and of the settings file, cut and counted by
// characters (the document's code page holds one byte per character).
#pragma once

#include <cstddef>
#include <string_view>

namespace catalog {

// True when s is well-formed UTF-8 (ASCII included).
inline bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// Whether byte c starts a character (is not a continuation byte) of UTF-8 text.
inline bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The number of characters of UTF-8 text.
inline int characters(std::string_view utf8) {
  int n = 0;
  for (char c : utf8) n += starts_character(c) ? 1 : 0;
  return n;
}

// The bytes of the first n characters of UTF-8 text.
inline std::size_t prefix_bytes(std::string_view utf8, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < utf8.size() && count < n; ++count) {
    ++i;
    while (i < utf8.size() && !starts_character(utf8[i])) ++i;
  }
  return i;
}

}  // namespace catalog
