// Small rules shared by the event report and the catalogue records: how a reading's P
// and S data are classified, the origin's calendar day, and safe conversions of
// computed reals to the integers printed in I fields.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate::report_detail {

// trunc(v) as a 32-bit integer. A value that has no integer (not a number, infinite or
// beyond the 32-bit range) becomes the largest or smallest integer, which no I field
// of the report or the records can hold, so it prints as asterisks.
int trunc_to_int(double v);

// How the S side of reading I enters the solution.
enum class SKind {
  OwnRow,    // an S reading located as its own row S_READING_ROW(I)
  Interval,  // the card's S-P interval is the reading itself (S_AS_P_FLAG = 1)
  None,      // the reading has no S
};
SKind s_kind(const RunData& rd, int reading);

// The S side of reading I as the station line and the station record show it: its S
// seconds and residual (0 when it has no S), and the row of an S reading of its own.
// The S-P interval of a card without P time has no residual to show: 0.
struct SShown {
  SKind kind = SKind::None;
  float seconds = 0.0f;
  float residual = 0.0f;
  int row = 0;
};
SShown s_shown(const RunData& rd, int reading);

// A standard error of exactly 0 is one the regression did not give: the final solution
// line leaves it blank, the records and the summary line show 0.0.
inline bool no_error_given(float standard_error) { return standard_error == 0.0f; }

// A hemisphere letter fit for a header; an empty slot prints as a blank.
char letter(char c);

}  // namespace locate::report_detail
