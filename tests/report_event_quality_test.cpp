// Quality classes, azimuthal gap and nearest station of the event report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "report_event_fixture.h"

namespace {

using report_test::EventFiles;

// Weighted P readings at the given azimuths (degrees), the first at distance dmin and
// the others 10 km further out each.
void geometry(locate::RunData& rd, const std::vector<double>& azimuths, float dmin) {
  // All readings refer to this one station entry, so the geometry comes only from the offsets and
  // distance given with each reading.
  report_test::station(rd, 1, "ABC ", ' ', 2550.0f, 4470.0f, 1, 0.0f);
  int i = 0;
  for (double az : azimuths) {
    ++i;
    const float d = dmin + 10.0f * static_cast<float>(i - 1);
    const double rad = az * 3.14159265358979 / 180.0;
    // The offsets are d sin(az) and d cos(az), so azimuth 0 lies along the second offset and 90
    // along the first. With dmin 20, the third reading is at 40 km.
    report_test::add_reading(
        rd, i,
        {"ABC ", 1, "IPU0", 5, 12.0f, "2.00", static_cast<float>(d * std::sin(rad)),
         static_cast<float>(d * std::cos(rad)), d, 0.5f, 7.0f, 0.0f, 1.0f, 0, 0, 0, 0, "    ", 0, 0, 0, 0, 0, "    "});
  }
  rd.PHASE_CARD_COUNT = i;
  rd.NR = i;
}

const std::vector<double> SPREAD_60 = {0, 60, 120, 180, 240, 300};  // largest gap 60
// In these three sets the widest gap is the one that closes the circle: 360 - 240 = 120 here, then
// 360 - 200 = 160 and 360 - 160 = 200.
const std::vector<double> GAP_120 = {0, 48, 96, 144, 192, 240};
const std::vector<double> GAP_160 = {0, 40, 80, 120, 160, 200};
const std::vector<double> GAP_200 = {0, 32, 64, 96, 128, 160};

TEST(EventQuality, ClassesFromStatisticsAndGeometry) {
  struct Case {
    float rms, erh, erz;
    int no;
    const std::vector<double>* azimuths;
    float dmin, z;
    char qs, qd, q;
  };
  // QS rates the statistics and QD the geometry. Q is their mean, with a half step going to the
  // worse class: A and B (1.5) give B, C and D (3.5) give D. Limits are tested at the boundary:
  // ERH 1.0 with ERZ 2.0 is still A, while RMS 0.30 has already left B. ERZ 99 does not keep a
  // solution out of C.
  const Case cases[] = {
      {0.10f, 0.9f, 2.5f, 5, &SPREAD_60, 8, 10, 'B', 'D', 'C'},   // ERZ fails class A; NO 5 is D
      {0.10f, 0.9f, 1.9f, 6, &SPREAD_60, 8, 10, 'A', 'A', 'A'},
      {0.10f, 0.9f, 1.9f, 5, &SPREAD_60, 8, 10, 'A', 'D', 'C'},   // A and D give C
      {0.14f, 1.0f, 2.0f, 6, &SPREAD_60, 15, 10, 'A', 'B', 'B'},  // A and B give B
      {0.15f, 1.0f, 2.0f, 6, &SPREAD_60, 30, 10, 'B', 'C', 'C'},  // RMS 0.15 is not below 0.15
      {0.29f, 2.5f, 5.0f, 6, &GAP_120, 8, 10, 'B', 'B', 'B'},
      {0.30f, 2.5f, 5.0f, 6, &GAP_160, 8, 10, 'C', 'C', 'C'},
      {0.49f, 5.0f, 99.0f, 6, &GAP_200, 8, 10, 'C', 'D', 'D'},
      {0.50f, 1.0f, 1.0f, 6, &SPREAD_60, 60, 10, 'D', 'D', 'D'},
      // Shallow focus: the distance limits are 5 km (A) and 10 km (B).
      {0.20f, 5.1f, 1.0f, 6, &SPREAD_60, 6, 2, 'D', 'B', 'C'},
      {0.20f, 1.0f, 1.0f, 6, &SPREAD_60, 4.5f, 2, 'B', 'A', 'B'},
  };
  for (const Case& c : cases) {
    EventFiles run;
    locate::RunData& rd = run.rd;
    report_test::final_solution(rd);
    geometry(rd, *c.azimuths, c.dmin);
    // The run data hold the square of the RMS, so 0.10 goes in as 0.01.
    rd.RMSSQ = c.rms * c.rms;
    rd.STANDARD_ERROR(1) = c.erh;
    // With the second component at zero, ERH equals the first one.
    rd.STANDARD_ERROR(2) = 0.0f;
    rd.STANDARD_ERROR(3) = c.erz;
    // NO is set apart from the six readings, so a row can fail on the count alone while its gap
    // stays at 60.
    rd.WEIGHTED_COUNT = static_cast<float>(c.no);
    rd.Z = c.z;
    locate::EVENT_REPORT(rd);
    // The leading blank makes class index 1 fall on A and 4 on D.
    const char letters[] = " ABCD";
    EXPECT_EQ(letters[rd.QS], c.qs) << c.rms << " " << c.erh << " " << c.erz;
    EXPECT_EQ(letters[rd.QD], c.qd) << c.no << " " << c.dmin << " " << c.z;
    EXPECT_EQ(rd.Q, c.q);
    EXPECT_EQ(letters[rd.QUALITY_INDEX], c.q);
    // Columns 75, 77-79 of the final solution line: Q and SQD.
    const std::string line = run.report().at(6);
    // The first row, for example, must print "C B1D".
    EXPECT_EQ(line.substr(74, 5), (std::string{c.q, ' ', c.qs, '1', c.qd}));
  }
}

// Azimuths 10, 100 and 200 leave gaps of 90, 100 and, through north, 170. Without the first
// reading the closing gap grows to 260 and the nearest station is the one at 30 km. With no
// weighted reading at all, DMIN is still 20.
TEST(EventQuality, GapAndNearestStation) {
  struct Case {
    std::vector<double> azimuths;
    std::vector<float> weights;
    int gap;
    float dmin;
  };
  // Distances are 20, 30, 40... km in reading order.
  const Case cases[] = {
      {{10, 100, 200}, {1, 1, 1}, 170, 20},
      {{10, 100, 200}, {0, 1, 1}, 260, 30},       // unweighted readings are left out
      {{45}, {1}, 360, 20},                       // a single weighted station
      {{45, 90}, {0, 0}, 360, 20},                // none weighted: the whole circle
      {{350, 10}, {1, 1}, 340, 20},
  };
  for (const Case& c : cases) {
    EventFiles run;
    locate::RunData& rd = run.rd;
    report_test::final_solution(rd);
    geometry(rd, c.azimuths, 20.0f);
    // This must follow geometry, which fills in the weights; WT counts from 1, the vector from 0.
    for (std::size_t j = 0; j < c.weights.size(); ++j) rd.WT(static_cast<int>(j) + 1) = c.weights[j];
    locate::EVENT_REPORT(rd);
    EXPECT_EQ(rd.GAP, c.gap) << c.azimuths.size();
    EXPECT_FLOAT_EQ(rd.DMIN, c.dmin);
    EXPECT_EQ(rd.DM, static_cast<int>(c.dmin + 0.5f));
  }
}

TEST(EventQuality, WeightedStationAtTheEpicentreEntersTheGapWith999) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::final_solution(rd);
  geometry(rd, {90, 0}, 20.0f);
  // With both offsets zero there is no direction, and AZM becomes 999. The value is sorted in like
  // a real azimuth, so the gap is 999 - 90 = 909.
  rd.DX(2) = 0.0f;
  rd.DY(2) = 0.0f;
  locate::EVENT_REPORT(rd);
  EXPECT_FLOAT_EQ(rd.AZM(2), 999.0f);
  ASSERT_EQ(rd.USED_AZIMUTH_COUNT, 2);
  EXPECT_FLOAT_EQ(rd.USED_AZIMUTHS(2), 999.0f);
  EXPECT_EQ(rd.GAP, 909);
}

TEST(EventQuality, AngleOfIncidence) {
  struct Case {
    float sine, ain;
  };
  // A positive sine gives 180 minus its arcsine (0.5: 180 - 30 = 150), a negative one the arcsine
  // of its size (-0.5: 30). Both branches meet at 90.
  const Case cases[] = {
      {0.5f, 150.0f}, {-0.5f, 30.0f}, {0.0f, 180.0f},
      {1.0f, 90.0f}, {-1.0f, 90.0f}, {0.99999999f, 90.0f},  // horizontal ray
  };
  for (const Case& c : cases) {
    EventFiles run;
    report_test::final_solution(run.rd);
    geometry(run.rd, {30}, 20.0f);
    run.rd.AIN_SINE(1) = c.sine;
    locate::EVENT_REPORT(run.rd);
    EXPECT_NEAR(run.rd.AIN(1), c.ain, 1e-4) << c.sine;
  }
}

TEST(EventQuality, NonFiniteValuesPrintAsAsterisks) {
  EventFiles run;
  locate::RunData& rd = run.rd;
  report_test::five_card_event(rd);
  // Station records are written as well, so the bad distance is also checked in the catalogue.
  rd.IPUN = 2;
  rd.Z = std::numeric_limits<float>::infinity();
  rd.LAT = std::numeric_limits<float>::quiet_NaN();
  rd.RMSSQ = std::numeric_limits<float>::quiet_NaN();
  rd.DELTA(2) = std::numeric_limits<float>::quiet_NaN();
  rd.TPCAL(1) = -std::numeric_limits<float>::infinity();
  locate::EVENT_REPORT(rd);
  std::vector<std::string> all = run.report();
  const std::vector<std::string> records = run.catalogue();
  all.insert(all.end(), records.begin(), records.end());
  for (std::string s : all) {
    // Lower case lets one search find either spelling, NaN or nan.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(s.find("nan"), std::string::npos) << s;
    EXPECT_EQ(s.find("inf"), std::string::npos) << s;
  }
  // An infinite depth fills its whole five-column field, in the solution line and in the event
  // record, so later columns keep their places.
  EXPECT_EQ(run.report().at(6).substr(37, 5), "*****");  // depth
  EXPECT_EQ(records.at(0).substr(31, 5), "*****");
}

}  // namespace
