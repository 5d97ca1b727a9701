// Reading fields of cards: numbers with implied and explicit decimals, blanks, signs,
// exponents, text widths, tab positions, and the errors a malformed field raises.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <span>
#include <string>

#include "cards/cards.h"
#include "cards/layouts.h"
#include "tests/scratch.h"

namespace {

using cards::Format;

struct RealCase {
  const char* list;
  const char* card;
  float want;
};

TEST(CardsRead, RealFields) {
  const RealCase cases[] = {
      {"(F9.4)", "   123456", 12.3456f},  // implied decimals
      {"(F5.2)", "  1.5", 1.5f},           // an explicit point overrides them
      {"(F5.2)", "1.5  ", 1.5f},           // left-justified with the point
      {"(F4.2)", " 2 5", 0.25f},           // blanks inside are ignored
      {"(F5.2)", "  25 ", 0.25f},          // a trailing blank is not a zero
      {"(F5.2)", "     ", 0.0f},           // all blank
      {"(F5.2)", "", 0.0f},                // beyond the end of the line
      {"(F5.2)", " -125", -1.25f},
      {"(F5.2)", "+1.25", 1.25f},
      {"(F5.2)", "-    ", 0.0f},            // a sign alone
      {"(F6.2)", " 1.5E2", 150.0f},        // exponent with a point
      {"(F6.2)", "  15E2", 15.0f},         // 0.15 times 100
      {"(F6.1)", "1.5D-1", 0.15f},
      {"(F6.2)", " 1.5+2", 150.0f},        // exponent given by its sign alone
      {"(F6.2)", "  .5e1", 5.0f},
      {"(F1.0)", "7", 7.0f},
      {"(F4.0)", " 120", 120.0f},
      {"(F4.0)", "1.25", 1.25f},
      {"(3X,F5.2)", "XYZ 1234", 12.34f},  // columns before the field are skipped
      {"(T4,F2.0)", "abc12", 12.0f},
      {"(F8.2)", "1.0E-60", 0.0f},         // too small for a real: zero
      {"(F8.0)", "1E-99999", 0.0f},
  };
  for (const RealCase& c : cases) {
    float v = -99.0f;
    cards::read(Format(c.list), c.card, v);
    EXPECT_FLOAT_EQ(v, c.want) << c.list << " |" << c.card << "|";
  }
}

TEST(CardsRead, IntegerFieldsAndConversions) {
  struct Case {
    const char* list;
    const char* card;
    int want;
  };
  const Case cases[] = {
      {"(I5)", "   42", 42},
      {"(I5)", "42   ", 42},      // blanks are ignored, not zeros
      {"(I5)", " 4 2 ", 42},
      {"(I5)", "  -42", -42},
      {"(I5)", "+0042", 42},
      {"(I3)", "   ", 0},
      {"(I8)", "85041203", 85041203},
      {"(I11)", "-2147483648", -2147483647 - 1},
      {"(I2,I2)", "1234", 12},     // the first field only
      {"(F5.2)", " 1299", 12},     // a real into an integer is truncated
  };
  for (const Case& c : cases) {
    int v = -99;
    cards::read(Format(c.list), c.card, v);
    EXPECT_EQ(v, c.want) << c.list << " |" << c.card << "|";
  }
  float f = 0;
  double d = 0;
  cards::read(Format("(I3,F12.6)"), " 17 1.2345678912345", f, d);
  EXPECT_EQ(f, 17.0f);
  EXPECT_DOUBLE_EQ(d, 1.234567891);  // the field ends at column 15
}

TEST(CardsRead, TextWidths) {
  cards::Text4 t;
  char ch = '?';
  cards::read(Format("(A4)"), "ABCD", t);
  EXPECT_EQ(t, cards::Text4("ABCD"));
  cards::read(Format("(A6)"), "ABCDEF", t);  // wider field: its rightmost characters
  EXPECT_EQ(t, cards::Text4("CDEF"));
  cards::read(Format("(A2)"), "ABCD", t);  // narrower field: padded with blanks
  EXPECT_EQ(t, cards::Text4("AB  "));
  cards::read(Format("(A1)"), "Q", t);  // one column held as the character and three blanks
  EXPECT_EQ(t, cards::Text4("Q   "));
  cards::read(Format("(A4)"), "AB", t);  // short line
  EXPECT_EQ(t, cards::Text4("AB  "));
  cards::read(Format("(A)"), "WXYZ", t);  // no width: the length of the destination
  EXPECT_EQ(t, cards::Text4("WXYZ"));
  cards::read(Format("(3X,A1)"), "abcd", ch);
  EXPECT_EQ(ch, 'd');

  std::array<cards::Text4, 3> codes;
  cards::read(Format("(3A4)"), "KRS1  TAL", std::span<cards::Text4>(codes));
  EXPECT_EQ(codes[0], cards::Text4("KRS1"));
  EXPECT_EQ(codes[1], cards::Text4("  TA"));
  EXPECT_EQ(codes[2], cards::Text4("L   "));

  cards::Text<12> heading;
  cards::read(Format("(T3,3A4)"), "..NORTH RIDGE NET", cards::words<4>(heading));
  EXPECT_EQ(heading, cards::Text<12>("NORTH RIDGE "));
}

TEST(CardsRead, SpansAndRepeatedGroups) {
  std::array<int, 4> codes{};
  std::array<float, 4> values{};
  cards::read(Format("(4I1,2(I4,F4.1))"), "1234  10 2.5  20 3.5", std::span<int>(codes).first(4));
  EXPECT_EQ(codes, (std::array<int, 4>{1, 2, 3, 4}));
  int a = 0, b = 0;
  float x = 0, y = 0;
  cards::read(Format("(4X,2(I4,F4.1))"), "1234  10 2.5  20 3.5", a, x, b, y);
  EXPECT_EQ(a, 10);
  EXPECT_FLOAT_EQ(x, 2.5f);
  EXPECT_EQ(b, 20);
  EXPECT_FLOAT_EQ(y, 3.5f);
  cards::read(Format("(20F4.2)"), "  25 100  -5", std::span<float>(values));
  EXPECT_FLOAT_EQ(values[0], 0.25f);
  EXPECT_FLOAT_EQ(values[1], 1.0f);
  EXPECT_FLOAT_EQ(values[2], -0.05f);
  EXPECT_FLOAT_EQ(values[3], 0.0f);
  // More destinations than the list reads from one card is a fault of the program.
  EXPECT_THROW(cards::read(Format("(I2)"), "1 2", a, b), cards::FormatError);
}

// The phase card: several fields overlap, and the whole card is also read as text.
TEST(CardsRead, PhaseCard) {
  const Format& phase = cards::layouts().phase;
  // Columns: 1-4 station, 5-8 remark, 10-17 date and hour, 18-19 minute, 20-24 P seconds,
  // 25-29 period, 32-36 S seconds, 37-40 S remark, 44-55 amplitude, period and channel,
  // 63 code, 66-70 correction, 80 a mark.
  std::string card = "TALGIPD1 8504120307 1234   50   2050ES 2    120  08  12       K   -025      999";
  card += "!";  // column 80
  ASSERT_EQ(card.size(), 80u);
  cards::Text4 stn, prmk, srmk, instruction, p_text, s_text;
  char col63 = ' ', motion = ' ';
  float p_code = -1, p_sec = 0, period = 0, s_sec = 0, s_code = -1, amx = 0, prx = 0, calx = 0, correction = 0;
  int date_hour = 0, minute = 0;
  cards::Text<80> image;
  cards::read(phase, card, stn, prmk, p_code, date_hour, minute, p_sec, period, s_sec, srmk, s_code, amx, prx, calx,
              correction, cards::words<4>(image), col63, instruction, p_text, motion, s_text);
  EXPECT_EQ(stn, cards::Text4("TALG"));
  EXPECT_EQ(prmk, cards::Text4("IPD1"));
  EXPECT_EQ(p_code, 1.0f);
  EXPECT_EQ(date_hour, 85041203);
  EXPECT_EQ(minute, 7);
  EXPECT_FLOAT_EQ(p_sec, 12.34f);
  EXPECT_FLOAT_EQ(period, 0.5f);
  EXPECT_FLOAT_EQ(s_sec, 20.5f);
  EXPECT_EQ(srmk, cards::Text4("ES 2"));
  EXPECT_EQ(s_code, 2.0f);
  EXPECT_EQ(amx, 120.0f);
  EXPECT_EQ(prx, 8.0f);
  EXPECT_EQ(calx, 12.0f);
  EXPECT_FLOAT_EQ(correction, -0.25f);
  EXPECT_EQ(image.view(), card);
  EXPECT_EQ(col63, 'K');
  EXPECT_EQ(instruction, cards::Text4("IPD1"));
  EXPECT_EQ(p_text, cards::Text4("1234"));
  EXPECT_EQ(motion, 'D');
  EXPECT_EQ(s_text, cards::Text4(" 205"));

  // An instruction card: only a few columns punched, the rest reads as blanks and zeros.
  cards::read(phase, "        ", stn, prmk, p_code, date_hour, minute, p_sec, period, s_sec, srmk, s_code, amx, prx,
              calx, correction, cards::words<4>(image), col63, instruction, p_text, motion, s_text);
  EXPECT_TRUE(stn.blank());
  EXPECT_EQ(p_code, 0.0f);
  EXPECT_EQ(date_hour, 0);
  EXPECT_EQ(s_sec, 0.0f);
  EXPECT_TRUE(image.blank());
  EXPECT_TRUE(s_text.blank());
}

TEST(CardsRead, MalformedFieldsNameTheirColumns) {
  struct Case {
    const char* list;
    std::string_view card;
    int first, last;
    const char* message;
  };
  const Case cases[] = {
      {"(19X,F5.2)", "                   1x.50", 20, 24, "\"1x.50\" is not a number"},
      {"(I5)", " 1.50", 1, 5, "\" 1.50\" is not an integer"},
      {"(I3,I3)", "  1 -+", 4, 6, "\" -+\" is not an integer"},
      {"(T10,F3.1)", "         .", 10, 12, "\".  \" is not a number"},
      {"(F5.2)", "1.2.3", 1, 5, "\"1.2.3\" is not a number"},
      {"(F5.2)", "  1E ", 1, 5, "\"  1E \" is not a number"},
      {"(F5.2)", "--1  ", 1, 5, "\"--1  \" is not a number"},
      {"(F5.2)", "1,5  ", 1, 5, "\"1,5  \" is not a number"},
      {"(F8.2)", "  1.0E99", 1, 8, "\"  1.0E99\" is out of range"},
      {"(F8.0)", "605E8750", 1, 8, "\"605E8750\" is out of range"},  // beyond any real
      {"(I12)", " 99999999999", 1, 12, "\" 99999999999\" is out of range"},
      {"(I3)", std::string_view("1\0" "2", 3), 1, 3, "\"1?2\" is not an integer"},
  };
  for (const Case& c : cases) {
    int i = 0, j = 0;
    float f = 0;
    try {
      if (std::string_view(c.list).find('I') != std::string_view::npos)
        cards::read(Format(c.list), c.card, i, j);
      else
        cards::read(Format(c.list), c.card, f);
      ADD_FAILURE() << c.list << " |" << c.card << "| was accepted";
    } catch (const cards::FieldError& e) {
      EXPECT_EQ(e.first_column, c.first) << c.list;
      EXPECT_EQ(e.last_column, c.last) << c.list;
      EXPECT_STREQ(e.what(), c.message) << c.list;
    }
  }
}

TEST(CardsRead, BadListsAreFormatErrors) {
  const char* lists[] = {
      "I5",          // no parentheses
      "(I5",         // unclosed
      "(I5))",       // text after the end
      "(F5)",        // no decimals
      "(F5.)",       //
      "(I)",         // no width
      "(Q5)",        // unknown descriptor
      "(0I5)",       // zero repeat
      "(3T5)",       // tab with a count
      "('abc)",      // unterminated literal
      "(2())",       // empty group
      "(E10.0)",     // no digits
      "(((((((((I1)))))))))",  // too deep
  };
  for (const char* l : lists) EXPECT_THROW(Format f(l), cards::FormatError) << l;
  try {
    Format f("(I5,Q2)");
    FAIL();
  } catch (const cards::FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("position 5"), std::string::npos) << e.what();
  }
  int a = 0, b = 0;
  EXPECT_THROW(cards::read(Format("(I2,/,I2)"), "12", a, b), cards::FormatError);  // no slash on input
}

// The report lines of the system compile (the cards and records are compiled by their
// layouts).
TEST(CardsRead, ReportLinesCompile) {
  const char* lists[] = {
      "(40X,12A4)", "(' STANDARD ',13F9.4)", "(/,' QSPA(',I1,'): ',20F5.2,/,10X,20F5.2)", "(3X,2F10.3)", "(7E18.8)",
      "(/,/,/,'***** DATA *****',/,/,4X,'K',8X,'W',14X,'X1',14X,'X2',14X,'X3',14X,'X4',/)", "(I5,8E16.8)",
      "(/,/,/,'********** STEPWISE MULTIPLE REGPESSION ANALYSIS',' **********',/,/,' NUMBER OF DATA..."
      ".................',I5,/,' NUMBEP OF INDEPENDENT VARIABLES...',I5,/,' CRITICAL F-VALUE..................',"
      "F8.2)",
      "(/,/,' ***** STEP NO.',I2,' *****',5X,'KZ =',I2,5X,'KF =',I2)", "(I5,3E20.6)",
      "(5X,2A4,1X,I6,2I2,F5.2,7X,F5.2)", "(40X,F10.2,23X,'0.00')", "(5F10.2,22X,'(',F6.2,')',/)",
      "(/,/,2A4,9X,2I1,F5.2,1X,2(I4,F6.2),'--- RUN AGAIN ---')",
      "(1X,A4,F6.1,2I4,1X,A4,1X,2I2,4F6.2, F6.2,A2,F4.2,I4,I4,F5.0,I2, F4.1,A1,1X,F7.2,I4, F4.1,A1,1X,A4, "
      "3F6.2,A2,F4.2,   T6, A1)",
      "(I3,1X,I8,2(1X,2I1),1X,F4.1,2(1X,F5.2),I3,1X,F4.1,I3,1X,F3.1,2X,I3,I5,1X,3F7.2,2X,8A5)", "(T85,8A5)",
  };
  for (const char* l : lists) EXPECT_NO_THROW(Format f(l)) << l;
  // The regression heading: literals, empty records and the values between them.
  static const Format heading(
      "(/,/,' ***** STEP NO.',I2,' *****',5X,'KZ =',I2,5X,'KF =',I2)");
  EXPECT_EQ(cards::format(heading, 3, 2, 1), "\n\n ***** STEP NO. 3 *****     KZ = 2     KF = 1\n");
}

// The card reader: line ends, line numbers, lines of any length and the messages of
// its errors.
TEST(CardsRead, CardReaderLinesAndMessages) {
  const scratch::Dir dir;
  const std::string path = dir.file("data.dat");
  std::string long_line(200, 'x');
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string text = "first\r\n  12 1x.50\n" + long_line + "\n\n" + std::string("bin\0ary", 7) + "\n  7";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  cards::CardReader r;
  EXPECT_FALSE(r.open(dir.file("no-such-file.dat")));
  ASSERT_TRUE(r.open(path));
  static const Format two("(I4,F6.2)");
  int n = 0;
  float x = 0;

  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), "first");  // CR LF stripped
  EXPECT_EQ(r.line_number(), 1);

  ASSERT_TRUE(r.next());
  try {
    r.parse(two, n, x);
    ADD_FAILURE() << "accepted";
  } catch (const cards::InputError& e) {
    EXPECT_STREQ(e.what(), (r.name() + ", line 2, columns 5-10: \" 1x.50\" is not a number\n  card: |  12 1x.50|").c_str());
  }
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), long_line);
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), "");
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), std::string_view("bin\0ary", 7));
  EXPECT_STREQ(r.error("unknown station", 1, 4).what(),
               (r.name() + ", line 5, columns 1-4: unknown station\n  card: |bin?ary|").c_str());
  EXPECT_STREQ(r.error("bad key", 3).what(), (r.name() + ", line 5, column 3: bad key\n  card: |bin?ary|").c_str());
  ASSERT_TRUE(r.read(two, n));  // last line without a line end
  EXPECT_EQ(n, 7);
  EXPECT_EQ(r.line_number(), 6);
  EXPECT_FALSE(r.next());
  EXPECT_FALSE(r.read(two, n, x));
  EXPECT_STREQ(r.end_of_file_error("the station list").what(),
               (r.name() + ", line 7: end of file while reading the station list").c_str());
}

}  // namespace
