#include "locate/report/event_fields.h"

#include <climits>
#include <cmath>

namespace locate::report_detail {

int trunc_to_int(double v) {
  if (std::isnan(v)) return INT_MAX;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

bool has_no_p_time(const RunData& rd, int reading) {
  const Text4& t = rd.P_SEC_TEXT(reading);
  return t == Text4(" .  ") || t == Text4("    ") || t == Text4("0.  ");
}

SKind s_kind(const RunData& rd, int reading) {
  const int row = rd.S_READING_ROW(reading);
  if (row >= 1 && row <= PHASE_LIMIT) return SKind::OwnRow;
  if (rd.S_AS_P_FLAG(reading) == 1) return SKind::Interval;
  return SKind::None;
}

char letter(char c) { return c == '\0' ? ' ' : c; }

}  // namespace locate::report_detail
