// The calendar rules against hand-checked dates.
#include <gtest/gtest.h>

#include "common/calendar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

namespace cal = common::calendar;

// Two-digit years split between 79 and 80: 79 becomes 2079 and 80 becomes 1980. An int drops
// leading zeros, so 101 stands for 000101 and gives 20000101.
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
  // Besides the leap-year rule, the cases try month 0 and 13, day 0, a day past the month's end
  // and a negative number; each must be refused.
  for (const Case& c : {Case{20000229, true},  // divisible by 400
                        Case{19000229, false}, Case{20240229, true}, Case{20230229, false}, Case{20230228, true},
                        Case{20231301, false}, Case{20230001, false}, Case{20230132, false}, Case{20230100, false},
                        Case{20230431, false}, Case{20230430, true}, Case{20231231, true}, Case{-20230101, false}}) {
    EXPECT_EQ(cal::valid_date(c.date), c.valid) << c.date;
  }
  // A month outside 1 to 12 has a length of 0, so no day number can fit in it.
  EXPECT_EQ(cal::days_in_month(2023, 13), 0);
  EXPECT_EQ(cal::days_in_month(1996, 2), 29);
}

TEST(Calendar, DayNumbers) {
  struct Case {
    int y, m, d;
    long long days;
  };
  // The counts can be checked by hand: 1970 to 2000 is 30 * 365 days plus 7 leap days, 10957; 1900
  // to 1970 is 70 * 365 plus 17, 25567.
  for (const Case& c : {Case{1970, 1, 1, 0}, Case{1969, 12, 31, -1}, Case{2000, 1, 1, 10957}, Case{2024, 3, 1, 19783},
                        Case{1900, 1, 1, -25567}}) {
    EXPECT_EQ(cal::days_from_civil(c.y, c.m, c.d), c.days);
    int y, m, d;
    cal::civil_from_days(c.days, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  // Walking day by day from 1899-12-31 with the month lengths gives the same numbers.
  int y = 1899, m = 12, d = 31;
  // At the top of each pass n is the day number of y-m-d; the body advances the date first, hence
  // the comparison with n + 1. The last date checked is 2101-01-01, so the walk crosses the
  // ordinary years 1900 and 2100 and the leap year 2000.
  for (long long n = cal::days_from_civil(y, m, d); y < 2101; ++n) {
    if (++d > cal::days_in_month(y, m)) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
    // An assertion that stops the test, since one wrong step would otherwise repeat its failure
    // over tens of thousands of days.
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
  // Dates are yymmdd, so 101 (2000-01-01) steps back across the century to 991231. Input that is
  // no day of the calendar comes back unchanged.
  for (const Case& c : {Case{230215, 230214}, Case{230301, 230228}, Case{240301, 240229}, Case{301, 229},  // 2000
                        Case{800301, 800229},                                                            // 1980
                        Case{990101, 981231}, Case{101, 991231}, Case{230501, 230430},
                        Case{231315, 231315}, Case{230230, 230230}, Case{230200, 230200}}) {  // not a day
    EXPECT_EQ(cal::previous_day(c.date), c.before) << c.date;
  }
}

// ---- Instants, against the C library's calendar (timegm, gmtime_r) -----------------

double unix_time(const char* iso) {
  std::tm tm{};
  int sec = 0;
  // The last %d stops at a point or a Z, so the fraction is picked up separately below.
  std::sscanf(iso, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &sec);
  double frac = 0;
  if (const char* dot = std::strchr(iso, '.')) frac = std::atof(dot);
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = sec;
  // timegm takes the fields as UTC, so the result does not depend on the time zone of the machine.
  return double(timegm(&tm)) + frac;
}

TEST(Instant, ParsedAgainstTheSystemCalendar) {
  using common::calendar::parse_iso8601;
  for (const char* t : {"2021-01-01T02:27:08.390000", "1967-01-30T01:20:28Z", "2000-02-29T23:59:59.999999Z",
                        "1900-01-01T00:00:00", "2099-12-31T12:00:00.5"}) {
    const auto m = parse_iso8601(t);
    ASSERT_TRUE(m) << t;
    // The parsed value counts microseconds. Near 4e9 seconds neighbouring doubles lie about 5e-7
    // apart, so a much tighter tolerance would fail on representation alone.
    EXPECT_NEAR(double(*m) / 1e6, unix_time(t), 1e-6) << t;
  }
  // The offset is taken off the local time: 12:00 at +02:00 is 10:00 UTC, and 08:30 at -01:30 is
  // 10:00 as well.
  EXPECT_EQ(*parse_iso8601("2015-07-31T12:00:00+02:00"), *parse_iso8601("2015-07-31T10:00:00Z"));
  EXPECT_EQ(*parse_iso8601("2015-07-31T08:30:00-01:30"), *parse_iso8601("2015-07-31T10:00:00Z"));
  EXPECT_EQ(*parse_iso8601("2015-07-31"), *parse_iso8601("2015-07-31T00:00:00"));
  EXPECT_EQ(*parse_iso8601(" 2015-07-31t10:00 "), *parse_iso8601("2015-07-31T10:00:00,0"));
  // Hour 24 is accepted only as the midnight that ends the day; 24:00:01 is among the refused
  // texts below.
  EXPECT_EQ(*parse_iso8601("2015-07-31T24:00:00"), *parse_iso8601("2015-08-01"));
  // Digits beyond the sixth decimal are rounded: half a microsecond goes up to one.
  EXPECT_EQ(*parse_iso8601("2015-07-31T00:00:00.0000005"), *parse_iso8601("2015-07-31T00:00:00.000001"));
  for (const char* t : {"2021-13-01T00:00:00", "2021-02-29T00:00:00", "2021-01-01T25:00:00", "2021-01-01T10:61:00",
                        "2021-01-01T24:00:01", "yesterday", "2021-01-01T10:00:00.", "2021-01-01T10:00:00Q", ""})
    EXPECT_FALSE(parse_iso8601(t)) << t;
}

TEST(Instant, FormattedAgainstTheSystemCalendar) {
  using common::calendar::Instant;
  using common::calendar::iso8601;
  // Whole seconds: the C library's own ISO form of the same count.
  for (const std::time_t s : {std::time_t(0), std::time_t(1767225600), std::time_t(-2208988800), std::time_t(951868799),
                              std::time_t(-1)}) {
    std::tm tm{};
    gmtime_r(&s, &tm);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &tm);
    EXPECT_EQ(iso8601(Instant(s) * common::calendar::MICROS_PER_SECOND, 0), expected) << s;
  }
  // The fraction is cut to the decimals asked for; before 1970 the second is counted from
  // the minute below.
  const Instant t = *common::calendar::parse_iso8601("2021-04-30T15:51:58.678901Z");
  EXPECT_EQ(iso8601(t, 1), "2021-04-30T15:51:58.6Z");
  // Rounding would give .68 here.
  EXPECT_EQ(iso8601(t, 2), "2021-04-30T15:51:58.67Z");
  EXPECT_EQ(iso8601(t, 3), "2021-04-30T15:51:58.678Z");
  EXPECT_EQ(iso8601(t, 6), "2021-04-30T15:51:58.678901Z");
  EXPECT_EQ(iso8601(-common::calendar::MICROS_PER_CENTISECOND, 2), "1969-12-31T23:59:59.99Z");
  EXPECT_EQ(common::calendar::iso8601_date(t), "2021-04-30");
  // One microsecond before the epoch already belongs to the previous day; division truncating
  // toward zero would give 1970-01-01.
  EXPECT_EQ(common::calendar::iso8601_date(-1), "1969-12-31");
  // Written and read back.
  for (const char* text : {"1967-01-30T01:20:28.50Z", "2000-02-29T23:59:59.99Z", "1969-12-31T00:00:00.01Z"})
    EXPECT_EQ(iso8601(*common::calendar::parse_iso8601(text), 2), text);
}

TEST(Instant, OfACivilDateAndTime) {
  using common::calendar::instant_of;
  EXPECT_EQ(*instant_of(1970, 1, 1), 0);
  EXPECT_EQ(*instant_of(1970, 1, 2, 0, 0, 0, 5), common::calendar::MICROS_PER_DAY + 5);
  EXPECT_EQ(*instant_of(2021, 3, 1, 15, 10, 23, 280000), *common::calendar::parse_iso8601("2021-03-01T15:10:23.28"));
  EXPECT_FALSE(instant_of(2021, 2, 29));
  EXPECT_FALSE(instant_of(2021, 1, 1, 23, 60));
  EXPECT_FALSE(instant_of(2021, 1, 1, -1));
  std::int64_t in_day = 0;
  // The day is rounded down, which keeps the remainder in in_day non-negative: -1 is day -1 plus a
  // whole day less one microsecond.
  EXPECT_EQ(common::calendar::day_of(-1, in_day), -1);
  EXPECT_EQ(in_day, common::calendar::MICROS_PER_DAY - 1);
}

}  // namespace
