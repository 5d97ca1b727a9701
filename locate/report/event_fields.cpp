/*
 * Decides from the row number and flag of a reading whether it has S data, collects the S values
 * to print on that basis, and makes reals and empty letters printable.
 */
#include "locate/report/event_fields.h"

#include <climits>
#include <cmath>

namespace locate::report_detail {

int trunc_to_int(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return INT_MAX;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

SKind s_kind(const RunData& rd, int reading) {
  const int row = rd.S_READING_ROW(reading);
  // A valid row wins even when the flag is also 1.
  if (row >= 1 && row <= PHASE_LIMIT) return SKind::OwnRow;
  if (rd.S_AS_P_FLAG(reading) == 1) return SKind::Interval;
  return SKind::None;
}

SShown s_shown(const RunData& rd, int reading) {
  SShown s;
  s.kind = s_kind(rd, reading);
  switch (s.kind) {
    case SKind::OwnRow:
      s.row = rd.S_READING_ROW(reading);
      s.seconds = rd.S_SEC(reading);
      s.residual = rd.X(RESIDUAL_VARIABLE, s.row);
      break;
    case SKind::Interval:
      s.seconds = rd.S_SEC(reading);
      // An interval has no row of its own, so its residual sits at the reading's index and s.row
      // stays 0.
      s.residual = has_no_p_time(rd, reading) ? 0.0f : rd.X(RESIDUAL_VARIABLE, reading);
      break;
    case SKind::None:
      break;
  }
  return s;
}

char letter(char c) { return c == '\0' ? ' ' : c; }

}  // namespace locate::report_detail
