// The second solution against the linearised one on synthetic networks of known truth,
// made at run time by synth and by bench/solution_networks.h: the 90th percentiles of the epicentre and depth errors,
// the share of earthquakes whose 90 % ellipse and depth interval hold the truth, and the
// time of a run with --solutions against one without. Beside each set, the polish alone
// started at the true hypocentre: the best the readings allow.
//
//   build-bench/solution_bench                 the accuracy table, the speed ratio and the
//                                              peak memory, then the timings
//   build-bench/solution_bench --table-only    the table alone
//   ... --seed N                               every set made with the seed N
//   ... --coverage N                           the coverage of the 90 % figures by gap
//                                              class over N earthquakes alone (the full
//                                              run shows it for 20,000)
//   ... --flags                                the flags of each set on standard error
//   ... --events                               per earthquake on standard error: the
//                                              errors of the second solution and of the
//                                              polish from the truth, and their misfits
//   ... --keep                                 the data sets are left in the temporary
//                                              directory
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/calendar.h"
#include "common/geo.h"
#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "bench/solution_networks.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;

namespace {

struct Set {
  const char* name;
  int stations;
  double noise, gross;
  std::uint32_t seed;
  const networks::Network* network = nullptr;  // another network than synth's
  char layout = 'B';                            // of synth's station file
  bool s_weighted = true;  // synth's instruction cards let S readings take part (IPUN 1)
};

// Networks of other shapes, models and depths than synth's.
const networks::Network WIDE_A = {"40 stations over 300 km, layout A with delays, gradient crust, 30 % outside",
                                  40, 300, 'A', 0.25, networks::gradient_crust(), 0.3, 2, 30, 0, 10, 0.10, 0.0, 41};
const networks::Network WIDE_A_GROSS = {"the same with 5 % gross errors", 40, 300, 'A', 0.25,
                                        networks::gradient_crust(), 0.3, 2, 30, 0, 10, 0.10, 0.05, 41};
const networks::Network SMALL_TOPS = {"15 stations over 80 km, delays, trial depth and 20 % of foci at layer tops",
                                      15, 80, 'B', 0.2, networks::gradient_crust(), 0.0, 1, 20, 0.2, 9, 0.05, 0.0, 42};
const networks::Network DEEP = {"25 stations over 150 km, foci at 24-34 km, 15 % at 27 km", 25, 150, 'B', 0.0,
                                networks::gradient_crust(), 0.1, 24, 34, 0.15, 10, 0.10, 0.0, 43};
const networks::Network THIN = {"30 stations over 200 km, thin crust, foci in crust and mantle", 30, 200, 'B', 0.1,
                                networks::thin_crust(), 0.15, 0, 35, 0.1, 12, 0.08, 0.0, 44};
const networks::Network SPARSE_A = {"sparse: 12 stations over 150 km, 0.15 s, layout A with delays", 12, 150, 'A',
                                    0.2, networks::gradient_crust(), 0.1, 2, 30, 0, 10, 0.15, 0.0, 45};

const Set SETS[] = {
    {"clean picks (30 stations, 0.05 s)", 30, 0.05, 0.0, 21},
    {"5 % gross errors of 0.5-3 s", 30, 0.05, 0.05, 21},
    {"sparser, noisier (20 stations, 0.15 s)", 20, 0.15, 0.0, 22},
    {WIDE_A.name, 0, 0, 0, 0, &WIDE_A},
    {WIDE_A_GROSS.name, 0, 0, 0, 0, &WIDE_A_GROSS},
    {SMALL_TOPS.name, 0, 0, 0, 0, &SMALL_TOPS},
    {DEEP.name, 0, 0, 0, 0, &DEEP},
    {THIN.name, 0, 0, 0, 0, &THIN},
    {SPARSE_A.name, 0, 0, 0, 0, &SPARSE_A},
};

// Besides the sets of the table, for the coverage: synth's data as it comes (S readings
// without weight in the linearised location, IPUN 2), in both layouts.
const Set SYNTH_DEFAULTS[] = {
    {"synth's defaults, layout B, 0.10 s", 30, 0.10, 0.0, 1, nullptr, 'B', false},
    {"synth's defaults, layout A, 0.10 s, 5 % gross errors", 30, 0.10, 0.05, 2, nullptr, 'A', false},
};

fs::path make_set(const Set& s, int events, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("quakeloc-solution-bench-" + tag + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (s.network) {
    networks::write_network(*s.network, events, dir);
    return dir;
  }
  synth::Options o;
  o.seed = s.seed;
  o.events = events;
  o.stations = s.stations;
  o.noise = s.noise;
  o.gross = s.gross;
  o.layout = s.layout;
  if (s.s_weighted) {
    o.instruction = 10;  // S readings take part in the linearised location too
    o.ipun = 1;
  }
  o.out = dir.string();
  synth::write_dataset(o);
  return dir;
}

// The readings of every earthquake of a run, kept beside the solutions file, with the
// crustal model and the geographic tables of the run: what the polish started at the
// truth needs.
class Recorder : public locate::LocationObserver {
 public:
  explicit Recorder(solution::SolutionsFile& file) : file_(file) {}
  void block_started(locate::RunData& rd) override {
    file_.block_started(rd);
    for (int l = 1; l <= rd.LAYER_COUNT && l <= traveltime::MAX_LAYERS; ++l) model.add(rd.VELOCITY(l), rd.DEPTH(l));
    geometry = common::geo::FlatEarthTableSet::standard();
  }
  void event_located(locate::RunData& rd) override {
    file_.event_located(rd);
    events.emplace_back();
    solution::collect_readings(rd, events.back());
  }
  void block_ended(locate::RunData& rd) override { file_.block_ended(rd); }
  traveltime::LayerModel model;
  common::geo::FlatEarthTableSet geometry;
  std::vector<solution::EventReadings> events;

 private:
  solution::SolutionsFile& file_;
};

// One run of locate in this process, with or without the second solutions; `recorder`
// (with the solutions) keeps the readings and `sigmas` receives the pick sigmas used.
void run_locate(const fs::path& dir, bool solutions, std::unique_ptr<Recorder>* recorder = nullptr,
                solution::PickSigmas* sigmas = nullptr) {
  auto rd = std::make_unique<locate::RunData>();
  rd->console.attach(std::fopen("/dev/null", "w"), "console");
  const locate::FileNames names = {(dir / "report.txt").string(), (dir / "data.dat").string(),
                                   (dir / "stations.dat").string(), (dir / "model.dat").string(),
                                   (dir / "catalog.dat").string()};
  std::ostringstream summary, errors;
  std::unique_ptr<solution::SolutionsFile> file;
  if (solutions) {
    file = std::make_unique<solution::SolutionsFile>((dir / "solutions.csv").string(), std::nullopt, summary);
    rd->observer = file.get();
    if (recorder) {
      *recorder = std::make_unique<Recorder>(*file);
      rd->observer = recorder->get();
    }
  }
  std::istringstream no_answers;
  locate::run_locate(*rd, no_answers, errors, &names);
  if (file) file->finish();
  if (file && sigmas) *sigmas = file->sigmas();
}

std::vector<std::string> lines_of(const fs::path& p) {
  std::ifstream f(p);
  std::vector<std::string> v;
  for (std::string l; std::getline(f, l);) v.push_back(l);
  return v;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == ',')
      f.emplace_back();
    else
      f.back() += c;
  }
  return f;
}

// The field of column `name` of a solutions line, by the header line of its file.
class Columns {
 public:
  explicit Columns(const std::string& header) : names_(fields(header)) {}
  int index(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return int(i);
    return -1;
  }
  std::size_t count() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
};

double p90(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::size_t(std::ceil(0.9 * double(v.size()))) - 1];
}

struct Options {
  bool table_only = false, flags = false, events = false, keep = false;
  std::uint32_t seed = 0;  // > 0: every set made with this seed in place of its own
  int coverage = 0;        // > 0: the coverage table of this many earthquakes alone
} options;

struct Row {
  double epi_p90 = NAN, depth_p90 = NAN, ellipse = NAN, interval = NAN;
  int count = 0;
  int flagged = 0;  // lines with a flag other than ok
  std::string flags;  // the flags other than ok and their counts
};

// A line of the solutions file, its fields found by the names of the header.
class Line {
 public:
  Line(const Columns& c, const std::string& line) : columns_(c), f_(fields(line)) {}
  bool located() const { return f_.size() == columns_.count() && !text("latitude").empty(); }
  bool has(std::string_view name) const { return columns_.index(name) >= 0; }
  std::string text(std::string_view name) const {
    const int i = columns_.index(name);
    return i >= 0 && std::size_t(i) < f_.size() ? f_[std::size_t(i)] : std::string();
  }
  double number(std::string_view name) const {
    const std::string t = text(name);
    return t.empty() ? NAN : std::stod(t);
  }
  // The truth dx, dy (km east and north of the solution) inside the 90 % ellipse.
  bool ellipse_holds(double dx, double dy) const {
    const double a = number("h_major_km"), b = number("h_minor_km");
    const double az = number("h_azimuth_deg") * common::geo::kRadiansPerDegree;
    const double u = dx * std::sin(az) + dy * std::cos(az), v = dx * std::cos(az) - dy * std::sin(az);
    return (u / a) * (u / a) + (v / b) * (v / b) <= 1.0;
  }
  // The true depth inside the 90 % depth interval: its ends where the file has them, the
  // half-width about the depth otherwise.
  bool depth_holds(double z) const {
    if (has("depth_upper_km") && has("depth_lower_km"))
      return z >= number("depth_lower_km") && z <= number("depth_upper_km");
    return std::fabs(number("depth_km") - z) <= number("depth_err_km");
  }
  // The shallow end of the depth interval.
  double depth_top() const {
    return has("depth_lower_km") ? number("depth_lower_km") : number("depth_km") - number("depth_err_km");
  }

 private:
  const Columns& columns_;
  std::vector<std::string> f_;
};

// Errors against the truth: the linearised solution from the event records, the second
// from the solutions file.
void evaluate(const fs::path& dir, Row& linearised, Row& second, const Recorder* recorder = nullptr,
              const solution::PickSigmas* sigmas = nullptr, Row* floor = nullptr) {
  struct Truth {
    double origin, lat, lon, z;
  };
  std::vector<Truth> truth;
  for (const std::string& l : lines_of(dir / "truth.txt")) {
    std::istringstream s(l);
    int date, hour;
    Truth t{};
    s >> date >> hour >> t.origin >> t.lat >> t.lon >> t.z;
    truth.push_back(t);
  }
  std::vector<std::string> records;
  for (const std::string& l : lines_of(dir / "catalog.dat"))
    if (l.size() == 80) records.push_back(l);
  const std::vector<std::string> csv = lines_of(dir / "solutions.csv");
  if (records.size() != truth.size() || csv.size() != truth.size() + 1) {
    std::fprintf(stderr, "%s: %zu records, %zu solutions for %zu earthquakes\n", dir.c_str(), records.size(),
                 csv.size() - 1, truth.size());
    return;
  }
  const Columns columns(csv[0]);
  std::vector<double> e1, z1, e2, z2;
  int in_circle = 0, in_erz = 0, in_ellipse = 0, in_interval = 0, n2 = 0, flagged = 0;
  std::map<std::string, int> flag_count;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Truth& t = truth[i];
    const double kx = common::geo::km_per_lon_minute(t.lat) * 60 * std::cos(t.lat * common::geo::kRadiansPerDegree);
    const double ky = common::geo::km_per_lat_minute(t.lat) * 60;
    const std::string& r = records[i];
    const double lat = std::stoi(r.substr(15, 4)) + std::stod(r.substr(19, 4)) / 60.0;
    const double lon = std::stoi(r.substr(23, 4)) + std::stod(r.substr(27, 4)) / 60.0;
    const double z = r.substr(31, 5).find('*') == std::string::npos ? std::stod(r.substr(31, 5)) : 999.0;
    const double erh = std::stod(r.substr(66, 7)), erz = std::stod(r.substr(73, 7));
    const double eh = std::hypot((lat - t.lat) * ky, (lon - t.lon) * kx);
    e1.push_back(eh);
    z1.push_back(std::fabs(z - t.z));
    in_circle += eh <= erh;
    in_erz += std::fabs(z - t.z) <= erz;

    const Line l(columns, csv[i + 1]);
    if (!l.located()) continue;
    if (l.text("flag") != "ok") {
      ++flagged;
      ++flag_count[l.text("flag")];
    }
    ++n2;
    const double dy = (t.lat - l.number("latitude")) * ky, dx = (t.lon - l.number("longitude")) * kx;
    e2.push_back(std::hypot(dx, dy));
    z2.push_back(std::fabs(l.number("depth_km") - t.z));
    in_ellipse += l.ellipse_holds(dx, dy);
    in_interval += l.depth_holds(t.z);
  }
  linearised = Row{p90(e1), p90(z1), 100.0 * in_circle / double(truth.size()), 100.0 * in_erz / double(truth.size()),
                   int(truth.size()), 0, std::string()};
  second = Row{p90(e2), p90(z2), 100.0 * in_ellipse / std::max(1, n2), 100.0 * in_interval / std::max(1, n2), n2,
               flagged, std::string()};
  for (const auto& [flag, count] : flag_count)
    second.flags += (second.flags.empty() ? "" : ", ") + std::to_string(count) + " " + flag;

  // The same polish started at the true hypocentre and origin time.
  if (!recorder || !sigmas || !floor || recorder->events.size() != truth.size()) return;
  solution::Locator locator;
  locator.prepare(recorder->model, recorder->geometry, 2000.0);
  std::vector<double> e3, z3;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const Truth& t = truth[i];
    solution::EventReadings in = recorder->events[i];
    in.lat = t.lat * 60.0;
    in.lon = t.lon * 60.0;
    in.z = t.z;
    in.origin = t.origin;
    solution::Solution out;
    locator.polish_from(in, *sigmas, out);
    if (!out.located) continue;
    const double kx = common::geo::km_per_lon_minute(t.lat) * 60 * std::cos(t.lat * common::geo::kRadiansPerDegree);
    const double ky = common::geo::km_per_lat_minute(t.lat) * 60;
    e3.push_back(std::hypot((out.lat / 60.0 - t.lat) * ky, (out.lon / 60.0 - t.lon) * kx));
    z3.push_back(std::fabs(out.z - t.z));
    if (options.events) {
      solution::Solution o2;
      locator.solve(recorder->events[i], *sigmas, o2);
      // One misfit for both: Tukey's biweight (c = 6) on the residuals in pick sigmas.
      auto misfit = [&](const solution::Solution& o) {
        double f = 0;
        for (int r = 0; r < in.count; ++r) {
          const solution::Reading& rd = in.reading[std::size_t(r)];
          if (!(rd.prior > 0)) continue;
          const double u = o.residual[std::size_t(r)] /
                           sigmas->sigma[std::size_t(rd.phase)][std::size_t(std::clamp(rd.weight_class, 0, 3))] / 6.0;
          f += rd.prior * (std::fabs(u) >= 1 ? 6.0 : 6.0 * (1 - std::pow(1 - u * u, 3)));
        }
        return f;
      };
      std::fprintf(stderr,
                   "event %zu at %.2f km: second %.3f km, dz %.3f km, %s, misfit %.3f | from the truth %.3f km, "
                   "dz %.3f km, misfit %.3f\n",
                   i + 1, t.z, std::hypot((o2.lat / 60.0 - t.lat) * ky, (o2.lon / 60.0 - t.lon) * kx), o2.z - t.z,
                   std::string(solution::flag_name(o2.flag)).c_str(), misfit(o2), e3.back(), out.z - t.z, misfit(out));
    }
  }
  *floor = Row{p90(e3), p90(z3), NAN, NAN, int(e3.size()), 0, std::string()};
}

void print_table() {
  const std::uint32_t seed = options.seed;
  std::printf("| data set (200 earthquakes, P and S) | solution | epicentre p90 (km) | depth p90 (km) | "
              "truth in 90 %% ellipse / depth interval |\n");
  std::printf("|---|---|---|---|---|\n");
  int k = 0;
  for (Set s : SETS) {
    networks::Network network = s.network ? *s.network : networks::Network{};
    if (seed > 0) {
      s.seed = seed;
      network.seed = seed;
      if (s.network) s.network = &network;
    }
    const fs::path dir = make_set(s, 200, "table" + std::to_string(k++));
    std::unique_ptr<Recorder> recorder;
    solution::PickSigmas sigmas;
    run_locate(dir, true, &recorder, &sigmas);
    Row linearised, second, floor;
    evaluate(dir, linearised, second, recorder.get(), &sigmas, &floor);
    std::printf("| %s | linearised | %.2f | %.2f | (ERH circle %.0f %% / ERZ %.0f %%) |\n", s.name, linearised.epi_p90,
                linearised.depth_p90, linearised.ellipse, linearised.interval);
    std::printf("| | second | %.2f | %.2f | %.0f %% / %.0f %% |\n", second.epi_p90, second.depth_p90, second.ellipse,
                second.interval);
    std::printf("| | polish started at the truth | %.2f | %.2f | |\n", floor.epi_p90, floor.depth_p90);
    if (options.flags)
      std::fprintf(stderr, "%s: %d of %d located, flagged: %s\n", s.name, second.count, linearised.count,
                   second.flags.c_str());
    std::fflush(stdout);
    if (!options.keep) fs::remove_all(dir);
  }
}

// Seconds since 1970 of an ISO 8601 time "yyyy-mm-ddThh:mm:ss.fffZ".
double iso_seconds(const std::string& t) {
  const int y = std::stoi(t.substr(0, 4)), mo = std::stoi(t.substr(5, 2)), d = std::stoi(t.substr(8, 2));
  const int h = std::stoi(t.substr(11, 2)), mi = std::stoi(t.substr(14, 2));
  return double(common::calendar::days_from_civil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 +
         std::stod(t.substr(17, 6));
}

// Seconds since 1970 of a truth line's origin: date yymmdd, hour, seconds after the hour.
double truth_seconds(int yymmdd, int hour, double seconds) {
  const int y = common::calendar::full_year(yymmdd / 10000);
  return double(common::calendar::days_from_civil(y, yymmdd / 100 % 100, yymmdd % 100)) * 86400.0 + hour * 3600.0 +
         seconds;
}

// Coverage of the 90 % figures by gap class over `total` earthquakes spread over every
// set of the table and synth's defaults in both layouts, and the counts of the edge cases: an unbounded origin time beside a
// bounded depth, a depth interval above the model top, four readings (no redundancy)
// flagged ok, an azimuth written as 180.0.
void print_coverage(int total) {
  struct Class {
    const char* name;
    double below;  // gap (degrees) below which an earthquake falls in the class
    int n = 0, ellipse = 0, depth = 0, time = 0;
  } classes[] = {{"< 90", 90}, {"90-180", 180}, {"180-250", 250}, {">= 250", 1e9}};
  Class narrow{"of those: depth_err_km 1-1.5", 0};
  int lines = 0, located = 0, time_unbounded = 0, above_top = 0, four_ok = 0, azimuth_180 = 0;
  std::vector<Set> all(std::begin(SETS), std::end(SETS));
  all.insert(all.end(), std::begin(SYNTH_DEFAULTS), std::end(SYNTH_DEFAULTS));
  const int sets = int(all.size()), per_set = total / sets;
  int k = 0;
  for (Set s : all) {
    const int events = k == sets - 1 ? total - per_set * (sets - 1) : per_set;
    networks::Network network = s.network ? *s.network : networks::Network{};
    if (options.seed > 0) {
      s.seed = options.seed;
      network.seed = options.seed;
      if (s.network) s.network = &network;
    }
    const fs::path dir = make_set(s, events, "coverage" + std::to_string(k++));
    std::unique_ptr<Recorder> recorder;
    run_locate(dir, true, &recorder);
    const double model_top = recorder->model.count > 0 ? recorder->model.top[0] : 0.0;
    const std::vector<std::string> csv = lines_of(dir / "solutions.csv");
    const std::vector<std::string> truth = lines_of(dir / "truth.txt");
    const Columns columns(csv.empty() ? std::string() : csv[0]);
    for (std::size_t i = 1; i < csv.size() && i <= truth.size(); ++i) {
      ++lines;
      const Line l(columns, csv[i]);
      if (!l.located()) continue;
      ++located;
      std::istringstream ts(truth[i - 1]);
      int date = 0, hour = 0;
      double origin = 0, lat = 0, lon = 0, z = 0;
      ts >> date >> hour >> origin >> lat >> lon >> z;
      const double kx = common::geo::km_per_lon_minute(lat) * 60 * std::cos(lat * common::geo::kRadiansPerDegree);
      const double ky = common::geo::km_per_lat_minute(lat) * 60;
      const double dy = (lat - l.number("latitude")) * ky, dx = (lon - l.number("longitude")) * kx;
      const double dt = truth_seconds(date, hour, origin) - iso_seconds(l.text("origin_time"));
      Class* c = classes;
      while (l.number("gap_deg") >= c->below) ++c;
      ++c->n;
      c->ellipse += l.ellipse_holds(dx, dy);
      c->depth += l.depth_holds(z);
      c->time += std::fabs(dt) <= l.number("time_err_s");
      if (l.number("gap_deg") >= 250 && l.number("depth_err_km") >= 1.0 && l.number("depth_err_km") <= 1.5) {
        ++narrow.n;
        narrow.depth += l.depth_holds(z);
      }
      time_unbounded += l.number("time_err_s") >= 999.999 && l.number("depth_err_km") < 999.999;
      above_top += l.depth_top() < model_top - 0.0005;
      four_ok += l.number("used") == 4 && l.text("flag") == "ok";
      azimuth_180 += l.text("h_azimuth_deg") == "180.0";
    }
    if (!options.keep) fs::remove_all(dir);
  }
  std::printf("\n%d earthquakes (%d lines, %d with a position) over the sets of the table and synth's defaults:\n\n", total, lines,
              located);
  std::printf("| gap (degrees) | earthquakes | truth in 90 %% ellipse | depth interval | time interval |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Class& c : classes)
    std::printf("| %s | %d | %.1f %% | %.1f %% | %.1f %% |\n", c.name, c.n, 100.0 * c.ellipse / std::max(1, c.n),
                100.0 * c.depth / std::max(1, c.n), 100.0 * c.time / std::max(1, c.n));
  std::printf("| %s | %d | | %.1f %% | |\n", narrow.name, narrow.n, 100.0 * narrow.depth / std::max(1, narrow.n));
  std::printf("\ntime_err_s 999.999 beside a bounded depth: %d; depth interval above the model top: %d; "
              "4 readings flagged ok: %d; azimuth 180.0: %d\n\n",
              time_unbounded, above_top, four_ok, azimuth_180);
  std::fflush(stdout);
}

// Speed: the same 2000 earthquakes with and without --solutions.
fs::path timing_set() {
  static const fs::path dir = make_set(SETS[0], 2000, "timing");
  return dir;
}

void BM_LocateWithoutSolutions(benchmark::State& state) {
  const fs::path dir = timing_set();
  for (auto _ : state) run_locate(dir, false);
  state.counters["events_per_s"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LocateWithoutSolutions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocateWithSolutions(benchmark::State& state) {
  const fs::path dir = timing_set();
  for (auto _ : state) run_locate(dir, true);
  state.counters["events_per_s"] = benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LocateWithSolutions)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The ratio of the two runs, timed here on the same set, and on 2000 earthquakes of each
// of the other networks.
void print_ratio() {
  auto time_of = [&](const fs::path& dir, bool with) {
    double best = INFINITY;
    for (int i = 0; i < 3; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      run_locate(dir, with);
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  };
  const fs::path dir = timing_set();
  const double without = time_of(dir, false), with = time_of(dir, true);
  std::printf("\n2000 earthquakes: %.3f s without --solutions, %.3f s with: %.1f times (%.0f earthquakes/s with)\n",
              without, with, with / without, 2000 / with);
  int k = 0;
  for (const Set& s : SETS) {
    if (!s.network || s.network->gross > 0) continue;
    const fs::path other = make_set(s, 2000, "timing-other" + std::to_string(k++));
    const double a = time_of(other, false), b = time_of(other, true);
    std::printf("  %s: %.1f times (%.0f earthquakes/s with)\n", s.name, b / a, 2000 / b);
    fs::remove_all(other);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// Peak resident memory (MiB) of a run with --solutions in a child process, so that the
// data set made here is not counted.
double peak_rss_mib(const fs::path& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    run_locate(dir, true);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_maxrss) / 1024.0;
}

void print_memory() {
  // RUSAGE_CHILDREN holds the largest child so far: the smaller run goes first.
  const fs::path small = make_set(SETS[0], 300, "memory-small");
  const double a = peak_rss_mib(small);
  const fs::path large = make_set(SETS[0], 6000, "memory-large");
  const double b = peak_rss_mib(large);
  std::printf("peak memory with --solutions: %.1f MiB for 300 earthquakes, %.1f MiB for 6000\n\n", a, b);
  std::fflush(stdout);
  fs::remove_all(small);
  fs::remove_all(large);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    options.table_only = options.table_only || a == "--table-only";
    options.flags = options.flags || a == "--flags";
    options.events = options.events || a == "--events";
    options.keep = options.keep || a == "--keep";
    if (a == "--seed" && i + 1 < argc) options.seed = std::uint32_t(std::stoul(argv[++i]));
    if (a == "--coverage" && i + 1 < argc) options.coverage = std::stoi(argv[++i]);
  }
  if (options.coverage > 0) {
    print_coverage(options.coverage);
    return 0;
  }
  print_table();
  print_coverage(20000);
  if (options.table_only) return 0;
  print_ratio();
  print_memory();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(timing_set());
  return 0;
}
