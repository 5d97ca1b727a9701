// relocate on synthetic clusters of known truth, made at run time: a planar patch, a fault
// with a step and a swarm in a sphere, with and without a wrong crustal model and station
// delays that no file knows, from catalogue differential times alone and with simulated
// correlation times of millisecond noise. The start is `locate --solutions` on the same
// picks; the scores are those of the inter-event vectors of pairs within 2 km (median,
// p90, horizontal and vertical medians) and of the plane of a planar set (RMS thickness,
// tilt from the truth) before and after, the shift of the centroid and the share of the
// true inter-event vectors inside their stated 90 % ranges. Then the time and memory of
// relocate alone for 1,000 to 100,000 earthquakes.
//
//   build-bench/relocate_bench                  the accuracy table, then the scale table
//   build-bench/relocate_bench --table-only     the accuracy table alone
//   build-bench/relocate_bench --scale N,...    the scale table for these sizes only
//   build-bench/relocate_bench --keep           the data sets stay in the temporary directory
//   ... --set N                                 the Nth set of the table alone (from 0)
//   ... --args "OPTIONS"                        options given to every run of relocate
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/layouts.h"
#include "common/calendar.h"
#include "common/geo.h"
#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "tools/import/import.h"
#include "tools/relocate/score.h"
#include "tools/synth/synth.h"

namespace fs = std::filesystem;
using relocate::score::Point;

namespace {

constexpr double CENTRE_LAT = 38.3, CENTRE_LON = 21.2;  // degrees N, E
constexpr double POS = 1.73;
bool keep = false;
std::vector<std::string> more_args;  // --args: options given to relocate in every run
int only_set = -1;                   // --set N: that set of the table alone

enum class Shape { Patch, Step, Sphere, Zone };

struct Set {
  const char* name;
  Shape shape;
  int events, stations;
  double aperture_km, noise, s_share;
  bool wrong_model;
  double delay_spread;  // unknown station delays, s (uniform +-)
  double cc_noise;      // correlation times with this noise (s); 0: none
  std::uint32_t seed;
};

struct Truth {
  double lat, lon, z;  // degrees, degrees, km
  std::int64_t hour_s;
  double origin;  // s after the hour
};

class Random {
 public:
  explicit Random(std::uint32_t seed) : e_(seed) {}
  double uniform() { return (double(e_()) + 0.5) / 4294967296.0; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  double gaussian() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

 private:
  std::mt19937 e_;
};

double km_lat() { return common::geo::km_per_lat_minute(CENTRE_LAT) * 60.0; }
double km_lon() {
  return common::geo::km_per_lon_minute(CENTRE_LAT) * 60.0 * std::cos(CENTRE_LAT * common::geo::kRadiansPerDegree);
}
Point km_of(double lat, double lon, double z) { return relocate::score::to_km(lat, lon, z, CENTRE_LAT, CENTRE_LON); }

// The foci in km around the centre (east, north, depth) and the true plane's normal.
std::vector<Point> foci(const Set& s, Random& rnd, Point& normal) {
  const double strike = 30 * common::geo::kRadiansPerDegree, dip = 70 * common::geo::kRadiansPerDegree;
  const Point along = {std::sin(strike), std::cos(strike), 0};
  const Point down = {std::cos(strike) * std::cos(dip), -std::sin(strike) * std::cos(dip), std::sin(dip)};
  normal = {along[1] * down[2] - along[2] * down[1], along[2] * down[0] - along[0] * down[2],
            along[0] * down[1] - along[1] * down[0]};
  std::vector<Point> p;
  for (int e = 0; e < s.events; ++e) {
    Point x{0, 0, 8};
    if (s.shape == Shape::Sphere) {
      double a, b, c;
      do {
        a = rnd.uniform(-1, 1), b = rnd.uniform(-1, 1), c = rnd.uniform(-1, 1);
      } while (a * a + b * b + c * c > 1);
      x = {a, b, 8 + c};
    } else {
      // Patch: 4 x 2 km; a zone (for the scale runs): 40 x 10 km; a step: two halves of
      // the patch, the second 0.5 km off the plane.
      const double length = s.shape == Shape::Zone ? 40 : 4, width = s.shape == Shape::Zone ? 10 : 2;
      const double u = rnd.uniform(-length / 2, length / 2), v = rnd.uniform(-width / 2, width / 2);
      const double off = s.shape == Shape::Step && u > 0 ? 0.5 : 0.0;
      for (int c = 0; c < 3; ++c) x[std::size_t(c)] += u * along[std::size_t(c)] + v * down[std::size_t(c)] + off * normal[std::size_t(c)];
    }
    p.push_back(x);
  }
  return p;
}

// The stations of a set (the first draws of its random numbers): positions in a square
// around the centre and the delays that no file knows.
struct Sta {
  double lat, lon, delay;
  std::string code;
};
std::vector<Sta> stations_of(const Set& s, Random& rnd) {
  std::vector<Sta> st;
  const double half = s.aperture_km / 2;
  for (int k = 0; int(st.size()) < s.stations; ++k) {
    const double x = rnd.uniform(-half, half), y = rnd.uniform(-half, half);
    char code[8];
    std::snprintf(code, sizeof code, "R%03d", k % 1000);
    st.push_back({CENTRE_LAT + y / km_lat(), CENTRE_LON + x / km_lon(), rnd.uniform(-s.delay_spread, s.delay_spread), code});
  }
  return st;
}

struct Dataset {
  std::vector<Truth> truth;
  Point normal;
};

// The files of a set: stations (their delays not on the cards), the crustal model of the
// location (the true one, or 3 % fast with its first interface 1 km higher), the data file
// written by the import's card writer, and the truth.
Dataset write_set(const Set& s, const fs::path& dir) {
  fs::create_directories(dir);
  Random rnd(s.seed);
  Dataset ds;
  const traveltime::LayerModel truth_model = synth::standard_model();
  const std::vector<Sta> st = stations_of(s, rnd);
  cardsimport::Account account;
  std::vector<cardsimport::StationCard> cardsv;
  for (const Sta& a : st) {
    cardsimport::StationCard c;
    c.code = a.code;
    c.latitude = a.lat;
    c.longitude = a.lon;
    cardsv.push_back(c);
  }
  std::ofstream(dir / "stations.dat") << cardsimport::station_file(cardsv, 'B', account);
  {
    std::ofstream m(dir / "model.dat");
    for (int i = 0; i < truth_model.count; ++i) {
      double v = truth_model.velocity[std::size_t(i)], top = truth_model.top[std::size_t(i)];
      if (s.wrong_model) {
        v *= 1.03;
        if (i == 1) top -= 1.0;
      }
      m << cards::format(cards::layouts().model, v, top);
    }
    m << '\n';
  }
  const std::vector<Point> f = foci(s, rnd, ds.normal);
  std::vector<cardsimport::PickEvent> events;
  for (int e = 0; e < s.events; ++e) {
    const Point& x = f[std::size_t(e)];
    Truth t;
    t.lat = CENTRE_LAT + x[1] / km_lat();
    t.lon = CENTRE_LON + x[0] / km_lon();
    t.z = x[2];
    // One earthquake an hour from 2021-03-01.
    t.hour_s = (common::calendar::days_from_civil(2021, 3, 1) * 24 + e) * 3600;
    t.origin = std::round(rnd.uniform(60, 3300) * 1000) / 1000;
    ds.truth.push_back(t);
    cardsimport::PickEvent pe;
    pe.id = std::to_string(e + 1);
    for (const Sta& a : st) {
      const double delta = common::geo::flat_distance_km(t.lat * 60, t.lon * 60, a.lat * 60, a.lon * 60);
      const double tp = traveltime::first_arrival(truth_model, t.z, delta).time;
      for (int phase = 0; phase < 2; ++phase) {
        if (phase == 1 && rnd.uniform() >= s.s_share) continue;
        const double tt = phase == 0 ? tp + a.delay : POS * (tp + a.delay);
        const double arrival = double(t.hour_s) + t.origin + tt + s.noise * rnd.gaussian();
        cardsimport::Pick p;
        p.station = a.code;
        p.phase = phase == 0 ? 'P' : 'S';
        p.time = common::calendar::Instant(std::llround(arrival * 1e6));
        p.uncertainty = 0.05;
        pe.picks.push_back(p);
      }
    }
    events.push_back(std::move(pe));
  }
  cardsimport::AliasTable aliases;
  cardsimport::PhaseOptions po;
  std::ofstream(dir / "data.dat") << cardsimport::default_header('B')
                                  << cardsimport::phase_cards(events, po, aliases, nullptr, account);
  return ds;
}

// locate --solutions in this process.
void run_locate(const fs::path& dir) {
  auto rd = std::make_unique<locate::RunData>();
  rd->console.attach(std::fopen("/dev/null", "w"), "console");
  const locate::FileNames names = {(dir / "report.txt").string(), (dir / "data.dat").string(),
                                   (dir / "stations.dat").string(), (dir / "model.dat").string(),
                                   (dir / "catalog.dat").string()};
  std::ostringstream summary, errors;
  solution::SolutionsFile file((dir / "solutions.csv").string(), std::nullopt, summary);
  rd->observer = &file;
  std::istringstream no_answers;
  locate::run_locate(*rd, no_answers, errors, &names);
  file.finish();
}

// A CSV by the names of its header.
struct Csv {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  int col(const std::string& name) const {
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return int(i);
    return -1;
  }
};
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == ',') f.emplace_back();
    else f.back() += c;
  }
  return f;
}
Csv read_csv(const fs::path& p) {
  Csv c;
  std::ifstream in(p);
  std::string line;
  if (std::getline(in, line)) c.header = split(line);
  while (std::getline(in, line)) c.rows.push_back(split(line));
  return c;
}
std::int64_t parse_ms(const std::string& t) {
  int y, mo, d, h, mi;
  double sec;
  if (std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec) != 6) return 0;
  return ((common::calendar::days_from_civil(y, mo, d) * 24 + h) * 60 + mi) * 60000 + std::llround(sec * 1000);
}

// The hypocentres of a CSV matched to the truth by their hour; `err` the 90 % ranges.
bool positions(const Csv& c, const std::vector<Truth>& truth, std::vector<Point>& p, std::vector<Point>* err,
               std::vector<double>* origin = nullptr) {
  const int t = c.col("origin_time"), la = c.col("latitude"), lo = c.col("longitude"), z = c.col("depth_km");
  p.assign(truth.size(), Point{NAN, NAN, NAN});
  if (err) err->assign(truth.size(), Point{0, 0, 0});
  if (origin) origin->assign(truth.size(), 0);
  for (const auto& r : c.rows) {
    if (r.size() < c.header.size() || r[std::size_t(la)].empty()) continue;
    const std::int64_t ms = parse_ms(r[std::size_t(t)]);
    const std::int64_t hour0 = truth.front().hour_s;
    const long e = long(std::floor((double(ms) / 1000.0 - double(hour0)) / 3600.0 + 0.5 / 3600.0));
    if (e < 0 || e >= long(truth.size())) continue;
    p[std::size_t(e)] = km_of(std::stod(r[std::size_t(la)]), std::stod(r[std::size_t(lo)]), std::stod(r[std::size_t(z)]));
    if (origin) (*origin)[std::size_t(e)] = double(ms) / 1000.0;
    if (err) {
      const int ex = c.col("ew_err_km");
      if (ex >= 0 && !r[std::size_t(ex)].empty())
        (*err)[std::size_t(e)] = {std::stod(r[std::size_t(ex)]), std::stod(r[std::size_t(ex) + 1]), std::stod(r[std::size_t(ex) + 2])};
    }
  }
  for (const Point& x : p)
    if (std::isnan(x[0])) return false;
  return true;
}

// Simulated correlation times: for every earthquake its ten nearest within 2 km, at every
// station both picked, the exact differential travel time plus Gaussian noise, referred to
// the start's origin times (the event list written beside is the start), as a correlator
// working on the network's catalogue would give them.
void write_correlations(const Set& s, const Dataset& ds, const fs::path& dir) {
  Random rnd(s.seed ^ 0x5bd1e995u);
  const Csv start = read_csv(dir / "solutions.csv");
  std::vector<Point> p;
  std::vector<double> origin;
  positions(start, ds.truth, p, nullptr, &origin);
  std::ofstream ev(dir / "event.dat");
  const int la = start.col("latitude"), lo = start.col("longitude"), z = start.col("depth_km");
  for (std::size_t e = 0; e < ds.truth.size(); ++e) {
    const double t = origin[e];
    const std::int64_t days = std::int64_t(std::floor(t / 86400));
    int y, mo, d;
    common::calendar::civil_from_days(days, y, mo, d);
    const double in_day = t - double(days) * 86400;
    const long cs = std::lround(in_day * 100);
    char line[160];
    std::snprintf(line, sizeof line, "%04d%02d%02d  %8ld  %9.4f %10.4f %10.3f  1.0  0.1  0.1  0.1  %9zu\n", y, mo, d,
                  (cs / 360000) * 1000000 + (cs / 6000 % 60) * 10000 + cs % 6000, std::stod(start.rows[e][std::size_t(la)]),
                  std::stod(start.rows[e][std::size_t(lo)]), std::stod(start.rows[e][std::size_t(z)]), e + 1);
    ev << line;
  }
  // Station positions and delays again from the same draws as write_set.
  Random st_rnd(s.seed);
  const traveltime::LayerModel truth_model = synth::standard_model();
  const std::vector<Sta> st = stations_of(s, st_rnd);
  std::vector<Point> truth_km;
  for (const Truth& t : ds.truth) truth_km.push_back(km_of(t.lat, t.lon, t.z));
  std::ofstream cc(dir / "dt.cc");
  const std::size_t n = ds.truth.size();
  for (std::size_t a = 0; a < n; ++a) {
    std::vector<std::pair<double, std::size_t>> near;
    for (std::size_t b = a + 1; b < n; ++b) {
      double d2 = 0;
      for (int c = 0; c < 3; ++c) d2 += std::pow(truth_km[a][std::size_t(c)] - truth_km[b][std::size_t(c)], 2);
      if (d2 < 4) near.emplace_back(d2, b);
    }
    std::sort(near.begin(), near.end());
    if (near.size() > 10) near.resize(10);
    for (const auto& [d2, b] : near) {
      cc << "# " << a + 1 << ' ' << b + 1 << " 0.0\n";
      for (const Sta& x : st) {
        const Truth& ta = ds.truth[a];
        const Truth& tb = ds.truth[b];
        const double da = common::geo::flat_distance_km(ta.lat * 60, ta.lon * 60, x.lat * 60, x.lon * 60);
        const double db = common::geo::flat_distance_km(tb.lat * 60, tb.lon * 60, x.lat * 60, x.lon * 60);
        const double pa = traveltime::first_arrival(truth_model, ta.z, da).time;
        const double pb = traveltime::first_arrival(truth_model, tb.z, db).time;
        const double ota = double(ta.hour_s) + ta.origin, otb = double(tb.hour_s) + tb.origin;
        for (int phase = 0; phase < 2; ++phase) {
          if (phase == 1 && rnd.uniform() >= 0.5) continue;
          const double f = phase == 0 ? 1.0 : POS;
          const double arr_a = ota + f * (pa + x.delay), arr_b = otb + f * (pb + x.delay);
          const double dt = (arr_a - origin[a]) - (arr_b - origin[b]) + s.cc_noise * rnd.gaussian();
          char line[96];
          std::snprintf(line, sizeof line, "%s %9.6f 1.0 %c\n", x.code.c_str(), dt, phase == 0 ? 'P' : 'S');
          cc << line;
        }
      }
    }
  }
}

struct Run {
  double seconds = 0;
  long max_rss_kb = 0;
  int status = -1;
};

// relocate as its own process, for its own time and peak memory.
Run run_relocate(const fs::path& dir, const std::vector<std::string>& extra) {
  const std::string exe = std::string(QL_BINARY_DIR) + "/relocate";
  std::vector<std::string> args = {exe, (dir / "data.dat").string(), (dir / "stations.dat").string(),
                                   (dir / "model.dat").string(), (dir / "solutions.csv").string(), "-o",
                                   (dir / "relocated.csv").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  args.insert(args.end(), more_args.begin(), more_args.end());
  // The peak memory of a child counts what the parent held when it forked; GNU time,
  // when installed, forks relocate from its own small process and measures it alone.
  const std::string time_exe = "/usr/bin/time", rss_file = (dir / "rss.txt").string();
  const bool timed = ::access(time_exe.c_str(), X_OK) == 0;
  if (timed) args.insert(args.begin(), {time_exe, "-f", "%M", "-o", rss_file});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string log = (dir / "relocate.txt").string();
    if (!std::freopen(log.c_str(), "w", stderr)) _exit(127);
    execv(timed ? time_exe.c_str() : exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.max_rss_kb = ru.ru_maxrss;
  if (timed) {
    std::ifstream rss(rss_file);
    long kb = 0;
    if (rss >> kb) r.max_rss_kb = kb;
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

const Set SETS[] = {
    {"patch 4 x 2 km dipping 70 deg, 30 stations, 0.05 s, 30 % S; catalogue times", Shape::Patch, 300, 30, 60, 0.05, 0.3,
     false, 0.0, 0, 11},
    {"the same, unknown station delays of 0.1 s", Shape::Patch, 300, 30, 60, 0.05, 0.3, false, 0.1, 0, 11},
    {"the same, a wrong model (3 % fast, interface 1 km high) and the delays", Shape::Patch, 300, 30, 60, 0.05, 0.3, true,
     0.1, 0, 11},
    {"the patch, sparser and noisier: 15 stations, 0.15 s", Shape::Patch, 300, 15, 80, 0.15, 0.3, false, 0.1, 0, 12},
    {"the patch with 5 ms correlation times", Shape::Patch, 300, 30, 60, 0.05, 0.3, false, 0.0, 0.005, 11},
    {"the patch, correlation times, delays and the wrong model", Shape::Patch, 300, 30, 60, 0.05, 0.3, true, 0.1, 0.005, 11},
    {"a fault with a 0.5 km step; catalogue times", Shape::Step, 300, 30, 60, 0.05, 0.3, false, 0.1, 0, 13},
    {"a fault with a step; correlation times", Shape::Step, 300, 30, 60, 0.05, 0.3, false, 0.1, 0.005, 13},
    {"a swarm in a sphere of 1 km; catalogue times", Shape::Sphere, 300, 30, 60, 0.05, 0.3, false, 0.1, 0, 14},
    {"a swarm in a sphere; correlation times", Shape::Sphere, 300, 30, 60, 0.05, 0.3, false, 0.1, 0.005, 14},
};

void accuracy_table() {
  std::printf("| data set | solution | pairs | median (km) | p90 (km) | median h / v (km) | plane RMS (m) | tilt (deg) | "
              "centroid shift (km) | in 90 %% range |\n|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Set& s : SETS) {
    if (only_set >= 0 && &s - SETS != only_set) continue;
    const fs::path dir = fs::temp_directory_path() / ("relocate-bench-" + std::to_string(::getpid())) /
                         std::to_string(&s - SETS);
    const Dataset ds = write_set(s, dir);
    run_locate(dir);
    std::vector<std::string> extra;
    if (s.cc_noise > 0) {
      write_correlations(s, ds, dir);
      extra = {"--dtcc", (dir / "dt.cc").string(), "--dtcc-events", (dir / "event.dat").string()};
    }
    const Run r = run_relocate(dir, extra);
    std::vector<Point> truth, start, after, err;
    for (const Truth& t : ds.truth) truth.push_back(km_of(t.lat, t.lon, t.z));
    const bool have_start = positions(read_csv(dir / "solutions.csv"), ds.truth, start, nullptr);
    const bool have_after = r.status == 0 && positions(read_csv(dir / "relocated.csv"), ds.truth, after, &err);
    if (!have_start || !have_after) {
      std::printf("| %s | (not every earthquake located or relocated: status %d) |\n", s.name, r.status);
      continue;
    }
    const bool planar = s.shape == Shape::Patch;
    for (int which = 0; which < 2; ++which) {
      const std::vector<Point>& est = which == 0 ? start : after;
      const relocate::score::VectorErrors v =
          relocate::score::vector_errors(truth, est, 2.0, which == 1 ? &err : nullptr);
      char plane[64] = "", tilt[32] = "", shift[32] = "", cover[32] = "";
      if (planar) {
        const relocate::score::Plane pl = relocate::score::fit_plane(est);
        std::snprintf(plane, sizeof plane, "%.0f", 1000 * pl.rms_km);
        std::snprintf(tilt, sizeof tilt, "%.1f", relocate::score::angle_deg(pl.normal, ds.normal));
      }
      if (which == 1) {
        const relocate::score::Plane a = relocate::score::fit_plane(start), b = relocate::score::fit_plane(after);
        double d = 0;
        for (int c = 0; c < 3; ++c) d += std::pow(a.centroid[std::size_t(c)] - b.centroid[std::size_t(c)], 2);
        std::snprintf(shift, sizeof shift, "%.3f", std::sqrt(d));
        std::snprintf(cover, sizeof cover, "%.0f %%", 100 * v.coverage);
      }
      std::printf("| %s | %s | %ld | %.3f | %.3f | %.3f / %.3f | %s | %s | %s | %s |\n", which == 0 ? s.name : "",
                  which == 0 ? "start (second solutions)" : "relocated", v.pairs, v.median_km, v.p90_km, v.median_h_km,
                  v.median_v_km, plane, tilt, shift, cover);
    }
    std::fflush(stdout);
    if (!keep) fs::remove_all(dir);
  }
}

void scale_table(const std::vector<int>& sizes) {
  std::printf("\n| earthquakes | links | relocate time (s) | peak memory (MB) | status |\n|---|---|---|---|---|\n");
  for (int n : sizes) {
    const Set s{"zone", Shape::Zone, n, 30, 80, 0.05, 0.3, false, 0.1, 0, 21};
    const fs::path dir = fs::temp_directory_path() / ("relocate-scale-" + std::to_string(::getpid())) / std::to_string(n);
    write_set(s, dir);
    run_locate(dir);
    const Run r = run_relocate(dir, {});
    long links = 0;
    std::ifstream log(dir / "relocate.txt");
    for (std::string line; std::getline(log, line);) {
      long p = 0, q = 0, a = 0, b = 0;
      if (std::sscanf(line.c_str(), "relocate: links: catalogue P %ld, S %ld; correlation P %ld, S %ld", &p, &q, &a, &b) == 4)
        links = p + q + a + b;
    }
    std::printf("| %d | %ld | %.2f | %.0f | %d |\n", n, links, r.seconds, double(r.max_rss_kb) / 1024.0, r.status);
    std::fflush(stdout);
    if (!keep) fs::remove_all(dir);
  }
}

void BM_RelocatePatch(benchmark::State& state) {
  const Set& s = SETS[1];
  const fs::path dir = fs::temp_directory_path() / ("relocate-bm-" + std::to_string(::getpid()));
  write_set(s, dir);
  run_locate(dir);
  for (auto _ : state) run_relocate(dir, {});
  fs::remove_all(dir);
}
BENCHMARK(BM_RelocatePatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  bool table_only = false;
  std::vector<int> sizes = {1000, 10000, 100000};
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--table-only")) table_only = true;
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--set") && i + 1 < argc) only_set = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--args") && i + 1 < argc) {
      std::istringstream words(argv[++i]);
      for (std::string w; words >> w;) more_args.push_back(w);
    }
    else if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) {
      sizes.clear();
      std::stringstream list(argv[++i]);
      for (std::string v; std::getline(list, v, ',');) sizes.push_back(std::stoi(v));
      table_only = true;
      scale_table(sizes);
      return 0;
    } else rest.push_back(argv[i]);
  }
  accuracy_table();
  if (table_only) return 0;
  scale_table(sizes);
  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
