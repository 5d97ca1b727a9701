// UTF-8 <-> CP866 and CP1251 for the Cyrillic alphabet, the numero sign and the degree
// sign. Both code pages keep ASCII in 0x00-0x7F.
#include "cards/encoding.h"

#include <cstdint>

namespace cards {

namespace {

// One code page: the byte of each Unicode character it can hold beyond ASCII.
struct CodePage {
  std::uint8_t upper_a;       // А (U+0410); А..Я run on from here, with а..п
  std::uint8_t lower_r;       // р (U+0440); р..я run on from here
  std::uint8_t lower_a;       // а (U+0430)
  std::uint8_t capital_io;    // Ё (U+0401)
  std::uint8_t small_io;      // ё (U+0451)
  std::uint8_t numero;        // № (U+2116)
  std::uint8_t degree;        // ° (U+00B0)
};

// CP866: А..Я 0x80-0x9F, а..п 0xA0-0xAF, р..я 0xE0-0xEF, Ё 0xF0, ё 0xF1, ° 0xF8, № 0xFC.
constexpr CodePage kCp866{0x80, 0xE0, 0xA0, 0xF0, 0xF1, 0xFC, 0xF8};
// CP1251: А..я 0xC0-0xFF in one run, Ё 0xA8, ё 0xB8, ° 0xB0, № 0xB9.
constexpr CodePage kCp1251{0xC0, 0xF0, 0xE0, 0xA8, 0xB8, 0xB9, 0xB0};

int encode(const CodePage& cp, std::uint32_t u) {
  if (u < 0x80) return int(u);
  if (u >= 0x0410 && u <= 0x042F) return cp.upper_a + int(u - 0x0410);
  if (u >= 0x0430 && u <= 0x043F) return cp.lower_a + int(u - 0x0430);
  if (u >= 0x0440 && u <= 0x044F) return cp.lower_r + int(u - 0x0440);
  if (u == 0x0401) return cp.capital_io;
  if (u == 0x0451) return cp.small_io;
  if (u == 0x2116) return cp.numero;
  if (u == 0x00B0) return cp.degree;
  return '?';
}

std::uint32_t decode(const CodePage& cp, std::uint8_t b) {
  if (b < 0x80) return b;
  if (b >= cp.upper_a && b < cp.upper_a + 32) return 0x0410 + std::uint32_t(b - cp.upper_a);
  if (b >= cp.lower_a && b < cp.lower_a + 16) return 0x0430 + std::uint32_t(b - cp.lower_a);
  if (b >= cp.lower_r && b < cp.lower_r + 16) return 0x0440 + std::uint32_t(b - cp.lower_r);
  if (b == cp.capital_io) return 0x0401;
  if (b == cp.small_io) return 0x0451;
  if (b == cp.numero) return 0x2116;
  if (b == cp.degree) return 0x00B0;
  return '?';
}

std::string from_utf8(const CodePage& cp, std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint8_t b = static_cast<std::uint8_t>(s[i]);
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + std::size_t(len) > s.size()) {
      out.push_back('?');  // a stray or truncated byte
      ++i;
      continue;
    }
    std::uint32_t u = len == 1 ? b : len == 2 ? (b & 0x1Fu) : len == 3 ? (b & 0x0Fu) : (b & 0x07u);
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      std::uint8_t c = static_cast<std::uint8_t>(s[i + std::size_t(k)]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      u = (u << 6) | (c & 0x3Fu);
    }
    if (!ok) {
      out.push_back('?');
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(encode(cp, u)));
    i += std::size_t(len);
  }
  return out;
}

// The UTF-8 bytes of a code point.
void append_utf8(std::string& out, std::uint32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

std::string to_utf8(const CodePage& cp, std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) append_utf8(out, decode(cp, static_cast<std::uint8_t>(ch)));
  return out;
}

}  // namespace

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  const auto unit = [&](std::size_t i) -> std::uint32_t {
    const std::uint32_t a = static_cast<std::uint8_t>(bytes[i]), b = static_cast<std::uint8_t>(bytes[i + 1]);
    return big_endian ? (a << 8) | b : a | (b << 8);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      const std::uint32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, c);
  }
  return out;
}

std::string utf8_to_cp866(std::string_view utf8) { return from_utf8(kCp866, utf8); }
std::string utf8_to_cp1251(std::string_view utf8) { return from_utf8(kCp1251, utf8); }
std::string cp866_to_utf8(std::string_view bytes) { return to_utf8(kCp866, bytes); }
std::string cp1251_to_utf8(std::string_view bytes) { return to_utf8(kCp1251, bytes); }

}  // namespace cards
