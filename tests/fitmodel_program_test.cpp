// fit-model run as a program on a data set of synth (true model known, no delays) from a
// model 5 % too slow: the four files written, the model near the truth, the station file
// changed in its delay columns only (both layouts), the results usable by locate; and bad
// input: an output over an input, a model locate refuses, too few earthquakes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "cards/records.h"
#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;

namespace {

fs::path program(const char* name) { return fs::path(QL_BINARY_DIR) / name; }

// A synth data set in `dir` and the starting model: synth's model 5 % too slow.
void make_set(const scratch::Dir& dir, char layout) {
  synth::Options o;
  o.seed = 9;
  o.events = 80;
  o.stations = 24;
  o.noise = 0.03;
  o.instruction = 10;
  o.layout = layout;
  o.out = dir.path().string();
  synth::write_dataset(o);
  const traveltime::LayerModel m = synth::standard_model();
  std::string text;
  for (int i = 0; i < m.count; ++i)
    cards::ModelCard{float(0.95 * m.velocity[std::size_t(i)]), float(m.top[std::size_t(i)])}.write(text);
  dir.write("slow.dat", text + "\n");
}

std::vector<std::string> lines_of(const std::string& path) { return scratch::read_lines(path); }

TEST(FitmodelProgram, WritesAModelAndDelaysThatLocateUses) {
  for (char layout : {'B', 'A'}) {
    SCOPED_TRACE(std::string("layout ") + layout);
    scratch::Dir dir;
    make_set(dir, layout);
    const scratch::RunResult r =
        scratch::run_program(dir, program("fit-model"), {"data.dat", "stations.dat", "slow.dat", "--out", "fit"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* f : {"model.dat", "stations.dat", "events.csv", "report.txt"})
      EXPECT_TRUE(fs::exists(dir.path() / "fit" / f)) << f;

    // The model: the sampled layers near synth's velocities, the cards ended by a blank one.
    const traveltime::LayerModel truth = synth::standard_model();
    const auto model = lines_of(dir.file("fit/model.dat"));
    ASSERT_EQ(model.size(), std::size_t(truth.count) + 1);
    EXPECT_EQ(model.back(), "");
    for (int i = 0; i < 3; ++i) {
      cards::ModelCard card;
      card.read(model[std::size_t(i)]);
      const float v = card.velocity, top = card.depth;
      EXPECT_NEAR(v / truth.velocity[std::size_t(i)], 1.0, 0.025) << "layer " << i + 1;
      EXPECT_FLOAT_EQ(top, float(truth.top[std::size_t(i)]));
    }

    // The station file: every card as read but for the delay columns of the layout (DLY1:
    // columns 35-40 of layout A, 28-33 of layout B).
    const struct {
      int first, last;
    } delay = layout == 'A' ? decltype(delay){35, 40} : decltype(delay){28, 33};
    const auto before = lines_of(dir.file("stations.dat")), after = lines_of(dir.file("fit/stations.dat"));
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      std::string a = before[i], b = after[i];
      if (!b.empty()) {
        a.resize(std::max(a.size(), b.size()), ' ');
        b.resize(a.size(), ' ');
        for (int c = delay.first; c <= delay.last; ++c) a[std::size_t(c - 1)] = b[std::size_t(c - 1)] = '#';
      }
      EXPECT_EQ(a, b) << "card " << i + 1;
    }

    // One line per earthquake; the report names what it resolved.
    const auto events = lines_of(dir.file("fit/events.csv"));
    EXPECT_EQ(events.size(), 81u);
    EXPECT_EQ(events[0].rfind("event,origin_time,latitude,longitude,depth_km", 0), 0u);
    const std::string report = scratch::read_file(dir.file("fit/report.txt"));
    for (const char* part : {"Trade-off scan", "Iterations", "resolution", "Stability check", "Delay constraint",
                             "A common shift of the earthquakes", "The centroid of the"})
      EXPECT_NE(report.find(part), std::string::npos) << part;
    EXPECT_EQ(report.find("nan"), std::string::npos);

    // locate reads the results.
    const scratch::RunResult l = scratch::run_program(
        dir, program("locate"), {"report.txt", "data.dat", "fit/stations.dat", "fit/model.dat", "catalog.dat"});
    EXPECT_EQ(l.status, 0) << l.err;
  }
}

TEST(FitmodelProgram, BadInput) {
  scratch::Dir dir;
  make_set(dir, 'B');
  // An output that would replace an input is refused before anything is read or written.
  fs::create_directories(dir.path() / "same");
  fs::copy_file(dir.path() / "slow.dat", dir.path() / "same" / "model.dat");
  const scratch::RunResult same = scratch::run_program(
      dir, program("fit-model"), {"data.dat", "stations.dat", "same/model.dat", "--out", "same"});
  EXPECT_EQ(same.status, 2);
  EXPECT_NE(same.err.find("same file"), std::string::npos) << same.err;
  EXPECT_FALSE(fs::exists(dir.path() / "same" / "report.txt"));

  // A model locate refuses (typed in free format: every top 0) names the file and the card.
  dir.write("free.dat", "5.6 0\n6.1 5\n6.6 15\n\n");
  const scratch::RunResult bad =
      scratch::run_program(dir, program("fit-model"), {"data.dat", "stations.dat", "free.dat", "--out", "free"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("free.dat, line 2"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(dir.path() / "free"));

  // Too few usable earthquakes: no fit, said in the report and on standard error, status 1.
  const scratch::RunResult few = scratch::run_program(
      dir, program("fit-model"), {"data.dat", "stations.dat", "slow.dat", "--out", "few", "--min-events", "500"});
  EXPECT_EQ(few.status, 1);
  EXPECT_NE(few.err.find("too few usable earthquakes"), std::string::npos) << few.err;
  EXPECT_TRUE(fs::exists(dir.path() / "few" / "report.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "few" / "model.dat"));
  EXPECT_NE(scratch::read_file(dir.file("few/report.txt")).find("NO FIT"), std::string::npos);

  // A data file without earthquakes: said, no fit.
  const auto data = scratch::read_lines(dir.file("data.dat"));
  dir.write("empty.dat", data[0] + "\n" + data[1] + "\n");
  const scratch::RunResult empty = scratch::run_program(
      dir, program("fit-model"), {"empty.dat", "stations.dat", "slow.dat", "--out", "empty"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.err.find("no earthquake of the data file could be located"), std::string::npos) << empty.err;

  // A station file with CR LF line ends comes back with them, changed in the same bytes.
  std::string crlf;
  for (const std::string& l : scratch::read_lines(dir.file("stations.dat"))) crlf += l + "\r\n";
  dir.write("crlf.dat", crlf);
  for (const char* st : {"stations.dat", "crlf.dat"}) {
    const scratch::RunResult ok = scratch::run_program(
        dir, program("fit-model"), {"data.dat", st, "slow.dat", "--out", std::string("out-") + st, "--no-stability"});
    ASSERT_EQ(ok.status, 0) << ok.err;
  }
  std::string expected;
  for (const std::string& l : scratch::read_lines(dir.file("out-stations.dat/stations.dat"))) expected += l + "\r\n";
  EXPECT_EQ(scratch::read_file(dir.file("out-crlf.dat/stations.dat")), expected);

  // Without --out nothing is done.
  const scratch::RunResult usage =
      scratch::run_program(dir, program("fit-model"), {"data.dat", "stations.dat", "slow.dat"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("--out"), std::string::npos) << usage.err;
}

}  // namespace
