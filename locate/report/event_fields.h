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

// The phase card has no P time: columns 21-24 read " .  ", "    " or "0.  ".
bool has_no_p_time(const RunData& rd, int reading);

// How the S side of reading I enters the solution.
enum class SKind {
  OwnRow,    // an S reading located as its own row S_READING_ROW(I)
  Interval,  // the card's S-P interval is the reading itself (S_AS_P_FLAG = 1)
  None,      // the reading has no S
};
SKind s_kind(const RunData& rd, int reading);

// A hemisphere letter fit for a header; an empty slot prints as a blank.
char letter(char c);

}  // namespace locate::report_detail
