// `locate --solution-readings FILE` and `catalog-export --solution-readings FILE`: every
// reading of a second solution with its residual, the weight the fit gave it, distance,
// azimuth and takeoff angle, checked against the exact travel times of synth's model
// computed here; a gross pick error ends with no weight and keeps its line and its
// arrival; the other outputs do not change by one byte with the option; the QuakeML
// validates and its second origin carries the figures of the file.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/csv.h"
#include "common/solutions_csv.h"
#include "common/traveltime/traveltime.h"
#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;
namespace rcsv = common::solution_readings_csv;
namespace scsv = common::solutions_csv;

namespace {

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> f;
  common::csv::split(line, f);
  return f;
}

int run(const fs::path& dir, const std::string& program, const std::vector<std::string>& args) {
  const scratch::RunResult r = scratch::run_program(dir, scratch::program_path(program), args, scratch::RunOptions{});
  std::ofstream(dir / (program + "-errors.txt"), std::ios::binary) << r.err;
  return r.status;
}

double seconds_between(const std::string& later, const std::string& earlier) {
  const auto a = common::calendar::parse_iso8601(later), b = common::calendar::parse_iso8601(earlier);
  EXPECT_TRUE(a && b) << later << " " << earlier;
  return a && b ? double(*a - *b) / double(common::calendar::MICROS_PER_SECOND) : 0.0;
}

// Seconds of a minute as centiseconds in [0, 6000): the S seconds of a card may run past 60.
long centiseconds(const std::string& seconds) { return std::lround(std::stod(seconds) * 100.0) % 6000; }

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The POS of synth's control card: S travel times are this many times the P times.
constexpr double SYNTH_POS = 1.73;
// The gross error put on the first P pick of the first earthquake (s).
constexpr double GROSS_S = 2.0;

// Two of synth's earthquakes without pick noise; the first P pick of the first one moved
// by GROSS_S (the seconds of its card, columns 20-24).
void write_data(const fs::path& dir) {
  synth::Options opt;
  opt.seed = 7;
  opt.events = 2;
  opt.out = dir.string();
  synth::write_dataset(opt, synth::generate(opt));
  std::vector<std::string> data = scratch::read_lines((dir / "data.dat").string());
  std::string& card = data[2];
  ASSERT_GE(card.size(), 24u);
  char seconds[8];
  std::snprintf(seconds, sizeof seconds, "%5.2f", std::stod(card.substr(19, 5)) + GROSS_S);
  card.replace(19, 5, seconds);
  std::string text;
  for (const std::string& l : data) text += l + "\n";
  std::ofstream(dir / "data.dat", std::ios::binary | std::ios::trunc) << text;
}

TEST(SolutionReadings, ResidualsAreObservedMinusTheExactTimeAndAGrossErrorStaysWithNoWeight) {
  const scratch::Dir with, without;
  write_data(with.path());
  write_data(without.path());
  const std::vector<std::string> files = {"report.txt", "data.dat", "stations.dat", "model.dat", "catalog.dat"};
  std::vector<std::string> args = {"--solutions", "sol.csv", "--solution-readings", "readings.csv"};
  args.insert(args.end(), files.begin(), files.end());
  ASSERT_EQ(run(with.path(), "locate", args), 0);
  args.erase(args.begin() + 2, args.begin() + 4);
  ASSERT_EQ(run(without.path(), "locate", args), 0);
  // The option changes nothing else.
  for (const char* f : {"report.txt", "catalog.dat", "sol.csv"})
    EXPECT_EQ(scratch::read_file(with.file(f)), scratch::read_file(without.file(f))) << f;
  EXPECT_FALSE(fs::exists(without.path() / "readings.csv"));

  const std::vector<std::string> solutions = scratch::read_lines(with.file("sol.csv"));
  ASSERT_EQ(solutions.size(), 3u);
  const std::vector<std::string> lines = scratch::read_lines(with.file("readings.csv"));
  ASSERT_GT(lines.size(), 20u);
  EXPECT_EQ(lines[0], rcsv::header());
  const std::string gross_station = scratch::read_lines(with.file("data.dat"))[2].substr(0, 4);
  const traveltime::LayerModel model = synth::standard_model();
  // The S-P intervals of the cards (a P weight code above 4) by station and S seconds.
  std::map<std::string, double> intervals;
  for (const std::string& card : scratch::read_lines(with.file("data.dat")))
    if (card.size() >= 36 && card[7] > '4' && card[7] <= '9' && card.substr(31, 5) != "     ")
      intervals[trimmed(card.substr(0, 4)) + "/" + std::to_string(centiseconds(card.substr(31, 5)))] =
          std::stod(card.substr(31, 5)) - std::stod(card.substr(19, 5));
  int checked = 0, gross = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    const std::vector<std::string> f = split(lines[i]);
    ASSERT_EQ(f.size(), std::size_t(rcsv::COLUMN_COUNT));
    const int event = std::stoi(f[rcsv::EVENT]);
    ASSERT_TRUE(event == 1 || event == 2);
    const std::vector<std::string> s = split(solutions[std::size_t(event)]);
    ASSERT_EQ(s[scsv::FLAG], "ok");
    const std::string& phase = f[rcsv::PHASE];
    ASSERT_TRUE(phase == "P" || phase == "S" || phase == "S-P");
    for (int c = rcsv::RESIDUAL_S; c < rcsv::COLUMN_COUNT; ++c) ASSERT_FALSE(f[std::size_t(c)].empty()) << c;
    const double residual = std::stod(f[rcsv::RESIDUAL_S]), weight = std::stod(f[rcsv::WEIGHT]);
    const double distance = std::stod(f[rcsv::DISTANCE_KM]), depth = std::stod(s[scsv::DEPTH_KM]);
    // Observed minus computed at the written hypocentre, the time from the exact first
    // arrival in synth's model (stations without delay).
    const traveltime::Arrival a = traveltime::first_arrival(model, depth, distance);
    if (phase == "S-P") {
      // An interval: the S arrival is written; the P seconds come from its card.
      const auto card = intervals.find(f[rcsv::STATION] + "/" + std::to_string(centiseconds(f[rcsv::ARRIVAL_TIME].substr(17, 6))));
      ASSERT_NE(card, intervals.end());
      EXPECT_NEAR(residual, card->second - (SYNTH_POS - 1.0) * a.time, 0.003);
    } else {
      const double computed = (phase == "S" ? SYNTH_POS : 1.0) * a.time;
      EXPECT_NEAR(residual, seconds_between(f[rcsv::ARRIVAL_TIME], s[scsv::ORIGIN_TIME]) - computed, 0.003);
    }
    const double sine = std::fabs(a.dt_ddelta) * model.velocity[std::size_t(model.layer_of(depth))];
    const double from_down = std::asin(std::min(1.0, sine)) * 180.0 / 3.14159265358979323846;
    EXPECT_NEAR(std::stod(f[rcsv::TAKEOFF_DEG]),
                a.wave == traveltime::Wave::Direct ? 180.0 - from_down : from_down, 0.1);
    const double azimuth = std::stod(f[rcsv::AZIMUTH_DEG]);
    EXPECT_GE(azimuth, 0.0);
    EXPECT_LT(azimuth, 360.0);
    EXPECT_GE(weight, 0.0);
    EXPECT_LE(weight, 1.0);
    ++checked;
    if (event == 1 && phase == "P" && f[rcsv::STATION] == gross_station) {
      ++gross;
      EXPECT_EQ(f[rcsv::WEIGHT], "0.000") << "the gross error ends without weight";
      EXPECT_NEAR(residual, GROSS_S, 0.1);
    } else {
      // Clean picks (rounded to the centisecond) at a hypocentre near the truth.
      EXPECT_LT(std::fabs(residual), 0.05);
    }
  }
  EXPECT_EQ(gross, 1);
  EXPECT_EQ(checked, int(lines.size()) - 1);

  // The export: every arrival of the second (preferred) origin with the figures of its line.
  const std::vector<std::string> export_args = {"--stations",          "stations.dat", "--solutions", "sol.csv",
                                                "--solution-readings", "readings.csv", "--quakeml",   "q.xml",
                                                "catalog.dat"};
  ASSERT_EQ(run(with.path(), "catalog-export", export_args), 0) << scratch::read_file(with.file("catalog-export-errors.txt"));
  std::map<std::string, std::vector<std::string>> by_reading;  // "event/station/phase" -> its fields
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i]);
    by_reading[f[rcsv::EVENT] + "/" + f[rcsv::STATION] + "/" + f[rcsv::PHASE]] = f;
  }
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(with.file("q.xml").c_str()));
  int event = 0, arrivals = 0;
  bool gross_arrival = false;
  for (const pugi::xml_node e : doc.child("q:quakeml").child("eventParameters").children("event")) {
    ++event;
    const std::string preferred = e.child_value("preferredOriginID");
    const pugi::xml_node origin = e.find_child_by_attribute("origin", "publicID", preferred.c_str());
    ASSERT_TRUE(origin) << preferred;
    ASSERT_NE(preferred.find("/second"), std::string::npos) << "the second solution is preferred";
    // Stations used: those with a reading of weight in the readings file, counted from the file.
    std::set<std::string> weighted;
    for (const auto& [key, f] : by_reading)
      if (key.rfind(std::to_string(event) + "/", 0) == 0 && !f[rcsv::WEIGHT].empty() && std::stod(f[rcsv::WEIGHT]) > 0)
        weighted.insert(f[rcsv::STATION]);
    EXPECT_EQ(origin.child("quality").child("usedStationCount").text().as_int(-1), int(weighted.size()));
    for (const pugi::xml_node arrival : origin.children("arrival")) {
      const std::string pick = arrival.child_value("pickID");
      const std::string phase = arrival.child_value("phase");
      // The pick's ID ends in its station and phase: ".../DGRN/P".
      const std::size_t slash = pick.rfind('/', pick.size() - phase.size() - 2);
      const std::string station = pick.substr(slash + 1, pick.size() - slash - phase.size() - 2);
      // An S-P interval is an arrival of its S pick that says so.
      const bool interval = std::string(arrival.child("comment").child_value("text")).find("S-P") != std::string::npos;
      const auto it = by_reading.find(std::to_string(event) + "/" + station + "/" + (interval ? "S-P" : phase));
      ASSERT_NE(it, by_reading.end()) << pick;
      const std::vector<std::string>& f = it->second;
      EXPECT_DOUBLE_EQ(arrival.child("timeResidual").text().as_double(-99), std::stod(f[rcsv::RESIDUAL_S])) << pick;
      EXPECT_DOUBLE_EQ(arrival.child("timeWeight").text().as_double(-99), std::stod(f[rcsv::WEIGHT])) << pick;
      EXPECT_DOUBLE_EQ(arrival.child("azimuth").text().as_double(-99), std::stod(f[rcsv::AZIMUTH_DEG])) << pick;
      EXPECT_NEAR(arrival.child("distance").text().as_double(-99) * 111.19, std::stod(f[rcsv::DISTANCE_KM]), 0.05)
          << pick;
      EXPECT_NEAR(arrival.child("takeoffAngle").child("value").text().as_double(-99), std::stod(f[rcsv::TAKEOFF_DEG]),
                  0.5)
          << pick;
      if (event == 1 && phase == "P" && station == gross_station) {
        gross_arrival = true;
        EXPECT_STREQ(arrival.child_value("timeWeight"), "0.000");
      }
      ++arrivals;
    }
  }
  EXPECT_EQ(event, 2);
  EXPECT_EQ(arrivals, checked) << "one arrival for every line";
  EXPECT_TRUE(gross_arrival) << "the dropped reading stays as an arrival";

  // A damaged file: a line without its station and one whose residual is no number are
  // named with their lines (status 1); the other arrivals keep their figures, the one
  // without a residual is written without it.
  std::string damaged = lines[0] + "\n1,,P,,0.1,1,1,1,1\n";
  std::vector<std::string> first = split(lines[1]);
  first[rcsv::RESIDUAL_S] = "nan";
  for (std::size_t c = 0; c < first.size(); ++c) damaged += (c > 0 ? "," : "") + first[c];
  damaged += "\nnot,a line\n";
  for (std::size_t i = 2; i < lines.size(); ++i) damaged += lines[i] + "\n";
  with.write("damaged.csv", damaged);
  std::vector<std::string> damaged_args = export_args;
  damaged_args[5] = "damaged.csv";
  damaged_args[7] = "q2.xml";
  EXPECT_EQ(run(with.path(), "catalog-export", damaged_args), 1);
  const std::string errors = scratch::read_file(with.file("catalog-export-errors.txt"));
  EXPECT_NE(errors.find("damaged.csv:2:"), std::string::npos) << errors;
  EXPECT_NE(errors.find("damaged.csv:4:"), std::string::npos) << errors;
  const std::string q2 = scratch::read_file(with.file("q2.xml"));
  EXPECT_EQ(q2.find("nan"), std::string::npos);
  std::size_t residuals = 0;
  for (std::size_t at = q2.find("<timeResidual>"); at != std::string::npos; at = q2.find("<timeResidual>", at + 1))
    ++residuals;
  // The linearised origins' arrivals have theirs too: one fewer than the first document.
  const std::string q1 = scratch::read_file(with.file("q.xml"));
  std::size_t residuals_before = 0;
  for (std::size_t at = q1.find("<timeResidual>"); at != std::string::npos; at = q1.find("<timeResidual>", at + 1))
    ++residuals_before;
  EXPECT_EQ(residuals + 1, residuals_before);

  if (std::system("xmllint --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  const std::string xsd = std::string(QL_SOURCE_DIR) + "/../shared/schemas/QuakeML-1.2.xsd";
  if (!fs::exists(xsd)) GTEST_SKIP() << "QuakeML schema not found at " << xsd;
  for (const char* doc : {"q.xml", "q2.xml"})
    EXPECT_EQ(std::system(("xmllint --noout --schema '" + xsd + "' '" + with.file(doc) + "' 2>/dev/null").c_str()), 0)
        << doc;
}

// The readings file follows the rules of the solutions file: never one of the run's files
// or the solutions file (refused before anything is written), only with --solutions and a
// name; yesterday's file stays as it was when the run cannot start.
TEST(SolutionReadings, FileThatWouldOverwriteAnInputOrYesterdaysResultIsRefused) {
  const scratch::Dir dir;
  synth::Options opt;
  opt.events = 2;
  opt.out = dir.path().string();
  synth::write_dataset(opt, synth::generate(opt));
  const std::string data = scratch::read_file(dir.file("data.dat"));
  const std::string files = " report.txt data.dat stations.dat model.dat catalog.dat";
  const struct {
    std::string args, error;
  } cases[] = {
      {"--solutions sol.csv --solution-readings ./data.dat" + files, "same file as the data file"},
      {"--solutions sol.csv --solution-readings ./sol.csv" + files, "same file as the solutions file"},
      {"--solution-readings r.csv" + files, "--solution-readings goes with --solutions"},
      {"--solutions sol.csv --solution-readings -" + files, "needs a file name"},
      {"--solutions sol.csv --solution-readings r.csv report.txt data.dat stations.dat none.dat catalog.dat", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    dir.write("r.csv", "yesterday\n");
    std::vector<std::string> args;
    std::istringstream in(c.args);
    for (std::string w; in >> w;) args.push_back(w);
    EXPECT_EQ(run(dir.path(), "locate", args), 2);
    EXPECT_EQ(scratch::read_file(dir.file("data.dat")), data);
    EXPECT_EQ(scratch::read_file(dir.file("r.csv")), "yesterday\n");
    EXPECT_FALSE(fs::exists(dir.path() / "report.txt"));
    EXPECT_NE(scratch::read_file(dir.file("locate-errors.txt")).find(c.error), std::string::npos)
        << scratch::read_file(dir.file("locate-errors.txt"));
  }
  // In the dialogue a catalogue file named like the readings file is refused.
  dir.write("answers.txt", "report.txt\ndata.dat\nstations.dat\nmodel.dat\nr.csv\n");
  const scratch::RunResult r =
      scratch::run_program(dir.path(), scratch::program_path("locate"),
                           {"--solutions", "sol.csv", "--solution-readings", "r.csv"},
                           scratch::RunOptions{.input = dir.file("answers.txt")});
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("solution readings file"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("r.csv")), "yesterday\n");
}

}  // namespace
