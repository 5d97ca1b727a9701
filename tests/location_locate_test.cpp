// Locating events built from closed-form arrival times: the iteration must come back to
// the hypocentre the readings were made from.
#include <gtest/gtest.h>

#include "locate/location/location.h"
#include "tests/location_fixture.h"

namespace {

using location_fixture::Hypocentre;
using location_fixture::Network;

// True hypocentre of the events: 42 deg 30 min N, 44 deg 0 min E, origin 10:00:30.
constexpr float TRUE_LAT = 42 * 60 + 30, TRUE_LON = 44 * 60;

enum class Kind {
  P,            // P readings only
  P_AND_S,      // P and S readings, S weighted (column 18 digit 1)
  S_MINUS_P,    // S-P intervals only: the origin time drops out
};

struct RecoveryCase {
  const char* name;
  Kind kind;
  float depth;     // km
  float max_km;    // largest distance of the ring, km
  int stations;
  float delay_step = 0;  // station k has the delay k * delay_step s
  int azimuthal = 0;     // second digit of CODE
};

class Recovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(Recovery, LocatesBackToTheTrueHypocentre) {
  const RecoveryCase& c = GetParam();
  Network net;
  auto& rd = net.rd;
  std::vector<float> dist;
  for (int i = 0; i < c.stations; ++i) dist.push_back(12.0f + (c.max_km - 12.0f) * float(i) / float(c.stations - 1));
  net.add_ring(TRUE_LAT, TRUE_LON, dist);
  rd.CODE(2) = c.azimuthal;
  const Hypocentre truth{30.0f, TRUE_LAT, TRUE_LON, c.depth};

  net.start_event();
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    if (c.kind == Kind::S_MINUS_P) {
      net.add_s_minus_p(k, truth, 2.0f * float(k));
    } else {
      // The station delay is in the reading; location takes it out again.
      rd.DLY(1, k) = c.delay_step * float(k);
      const int l = net.add_p(k, truth, 0, rd.DLY(1, k));
      if (c.kind == Kind::P_AND_S) net.add_s(l, truth);
    }
  }
  net.end_event(c.kind == Kind::P_AND_S ? 10 : 0);

  locate::LOCATE_EVENT(rd);

  ASSERT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
  EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1) << c.name;
  EXPECT_NEAR(rd.Z, truth.z, 0.5) << c.name;
  if (c.kind != Kind::S_MINUS_P) {
    EXPECT_NEAR(rd.ORIG, truth.orig, 0.05) << c.name;
  }
  EXPECT_LT(rd.RMSSQ, 0.0004f) << c.name;
  if (c.kind == Kind::P_AND_S) {
    EXPECT_EQ(rd.NR, 2 * rd.PHASE_CARD_COUNT);
  }
  // The solution was counted in its class and its residuals in the station sums.
  EXPECT_EQ(rd.CLASS_COUNT(rd.QUALITY_INDEX), 1.0f);
  EXPECT_EQ(rd.PREVIOUS_TIME_KEY, rd.EVENT_TIME_KEY);
  int residuals = 0;
  for (int k = 1; k <= rd.STATION_COUNT; ++k) residuals += rd.NRES(1, k);
  EXPECT_EQ(residuals, c.kind == Kind::S_MINUS_P ? 0 : rd.PHASE_CARD_COUNT);
}

INSTANTIATE_TEST_SUITE_P(Events, Recovery,
                         ::testing::Values(RecoveryCase{"direct waves, 10 km", Kind::P, 10.0f, 60.0f, 10},
                                           RecoveryCase{"with head waves, 18 km", Kind::P, 18.0f, 180.0f, 12},
                                           RecoveryCase{"P and S, 8 km", Kind::P_AND_S, 8.0f, 90.0f, 8},
                                           RecoveryCase{"S-P only, 12 km", Kind::S_MINUS_P, 12.0f, 80.0f, 10},
                                           RecoveryCase{"station delays", Kind::P, 10.0f, 60.0f, 10, 0.05f},
                                           RecoveryCase{"azimuthal weighting", Kind::P, 10.0f, 60.0f, 10, 0, 1}),
                         [](const auto& info) { return std::string(1, char('A' + info.index)); });

// With exactly three weighted readings (none an S-P interval) every regression holds
// the depth: it stays at ZTR.
TEST(Location, ThreeReadingsHoldTheDepth) {
  Network net;
  auto& rd = net.rd;
  net.add_ring(TRUE_LAT, TRUE_LON, {15.0f, 30.0f, 45.0f});
  const Hypocentre truth{30.0f, TRUE_LAT, TRUE_LON, rd.ZTR};
  net.start_event();
  for (int k = 1; k <= 3; ++k) net.add_p(k, truth);
  net.end_event();
  locate::LOCATE_EVENT(rd);
  ASSERT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
  EXPECT_EQ(rd.Z, rd.ZTR);
  EXPECT_GT(rd.ITERATION_NUMBER, 1);
}

// In the per-station-model layout the event takes the delay model of its earliest
// station, and its residuals are summed under that model. A model number other than 1
// or 2 falls back to model 1.
TEST(Location, ModelOfTheEarliestStation) {
  struct Case {
    int m;
    int model;
  };
  for (const Case c : {Case{2, 2}, Case{1, 1}, Case{0, 1}}) {
    Network net;
    auto& rd = net.rd;
    rd.TEST_LIST_END_KEY = locate::KEY_ONE;
    const Hypocentre truth = location_fixture::standard_event(net);
    for (int k = 1; k <= rd.STATION_COUNT; ++k) {
      rd.M(k) = k == 1 ? c.m : 1;
      rd.FIRST_INTERFACE_DEPTH(1, k) = rd.FIRST_INTERFACE_DEPTH(2, k) = location_fixture::MOHO;
    }
    net.end_event();
    locate::LOCATE_EVENT(rd);
    EXPECT_EQ(rd.MODEL_NUMBER, c.model) << c.m;
    EXPECT_EQ(rd.EVENT_INTERFACE_DEPTH, location_fixture::MOHO);
    EXPECT_EQ(rd.NRES(c.model, 1), 1) << c.m;
    EXPECT_EQ(rd.NRES(3 - c.model, 1), 0) << c.m;
    EXPECT_LT(location_fixture::epicentre_error_km(rd, rd.LAT, rd.LON, truth), 0.1);
  }
}

}  // namespace

// What the report leaves blank (the residual of a card without P time, a standard error
// the regression did not give) is decided while printing it. The solution, its
// statistics and the station sums are therefore the same at every print level, whether
// the station table was printed after every iteration (IPRN 2) or only at the end.
TEST(Location, PrintLevelDoesNotChangeTheSolution) {
  struct Result {
    float orig, lat, lon, z, rmssq, avr, aar, erh, erz, residual_of_card;
    int nres;
    float srwt, res_wsum;
  };
  const auto locate_at = [](int iprn) {
    Network net;
    auto& rd = net.rd;
    rd.IPRN = iprn;
    net.add_ring(TRUE_LAT, TRUE_LON, {12.0f, 20.0f, 28.0f, 36.0f, 44.0f, 52.0f, 60.0f, 68.0f});
    // The origin puts the first station's arrival 0.12 s after the full minute; its card
    // reads "0." in the P field, so it is taken at the minute and stays weighted.
    const Hypocentre truth{float(60.12 - net.p_time(1, {0, TRUE_LAT, TRUE_LON, 10.0f})), TRUE_LAT, TRUE_LON, 10.0f};
    net.start_event();
    for (int k = 1; k <= rd.STATION_COUNT; ++k) net.add_p(k, truth, 0, k % 2 == 0 ? 0.03f : -0.03f);
    rd.P_SEC_TEXT(1) = locate::Text4("0.  ");
    rd.P_SEC(1) = 0.0f;
    rd.P_ARRIVAL(1) = 60.0f;
    net.end_event();
    locate::LOCATE_EVENT(rd);
    EXPECT_EQ(rd.INSUFFICIENT_DATA_FLAG, 0);
    EXPECT_GT(rd.WT(1), 0.0f);
    return Result{rd.ORIG, rd.LAT, rd.LON, rd.Z, rd.RMSSQ, rd.AVR, rd.AAR, rd.ERH, rd.ERZ, rd.X(4, 1),
                  rd.NRES(1, 1), rd.SRWT(1, 1), rd.RES_WSUM(1, 1)};
  };
  const Result quiet = locate_at(0);
  // The card's residual is the fit's (the card is 0.12 s early, which the fit shares
  // out), and enters the station sums as 0.
  EXPECT_LT(quiet.residual_of_card, -0.01f);
  EXPECT_GT(quiet.residual_of_card, -0.12f);
  EXPECT_EQ(quiet.nres, 1);
  EXPECT_EQ(quiet.res_wsum, 0.0f);
  for (int iprn : {1, 2}) {
    const Result r = locate_at(iprn);
    EXPECT_EQ(r.orig, quiet.orig) << iprn;
    EXPECT_EQ(r.lat, quiet.lat) << iprn;
    EXPECT_EQ(r.lon, quiet.lon) << iprn;
    EXPECT_EQ(r.z, quiet.z) << iprn;
    EXPECT_EQ(r.rmssq, quiet.rmssq) << iprn;
    EXPECT_EQ(r.avr, quiet.avr) << iprn;
    EXPECT_EQ(r.aar, quiet.aar) << iprn;
    EXPECT_EQ(r.erh, quiet.erh) << iprn;
    EXPECT_EQ(r.erz, quiet.erz) << iprn;
    EXPECT_EQ(r.residual_of_card, quiet.residual_of_card) << iprn;
    EXPECT_EQ(r.nres, quiet.nres) << iprn;
    EXPECT_EQ(r.srwt, quiet.srwt) << iprn;
    EXPECT_EQ(r.res_wsum, quiet.res_wsum) << iprn;
  }
}
