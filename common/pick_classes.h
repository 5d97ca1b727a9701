// Weight codes of phase readings and the time uncertainty of a pick.
//
// A phase card carries a weight code 0..4 in the second column of its remark: 0 for the
// sharpest onsets, 4 for a reading that is not used. Formats of today carry the pick's
// time uncertainty in seconds instead. The two are tied by four class bounds B0 < B1 <
// B2 < B3 (s): an uncertainty of at most B0 is code 0, at most B1 code 1, at most B2
// code 2, at most B3 code 3, and anything above B3 code 4.
//
// The import turns uncertainties into codes, the export codes into uncertainties; both
// use this one table so that a pick written out and read back keeps its code.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace common {

struct PickClasses {
  // Upper bounds of the classes of codes 0, 1, 2 and 3, seconds, strictly increasing.
  std::array<double, 4> bounds{0.05, 0.10, 0.20, 0.40};

  // Weight code 0..4 of a time uncertainty in seconds (a half-width: the pick lies within
  // +-uncertainty of its time). The comparison allows for the rounding of a bound written
  // in decimal and read back, so an uncertainty equal to a bound falls in that bound's class.
  // A negative or NaN uncertainty is not an uncertainty: it gets code 4.
  int code_of(double uncertainty_s) const;

  // Upper bound of the class of a code, seconds: bounds[code] for 0..3. Code 4 has no
  // upper bound; it is given twice B3, the first value that the import maps back to 4
  // with room to spare. Codes outside 0..4 throw std::out_of_range.
  double upper_bound(int code) const;
};

// Parse "B0,B1,B2,B3", the value of --classes: four positive decimal numbers of seconds,
// strictly increasing, separated by commas (blanks around a number allowed). Throws the
// command line's UsageError with the reason and the offending text.
PickClasses parse_pick_classes(std::string_view text);

}  // namespace common
