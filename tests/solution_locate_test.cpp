// The second solution on synthetic earthquakes of known hypocentre: exact data give the
// true hypocentre, a gross error is rejected, the 90 % ellipse and depth interval hold the
// truth about as often as they should, and readings that cannot constrain a position
// give none.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "locate/solution/locator.h"
#include "locate/solution/solutions_file.h"
#include "tools/synth/synth.h"

namespace {

using namespace solution;

constexpr double POS = 1.73;

// A network of 24 stations on a jittered grid around 43N 45E (unsigned minutes).
struct Network {
  double lat[24], lon[24];
  Network() {
    std::mt19937 g(5);
    std::uniform_real_distribution<double> jitter(-8.0, 8.0);
    for (int i = 0; i < 24; ++i) {
      lat[i] = (42.2 + 0.35 * (i / 6)) * 60.0 + jitter(g);
      lon[i] = (44.0 + 0.40 * (i % 6)) * 60.0 + jitter(g);
    }
  }
};

struct Truth {
  double lat, lon, z, t0;  // minutes, minutes, km, s
};

// Exact P and S arrivals at every station (S on every other station), with Gaussian
// noise of `noise` s.
EventReadings make_event(const Network& net, const LayerModel& model, const Truth& t, double noise,
                         std::mt19937* rng = nullptr) {
  const common::geo::FlatEarthTableSet g = common::geo::FlatEarthTableSet::standard();
  std::normal_distribution<double> n01(0.0, 1.0);
  EventReadings ev;
  for (int i = 0; i < 24; ++i) {
    const common::geo::FlatOffsetPrecise o =
        common::geo::flat_offset_precise(g.view(), net.lat[i], net.lon[i], t.lat, t.lon);
    const double tp = first_arrival(model, t.z, std::hypot(o.dx_km, o.dy_km)).time;
    for (int s = 0; s < (i % 2 == 0 ? 2 : 1); ++s) {
      Reading& r = ev.reading[std::size_t(ev.count++)];
      r.lat_min = net.lat[i];
      r.lon_min = net.lon[i];
      r.station = i + 1;
      r.phase = s == 0 ? PHASE_P : PHASE_S;
      r.factor = s == 0 ? 1.0 : POS;
      r.weight_class = i % 3;
      r.observed = t.t0 + r.factor * tp + (rng != nullptr ? noise * n01(*rng) : 0.0);
    }
  }
  // A linearised solution a few km off, as a linearised location might leave it.
  ev.lat = t.lat + 2.0;
  ev.lon = t.lon - 2.0;
  ev.z = 10.0;
  ev.origin = t.t0 + 0.5;
  return ev;
}

double epicentral_km(double lat_a, double lon_a, double lat_b, double lon_b) {
  const common::geo::FlatOffsetPrecise o =
      common::geo::flat_offset_precise(common::geo::FlatEarthTableSet::standard().view(), lat_b, lon_b, lat_a, lon_a);
  return std::hypot(o.dx_km, o.dy_km);
}

// 24 stations around the epicentre of t (near 43N), at `nearest` km and then 3 km
// farther for each.
Network ring_around(const Truth& t, double nearest) {
  Network ring;
  for (int i = 0; i < 24; ++i) {
    const double az = i * 2 * 3.14159265358979 / 24, r = nearest + 3.0 * i;  // km
    ring.lat[i] = t.lat + r * std::cos(az) / 1.85;
    ring.lon[i] = t.lon + r * std::sin(az) / (1.855 * std::cos(43.0 * 3.14159265358979 / 180));
  }
  return ring;
}

class SecondSolution : public ::testing::Test {
 protected:
  void SetUp() override { locator.prepare(synth::standard_model(), common::geo::FlatEarthTableSet::standard(), 600.0); }
  Locator locator;
  Network net;
};

// Exact data: the true hypocentre within 10 m, in every layer, on an interface, and
// outside the network.
TEST_F(SecondSolution, NoiseFreeEarthquakeRelocatedToItsTrueHypocentre) {
  const Truth cases[] = {
      {43.0 * 60, 45.0 * 60, 3.2, 100.0},  {42.8 * 60, 44.6 * 60, 11.0, 200.0}, {43.3 * 60, 45.5 * 60, 15.0, 300.0},
      {42.6 * 60, 45.9 * 60, 24.5, 400.0}, {43.5 * 60, 44.3 * 60, 36.0, 500.0}, {41.9 * 60, 45.0 * 60, 8.0, 600.0},
  };
  for (const Truth& t : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << t.z << " lat " << t.lat / 60);
    Solution s;
    locator.solve(make_event(net, synth::standard_model(), t, 0.0), PickSigmas::standard(), s);
    ASSERT_TRUE(s.located);
    EXPECT_LT(epicentral_km(s.lat, s.lon, t.lat, t.lon), 0.010);
    EXPECT_NEAR(s.z, t.z, 0.010);
    EXPECT_NEAR(s.origin, t.t0, 0.002);
    EXPECT_EQ(s.downweighted, 0);
    EXPECT_LT(s.rms, 0.001);
    EXPECT_EQ(s.flag, Flag::Ok);
  }
}

// A 2 s error on one sharp P pick (class 0, 40 sigmas): the reading ends with no weight
// and the solution stays where the other readings put it.
TEST_F(SecondSolution, GrossErrorOnOnePickIsDownweightedAndTheSolutionStays) {
  const Truth t{42.9 * 60, 45.1 * 60, 12.0, 250.0};
  EventReadings ev = make_event(net, synth::standard_model(), t, 0.0);
  ASSERT_EQ(ev.reading[0].phase, PHASE_P);
  ASSERT_EQ(ev.reading[0].weight_class, 0);
  ev.reading[0].observed += 2.0;
  Solution s;
  locator.solve(ev, PickSigmas::standard(), s);
  ASSERT_TRUE(s.located);
  EXPECT_LT(epicentral_km(s.lat, s.lon, t.lat, t.lon), 0.010);
  EXPECT_NEAR(s.z, t.z, 0.010);
  EXPECT_EQ(s.downweighted, 1);
  EXPECT_EQ(s.robust_weight[0], 0.0);
  EXPECT_NEAR(s.residual[0], 2.0, 0.01);
}

// Coverage: with Gaussian pick noise of the sigmas used, the 90 % ellipse and the 90 %
// depth interval hold the true hypocentre for about 90 % of the earthquakes.
TEST_F(SecondSolution, ConfidenceRegionsHoldTheTruthAboutNinetyPercentOfTheTime) {
#if defined(__SANITIZE_ADDRESS__)
  const int events = 120;
#else
  const int events = 300;
#endif
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(42.2 * 60, 43.8 * 60), lon(44.0 * 60, 46.0 * 60), depth(1.0, 30.0);
  const PickSigmas sigmas = PickSigmas::from_p({0.05, 0.05, 0.05, 0.05});
  int inside_ellipse = 0, inside_depth = 0;
  for (int e = 0; e < events; ++e) {
    const Truth t{lat(rng), lon(rng), depth(rng), 100.0};
    EventReadings ev = make_event(net, synth::standard_model(), t, 0.05, &rng);
    // S picks with their own sigma, twice that of P.
    for (int i = 0; i < ev.count; ++i)
      if (ev.reading[std::size_t(i)].phase == PHASE_S) {
        ev.reading[std::size_t(i)].observed +=
            std::sqrt(3.0) * 0.05 * std::normal_distribution<double>(0.0, 1.0)(rng);
      }
    Solution s;
    locator.solve(ev, sigmas, s);
    ASSERT_TRUE(s.located);
    const common::geo::FlatOffsetPrecise o = common::geo::flat_offset_precise(
        common::geo::FlatEarthTableSet::standard().view(), t.lat, t.lon, s.lat, s.lon);
    const double dx = o.dx_km, dy = o.dy_km;
    const double az = s.h_azimuth * 3.14159265358979 / 180.0;
    const double u = dx * std::sin(az) + dy * std::cos(az), v = dx * std::cos(az) - dy * std::sin(az);
    if ((u / s.h_major) * (u / s.h_major) + (v / s.h_minor) * (v / s.h_minor) <= 1.0) ++inside_ellipse;
    if (std::fabs(s.z - t.z) <= s.depth_err) ++inside_depth;
  }
  const double e = double(inside_ellipse) / events, d = double(inside_depth) / events;
  EXPECT_GE(e, 0.80);
  EXPECT_LE(e, 0.97);
  EXPECT_GE(d, 0.80);
  EXPECT_LE(d, 0.97);
}

// Fewer than four usable readings, all from one station (or several codes at one place),
// or nothing that fixes the origin time (S-P intervals only): no position.
TEST_F(SecondSolution, ReadingsThatCannotConstrainAPositionGiveNone) {
  const Truth t{43.0 * 60, 45.0 * 60, 10.0, 100.0};
  EventReadings ev = make_event(net, synth::standard_model(), t, 0.0);
  EventReadings three = ev;
  three.count = 3;
  EventReadings one_station = ev, one_place = ev;  // the second: many codes at one place
  for (int i = 0; i < ev.count; ++i) {
    for (EventReadings* e : {&one_station, &one_place}) {
      e->reading[std::size_t(i)].lat_min = net.lat[3];
      e->reading[std::size_t(i)].lon_min = net.lon[3];
    }
    one_station.reading[std::size_t(i)].station = 4;
  }
  EventReadings unweighted = ev;
  for (int i = 3; i < unweighted.count; ++i) unweighted.reading[std::size_t(i)].prior = 0;
  EventReadings intervals_only = ev;
  for (int i = 0; i < intervals_only.count; ++i) {
    intervals_only.reading[std::size_t(i)].phase = PHASE_S_MINUS_P;
    intervals_only.reading[std::size_t(i)].factor = POS - 1;
  }
  for (const EventReadings* in : {&three, &one_station, &one_place, &unweighted, &intervals_only}) {
    Solution s;
    locator.solve(*in, PickSigmas::standard(), s);
    EXPECT_FALSE(s.located);
    EXPECT_EQ(s.flag, Flag::FewReadings);
  }
}

TEST(SolutionsFileFields, OriginTimeInIso8601) {
  struct Case {
    int date, hour;
    double seconds;
    const char* iso;
  } cases[] = {
      {260301, 12, 34 * 60 + 56.789, "2026-03-01T12:34:56.789Z"},
      {260301, 0, -1.5, "2026-02-28T23:59:58.500Z"},      // before the full hour of the cards
      {240228, 23, 3600.0 + 61.0, "2024-02-29T00:01:01.000Z"},  // past the hour, leap day
      {991231, 23, 3599.9996, "2000-01-01T00:00:00.000Z"},      // rounding carries into the next year
      {790101, 5, 0.0, "2079-01-01T05:00:00.000Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(iso_time(c.date, c.hour, c.seconds), c.iso);
}

TEST(SolutionsFileFields, PickSigmasOption) {
  const PickSigmas s = parse_pick_sigmas("0.02,0.04,0.08,0.16");
  EXPECT_DOUBLE_EQ(s.sigma[PHASE_P][3], 0.16);
  EXPECT_DOUBLE_EQ(s.sigma[PHASE_S][1], 0.08);
  for (const char* bad : {"", "0.1,0.2,0.3", "0.1,0.2,0.3,0.4,0.5", "0.1,x,0.3,0.4", "0.1,0,0.3,0.4", "0.1,,0.3,0.4",
                          "0.1,-1,0.3,0.4", "0.1,nan,0.3,0.4"})
    EXPECT_THROW(parse_pick_sigmas(bad), common::UsageError) << bad;
}

}  // namespace

namespace {

// A focus 1 km below an interface seen only by distant stations: their first arrivals
// run along the interface and hardly depend on the depth below it, while a focus above
// it changes them at once. The fit ends just above the interface, where the linear
// half-width (about 1 km) misses the truth; the interval follows the misfit's profile
// over depth, stays finite and holds it.
TEST_F(SecondSolution, FocusBelowAnInterfaceSeenFromAfarHasABoundedDepthInterval) {
  const Truth t{43.0 * 60, 45.0 * 60, 16.0, 100.0};
  const Network ring = ring_around(t, 70.0);
  std::mt19937 rng(2);
  Solution s;
  locator.solve(make_event(ring, synth::standard_model(), t, 0.05, &rng), PickSigmas::from_p({0.05, 0.05, 0.05, 0.05}),
                s);
  ASSERT_TRUE(s.located);
  EXPECT_LT(s.depth_err, 40.0);
  EXPECT_LE(std::fabs(s.z - t.z), s.depth_err);
  EXPECT_LE(s.depth_lower, t.z);
  EXPECT_GE(s.depth_upper, t.z);
  // Depth and origin time trade off from afar: with the depth bounded by the profile the
  // origin time is bounded too, and its interval holds the truth.
  EXPECT_LT(s.time_err, 10.0);
  EXPECT_LE(std::fabs(s.origin - t.t0), s.time_err);
}

// P readings alone, all beyond the distance where the wave refracted along the
// interface 0.2 km below the focus arrives first: every time changes with the depth as
// with the origin time, so the linear covariance cannot tell the two apart. The depth
// profile bounds the depth, and the origin time then gets a half-width from it too
// (not 999.999 beside a bounded depth) that holds the truth.
TEST_F(SecondSolution, DepthAndOriginTimeTradingOffGetBothBounded) {
  const Truth t{43.0 * 60, 45.0 * 60, 4.8, 100.0};
  const Network ring = ring_around(t, 30.0);
  std::mt19937 rng(2);
  const EventReadings all = make_event(ring, synth::standard_model(), t, 0.05, &rng);
  EventReadings ev = all;
  ev.count = 0;
  for (int i = 0; i < all.count; ++i)
    if (all.reading[std::size_t(i)].phase == PHASE_P) ev.reading[std::size_t(ev.count++)] = all.reading[std::size_t(i)];
  Solution s;
  locator.solve(ev, PickSigmas::from_p({0.05, 0.05, 0.05, 0.05}), s);
  ASSERT_TRUE(s.located);
  EXPECT_LT(s.depth_err, 20.0);
  EXPECT_LE(s.depth_lower, t.z);
  EXPECT_GE(s.depth_upper, t.z);
  EXPECT_LT(s.time_err, 5.0);
  EXPECT_LE(std::fabs(s.origin - t.t0), s.time_err);
}

// Foci near the surface: the depth interval holds the depth and never reaches above the
// model top (0 km), where its half-width would.
TEST_F(SecondSolution, DepthIntervalOfAShallowFocusStopsAtTheModelTop) {
  std::mt19937 rng(4);
  int cut = 0;  // intervals whose half-width reaches above the top
  for (const double z : {0.0, 0.4, 1.5, 3.0}) {
    SCOPED_TRACE(z);
    const Truth t{43.1 * 60, 44.9 * 60, z, 100.0};
    Solution s;
    locator.solve(make_event(net, synth::standard_model(), t, 0.10, &rng), PickSigmas::standard(), s);
    ASSERT_TRUE(s.located);
    EXPECT_GE(s.depth_lower, 0.0);
    EXPECT_LE(s.depth_lower, s.z);
    EXPECT_GE(s.depth_upper, s.z);
    EXPECT_GE(s.depth_err, s.depth_upper - s.z - 1e-9);
    EXPECT_GE(s.depth_err, s.z - s.depth_lower - 1e-9);
    cut += s.z - s.depth_err < 0;
  }
  EXPECT_GE(cut, 1);
}

// Exactly four readings fix a hypocentre and origin time with nothing left to check them:
// the position is written and flagged; one reading more and the flag is ok.
TEST_F(SecondSolution, FourReadingsAreFlaggedAsWithoutRedundancy) {
  const Truth t{43.0 * 60, 45.0 * 60, 8.0, 100.0};
  const EventReadings all = make_event(net, synth::standard_model(), t, 0.0);
  // The P readings of the four corners of the network, and of one station within.
  const int corners[] = {1, 6, 19, 24, 10};
  for (const int readings : {4, 5}) {
    EventReadings ev;
    for (int k = 0; k < readings; ++k)
      for (int i = 0; i < all.count; ++i)
        if (all.reading[std::size_t(i)].phase == PHASE_P && all.reading[std::size_t(i)].station == corners[k])
          ev.reading[std::size_t(ev.count++)] = all.reading[std::size_t(i)];
    ev.lat = all.lat;
    ev.lon = all.lon;
    ev.z = all.z;
    ev.origin = all.origin;
    Solution s;
    locator.solve(ev, PickSigmas::standard(), s);
    ASSERT_TRUE(s.located);
    EXPECT_EQ(s.used, readings);
    EXPECT_EQ(s.flag, readings == 4 ? Flag::NoRedundancy : Flag::Ok) << flag_name(s.flag);
  }
}

}  // namespace

namespace {

// An earthquake far outside the network, beyond the search region around its stations,
// is flagged as lying at the edge of the search.
TEST_F(SecondSolution, EarthquakeFarOutsideTheNetworkIsAtTheSearchEdge) {
  // The network spans about 42.1-44.0 N; 200 km south of it.
  const Truth t{40.3 * 60, 45.0 * 60, 10.0, 100.0};
  Solution s;
  locator.solve(make_event(net, synth::standard_model(), t, 0.0), PickSigmas::standard(), s);
  ASSERT_TRUE(s.located);
  EXPECT_EQ(s.flag, Flag::AtSearchEdge);
}

}  // namespace

namespace {

// The polish alone: started at the true hypocentre of exact data it stays there; started
// a few km off it walks to it; without a start it gives no position.
TEST_F(SecondSolution, PolishAloneFindsTheOptimumNearItsStart) {
  const Truth t{42.9 * 60, 45.2 * 60, 14.0, 150.0};
  EventReadings ev = make_event(net, synth::standard_model(), t, 0.0);
  for (const double off : {0.0, 3.0}) {
    SCOPED_TRACE(::testing::Message() << "start " << off << " minutes off");
    ev.lat = t.lat + off;
    ev.lon = t.lon - off;
    ev.z = t.z + off;
    ev.origin = t.t0 + 0.1 * off;
    Solution s;
    locator.polish_from(ev, PickSigmas::standard(), s);
    ASSERT_TRUE(s.located);
    EXPECT_LT(epicentral_km(s.lat, s.lon, t.lat, t.lon), 0.010);
    EXPECT_NEAR(s.z, t.z, 0.010);
    EXPECT_NEAR(s.origin, t.t0, 0.002);
  }
  ev.lat = NAN;
  Solution s;
  locator.polish_from(ev, PickSigmas::standard(), s);
  EXPECT_FALSE(s.located);
}

}  // namespace

namespace {

// Gross errors on several picks and a start a few km off: at the start the residuals are
// many pick sigmas wide, and the polish must still walk to the hypocentre the clean
// picks give (judging a step by the spread of the residuals where it ends would make
// every step that shrinks the residuals look like a loss, and the polish stay put).
TEST_F(SecondSolution, GrossErrorsAndADistantStartStillReachTheHypocentre) {
  const Truth cases[] = {{42.9 * 60, 45.1 * 60, 12.0, 250.0}, {43.4 * 60, 44.5 * 60, 9.0, 100.0},
                         {42.5 * 60, 45.7 * 60, 22.0, 900.0}};
  for (const Truth& t : cases) {
    SCOPED_TRACE(::testing::Message() << "depth " << t.z << " lat " << t.lat / 60);
    std::mt19937 rng(3);
    EventReadings ev = make_event(net, synth::standard_model(), t, 0.05, &rng);
    const int gross[] = {1, 6, 13, 20, 29};
    const double shift[] = {2.5, -1.5, 3.0, 1.0, -2.0};
    const PickSigmas sigmas = PickSigmas::from_p({0.05, 0.05, 0.05, 0.05});
    // The reference: the clean picks alone, from the truth.
    EventReadings clean = ev;
    for (const int g : gross) clean.reading[std::size_t(g)].prior = 0;
    clean.lat = t.lat;
    clean.lon = t.lon;
    clean.z = t.z;
    clean.origin = t.t0;
    Solution ref;
    locator.polish_from(clean, sigmas, ref);
    ASSERT_TRUE(ref.located);
    for (int k = 0; k < 5; ++k) ev.reading[std::size_t(gross[k])].observed += shift[k];
    for (const double off : {3.0, 6.0}) {  // minutes of arc, km in depth
      SCOPED_TRACE(::testing::Message() << "start " << off << " off");
      ev.lat = t.lat + off;
      ev.lon = t.lon - off;
      ev.z = t.z + off;
      ev.origin = t.t0 + 0.3;
      for (const bool search : {false, true}) {
        SCOPED_TRACE(search ? "search" : "polish alone");
        Solution s;
        if (search)
          locator.solve(ev, sigmas, s);
        else
          locator.polish_from(ev, sigmas, s);
        ASSERT_TRUE(s.located);
        EXPECT_LT(epicentral_km(s.lat, s.lon, ref.lat, ref.lon), 0.05);
        EXPECT_NEAR(s.z, ref.z, 0.2);
        for (const int g : gross) EXPECT_LT(s.robust_weight[std::size_t(g)], 0.5) << "reading " << g;
      }
    }
  }
}

}  // namespace

namespace {

// Stations on one meridian through the epicentre: every travel time changes with the
// distance along the line but not, to first order, across it, so the readings leave the
// epicentre free across the line. The ellipse is unbounded, and the position is not
// called a location however tight its depth interval; with one station off the line it
// is bounded again.
TEST_F(SecondSolution, StationsOnOneLineLeaveTheEpicentreUnbounded) {
  const Truth t{43.1 * 60, 45.0 * 60, 8.0, 100.0};
  for (const bool off_line : {false, true}) {
    SCOPED_TRACE(off_line ? "one station 20 km off the line" : "all stations on the line");
    Network line;
    for (int i = 0; i < 24; ++i) {
      line.lat[i] = (42.2 + 0.08 * i) * 60.0;
      line.lon[i] = t.lon;
    }
    if (off_line) line.lon[20] = t.lon + 20.0 / 1.35;  // about 20 km east at 43.8 N
    Solution s;
    locator.solve(make_event(line, synth::standard_model(), t, 0.0), PickSigmas::standard(), s);
    ASSERT_TRUE(s.located);
    if (off_line) {
      EXPECT_LT(s.h_major, 50.0);
      EXPECT_NE(s.flag, Flag::UnboundedEpicentre) << flag_name(s.flag);
    } else {
      EXPECT_EQ(s.h_major, 999.999);
      EXPECT_EQ(s.flag, Flag::UnboundedEpicentre) << flag_name(s.flag);
    }
  }
}

}  // namespace
