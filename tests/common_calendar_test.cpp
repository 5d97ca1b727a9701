// The calendar rules against hand-checked dates.
#include <gtest/gtest.h>

#include "common/calendar.h"

namespace {

namespace cal = common::calendar;

TEST(Calendar, CenturyOfTwoDigitYears) {
  struct Case {
    int yy, year, yymmdd, full;
  };
  for (const Case& c : {Case{0, 2000, 101, 20000101}, Case{79, 2079, 791231, 20791231},
                        Case{80, 1980, 800101, 19800101}, Case{99, 1999, 991231, 19991231}}) {
    EXPECT_EQ(cal::full_year(c.yy), c.year);
    EXPECT_EQ(cal::full_date(c.yymmdd), c.full);
  }
}

TEST(Calendar, ValidDates) {
  struct Case {
    int date;
    bool valid;
  };
  for (const Case& c : {Case{20000229, true},  // divisible by 400
                        Case{19000229, false}, Case{20240229, true}, Case{20230229, false}, Case{20230228, true},
                        Case{20231301, false}, Case{20230001, false}, Case{20230132, false}, Case{20230100, false},
                        Case{20230431, false}, Case{20230430, true}, Case{20231231, true}, Case{-20230101, false}}) {
    EXPECT_EQ(cal::valid_date(c.date), c.valid) << c.date;
  }
  EXPECT_EQ(cal::days_in_month(2023, 13), 0);
  EXPECT_EQ(cal::days_in_month(1996, 2), 29);
}

TEST(Calendar, DayNumbers) {
  struct Case {
    int y, m, d;
    long long days;
  };
  for (const Case& c : {Case{1970, 1, 1, 0}, Case{1969, 12, 31, -1}, Case{2000, 1, 1, 10957}, Case{2024, 3, 1, 19783},
                        Case{1900, 1, 1, -25567}}) {
    EXPECT_EQ(cal::days_from_civil(c.y, c.m, c.d), c.days);
    int y, m, d;
    cal::civil_from_days(c.days, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  // Walking day by day from 1899-12-31 with the month lengths gives the same numbers.
  int y = 1899, m = 12, d = 31;
  for (long long n = cal::days_from_civil(y, m, d); y < 2101; ++n) {
    if (++d > cal::days_in_month(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    ASSERT_EQ(cal::days_from_civil(y, m, d), n + 1) << y << '-' << m << '-' << d;
    int yy, mm, dd;
    cal::civil_from_days(n + 1, yy, mm, dd);
    ASSERT_EQ(yy * 10000 + mm * 100 + dd, y * 10000 + m * 100 + d);
  }
}

TEST(Calendar, PreviousDay) {
  struct Case {
    int date, before;
  };
  for (const Case& c : {Case{230215, 230214}, Case{230301, 230228}, Case{240301, 240229}, Case{301, 229},  // 2000
                        Case{800301, 800229},                                                            // 1980
                        Case{990101, 981231}, Case{101, 991231}, Case{230501, 230430},
                        Case{231315, 231315}, Case{230230, 230230}, Case{230200, 230200}}) {  // not a day
    EXPECT_EQ(cal::previous_day(c.date), c.before) << c.date;
  }
}

}  // namespace
