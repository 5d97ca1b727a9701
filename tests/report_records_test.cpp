// The catalogue record file: which records IPUN lets through, and records that are
// read back (by the catalogue compiler, or as a station file) keep their values even
// when a value is too wide for its decimals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/layouts.h"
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
    EventFiles run;
    report_test::five_card_event(run.rd);
    run.rd.IPUN = c.ipun;
    locate::EVENT_REPORT(run.rd);
    const std::vector<std::string> records = run.catalogue();
    ASSERT_EQ(records.size(), c.records) << "IPUN " << c.ipun;
    if (c.records == 0) continue;
    EXPECT_EQ(records.front().size(), 80u);
    for (std::size_t r = 1; r + 1 < records.size(); ++r) EXPECT_EQ(records[r].size(), 75u);
    if (c.ipun == 2) {
      EXPECT_EQ(records.back(), " SSS");
    }
  }
}

TEST(CatalogueRecords, StationListOnlyWithIpun3Or4) {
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
  rd.Z = 123.4f;                    // F5.2: "123.4"
  rd.STANDARD_ERROR(1) = 12345.6f;  // ERH, F7.2: "12345.6"
  rd.STANDARD_ERROR(3) = 250.25f;
  locate::EVENT_REPORT(rd);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0],
            "88041210 5  5.0  4230.5  7430.3123.4  5.0  4.7   5 127 10.00  0.12"
            "12345.6 250.25");

  int date = 0, h1 = 0, h2 = 0, m1 = 0, m2 = 0, lat_deg = 0, lon_deg = 0, no = 0, gap = 0;
  float sec = 0, lat_min = 0, lon_min = 0, depth = 0, mag = 0, clas = 0, dmin = 0, rms = 0, erh = 0, erz = 0;
  cards::read(cards::layouts().catalog_event, records[0], date, h1, h2, m1, m2, sec, lat_deg, lat_min, lon_deg, lon_min,
              depth, mag, clas, no, gap, dmin, rms, erh, erz);
  EXPECT_EQ(date, 880412);
  EXPECT_EQ(10 * h1 + h2, 10);
  EXPECT_EQ(10 * m1 + m2, 5);
  EXPECT_FLOAT_EQ(sec, 5.0f);
  EXPECT_EQ(lat_deg, 42);
  EXPECT_FLOAT_EQ(lat_min, 30.5f);
  EXPECT_EQ(lon_deg, 74);
  EXPECT_FLOAT_EQ(depth, 123.4f);
  EXPECT_FLOAT_EQ(mag, 5.0f);
  EXPECT_FLOAT_EQ(clas, 4.7f);
  EXPECT_EQ(gap, 127);
  EXPECT_FLOAT_EQ(dmin, 10.0f);
  EXPECT_FLOAT_EQ(rms, 0.12f);
  EXPECT_FLOAT_EQ(erh, 12345.6f);
  EXPECT_FLOAT_EQ(erz, 250.25f);
}

struct StationFields {
  cards::Text4 stn;
  char mark = ' ', lat_h = ' ', lon_h = ' ';
  int lat_deg = 0, lon_deg = 0, elv = 0, m = 0, kl = 0, ic = 0, date = 0, hrmn = 0;
  float lat_min = 0, lon_min = 0, dly1 = 0, dly2 = 0, xmgc = 0, fmgc = 0, prr = 0, calr = 0;
};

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

  StationFields s;
  cards::read(cards::layouts().station_b, records[0], s.mark, s.stn, s.lat_deg, s.lat_min, s.lat_h, s.lon_deg,
              s.lon_min, s.lon_h, s.elv, s.dly1, s.fmgc, s.xmgc, s.kl, s.prr, s.calr, s.ic, s.date, s.hrmn);
  EXPECT_EQ(s.stn, cards::Text4("ABC "));
  EXPECT_EQ(s.lat_deg * 60 + s.lat_min, 2550.5f);
  EXPECT_EQ(s.lon_deg * 60 + s.lon_min, 4470.25f);
  EXPECT_EQ(s.lat_h, 'N');
  EXPECT_EQ(s.lon_h, 'E');
  EXPECT_EQ(s.elv, 1234);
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
  run.rd.TEST_LIST_END_KEY = locate::KEY_ONE;
  locate::WRITE_STATION_LIST_RECORD(run.rd, 1);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], std::string("ABC ") + " 42" + "-" + "30.50" + "N" + " 74" + "-" + "30.25" + "E" + "1234" +
                            "     2" + "  0.15" + " -0.20" + "  0.30" + " -0.25" + " 1" + "1500.0" + " 2" + "  " +
                            "880412" + "1005");

  StationFields s;
  cards::read(cards::layouts().station_a, records[0], s.stn, s.mark, s.lat_deg, s.lat_min, s.lat_h, s.lon_deg,
              s.lon_min, s.lon_h, s.elv, s.m, s.dly1, s.dly2, s.xmgc, s.fmgc, s.kl, s.calr, s.ic, s.date, s.hrmn);
  EXPECT_EQ(s.stn, cards::Text4("ABC "));
  EXPECT_EQ(s.mark, ' ');
  EXPECT_EQ(s.lat_deg * 60 + s.lat_min, 2550.5f);
  EXPECT_EQ(s.lon_deg * 60 + s.lon_min, 4470.25f);
  EXPECT_EQ(s.elv, 1234);
  EXPECT_EQ(s.m, 2);
  EXPECT_FLOAT_EQ(s.dly1, 0.15f);
  EXPECT_FLOAT_EQ(s.dly2, -0.20f);
  EXPECT_FLOAT_EQ(s.xmgc, 0.30f);
  EXPECT_FLOAT_EQ(s.fmgc, -0.25f);
  EXPECT_EQ(s.kl, 1);
  EXPECT_FLOAT_EQ(s.calr, 1500.0f);
  EXPECT_EQ(s.ic, 2);
  EXPECT_EQ(s.date, 880412);
  EXPECT_EQ(s.hrmn, 1005);
}

}  // namespace
