// The records of the system read from real cards (the bundled example, the Calaveras
// data, the test data, a run of locate) and written back: each case gives the card, the
// fields read from it, checked by hand against the column tables, and the card the
// writer makes of those fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/records.h"

namespace {

using cards::StationLayout;
using cards::Text4;

// The text a record writer appends, without its line end.
template <class Write>
std::string written(Write write) {
  std::string out;
  write(out);
  EXPECT_FALSE(out.empty());
  if (!out.empty()) {
    EXPECT_EQ(out.back(), '\n');
    out.pop_back();
  }
  return out;
}

std::string pad(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

struct StationCase {
  const char* what;
  StationLayout layout;
  std::string card;
  cards::StationCard expected;
  std::string written;  // empty: the card itself
};

TEST(StationCard, ReadsAndWritesBothLayouts) {
  const std::vector<StationCase> cases = {
      {"layout B of the bundled example", StationLayout::B,
       "  ANN14158.99N 4416.92E1894  0.00    -1.61   0.00 1 0.00   1.00 1     200101   0",
       {"ANN1", ' ', 41, 58.99f, 'N', 44, 16.92f, 'E', 1894, 0, 0, 0, 0, -1.61f, 1, 0, 1.0f, 1, 200101, 0},
       ""},
      {"layout A with a mark, a delay model and two delays", StationLayout::A,
       "ABC1*42 30.50N 74 15.25E1200     2  0.50 -0.25  0.10 -0.20 3  1.50 1  7501011230",
       {"ABC1", '*', 42, 30.5f, 'N', 74, 15.25f, 'E', 1200, 2, 0.5f, -0.25f, 0.1f, -0.2f, 3, 0, 1.5f, 1, 750101, 1230},
       ""},
      {"layout A without hemisphere letters, cut short (blank columns read as zero)", StationLayout::A,
       "XY2  41  0.00  75 59.99  800     1  0.00  0.30             0       2",
       {"XY2 ", ' ', 41, 0, ' ', 75, 59.99f, ' ', 800, 1, 0, 0.3f, 0, 0, 0, 0, 0, 2, 0, 0},
       "XY2  41  0.00  75 59.99  800     1  0.00  0.30  0.00  0.00 0  0.00 2       0   0"},
      {"layout B, western longitude of the Calaveras network, implied decimals", StationLayout::B,
       " *CAO 3718.35N12140.50W  10   -12      123    -45 2    5   1025 3     900101 830",
       {"CAO ", '*', 37, 18.35f, 'N', 121, 40.5f, 'W', 10, 0, -0.12f, 0, -0.45f, 1.23f, 2, 0.05f, 10.25f, 3, 900101, 830},
       " *CAO 3718.35N12140.50W  10 -0.12     1.23  -0.45 2 0.05  10.25 3     900101 830"},
  };
  for (const StationCase& c : cases) {
    SCOPED_TRACE(c.what);
    cards::StationCard s;
    s.read(c.layout, c.card);
    const cards::StationCard& e = c.expected;
    EXPECT_EQ(s.stn, e.stn);
    EXPECT_EQ(s.mark, e.mark);
    EXPECT_EQ(s.lat_degrees, e.lat_degrees);
    EXPECT_FLOAT_EQ(s.lat_minutes, e.lat_minutes);
    EXPECT_EQ(s.lat_hemisphere, e.lat_hemisphere);
    EXPECT_EQ(s.long_degrees, e.long_degrees);
    EXPECT_FLOAT_EQ(s.long_minutes, e.long_minutes);
    EXPECT_EQ(s.long_hemisphere, e.long_hemisphere);
    EXPECT_EQ(s.elv, e.elv);
    EXPECT_EQ(s.m, e.m);
    EXPECT_FLOAT_EQ(s.dly1, e.dly1);
    EXPECT_FLOAT_EQ(s.dly2, e.dly2);
    EXPECT_FLOAT_EQ(s.xmgc, e.xmgc);
    EXPECT_FLOAT_EQ(s.fmgc, e.fmgc);
    EXPECT_EQ(s.kl, e.kl);
    EXPECT_FLOAT_EQ(s.prr, e.prr);
    EXPECT_FLOAT_EQ(s.calr, e.calr);
    EXPECT_EQ(s.ic, e.ic);
    EXPECT_EQ(s.date, e.date);
    EXPECT_EQ(s.hrmn, e.hrmn);
    EXPECT_EQ(cards::StationCard::code(c.layout, c.card), e.stn);
    EXPECT_EQ(written([&](std::string& o) { s.write(c.layout, o); }), c.written.empty() ? c.card : c.written);
    EXPECT_EQ(cards::recognise_station_layout(c.card), c.layout);
  }
}

TEST(StationCard, AFieldThatIsNoNumberNamesItsColumns) {
  cards::StationCard s;
  try {
    s.read(StationLayout::B, "  ANN14158.99N 4416.92E18x4  0.00");
    FAIL() << "no error";
  } catch (const cards::FieldError& e) {
    EXPECT_EQ(e.first_column, 24);
    EXPECT_EQ(e.last_column, 27);
  }
}

TEST(StationLayoutRules, TheRunTheDataFileAndAStationCardAlone) {
  EXPECT_EQ(cards::station_layout_of_run("1   "), StationLayout::A);
  EXPECT_EQ(cards::station_layout_of_run("    "), StationLayout::B);
  EXPECT_EQ(cards::station_layout_of_run("1  X"), StationLayout::B);
  EXPECT_EQ(cards::test_list_end_card(StationLayout::A), "1   ");
  EXPECT_EQ(cards::test_list_end_card(StationLayout::B), "");

  struct Case {
    const char* data;
    StationLayout layout;
  };
  const std::vector<Case> data_files = {
      {"\n  10. 200. 450. 1.73    4\n", StationLayout::B},
      {"1   \n  10. 200. 450.\n", StationLayout::A},
      {"HEAD                    A HEADING\r\nTEST        2    10.0000\r\n1\r\n  10.\r\n", StationLayout::A},
      {"TEST        2    10.0000\n\n1   \n", StationLayout::B},  // the blank card ended the list
      {"", StationLayout::B},
  };
  for (const Case& c : data_files) EXPECT_EQ(cards::station_layout_of_data_file(c.data), c.layout) << c.data;

  // Recognised by the longitude's hemisphere letter: column 24 in layout A, 23 in B.
  EXPECT_EQ(cards::recognise_station_layout("ABC1 42 30.50N 74 15.25 1200"), StationLayout::A);  // minutes end at 23
  EXPECT_EQ(cards::recognise_station_layout("ABC1 42 30.50N 74      W1200"), StationLayout::A);  // letter at 24
  EXPECT_EQ(cards::recognise_station_layout("  ANN14158.99N 4416.92-  12"), StationLayout::B);
  EXPECT_EQ(cards::recognise_station_layout("  ANN14158.99N 4416.92 1894"), StationLayout::B);
}

TEST(ModelCard, ReadsAndWrites) {
  cards::ModelCard m;
  m.read("  6.100  5.000");
  EXPECT_FLOAT_EQ(m.velocity, 6.1f);
  EXPECT_FLOAT_EQ(m.depth, 5.0f);
  EXPECT_EQ(written([&](std::string& o) { m.write(o); }), "  6.100  5.000");
  m.read("   6100  33500");  // implied decimals: 6.100 km/s at 33.500 km
  EXPECT_FLOAT_EQ(m.velocity, 6.1f);
  EXPECT_FLOAT_EQ(m.depth, 33.5f);
  m.read("");  // the blank card that ends a model
  EXPECT_FLOAT_EQ(m.velocity, 0);
}

TEST(TestCard, TestHeadAndEndCards) {
  struct Case {
    std::string card;
    Text4 key;
    int index;
    float value;
    std::string heading;
  };
  const std::vector<Case> cases = {
      {"TEST        2    10.0000", "TEST", 2, 10.0f, ""},
      {"TEST       13     1.5000", "TEST", 13, 1.5f, ""},
      {"HEAD                    CALAVERAS 1984-1997 NCSN CATALOGUE PICKS", "HEAD", 0, 0, "CALAVERAS 1984-1997 NCSN CATALOGUE PICKS"},
      {"1   ", "1   ", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    cards::TestCard t;
    t.read(c.card);
    EXPECT_EQ(t.key, c.key);
    EXPECT_EQ(t.index, c.index);
    EXPECT_FLOAT_EQ(t.value, c.value);
    EXPECT_EQ(t.heading, cards::Text<48>(c.heading));
    // The writer writes every field: the value in F9.4 and the 48 columns of the heading.
    const std::string w = written([&](std::string& o) { t.write(o); });
    EXPECT_EQ(w.size(), 72u);
    cards::TestCard back;
    back.read(w);
    EXPECT_EQ(back.key, c.key);
    EXPECT_EQ(back.index, c.index);
    EXPECT_FLOAT_EQ(back.value, c.value);
    EXPECT_EQ(back.heading, t.heading);
  }
  cards::TestCard t;
  t.read("TEST        2    10.0000");
  EXPECT_EQ(written([&](std::string& o) { t.write(o); }), pad("TEST        2    10.0000", 72));
}

TEST(ControlCard, NamedFieldsOfTheBundledExample) {
  const std::string card = "  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00";
  cards::ControlCard c;
  c.read(card);
  EXPECT_FLOAT_EQ(c.ZTR, 10);
  EXPECT_FLOAT_EQ(c.XNEAR, 200);
  EXPECT_FLOAT_EQ(c.XFAR, 450);
  EXPECT_FLOAT_EQ(c.POS, 1.73f);
  EXPECT_EQ(c.IQ, 4);
  EXPECT_EQ(c.KMS, 1);
  EXPECT_EQ(c.KFM, 0);
  EXPECT_EQ(c.IPUN, 2);
  EXPECT_EQ(c.IMAG, 0);
  EXPECT_EQ(c.IR, 0);
  EXPECT_EQ(c.IPRN, 0);
  EXPECT_EQ(c.CODE, (std::array<int, 4>{0, 0, 1, 0}));
  EXPECT_EQ(c.LATR_DEG, 0);
  EXPECT_EQ(c.LONR_DEG, 0);
  EXPECT_EQ(written([&](std::string& o) { c.write(o); }), card);

  // A reference point of 42 deg 30.50 min N, 45 deg 7.25 min E; POS with implied decimals.
  c.read("   7.  50. 100.  173    4    0    0    2    0    2    1 1234  42 30.50  45  7.25");
  EXPECT_FLOAT_EQ(c.ZTR, 7);
  EXPECT_FLOAT_EQ(c.POS, 1.73f);
  EXPECT_EQ(c.IR, 2);
  EXPECT_EQ(c.IPRN, 1);
  EXPECT_EQ(c.CODE, (std::array<int, 4>{1, 2, 3, 4}));
  EXPECT_EQ(c.LATR_DEG, 42);
  EXPECT_FLOAT_EQ(c.LATR_MINUTES, 30.5f);
  EXPECT_EQ(c.LONR_DEG, 45);
  EXPECT_FLOAT_EQ(c.LONR_MINUTES, 7.25f);
  EXPECT_EQ(written([&](std::string& o) { c.write(o); }),
            "   7.  50. 100. 1.73    4    0    0    2    0    2    1 1234  42 30.50  45  7.25");
}

TEST(QspaCard, TwentyValuesWithImpliedDecimals) {
  std::string card;
  for (int i = 0; i < 20; ++i) card += i % 2 ? "  25" : " 1.5";  // 0.25 (implied) and 1.5
  cards::QspaCard q;
  q.read(card);
  for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(q.values[std::size_t(i)], i % 2 ? 0.25f : 1.5f) << i;
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += i % 2 ? "0.25" : "1.50";
  EXPECT_EQ(written([&](std::string& o) { q.write(o); }), expected);
}

TEST(PhaseCard, ReadsTheFieldsAndTheViewsOfTheBundledExample) {
  const std::string card = "KSBREPC3 210301151025.92 0.46  30.71IS 1     31  10  58";
  cards::PhaseCard p;
  p.read(card);
  EXPECT_EQ(p.stn, Text4("KSBR"));
  EXPECT_EQ(p.prmk, Text4("EPC3"));
  EXPECT_FLOAT_EQ(p.p_weight, 3);
  EXPECT_EQ(p.date_hour, 21030115);
  EXPECT_EQ(p.minute, 10);
  EXPECT_FLOAT_EQ(p.p_sec, 25.92f);
  EXPECT_FLOAT_EQ(p.period, 0.46f);
  EXPECT_FLOAT_EQ(p.s_sec, 30.71f);
  EXPECT_EQ(p.srmk, Text4("IS 1"));
  EXPECT_FLOAT_EQ(p.s_weight, 1);
  EXPECT_FLOAT_EQ(p.amx, 31);
  EXPECT_FLOAT_EQ(p.prx, 10);
  EXPECT_FLOAT_EQ(p.calx, 58);
  EXPECT_FLOAT_EQ(p.time_correction, 0);
  EXPECT_EQ(p.image, cards::Text<80>(card));
  EXPECT_EQ(p.col63, ' ');
  EXPECT_EQ(p.instruction_code, Text4("EPC3"));
  EXPECT_EQ(p.p_sec_text, Text4("5.92"));
  EXPECT_EQ(p.first_motion, 'C');
  EXPECT_EQ(p.s_text, Text4("30.7"));

  // Written back as synth writes it: whole counts of the amplitude columns.
  cards::PhaseCard::Readings r;
  r.amplitude_form = cards::PhaseCard::AmplitudeForm::Counts;
  r.p_sec = 25.92;
  r.period = 0.46;
  r.s_sec = 30.71;
  r.amx = 31;
  r.prx = 10;
  r.calx = 58;
  EXPECT_EQ(written([&](std::string& o) { cards::PhaseCard::write(o, "KSBR", "EPC3", 210301, 15, 10, "IS 1", r); }),
            card);
}

TEST(PhaseCard, WritesOnlyTheReadingsItHas) {
  // An S reading without P (the Calaveras card of event 305): P remark "   4", blank P
  // seconds, and the blanks at the end not written.
  cards::PhaseCard::Readings s_only;
  s_only.s_sec = 28.34;
  EXPECT_EQ(written([&](std::string& o) { cards::PhaseCard::write(o, "CAO", "   4", 840424, 21, 20, " S 3", s_only); }),
            "CAO    4 8404242120            28.34 S 3");
  // The amplitude with up to two decimals, as cards-import writes it; whole from 999.5.
  struct Case {
    double amplitude;
    const char* field;
  };
  for (const Case& c : std::vector<Case>{{0.456, "0.46"}, {12.34, "12.3"}, {123.4, "123."}, {1234.4, "1234"}}) {
    EXPECT_EQ(cards::PhaseCard::amplitude_field(c.amplitude, cards::PhaseCard::AmplitudeForm::Decimals), c.field);
    cards::PhaseCard::Readings r;
    r.p_sec = 1.5;
    r.amx = c.amplitude;
    r.period = 0.25;
    EXPECT_EQ(written([&](std::string& o) { cards::PhaseCard::write(o, "AB", "IPU0", 50101, 3, 7, "", r); }),
              std::string("AB  IPU0 0501010307 1.50 0.25") + std::string(14, ' ') + c.field);
  }
  for (const Case& c : std::vector<Case>{{0.456, "0.46"}, {1.23, " 1.2"}, {12.34, "  12"}, {999.0, " 999"}})
    EXPECT_EQ(cards::PhaseCard::amplitude_field(c.amplitude, cards::PhaseCard::AmplitudeForm::Counts), c.field);
  // Read back, the card gives the same readings.
  cards::PhaseCard p;
  p.read("CAO    4 8404242120            28.34 S 3");
  EXPECT_EQ(p.prmk, Text4("   4"));
  EXPECT_FLOAT_EQ(p.p_weight, 4);
  EXPECT_FLOAT_EQ(p.p_sec, 0);
  EXPECT_EQ(p.p_sec_text, Text4());
  EXPECT_FLOAT_EQ(p.s_sec, 28.34f);
  EXPECT_FLOAT_EQ(p.s_weight, 3);
}

TEST(InstructionCard, DigitsInColumns18And19OrABlankCard) {
  EXPECT_EQ(written([](std::string& o) { cards::InstructionCard::write(o, "10"); }), std::string(17, ' ') + "10");
  EXPECT_EQ(written([](std::string& o) { cards::InstructionCard::write(o, " 9"); }), std::string(17, ' ') + " 9");
  EXPECT_EQ(written([](std::string& o) { cards::InstructionCard::write(o, ""); }), "");
  // Read as a phase card: blank station, the digits as the minute.
  cards::PhaseCard p;
  p.read(std::string(17, ' ') + "19 5.00");
  EXPECT_TRUE(p.stn.blank());
  EXPECT_EQ(p.minute, 19);
  EXPECT_FLOAT_EQ(p.p_sec, 5.0f);  // trial depth of columns 20-24
  EXPECT_EQ(p.p_sec_text, Text4("5.00"));
}

TEST(TrialHypocentreCard, ReadsAndWrites) {
  // Columns 1-5 minute, 6-10 seconds, 11-15 and 16-20 latitude, 21-25 and 26-30
  // longitude, 31-35 depth.
  cards::TrialHypocentreCard t;
  t.read("   10  525   4230.50   74 152510.00");
  EXPECT_FLOAT_EQ(t.minute, 10);
  EXPECT_FLOAT_EQ(t.seconds, 5.25f);
  EXPECT_EQ(t.lat_degrees, 42);
  EXPECT_FLOAT_EQ(t.lat_minutes, 30.5f);
  EXPECT_EQ(t.long_degrees, 74);
  EXPECT_FLOAT_EQ(t.long_minutes, 15.25f);
  EXPECT_FLOAT_EQ(t.depth, 10);
  EXPECT_EQ(written([&](std::string& o) { t.write(o); }), "  10. 5.25   4230.50   7415.2510.00");
}

TEST(RunAgainCard, ReadsAndWrites) {
  // Columns 5-8 the new code, 18-19 the digits, 20-24 the depth (21-24 again as text),
  // 26-29 and 30-35 the latitude, 36-39 and 40-45 the longitude.
  const std::string card = "     ** " + std::string(9, ' ') + "1910.00" + "   42 30.50  74 15.25";
  cards::RunAgainCard r;
  r.read(card);
  EXPECT_TRUE(r.leading_word.blank());
  EXPECT_EQ(r.code, Text4(" ** "));
  EXPECT_EQ(r.digit_18, 1);
  EXPECT_EQ(r.digit_19, 9);
  EXPECT_FLOAT_EQ(r.depth, 10);
  EXPECT_EQ(r.depth_text, Text4("0.00"));
  EXPECT_EQ(r.lat_degrees, 42);
  EXPECT_FLOAT_EQ(r.lat_minutes, 30.5f);
  EXPECT_EQ(r.long_degrees, 74);
  EXPECT_FLOAT_EQ(r.long_minutes, 15.25f);
  EXPECT_EQ(written([&](std::string& o) { r.write(o); }), card);
}

TEST(EventRecord, ReadsAndWritesARecordOfTheBundledExample) {
  const std::string card = "2103011510 19.3  4311.4  4512.123.15  2.1  8.3  41  65  6.73  0.03   0.06   0.11";
  cards::EventRecord e;
  e.read(card);
  EXPECT_EQ(e.date, 210301);
  EXPECT_EQ(e.hour, 15);
  EXPECT_EQ(e.minute, 10);
  EXPECT_FLOAT_EQ(e.seconds, 19.3f);
  EXPECT_EQ(e.lat_degrees, 43);
  EXPECT_FLOAT_EQ(e.lat_minutes, 11.4f);
  EXPECT_EQ(e.long_degrees, 45);
  EXPECT_FLOAT_EQ(e.long_minutes, 12.1f);
  EXPECT_FLOAT_EQ(e.depth, 23.15f);
  EXPECT_FLOAT_EQ(e.mag, 2.1f);
  EXPECT_FLOAT_EQ(e.clas, 8.3f);
  EXPECT_EQ(e.weighted_readings, 41);
  EXPECT_EQ(e.gap, 65);
  EXPECT_FLOAT_EQ(e.dmin, 6.73f);
  EXPECT_FLOAT_EQ(e.rms, 0.03f);
  EXPECT_FLOAT_EQ(e.erh, 0.06f);
  EXPECT_FLOAT_EQ(e.erz, 0.11f);
  EXPECT_EQ(written([&](std::string& o) { e.write(o); }), card);
  // A depth too wide for two decimals keeps fewer, not asterisks.
  e.depth = 123.456f;
  EXPECT_EQ(written([&](std::string& o) { e.write(o); }).substr(31, 5), "123.5");

  // As the catalogue compiler reads it: the digits of the hour and minute one by one.
  cards::CompiledEventRecord c;
  c.read(card);
  EXPECT_EQ(c.date, 210301);
  EXPECT_EQ(c.hour, (std::array<int, 2>{1, 5}));
  EXPECT_EQ(c.minute, (std::array<int, 2>{1, 0}));
  EXPECT_FLOAT_EQ(c.seconds, 19.3f);
  EXPECT_FLOAT_EQ(c.depth, 23.15f);
  EXPECT_FLOAT_EQ(c.magnitude, 2.1f);
  EXPECT_FLOAT_EQ(c.energy_class, 8.3f);
  EXPECT_EQ(c.gap, 65);
  EXPECT_FLOAT_EQ(c.erz, 0.11f);
  // A negative magnitude of F5.1 loses its sign and tens digit in that reading.
  c.read("2103011510 19.3  4311.4  4512.123.15-12.1  8.3  41  65  6.73  0.03   0.06   0.11");
  EXPECT_FLOAT_EQ(c.magnitude, 2.1f);
}

TEST(StationRecord, ReadsAndWritesARecordOfTheBundledExample) {
  const std::string card = "TSMR      6.7 58.7  0.1  0.1  IPD0 15 10  23.28   0.05   IS 1  26.07  -0.03";
  cards::StationRecord s;
  s.read(card);
  EXPECT_EQ(s.stn, Text4("TSMR"));
  EXPECT_FLOAT_EQ(s.delta, 6.7f);
  EXPECT_FLOAT_EQ(s.azm, 58.7f);
  EXPECT_FLOAT_EQ(s.xmag, 0.1f);
  EXPECT_FLOAT_EQ(s.fmag, 0.1f);
  EXPECT_EQ(s.prmk, Text4("IPD0"));
  EXPECT_EQ(s.hour, 15);
  EXPECT_EQ(s.minute, 10);
  EXPECT_FLOAT_EQ(s.p_sec, 23.28f);
  EXPECT_FLOAT_EQ(s.p_residual, 0.05f);
  EXPECT_EQ(s.srmk, Text4("IS 1"));
  EXPECT_FLOAT_EQ(s.s_sec, 26.07f);
  EXPECT_FLOAT_EQ(s.s_residual, -0.03f);
  EXPECT_EQ(written([&](std::string& o) { s.write(o); }), card);
  EXPECT_EQ(cards::record_code(card), Text4("TSMR"));
}

TEST(Terminator, EndsTheStationRecords) {
  EXPECT_EQ(written([](std::string& o) { cards::Terminator::write(o); }), " SSS");
  EXPECT_TRUE(cards::Terminator::is(" SSS"));
  EXPECT_TRUE(cards::Terminator::is(" SSS   trailing text"));
  EXPECT_FALSE(cards::Terminator::is("SSS"));
}

TEST(StationListRecord, BothLayoutsOfARunOfLocate) {
  struct Case {
    StationLayout layout;
    std::string card;
  };
  // Written by locate (IPUN 3) for the same station of a synth network in both layouts:
  // ANN1 42 50.78 N 44 9.31 E, 159 m, no delays, XMGC -9.08, FMGC -1.14, KL 1, CALR 1, IC 1.
  const std::vector<Case> cases = {
      {StationLayout::B, "  ANN14250.78N 44 9.31E 159  0.00    -1.14  -9.08 1 0.00   1.00 1     200101   0"},
      {StationLayout::A, "ANN1 42-50.78N 44- 9.31E 159     1  0.00  0.00 -9.08 -1.14 1  1.00 1  200101   0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    cards::StationListRecord r;
    r.read(c.layout, c.card);
    const cards::StationCard& s = r.station;
    EXPECT_EQ(s.stn, Text4("ANN1"));
    EXPECT_EQ(s.lat_degrees, 42);
    EXPECT_FLOAT_EQ(s.lat_minutes, 50.78f);
    EXPECT_EQ(s.lat_hemisphere, 'N');
    EXPECT_EQ(s.long_degrees, 44);
    EXPECT_FLOAT_EQ(s.long_minutes, 9.31f);
    EXPECT_EQ(s.long_hemisphere, 'E');
    EXPECT_EQ(s.elv, 159);
    EXPECT_EQ(s.m, c.layout == StationLayout::A ? 1 : 0);
    EXPECT_FLOAT_EQ(s.dly1, 0);
    EXPECT_FLOAT_EQ(s.xmgc, -9.08f);
    EXPECT_FLOAT_EQ(s.fmgc, -1.14f);
    EXPECT_EQ(s.kl, 1);
    EXPECT_FLOAT_EQ(s.calr, 1);
    EXPECT_EQ(s.ic, 1);
    EXPECT_EQ(s.date, 200101);
    EXPECT_EQ(s.hrmn, 0);
    EXPECT_EQ(written([&](std::string& o) { r.write(c.layout, o); }), c.card);
  }
}

}  // namespace

namespace {

// A value computed in double precision keeps the digits it rounds to when it becomes a
// card's 32-bit real: -1.865 (a depth of -1865 m) is just above -1.865 in binary and
// prints -1.86, 0.005 just above 0.005 and prints 0.01, though the nearest floats of both
// would round the other way.
TEST(CardReal, TheDigitsOfTheDoubleNotOfTheNearestFloat) {
  struct Case {
    double value;
    int decimals;
    const char* field;  // F6.d of the card
  };
  const Case cases[] = {{-1.865, 2, " -1.86"}, {0.005, 2, "  0.01"}, {0.125, 2, "  0.13"},
                        {30.5, 0, "   31."}, {999.995, 2, "******"}, {12.34, 2, " 12.34"}};
  const cards::Format f2("(F6.2)"), f0("(F6.0)");
  for (const Case& c : cases) {
    const float v = cards::card_real(c.value, c.decimals);
    std::string text = cards::format(c.decimals == 2 ? f2 : f0, v);
    text.pop_back();
    EXPECT_EQ(text, c.field) << c.value;
    std::string from_double = cards::format(c.decimals == 2 ? f2 : f0, c.value);
    from_double.pop_back();
    EXPECT_EQ(text, from_double) << c.value;
  }
  EXPECT_NE(cards::format(cards::Format("(F6.2)"), float(-1.865)), " -1.86\n");  // why the function exists
}

}  // namespace
