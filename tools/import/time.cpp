// ISO 8601 times of the interchange formats.
#include <cctype>
#include <cmath>

#include "common/calendar.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

// Reads exactly n digits at pos. On failure v may already have been changed, so callers use it
// only after true.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& v) {
  if (pos + n > s.size()) return false;
  v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<Micros> parse_iso_time(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The length is tested before s[4] and s[7] are read.
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  // The month is checked first, since days_in_month needs a valid one; 2023-02-29 is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > common::calendar::days_in_month(y, mo)) return std::nullopt;
  std::size_t pos = 10;
  std::int64_t micros = 0;
  // A date alone means midnight, and a zone may follow it directly. Once a time begins, hours and
  // minutes are both required.
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
    if (!digits(s, pos + 1, 2, h) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, mi))
      return std::nullopt;
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
      pos += 3;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        // Six digits fill the microseconds, the seventh rounds and the rest are ignored: .1234567
        // gives 123457. Rounding .9999999 gives 1000000, which carries into the next second in the
        // final sum.
        std::int64_t scale = 100000;
        bool any = false, round_up = false;
        for (; pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])); ++pos) {
          any = true;
          if (scale > 0) {
            micros += (s[pos] - '0') * scale;
            scale /= 10;
          } else if (scale == 0) {
            round_up = s[pos] >= '5';
            scale = -1;
          }
        }
        if (!any) return std::nullopt;
        if (round_up) ++micros;
      }
    }
    // 24:00:00 is accepted only exactly and becomes midnight of the next day. Second 60 leaves
    // room for a leap second and counts as the first second of the next minute.
    if (h > 24 || mi > 59 || sec > 60 || (h == 24 && (mi != 0 || sec != 0 || micros != 0))) return std::nullopt;
  }
  std::int64_t offset_s = 0;
  if (pos < s.size()) {
    if (s[pos] == 'Z' || s[pos] == 'z') {
      ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
      // Accepts +05, +0530 and +05:30.
      int oh, om = 0;
      if (!digits(s, pos + 1, 2, oh)) return std::nullopt;
      std::size_t p = pos + 3;
      if (p < s.size() && s[p] == ':') ++p;
      if (p < s.size()) {
        if (!digits(s, p, 2, om)) return std::nullopt;
        p += 2;
      }
      if (oh > 23 || om > 59) return std::nullopt;
      offset_s = (s[pos] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
      pos = p;
    }
    if (pos != s.size()) return std::nullopt;
  }
  // The offset is subtracted to reach UTC: 12:00+02:00 becomes 10:00. A time without zone is taken
  // as UTC.
  const std::int64_t seconds = common::calendar::days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset_s;
  return seconds * 1000000 + micros;
}

}  // namespace cardsimport
