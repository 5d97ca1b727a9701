// The catalogue record file: which records IPUN lets through, and records that are
// read back (by the catalogue compiler, or as a station file) keep their values even
// when a value is too wide for its decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/records.h"
#include "report_event_fixture.h"

namespace {

using report_test::EventFiles;

TEST(CatalogueRecords, RecordsOfOneEventByIpun) {
  struct Case {
    int ipun;
    std::size_t records;
  };
  // The five-card event: event record; with IPUN 2 also 5 station records and " SSS".
  const Case cases[] = {{0, 0}, {1, 1}, {2, 7}, {3, 1}, {4, 1}, {7, 1}};
  for (const Case& c : cases) {
    // A fresh fixture for each code keeps the records of one case out of the count of the next.
    EventFiles run;
    report_test::five_card_event(run.rd);
    run.rd.IPUN = c.ipun;
    locate::EVENT_REPORT(run.rd);
    const std::vector<std::string> records = run.catalogue();
    ASSERT_EQ(records.size(), c.records) << "IPUN " << c.ipun;
    // IPUN 0 leaves the list empty, and front() and back() below need at least one record.
    if (c.records == 0) continue;
    EXPECT_EQ(records.front().size(), 80u);
    // The bounds leave out the event record in front and the last record. With IPUN 2, r runs from
    // 1 to 5 over the five station records and stops before the four-character " SSS"; with a
    // single record the loop body never runs.
    for (std::size_t r = 1; r + 1 < records.size(); ++r) EXPECT_EQ(records[r].size(), 75u);
    if (c.ipun == 2) {
      EXPECT_EQ(records.back(), " SSS");
    }
  }
}

TEST(CatalogueRecords, StationListOnlyWithIpun3Or4) {
  // The writer is called for every code, so the choice by IPUN is its own and not its caller's.
  for (int ipun : {0, 1, 2, 3, 4, 5}) {
    EventFiles run;
    report_test::station(run.rd, 1, "ABC ", ' ', 2550.0f, 4470.0f, 1, 0.15f);
    run.rd.IPUN = ipun;
    locate::WRITE_STATION_LIST_RECORD(run.rd, 1);
    EXPECT_EQ(run.catalogue().size(), (ipun == 3 || ipun == 4) ? 1u : 0u) << "IPUN " << ipun;
  }
}

// The event record as the catalogue compiler reads it.
TEST(CatalogueRecords, WideEventValuesReadBackByTheCatalogueCompiler) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  // With both decimals the depth would be "123.40", six characters in a field of five. One decimal
  // is given up so that the fields after it stay in their columns.
  rd.Z = 123.4f;                    // F5.2: "123.4"
  rd.STANDARD_ERROR(1) = 12345.6f;  // ERH, F7.2: "12345.6"
  // This one fits its seven columns as " 250.25" and so keeps both decimals, next to an ERH that
  // loses one.
  rd.STANDARD_ERROR(3) = 250.25f;
  locate::EVENT_REPORT(rd);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_EQ(records.size(), 1u);
  // Wide values fill their fields and touch their neighbours, as in "0.12" followed by "12345.6",
  // so only the column positions separate them.
  EXPECT_EQ(records[0],
            "88041210 5  5.0  4230.5  7430.3123.4  5.0  4.7   5 127 10.00  0.12"
            "12345.6 250.25");

  cards::CompiledEventRecord e;
  e.read(records[0]);
  EXPECT_EQ(e.date, 880412);
  // The record's hour and minute are read as separate digits. The minute is printed as " 5", and
  // its blank tens place has to count as 0: 10 * 0 + 5 = 5.
  EXPECT_EQ(10 * e.hour[0] + e.hour[1], 10);
  EXPECT_EQ(10 * e.minute[0] + e.minute[1], 5);
  EXPECT_FLOAT_EQ(e.seconds, 5.0f);
  EXPECT_EQ(e.lat_degrees, 42);
  EXPECT_FLOAT_EQ(e.lat_minutes, 30.5f);
  EXPECT_EQ(e.long_degrees, 74);
  EXPECT_FLOAT_EQ(e.depth, 123.4f);
  EXPECT_FLOAT_EQ(e.magnitude, 5.0f);
  EXPECT_FLOAT_EQ(e.energy_class, 4.7f);
  EXPECT_EQ(e.gap, 127);
  EXPECT_FLOAT_EQ(e.dmin, 10.0f);
  EXPECT_FLOAT_EQ(e.rms, 0.12f);
  EXPECT_FLOAT_EQ(e.erh, 12345.6f);
  EXPECT_FLOAT_EQ(e.erz, 250.25f);
}

// Station shared by both layout tests. It fills fields that only one layout prints, such as PRR
// for B and M with the second delay for A, and sets IPUN to 3, without which no record would be
// written. Callers make their own changes after this call and before writing.
void one_station(locate::RunData& rd) {
  report_test::station(rd, 1, "ABC ", ' ', 2550.5f, 4470.25f, 1, 0.15f);
  rd.ELV(1) = 1234;
  rd.M(1) = 2;
  rd.DLY(2, 1) = -0.20f;
  rd.XMGC(1) = 0.30f;
  rd.FMGC(1) = -0.25f;
  rd.PRR(1) = 0.50f;
  rd.CALR(1) = 1500.0f;  // F6.2: "1500.0"
  rd.IC(1) = 2;
  rd.DATE(1) = 880412;
  rd.HRMN(1) = 1005;
  rd.IPUN = 3;
}

TEST(CatalogueRecords, StationListLayoutBReadsBackAsAStationFile) {
  EventFiles run;
  one_station(run.rd);
  run.rd.DLY(1, 1) = -123.44f;  // F6.2: "-123.4"
  locate::WRITE_STATION_LIST_RECORD(run.rd, 1);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::string("  ") + "ABC " + "42" + "30.50" + "N" + " 74" + "30.25" + "E" + "1234" + "-123.4" +
                            "    " + "-0.25" + "  " + " 0.30" + " 1" + " " + "0.50" + " " + "1500.0" + " 2" + "     " +
                            "880412" + "1005");

  cards::StationCard s;
  s.read(cards::StationLayout::B, records[0]);
  EXPECT_EQ(s.stn, cards::Text4("ABC "));
  // Exact comparison works here because 42 * 60 + 30.5 and 74 * 60 + 30.25 have fractions that a
  // float holds without rounding.
  EXPECT_EQ(s.lat_degrees * 60 + s.lat_minutes, 2550.5f);
  EXPECT_EQ(s.long_degrees * 60 + s.long_minutes, 4470.25f);
  EXPECT_EQ(s.lat_hemisphere, 'N');
  EXPECT_EQ(s.long_hemisphere, 'E');
  EXPECT_EQ(s.elv, 1234);
  // The second decimal of -123.44 did not fit in six columns, so the value read back is the
  // printed one.
  EXPECT_FLOAT_EQ(s.dly1, -123.4f);
  EXPECT_FLOAT_EQ(s.fmgc, -0.25f);
  EXPECT_FLOAT_EQ(s.xmgc, 0.30f);
  EXPECT_EQ(s.kl, 1);
  EXPECT_FLOAT_EQ(s.prr, 0.50f);
  EXPECT_FLOAT_EQ(s.calr, 1500.0f);
  EXPECT_EQ(s.ic, 2);
  EXPECT_EQ(s.date, 880412);
  EXPECT_EQ(s.hrmn, 1005);
}

TEST(CatalogueRecords, StationListLayoutAReadsBackAsAStationFile) {
  EventFiles run;
  one_station(run.rd);
  // This key selects layout A and must be set before the record is written; left as the fixture
  // has it, the record comes out in layout B.
  run.rd.TEST_LIST_END_KEY = locate::KEY_ONE;
  locate::WRITE_STATION_LIST_RECORD(run.rd, 1);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::string("ABC ") + " 42" + "-" + "30.50" + "N" + " 74" + "-" + "30.25" + "E" + "1234" +
                            "     2" + "  0.15" + " -0.20" + "  0.30" + " -0.25" + " 1" + "1500.0" + " 2" + "  " +
                            "880412" + "1005");

  cards::StationCard s;
  s.read(cards::StationLayout::A, records[0]);
  EXPECT_EQ(s.stn, cards::Text4("ABC "));
  EXPECT_EQ(s.mark, ' ');
  EXPECT_EQ(s.lat_degrees * 60 + s.lat_minutes, 2550.5f);
  EXPECT_EQ(s.long_degrees * 60 + s.long_minutes, 4470.25f);
  EXPECT_EQ(s.elv, 1234);
  EXPECT_EQ(s.m, 2);
  EXPECT_FLOAT_EQ(s.dly1, 0.15f);
  EXPECT_FLOAT_EQ(s.dly2, -0.20f);
  // Layout A has XMGC before FMGC, the reverse of layout B. The two values differ in size and
  // sign, so a swap would show.
  EXPECT_FLOAT_EQ(s.xmgc, 0.30f);
  EXPECT_FLOAT_EQ(s.fmgc, -0.25f);
  EXPECT_EQ(s.kl, 1);
  EXPECT_FLOAT_EQ(s.calr, 1500.0f);
  EXPECT_EQ(s.ic, 2);
  EXPECT_EQ(s.date, 880412);
  EXPECT_EQ(s.hrmn, 1005);
}

}  // namespace
