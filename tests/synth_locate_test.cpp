// Noise-free synthetic earthquakes run through `locate`: at the true hypocentres the
// residuals vanish (the arrival times of synth and the travel times of the location
// agree), and free locations come back to the true hypocentres.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cards.h"
#include "cards/records.h"
#include "locate/driver/driver.h"
#include "tests/scratch.h"
#include "tools/synth/synth.h"

namespace {


struct Truth {
  int date = 0, hour = 0;
  double origin = 0, lat = 0, lon = 0, depth = 0;
};

std::vector<Truth> read_truth(const std::string& text) {
  std::vector<Truth> out;
  std::istringstream in(text);
  for (std::string t; std::getline(in, t);) {
    Truth v;
    std::istringstream(t) >> v.date >> v.hour >> v.origin >> v.lat >> v.lon >> v.depth;
    out.push_back(v);
  }
  return out;
}

// Run locate on the files of `dir`; returns the catalogue record file.
std::string run_locate(const std::string& dir) {
  const locate::FileNames names = {dir + "report.txt", dir + "data.dat", dir + "stations.dat", dir + "model.dat",
                                   dir + "catalog.dat"};
  auto rd = std::make_unique<locate::RunData>();
  EXPECT_TRUE(rd->console.open(dir + "console.txt"));
  std::istringstream answers;
  std::ostringstream errors;
  EXPECT_EQ(locate::run_locate(*rd, answers, errors, &names), locate::EXIT_NORMAL_END) << errors.str();
  rd->report.close();
  rd->catalogue.close();
  rd->console.close();
  return scratch::read_file(dir + "catalog.dat");
}

// Every earthquake held fixed at its true hypocentre (instruction digit 9 in column 19
// and a trial-hypocentre card): every P and S residual is zero to within the 0.01 s of
// the cards.
TEST(SynthLocate, ResidualsVanishAtTheTrueHypocentres) {
  synth::Options opt;
  opt.events = 12;
  opt.ipun = 2;
  const scratch::Dir dir;
  opt.out = dir.file("fixed");
  synth::Dataset ds = synth::generate(opt);
  const std::vector<Truth> truth = read_truth(ds.truth);
  std::istringstream in(ds.data);
  std::string data, card;
  int line = 0;
  std::size_t event = 0;
  while (std::getline(in, card)) {
    if (++line > 2 && card.empty()) {  // an instruction card
      ASSERT_LT(event, truth.size());
      const Truth& t = truth[event++];
      const int minute = int(t.origin / 60), lat_deg = int(t.lat), lon_deg = int(t.lon);
      cards::InstructionCard::write(data, "09");  // a trial hypocentre follows
      const cards::TrialHypocentreCard trial{float(minute),          float(t.origin - 60 * minute), lat_deg,
                                             float((t.lat - lat_deg) * 60), lon_deg, float((t.lon - lon_deg) * 60),
                                             float(t.depth)};
      trial.write(data);
      continue;
    }
    data += card + "\n";
  }
  ASSERT_EQ(event, truth.size());
  ds.data = data;
  synth::write_dataset(opt, ds);

  std::istringstream records(run_locate(opt.out + "/"));
  int readings = 0, with_s = 0;
  double worst_p = 0, worst_s = 0;
  for (std::string r; std::getline(records, r);) {
    if (r.size() < 54 || r[11] != '.') continue;  // station records only
    cards::StationRecord record;
    record.read(r);
    const float pres = record.p_residual, ssec = record.s_sec, sres = record.s_residual;
    ++readings;
    worst_p = std::max(worst_p, double(std::fabs(pres)));
    if (ssec != 0.0f) {
      ++with_s;
      worst_s = std::max(worst_s, double(std::fabs(sres)));
    }
  }
  EXPECT_GT(readings, 12 * 8);
  EXPECT_GT(with_s, 0);
  EXPECT_LE(worst_p, 0.021);
  EXPECT_LE(worst_s, 0.031);
}

TEST(SynthLocate, NoiseFreeEarthquakesAreLocatedAtTheirTrueHypocentres) {
  for (char layout : {'A', 'B'}) {
    SCOPED_TRACE(std::string("layout ") + layout);
    synth::Options opt;
    opt.layout = layout;
    opt.events = 20;
    opt.ipun = 1;
    const scratch::Dir dir;
    opt.out = dir.file(std::string(1, layout));
    synth::write_dataset(opt, synth::generate(opt));

    std::istringstream records(run_locate(opt.out + "/"));
    std::istringstream truth(synth::generate(opt).truth);
    std::string t, r;
    int events = 0, close = 0;
    while (std::getline(truth, t)) {
      ASSERT_TRUE(std::getline(records, r)) << "no record for " << t;
      int date = 0, hour = 0;
      double origin = 0, lat = 0, lon = 0, depth = 0;
      std::istringstream(t) >> date >> hour >> origin >> lat >> lon >> depth;
      cards::EventRecord e;
      e.read(r);
      const int rdate = e.date, rhour = e.hour, rmin = e.minute, lat_deg = e.lat_degrees, lon_deg = e.long_degrees;
      const float sec = e.seconds, lat_m = e.lat_minutes, lon_m = e.long_minutes, z = e.depth, rms = e.rms;
      EXPECT_EQ(rdate, date);
      const double dy = (lat_deg + lat_m / 60.0 - lat) * 111.2;
      const double dx = (lon_deg + lon_m / 60.0 - lon) * 111.2 * std::cos(lat * 3.14159265358979 / 180.0);
      const double dt = rhour * 3600.0 + rmin * 60.0 + sec - (hour * 3600.0 + origin);
      // Records hold 0.1 minute of arc (about 0.19 km) and 0.1 s; "close" allows a little more.
      if (std::hypot(dx, dy) < 0.5 && std::fabs(z - depth) < 1.0 && std::fabs(dt) < 0.2 && rms < 0.02) ++close;
      ++events;
    }
    EXPECT_EQ(events, 20);
    // A few earthquakes without a station nearer than their depth may settle on a
    // depth trade-off; nearly all must come back exactly.
    EXPECT_GE(close, 18) << "of " << events;
  }
}

// Picks with 0.05 s of Gaussian noise, S readings weighted (instruction digit 1 in
// column 18): the median epicentral error stays below 1 km.
TEST(SynthLocate, NoisyPicksKeepTheMedianEpicentralErrorBelowOneKilometre) {
  synth::Options opt;
  opt.seed = 21;
  opt.events = 60;
  opt.noise = 0.05;
  opt.instruction = 10;
  opt.ipun = 1;
  const scratch::Dir dir;
  opt.out = dir.file("noisy");
  const synth::Dataset ds = synth::generate(opt);
  synth::write_dataset(opt, ds);
  std::istringstream records(run_locate(opt.out + "/"));
  std::vector<double> errors;
  for (const Truth& t : read_truth(ds.truth)) {
    std::string r;
    ASSERT_TRUE(std::getline(records, r));
    cards::EventRecord e;
    e.read(r);
    const int rdate = e.date, lat_deg = e.lat_degrees, lon_deg = e.long_degrees;
    const float lat_m = e.lat_minutes, lon_m = e.long_minutes;
    ASSERT_EQ(rdate, t.date);
    const double dy = (lat_deg + lat_m / 60.0 - t.lat) * 111.2;
    const double dx = (lon_deg + lon_m / 60.0 - t.lon) * 111.2 * std::cos(t.lat * 3.14159265358979 / 180.0);
    errors.push_back(std::hypot(dx, dy));
  }
  ASSERT_EQ(errors.size(), 60u);
  std::sort(errors.begin(), errors.end());
  EXPECT_LT(errors[errors.size() / 2], 1.0);
}

}  // namespace
