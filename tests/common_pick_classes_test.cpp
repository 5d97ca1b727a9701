/*
 * Checks how a pick's uncertainty becomes a class code from 0 to 4 and how the four bounds between
 * the codes are read from text. The tests use a default-built set of bounds or one parsed from a
 * comma-separated string, then go from uncertainty to code and from code back to its upper bound.
 * Text that cannot give four rising bounds must raise a usage error that quotes it.
 */
#include "common/pick_classes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/error.h"

namespace {

TEST(PickClasses, CodesAtAndAcrossTheDefaultBounds) {
  // Each bound belongs to the lower code: 0.05 is still 0, while 0.0500001 is already 1, so any
  // rounding allowance has to stay below 1e-7. Negative and NaN uncertainties get the worst code,
  // 4.
  const common::PickClasses c;
  struct Case { double u; int code; };
  const Case cases[] = {
      {0.0, 0},  {0.05, 0}, {0.0500001, 1}, {0.10, 1}, {0.1000001, 2}, {0.2, 2},
      {0.2000001, 3}, {0.4, 3}, {0.4000001, 4}, {5.0, 4}, {-0.1, 4}, {std::nan(""), 4},
      // A bound computed as the mean of a lower and upper uncertainty lands on the bound.
      {(0.07 + 0.13) / 2, 1}, {(0.3 + 0.1) / 2, 2},
  };
  for (const auto& k : cases) EXPECT_EQ(c.code_of(k.u), k.code) << "uncertainty " << k.u;
}

TEST(PickClasses, UpperBoundOfEachCodeMapsBackToTheCode) {
  for (const char* text : {"0.05,0.10,0.20,0.40", "0.01,0.02,0.5,1.5"}) {
    const common::PickClasses c = common::parse_pick_classes(text);
    for (int code = 0; code <= 4; ++code) EXPECT_EQ(c.code_of(c.upper_bound(code)), code) << text << " code " << code;
  }
  // Code 4 is open-ended, so its value must lie beyond the last bound or it would map back to 3;
  // the defaults give 0.80 against a last bound of 0.40.
  const common::PickClasses c;
  EXPECT_DOUBLE_EQ(c.upper_bound(2), 0.20);
  EXPECT_DOUBLE_EQ(c.upper_bound(4), 0.80);
  EXPECT_THROW(c.upper_bound(5), std::out_of_range);
  EXPECT_THROW(c.upper_bound(-1), std::out_of_range);
}

TEST(PickClasses, ParsesFourIncreasingPositiveBounds) {
  const common::PickClasses c = common::parse_pick_classes(" 0.02, 0.04,0.08 ,0.16");
  EXPECT_DOUBLE_EQ(c.bounds[0], 0.02);
  EXPECT_DOUBLE_EQ(c.bounds[1], 0.04);
  EXPECT_DOUBLE_EQ(c.bounds[2], 0.08);
  EXPECT_DOUBLE_EQ(c.bounds[3], 0.16);
}

TEST(PickClasses, RefusesBoundsThatCannotBeClasses) {
  struct Case { const char* text; const char* reason; };
  const Case cases[] = {
      {"", "fewer than four"},
      {"0.1,0.2,0.3", "fewer than four"},
      {"0.1,0.2,0.3,0.4,0.5", "more than four"},
      {"0.1,,0.3,0.4", "number 2 is empty"},
      {"0.1,0.2,0.3,", "number 4 is empty"},
      {"0.1,0.2x,0.3,0.4", "\"0.2x\" is not a number"},
      {"0.1,0.2,0.3,inf", "\"inf\" is not a number"},
      {"0.1,0.2,0.3,nan", "\"nan\" is not a number"},
      {"0.1,0.2,0.3,1e999", "\"1e999\" is not a number"},
      {"0,0.2,0.3,0.4", "\"0\" is not above 0"},
      {"-0.1,0.2,0.3,0.4", "\"-0.1\" is not above 0"},
      {"0.1,0.2,0.2,0.4", "\"0.2\" is not greater than the number before it"},
      {"0.4,0.3,0.2,0.1", "\"0.3\" is not greater"},
  };
  for (const auto& k : cases) {
    try {
      common::parse_pick_classes(k.text);
      ADD_FAILURE() << "accepted \"" << k.text << "\"";
    } catch (const common::UsageError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(k.reason), std::string::npos) << what;
      // rfind() from position 0 matches only at the start, so the message must open with the whole
      // text as given.
      EXPECT_EQ(what.rfind(std::string("invalid value '") + k.text + "' of --classes: ", 0), 0u) << what;
    }
  }
}

}  // namespace
