// The printed event report: page header, iteration lines, final solution line and
// station table, compared with lines counted out column by column by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_event_fixture.h"

namespace {

using report_test::EventFiles;

std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// The final solution line of the five-card event (origin 10:05:05.00).
const std::string FINAL_LINE = std::string(" 880412") + " " + "10" + " 5" + "  5.00"  // date, origin
                               + " 42" + "-" + "30.50" + " 74" + "-" + "30.25"       // epicentre
                               + " " + " 8.50" + " " + "5.0"                         // depth, MAG
                               + "  5" + " 10" + " 127" + " 1" + " 0.12"             // NO DM GAP M RMS
                               + "  0.5" + "  1.2" + " C" + " A" + "1" + "D"         // ERH ERZ Q SQD
                               + " 0.03" + " 10" + "  7" + " 0.01" + " 0.09"         // ADJ IN NR AVR AAR
                               + "  1" + "  4.7" + "  0.0" + "  0" + "  0.0" + "  0.0" + " 4";

// Station lines of the five readings, one of each P and S case.
const std::string STATION_1 =  // P with its own S row
    std::string(" ABC ") + "  20.0" + "  37" + " 150" + " " + "IPU0" + " " + "10" + " 5" + " 12.34" +
    "  7.34" + "  7.20" + "  0.15" + "  0.12" + "  " + "0.75" + "1200" + "   0" + " 100." + " 1" +
    " 4.7" + " " + " " + "   0.50" + "  12" + " 5.0" + "*" + " " + "ES 1" + " 24.84" + " 19.84" +
    " -0.05" + "**" + "0.50";
const std::string STATION_2 =  // S-P interval: S-WT filled with asterisks; station mark '*'
    std::string(" DEF ") + "* 50.0" + " 323" + "  30" + " " + "EP 9" + " " + "10" + " 5" + " 15.00" +
    " 10.00" + "  9.80" + " -0.10" + "  0.20" + "  " + "1.00" + "   0" + "   0" + "   0." + " 2" +
    " 0.1" + "*" + " " + "   0.00" + "   5" + " 0.1" + " " + " " + "ES 0" + " 20.00" + "  5.00" +
    "  0.20" + "  " + "****";
const std::string STATION_3 =  // no P time (blank P-RES), own S row
    std::string(" ABC ") + "  25.0" + " 254" + " 180" + " " + "    " + " " + "10" + " 6" + "  0.00" +
    " 55.00" + "  4.10" + "  0.15" + "      " + "  " + "0.00" + "   0" + "   0" + "   0." + " 1" +
    " 0.1" + "*" + " " + "   0.00" + "   7" + " 0.1" + " " + " " + "ES 2" + "  7.50" + " 62.50" +
    "  0.30" + "  " + "0.50";
const std::string STATION_4 =  // P without S; the ray leaves horizontally (AIN 90)
    std::string(" DEF ") + "* 10.0" + " 127" + "  90" + " " + "IPD1" + " " + "10" + " 5" + "  8.00" +
    "  3.00" + "  2.95" + " -0.10" + " -0.07" + "**" + "0.25" + "   0" + "   0" + "   0." + " 2" +
    " 0.1" + "*" + " " + "   0.00" + "  -8" + " 0.1" + " " + " " + "    " + std::string(18, ' ') + "  " +
    "    ";
const std::string STATION_5 =  // "0." in the P field and no S; at the epicentre
    std::string(" ABC ") + "   0.0" + " 999" + " 180" + " " + "    " + " " + "10" + " 6" + "  0.00" +
    " 55.00" + "  0.00" + "  0.15" + "      " + "  " + "0.00" + "   0" + "   0" + "   0." + " 1" +
    " 0.1" + "*" + " " + "   0.00" + "   0" + " 0.1" + " " + " " + "    " + std::string(18, ' ') + "  " +
    "    ";

const std::string SOLUTION_HEADER =
    "  DATE    ORIGIN    LAT N   LONG E   DEPTH MAG NO DM GAP M  RMS  ERH  ERZ Q SQD  ADJ IN NR  AVR  AAR"
    " NM CLAS SDXM NF AVFA SDFM I";
const std::string STATION_HEADER =
    "  STN  DIST AZM AIN PRMK HRMN P-SEC TPOBS TPCAL DLY/H1 P-RES P-WT AMX PRX CALX K XMAG   PERIOD FMP"
    " FMAG SRMK S-SEC TSOBS S-RES  S-WT";

TEST(EventReportFinal, WholeReportOfAFiveCardEvent) {
  EventFiles run;
  report_test::five_card_event(run.rd);
  const float p_residual_3 = run.rd.X(4, 3), p_residual_5 = run.rd.X(4, 5);
  const float s_sec_4 = run.rd.S_SEC(4), s_sec_5 = run.rd.S_SEC(5);
  locate::EVENT_REPORT(run.rd);

  const std::vector<std::string> expected = {
      "1",
      "",
      std::string(30, ' ') + pad("TIEN SHAN NETWORK", 48) + std::string(33, ' ') + "88/ 4/12    10: 5",
      "",
      "",
      SOLUTION_HEADER,
      FINAL_LINE,
      "",
      STATION_HEADER,
      STATION_1,
      STATION_2,
      STATION_3,
      STATION_4,
      STATION_5,
  };
  EXPECT_EQ(run.report(), expected);

  const locate::RunData& rd = run.rd;
  EXPECT_EQ(rd.QUALITY_INDEX, 3);
  EXPECT_EQ(rd.GAP, 127);
  EXPECT_FLOAT_EQ(rd.DMIN, 10.0f);
  // Readings 1-4 are weighted (3 through its S row); their azimuths, ascending.
  ASSERT_EQ(rd.USED_AZIMUTH_COUNT, 4);
  EXPECT_NEAR(rd.USED_AZIMUTHS(1), 36.8699, 1e-3);
  EXPECT_NEAR(rd.USED_AZIMUTHS(2), 126.8699, 1e-3);
  EXPECT_NEAR(rd.USED_AZIMUTHS(3), 253.7398, 1e-3);
  EXPECT_NEAR(rd.USED_AZIMUTHS(4), 323.1301, 1e-3);
  EXPECT_FLOAT_EQ(rd.AIN(4), 90.0f);
  // What prints blank is decided while printing: the residuals of the cards without P
  // time and the S seconds of the readings without S keep their values.
  EXPECT_EQ(rd.X(4, 3), p_residual_3);
  EXPECT_EQ(rd.X(4, 5), p_residual_5);
  EXPECT_EQ(rd.S_SEC(4), s_sec_4);
  EXPECT_EQ(rd.S_SEC(5), s_sec_5);
  EXPECT_FLOAT_EQ(rd.S_SEC(1), 24.84f);

  // IPUN = 1: the event record alone.
  EXPECT_EQ(run.catalogue(), std::vector<std::string>{
                                 "88041210 5  5.0  4230.5  7430.3 8.50  5.0  4.7   5 127 10.00  0.12   0.50   1.20"});
}

TEST(EventReportFinal, DistanceOrderWithStationRecords) {
  EventFiles run;
  report_test::five_card_event(run.rd);
  run.rd.CODE(3) = 1;
  run.rd.IPUN = 2;
  locate::EVENT_REPORT(run.rd);

  const std::vector<std::string> report = run.report();
  ASSERT_EQ(report.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(report.begin() + 9, report.end()),
            (std::vector<std::string>{STATION_5, STATION_4, STATION_1, STATION_3, STATION_2}));

  // Event record, the station records in the printed order, the terminator.
  const std::vector<std::string> expected = {
      "88041210 5  5.0  4230.5  7430.3 8.50  5.0  4.7   5 127 10.00  0.12   0.50   1.20",
      std::string("ABC ") + "  " + "    0.0" + "999.0" + "  0.1" + "  0.1" + "  " + "    " + " " + "10" + " " +
          " 6" + "   0.00" + "   0.00" + "   " + "    " + "   0.00" + "   0.00",
      std::string("DEF ") + "  " + "   10.0" + "126.9" + "  0.1" + "  0.1" + "  " + "IPD1" + " " + "10" + " " +
          " 5" + "   8.00" + "  -0.07" + "   " + "    " + "   0.00" + "   0.00",
      std::string("ABC ") + "  " + "   20.0" + " 36.9" + "  4.7" + "  5.0" + "  " + "IPU0" + " " + "10" + " " +
          " 5" + "  12.34" + "   0.12" + "   " + "ES 1" + "  24.84" + "  -0.05",
      std::string("ABC ") + "  " + "   25.0" + "253.7" + "  0.1" + "  0.1" + "  " + "    " + " " + "10" + " " +
          " 6" + "   0.00" + "   0.00" + "   " + "ES 2" + "   7.50" + "   0.30",
      std::string("DEF ") + "  " + "   50.0" + "323.1" + "  0.1" + "  0.1" + "  " + "EP 9" + " " + "10" + " " +
          " 5" + "  15.00" + "   0.20" + "   " + "ES 0" + "  20.00" + "   0.20",
      " SSS",
  };
  EXPECT_EQ(run.catalogue(), expected);
}

// An S-P interval card without P time: its P residual is left blank and its S residual
// (the same row) shown as 0.00, in the station line and in the station record alike;
// the residual itself is not touched.
TEST(EventReportFinal, IntervalWithoutPTimeShowsNoResidual) {
  EventFiles run;
  report_test::five_card_event(run.rd);
  run.rd.P_SEC_TEXT(2) = locate::Text4("    ");
  run.rd.IPUN = 2;
  locate::EVENT_REPORT(run.rd);
  const std::vector<std::string> report = run.report();
  ASSERT_EQ(report.size(), 14u);
  const std::string& line = report[10];  // card order: the second reading
  EXPECT_EQ(line.substr(1, 4), "DEF ");
  EXPECT_EQ(line.substr(53, 6), "      ");               // P-RES
  EXPECT_EQ(line.substr(107, 18), " 20.00  5.00  0.00");  // S-SEC, TSOBS, S-RES
  EXPECT_EQ(line.substr(127, 4), "****");
  EXPECT_FLOAT_EQ(run.rd.X(4, 2), 0.20f);
  const std::vector<std::string> records = run.catalogue();
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[2].substr(40), "  15.00   0.00   ES 0  20.00   0.00");
}

TEST(EventReportFinal, BlankStandardErrorsPrintAsSpaces) {
  struct Case {
    float se1, se3;
    std::string erh_erz;  // columns 64-73
  };
  const Case cases[] = {
      {0.0f, 1.2f, std::string(5, ' ') + "  1.2"},
      {0.3f, 0.0f, "  0.3" + std::string(5, ' ')},
      {0.0f, 0.0f, std::string(10, ' ')},
  };
  for (const Case& c : cases) {
    EventFiles run;
    report_test::five_card_event(run.rd);
    run.rd.STANDARD_ERROR(1) = c.se1;
    run.rd.STANDARD_ERROR(2) = 0.0f;
    run.rd.STANDARD_ERROR(3) = c.se3;
    locate::EVENT_REPORT(run.rd);
    const std::vector<std::string> report = run.report();
    ASSERT_GE(report.size(), 7u);
    const std::string& line = report[6];
    ASSERT_EQ(line.size(), FINAL_LINE.size());
    EXPECT_EQ(line.substr(63, 10), c.erh_erz) << c.se1 << " " << c.se3;
    // Everything else is the line as before.
    EXPECT_EQ(line.substr(0, 63), FINAL_LINE.substr(0, 63));
    EXPECT_EQ(line.substr(73), FINAL_LINE.substr(73));
    // A blank error stays the 0 it is, and is written as 0.00 in the record.
    EXPECT_FLOAT_EQ(run.rd.ERH, c.se1);
    EXPECT_FLOAT_EQ(run.rd.STANDARD_ERROR(3), c.se3);
    const std::vector<std::string> records = run.catalogue();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].substr(66), (c.se1 == 0.0f ? "   0.00" : "   0.30") +
                                         std::string(c.se3 == 0.0f ? "   0.00" : "   1.20"));
  }
}

TEST(EventReportIterations, HeaderOnceWithIprn1AndLinesEachIteration) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  rd.FINAL_REPORT_FLAG = 0;
  rd.IPRN = 1;
  rd.KF = 0;
  rd.ITERATION_NUMBER = 1;
  rd.AVRPS = 0.05f;
  rd.CF = 12.3f;
  rd.COMPUTED_ADJUSTMENT(1) = 1.5f;
  rd.COMPUTED_ADJUSTMENT(2) = -2.25f;
  rd.COMPUTED_ADJUSTMENT(3) = 0.5f;
  rd.REPORTED_PARTIAL_F(1) = 10.0f;
  rd.REPORTED_PARTIAL_F(2) = 20.5f;
  rd.REPORTED_PARTIAL_F(3) = -1.0f;
  rd.ADJUSTMENT(1) = 1.0f;
  rd.ADJUSTMENT(2) = -1.5f;
  rd.ADJUSTMENT(3) = 0.25f;
  locate::EVENT_REPORT(rd);
  rd.ITERATION_NUMBER = 2;
  rd.PAGE_HEADER_DONE = 0;  // the location clears it before each regular step
  locate::EVENT_REPORT(rd);

  auto line = [](const char* i) {
    return std::string(i) + "  5.00" + " 42" + "-" + "30.50" + "  74" + "-" + "30.25" + "  8.50" + " " +
           " 10" + " 0.12" + "  0.05" + " " + "A0D" + "12.3" + " -2.25" + "  1.50" + "  0.50" + " 20.50" +
           " 10.00" + " -1.00" + "  0.40" + "  0.30" + "  1.20" + " -1.50" + "  1.00" + "  0.25";
  };
  const std::vector<std::string> expected = {
      "1",
      "",
      std::string(30, ' ') + pad("TIEN SHAN NETWORK", 48) + std::string(33, ' ') + "88/ 4/12    10: 5",
      "",
      std::string(58, ' ') + "  ADJUSTMENTS (KM)  PARTIAL F-VALUES STANDARD ERRORS  ADJUSTMENTS TAKEN",
      "  I  ORIG LAT N    LONG E   DEPTH  DM  RMS  AVRPS SKD   CF  DLAT  DLON   DZ  DLAT  DLON   DZ  DLAT  DLON"
      "    DZ  DLAT  DLON   DZ",
      line("  1"),
      line("  2"),
  };
  EXPECT_EQ(run.report(), expected);
  EXPECT_TRUE(run.catalogue().empty());
}

TEST(EventReportIterations, Iprn2RepeatsHeaderAndPrintsStationTableButNoRecords) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  rd.FINAL_REPORT_FLAG = 0;
  rd.IPRN = 2;
  rd.IPUN = 2;
  rd.ITERATION_NUMBER = 2;
  locate::EVENT_REPORT(rd);
  locate::EVENT_REPORT(rd);
  const std::vector<std::string> report = run.report();
  // Per call: iteration header (3 records), iteration line, empty record, station
  // header and five station lines; no page header after the first iteration.
  ASSERT_EQ(report.size(), 2u * 11u);
  EXPECT_EQ(report[6], STATION_1);
  EXPECT_EQ(report[11 + 1].substr(0, 60), std::string(58, ' ') + "  ");
  EXPECT_EQ(report[21], STATION_5);
  EXPECT_TRUE(run.catalogue().empty());
}

TEST(EventReportOrigin, NegativeOriginTimeFallsInThePreviousHour) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  rd.ORIG = -2.5f;
  locate::EVENT_REPORT(rd);

  const std::vector<std::string> report = run.report();
  ASSERT_EQ(report.size(), 14u);
  EXPECT_EQ(report[2].substr(111), "88/ 4/12     9:59");
  EXPECT_EQ(report[6].substr(0, 18), " 880412  959 57.50");
  // Station lines keep the hour of the phase cards; TPOBS = arrival + 2.5 s.
  EXPECT_EQ(report[9].substr(25, 4), "10 5");
  EXPECT_EQ(report[9].substr(35, 6), "314.84");
  EXPECT_EQ(run.catalogue().at(0).substr(0, 15), "880412 959 57.5");
  EXPECT_FLOAT_EQ(rd.ORIG, -2.5f);
  EXPECT_EQ(rd.EVENT_HOUR, 10);
  EXPECT_EQ(rd.ORIGIN_HOUR, 9);
  EXPECT_EQ(rd.ORIGIN_DATE, 880412);
  EXPECT_DOUBLE_EQ(rd.EVENT_TIME_KEY, 880412095957.5);
}

TEST(EventReportOrigin, OriginBeforeMidnightBelongsToThePreviousDay) {
  struct Case {
    int event_date, origin_date;
    const char* header_date;
  };
  const Case cases[] = {
      {880412, 880411, "88/ 4/11"},  // within a month
      {881201, 881130, "88/11/30"},  // to a 30-day month
      {101, 991231, "99/12/31"},     // across the year and century
      {301, 229, " 0/ 2/29"},        // leap day of 2000
      {990301, 990228, "99/ 2/28"},  // 1999 has no leap day
      {960301, 960229, "96/ 2/29"},
  };
  for (const Case& c : cases) {
    EventFiles run;
    locate::RunData& rd = run.rd;
    report_test::five_card_event(rd);
    rd.EVENT_DATE = c.event_date;
    rd.EVENT_HOUR = 0;
    rd.ORIG = -2.0f;  // 23:59:58.00 of the day before
    locate::EVENT_REPORT(rd);

    char date[8];
    std::snprintf(date, sizeof date, "%6d", c.origin_date);
    const std::vector<std::string> report = run.report();
    ASSERT_EQ(report.size(), 14u);
    EXPECT_EQ(report[2].substr(111), std::string(c.header_date) + "    23:59") << c.event_date;
    std::string solution = " ";
    solution.append(date).append(" 2359 58.00");
    EXPECT_EQ(report[6].substr(0, 18), solution) << c.event_date;
    EXPECT_EQ(report[9].substr(25, 4), " 0 5") << c.event_date;  // hour of the phase cards
    EXPECT_EQ(run.catalogue().at(0).substr(0, 15), std::string(date) + "2359 58.0") << c.event_date;
    EXPECT_EQ(rd.ORIGIN_DATE, c.origin_date);
    EXPECT_DOUBLE_EQ(rd.EVENT_TIME_KEY, c.origin_date * 1e6 + 235958.0) << c.event_date;
  }
}

TEST(EventReportPageHeader, OutOfOrderLineAndPlainPageStart) {
  struct Case {
    int code4;
    double below_previous;  // EVENT_TIME_KEY - PREVIOUS_TIME_KEY
    std::vector<std::string> first_lines;
  };
  const std::string heading =
      std::string(30, ' ') + pad("TIEN SHAN NETWORK", 48) + std::string(33, ' ') + "88/ 4/12    10: 5";
  const std::string out_of_order = " ***** FOLLOWING EVENT IS OUT OF ORDER *****";
  const Case cases[] = {
      {1, -20.0, {"1", "", heading, out_of_order, ""}},
      {1, -19.99, {"1", "", heading, "", ""}},
      {0, -20.0, {"", "", "", "", out_of_order, ""}},
      {0, 5.0, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    EventFiles run;
    report_test::five_card_event(run.rd);
    run.rd.CODE(4) = c.code4;
    run.rd.PREVIOUS_TIME_KEY = 880412100505.0 - c.below_previous;
    locate::EVENT_REPORT(run.rd);
    const std::vector<std::string> report = run.report();
    ASSERT_GE(report.size(), c.first_lines.size());
    EXPECT_EQ(std::vector<std::string>(report.begin(), report.begin() + c.first_lines.size()), c.first_lines)
        << c.code4 << " " << c.below_previous;
    EXPECT_EQ(run.rd.PAGE_HEADER_DONE, 1);
  }
}

// With a delay model per station the DLY/H1 column shows the depth of the first
// interface under the station for the event's model, not the delay.
TEST(EventReportFinal, PerStationModelShowsFirstInterfaceDepth) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  rd.TEST_LIST_END_KEY = locate::KEY_ONE;
  rd.MODEL_NUMBER = 2;
  rd.FIRST_INTERFACE_DEPTH(1, 1) = 9.99f;
  rd.FIRST_INTERFACE_DEPTH(2, 1) = 12.34f;
  rd.DLY(2, 1) = 0.77f;
  locate::EVENT_REPORT(rd);
  const std::vector<std::string> report = run.report();
  ASSERT_EQ(report.size(), 14u);
  EXPECT_EQ(report[6].substr(56, 2), " 2");  // column M
  const std::string expected = STATION_1.substr(0, 47) + " 12.34" + STATION_1.substr(53);
  EXPECT_EQ(report[9], expected);
}

}  // namespace
