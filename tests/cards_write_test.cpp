// Writing through edit-descriptor lists: every expected text below is worked out by
// hand from the rules of the descriptors, not taken from the program's output.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "cards/cards.h"
#include "tests/scratch.h"

namespace {

using cards::Format;
using cards::Overflow;

struct Case {
  std::string list;
  std::string got;
  std::string want;
};

template <class... V>
Case W(const std::string& list, const std::string& want, const V&... values) {
  return {list, cards::format(Format(list), values...), want};
}
template <class... V>
Case WF(const std::string& list, const std::string& want, const V&... values) {
  return {list + " (fewer decimals)", cards::format(Format(list, Overflow::FewerDecimals), values...), want};
}

void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << "list " << c.list;
}

TEST(CardsWrite, FixedPointRoundingAndShape) {
  check({
      // Half away from zero on the exact binary value: 0.125 is exact, 2.675f is
      // 2.67499995..., 0.375 and 2.5 are exact.
      W("(F4.2)", "0.13\n", 0.125f),
      W("(F5.2)", " 2.67\n", 2.675f),
      W("(F5.2)", "-0.38\n", -0.375f),
      W("(F4.0)", "  3.\n", 2.5f),
      W("(F4.0)", " -3.\n", -2.5f),
      W("(F5.0)", "  10.\n", 10.0f),
      W("(F6.3)", " 1.000\n", 0.9996f),
      W("(F9.4)", "  12.3456\n", 12.3456f),
      W("(F10.2)", "  12345.67\n", 12345.67f),
      // The leading zero is written when there is room and dropped when there is not.
      W("(F4.2)", "0.50\n", 0.5f),
      W("(F3.2)", ".50\n", 0.5f),
      W("(F5.2)", "-0.50\n", -0.5f),
      W("(F4.2)", "-.50\n", -0.5f),
      W("(F2.1)", ".5\n", 0.5f),
      // A negative value that rounds to zero keeps its sign; minus zero does not.
      W("(F5.2)", "-0.00\n", -0.001f),
      W("(F5.2)", " 0.00\n", -0.0f),
      W("(F5.2)", " 0.00\n", 0.0f),
      // Integers given to F are converted.
      W("(F7.2)", "  42.00\n", 42),
      // Overflow: asterisks fill the field.
      W("(F5.2)", "*****\n", 100.0f),
      W("(F5.2)", "*****\n", -10.0f),
      W("(F4.1)", "****\n", 99.96f),
      W("(F3.1)", "-.5\n", -0.5f),
      W("(F2.1)", "**\n", -0.5f),
      W("(F6.2)", "******\n", std::numeric_limits<float>::quiet_NaN()),
      W("(F6.2)", "******\n", std::numeric_limits<float>::infinity()),
      W("(F8.2)", "********\n", 1.0e30f),
      // Wide fields beyond the scaled fast path.
      W("(F25.2)", "        12345678901234.00\n", 12345678901234.0),
      W("(F25.1)", "    1152921504606846976.0\n", 1152921504606846976.0),  // 2^60
      W("(F22.2)", "    281474976710656.13\n", 281474976710656.125),  // 2^48 + 1/8: an exact tie
      W("(F22.2)", "    281474976710656.06\n", 281474976710656.0625),
  });
}

TEST(CardsWrite, FewerDecimalsKeepTheFieldWidth) {
  check({
      WF("(F5.2)", "123.5\n", 123.456f),
      WF("(F6.2)", "1500.0\n", 1500),
      WF("(F6.2)", "12345.\n", 12345),
      WF("(F5.2)", "*****\n", 123456),
      WF("(F5.2)", "-12.3\n", -12.34f),
      WF("(F5.2)", " 1.50\n", 1.5f),  // fits: unchanged
      WF("(F4.1)", "100.\n", 99.96f),  // rounds up into one more integer digit
  });
}

TEST(CardsWrite, ExponentForm) {
  check({
      W("(E18.8)", "    0.12500000E+02\n", 12.5f),
      W("(E16.8)", " -0.12345679E-03\n", -0.000123456789),
      W("(E20.6)", "        0.000000E+00\n", 0.0f),
      W("(E20.6)", "        0.100000E+01\n", 1),
      W("(E16.8)", "  0.10000000E+01\n", 0.999999999),  // rounds into the next decade
      W("(E10.3)", " 0.125E+00\n", 0.125),
      W("(E9.2)", " 0.13E+00\n", 0.125),    // half away from zero
      W("(E9.2)", " 0.56E+00\n", 0.565f),   // 0.56499999... is below the tie
      W("(E9.3)", "0.125E+00\n", 0.125),    // exactly fills
      W("(E9.3)", "-.125E+00\n", -0.125),  // leading zero dropped
      W("(E8.3)", "********\n", -0.125),
      W("(E12.4)", "  0.1000+101\n", 1.0e100),
      W("(E12.4)", "************\n", std::numeric_limits<double>::infinity()),
  });
}

TEST(CardsWrite, IntegersAndText) {
  check({
      W("(I5)", "   42\n", 42),
      W("(I5)", "  -42\n", -42),
      W("(I2)", "**\n", 100),
      W("(I2)", "**\n", -10),
      W("(I2)", "-9\n", -9),
      W("(I1)", "0\n", 0),
      W("(I4)", "  -2\n", -2.9f),  // a real given to I is truncated
      W("(I11)", "-2147483648\n", std::numeric_limits<int>::min()),
      W("(A6)", "   ABC\n", "ABC"),
      W("(A2)", "XY\n", "XYZ"),
      W("(A)", "hello\n", "hello"),
      W("(A1)", "S\n", 'S'),
      W("(A5)", " KRS1\n", cards::Text4("KRS1")),
      W("(1X,A4,'|')", " AB  |\n", cards::Text4("AB")),
      // A real holding four blanks (the blank pattern) written as text.
      W("(A4,'|')", "    |\n", [] {
        float f;
        const char blanks[4] = {' ', ' ', ' ', ' '};
        std::memcpy(&f, blanks, 4);
        return f;
      }()),
  });
}

TEST(CardsWrite, PositionsRecordsAndReversion) {
  const std::array<int, 5> five{1, 2, 3, 4, 5};
  check({
      // Skips and tabs alone add no trailing blanks; later writes overwrite.
      W("(I2,5X)", " 1\n", 1),
      W("(I2,T20)", " 1\n", 1),
      W("(A4,T2,'XY',T10,I2)", "AXYD      5\n", "ABCD", 5),
      W("(T10,'B',T6,'A')", "     A   B\n"),
      W("(5X,3X,'A')", "        A\n"),
      // Records: a slash ends one; empty records are empty lines.
      W("(/,/,/,'X')", "\n\n\nX\n"),
      W("('A',/,'B')", "A\nB\n"),
      W("('A',2/,'B')", "A\n\nB\n"),
      W("(' ***** DONE')", " ***** DONE\n"),
      // Reversion to the last top-level group, on a new record, with its repeat count.
      W("(I3,2(I4,F4.1))", "  1   2 3.0   4 5.0\n   6 7.0\n", 1, 2, 3.0f, 4, 5.0f, 6, 7.0f),
      W("(I2,2(I2))", " 1 2 3\n 4 5\n", 1, 2, 3, 4, 5),
      W("('X',(I2,'.'),'Y')", "X 1.Y\n 2.Y\n 3.Y\n", 1, 2, 3),
      W("(2I2)", " 1 2\n 3 4\n 5\n", 1, 2, 3, 4, 5),
      W("(20F5.2)", " 1.00 2.00\n", std::span<const int>(five).first(2)),
      W("(' QSPA(',I1,'): ',3F5.2,/,10X,3F5.2)", " QSPA(2):  1.00 2.00 3.00\n           4.00 5.00\n", 2,
        std::span<const int>(five)),
      // Output stops at the first data descriptor without a value; what comes before
      // it is still written.
      W("(5F10.2,13X,'(',F6.2,')')",
        "      1.00      2.00      3.00      4.00      5.00             (  0.25)\n", 1, 2, 3, 4, 5, 0.25f),
      W("(I2,' AND',I2,' END')", " 1 AND\n", 1),
      W("(3I3)", "\n"),
      // "$" ends the output without a line end (a prompt).
      W("(' NAME: ',$)", " NAME: "),
      // Doubled quotes inside a literal; either quote character.
      W("('IT''S',\"A\"\"B\")", "IT'SA\"B\n"),
  });
}

// The final solution line of the event report, with every field worked out by hand
// (columns counted with the carriage-control blank as column 1).
TEST(CardsWrite, FinalSolutionLine) {
  static const Format line(
      "(1X,I6,A1,2I2,F6.2,I3,A1,F5.2,I3,A1,F5.2,A1,F5.2,A1,F3.1,2I3,I4,I2,F5.2,F5.1,   F5.1,2(1X,A1),2A1,"
      "F5.2,2I3,2F5.2,2(I3,2F5.1),I2)");
  std::string got = cards::format(line, 850412, '*', 3, 7, 5.5f, 42, '-', 31.25f, 19, '-', 4.125f, ' ', 10.0f, '*',
                                  2.3f, 12, 8, 95, 1, 0.125f, 1.25f, 1234.5f, 'B', 'A', '1', 'C', -0.004f, 2, 14,
                                  -0.01f, 0.2f, 5, 9.75f, 0.0f, 0, 0.0f, 0.0f, 7);
  const std::string want =
      " 850412*"        // 1-8: carriage control, date, date mark
      " 3 7  5.50"      // 9-18: hour, minute, seconds
      " 42-31.25"       // 19-27: latitude
      " 19- 4.13"       // 28-36: longitude (4.125 rounds away from zero)
      " 10.00*"         // 37-43: blank, depth, depth mark
      "2.3 12  8  95 1" // 44-58: MAG, NO, DM, GAP, model
      " 0.13  1.3*****" // 59-73: RMS, ERH, ERZ too wide for F5.1
      " B A1C"          // 74-79: Q, QS, "1", QD
      "-0.00  2 14"     // 80-90: ADJ, IN, NR
      "-0.01 0.20"      // 91-100: AVR, AAR
      "  5  9.8  0.0"   // 101-113: NM, CLAS, SDXM
      "  0  0.0  0.0"   // 114-126: NF, AVFA, SDFM
      " 7\n";           // 127-128: iteration
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.size(), 129u);

  // The variant with a blank ERZ written as text in the same five columns.
  static const Format blank_erz("(F5.2,F5.1,  A5,'|')");
  EXPECT_EQ(cards::format(blank_erz, 0.125f, 1.25f, cards::Text4("    ")), " 0.13  1.3     |\n");
}

// A station line of the event report: the tab back to column 6 writes the station mark
// over the first column of the distance, and an S-P weight of 11111 overflows F4.2.
TEST(CardsWrite, StationLineWithTabBack) {
  static const Format line(
      "(1X,A4,F6.1,2I4,1X,A4,1X,2I2,4F6.2, F6.2,A2,F4.2,I4,I4,F5.0,I2, F4.1,A1,1X,F7.2,I4, F4.1,A1,1X,A4, "
      "3F6.2,A2,F4.2,   T6, A1)");
  std::string got = cards::format(line, cards::Text4("TALG"), 123.45f, 45, 97, cards::Text4("IPD1"), 3, 7, 12.34f,
                                  21.5f, 21.41f, 0.0f, 0.09f, "  ", 0.75f, 120, 8, 12.0f, 1, 2.3f, ' ', 0.25f, 3, 2.1f,
                                  '*', cards::Text4("ES 2"), 20.5f, 37.6f, -0.125f, "  ", 11111.0f, '*');
  const std::string want =
      " TALG*123.4  45  97 IPD1  3 7"  // 1-29 (123.45f is 123.44999..., so 123.4)
      " 12.34 21.50 21.41  0.00  0.09"  // 30-59
      "  0.75 120   8  12. 1"           // 60-80
      " 2.3     0.25   3 2.1* ES 2"     // 81-107
      " 20.50 37.60 -0.13  ****\n";     // 108-131
  EXPECT_EQ(got, want);
}

TEST(CardsWrite, SpansAndWords) {
  const std::array<float, 3> reals{1.5f, -2.25f, 3.0f};
  const std::array<cards::Text4, 2> codes{cards::Text4("AB"), cards::Text4("CDEF")};
  cards::Text<12> heading("SEISMIC NET");
  EXPECT_EQ(cards::format(Format("(3F6.2)"), std::span<const float>(reals)), "  1.50 -2.25  3.00\n");
  EXPECT_EQ(cards::format(Format("(2A4,'|')"), std::span<const cards::Text4>(codes)), "AB  CDEF|\n");
  EXPECT_EQ(cards::format(Format("(5X,3A4,'|')"), cards::words<4>(heading)), "     SEISMIC NET |\n");
  // An empty span gives nothing and the next value takes the field.
  EXPECT_EQ(cards::format(Format("(2I3)"), std::span<const int>(), 7), "  7\n");
}

TEST(CardsWrite, AppendsAndOutputFile) {
  std::string out = "keep\n";
  cards::format_into(out, Format("(I3)"), {5});
  EXPECT_EQ(out, "keep\n  5\n");

  const scratch::Dir dir;
  const std::string path = dir.file("output.txt");
  {
    cards::Output o;
    ASSERT_TRUE(o.open(path));
    static const Format prompt("(' FILE? ',$)");
    static const Format row("(1X,A4,F6.1)");
    o.write(prompt);
    o.write(row, cards::Text4("KRS"), 12.25f);
    o.line("0PLAIN");
    o.write(Format("(/,' END')"));
    EXPECT_TRUE(o.close());
  }
  EXPECT_EQ(scratch::read_file(path), " FILE?  KRS   12.3\n0PLAIN\n\n END\n");

  cards::Output bad;
  EXPECT_FALSE(bad.open("/nonexistent-directory/x.txt"));
}

TEST(CardsWrite, MisuseIsAFormatError) {
  EXPECT_THROW(cards::format(Format("(' X')"), 1), cards::FormatError);   // no field for the value
  EXPECT_THROW(cards::format(Format("(I3)"), "AB"), cards::FormatError);  // text to a number
  EXPECT_THROW(cards::format(Format("(F5.2)"), "AB"), cards::FormatError);
}

}  // namespace
