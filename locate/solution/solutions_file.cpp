#include "locate/solution/solutions_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/calendar.h"
#include "common/cli.h"
#include "common/error.h"
#include "common/files.h"

namespace solution {

namespace {

static_assert(Geometry::DEGREES == locate::GEO_DEGREES && Geometry::TENTHS == locate::GEO_TENTHS);

// Smallest pick sigma a refinement may give (s): below the 0.01 s of the cards' times.
constexpr double SMALLEST_SIGMA = 0.01;
// 1.4826 times the median absolute deviation estimates a Gaussian sigma.
constexpr double MAD_TO_SIGMA = 1.4826;
// Passes of the refinement at most, and the largest relative change of a sigma at which
// the table counts as settled.
constexpr int REFINEMENT_PASSES = 4;
constexpr double REFINEMENT_SETTLED = 0.05;

}  // namespace

PickSigmas parse_pick_sigmas(const std::string& text) {
  const std::vector<double> given = common::cli::parse_numbers(
      "pick-sigmas", text, {.count = MAX_CLASSES, .above = 0.0, .at_most = 100.0, .example = "0.05,0.10,0.20,0.40"});
  std::array<double, MAX_CLASSES> p{};
  std::copy(given.begin(), given.end(), p.begin());
  return PickSigmas::from_p(p);
}

namespace {

// The ISO 8601 form of a time into buf (at least 32 bytes).
void format_iso_time(char* buf, std::size_t size, int yymmdd, int hour, double seconds) {
  const int yy = yymmdd / 10000, mm = yymmdd / 100 % 100, dd = yymmdd % 100;
  const long long ms_total = std::llround((hour * 3600.0 + seconds) * 1000.0);
  long long day = ms_total / 86400000LL;
  long long ms = ms_total % 86400000LL;
  if (ms < 0) {
    ms += 86400000LL;
    --day;
  }
  int y, m, d;
  common::calendar::civil_from_days(common::calendar::days_from_civil(common::calendar::full_year(yy), mm, dd) + day,
                                    y, m, d);
  std::snprintf(buf, size, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", y, m, d, ms / 3600000, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
}

// A line built in a fixed buffer, so that writing an earthquake allocates nothing.
class LineBuffer {
 public:
  void text(std::string_view t) {
    for (char c : t)
      if (n_ < sizeof buf_ - 1) buf_[n_++] = c;
  }
  void integer(long long v) {
    char b[32];
    std::snprintf(b, sizeof b, "%lld", v);
    text(b);
  }
  // A number with `decimals` decimals; a value that rounds to zero is written without a
  // sign, anything not finite as an empty field.
  void fixed(double v, int decimals) {
    if (!std::isfinite(v)) return;
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    const char* start = b;
    if (b[0] == '-') {
      bool zero = true;
      for (const char* c = b + 1; *c != '\0'; ++c) zero = zero && (*c == '0' || *c == '.');
      if (zero) ++start;
    }
    text(start);
  }
  std::string_view view() const { return {buf_, n_}; }

 private:
  char buf_[512];
  std::size_t n_ = 0;
};

}  // namespace

std::string iso_time(int yymmdd, int hour, double seconds) {
  char buf[96];
  format_iso_time(buf, sizeof buf, yymmdd, hour, seconds);
  return buf;
}

void collect_readings(const locate::RunData& rd, EventReadings& out) {
  out.count = 0;
  const int model = (rd.MODEL_NUMBER == 1 || rd.MODEL_NUMBER == 2) ? rd.MODEL_NUMBER : 1;
  const double pos = rd.POS;
  for (int i = 1; i <= rd.NR && out.count < MAX_READINGS; ++i) {
    const int k = rd.PHASE_STATION_INDEX(i);
    if (k < 1 || k > rd.STATION_COUNT) continue;
    Reading r;
    r.lat_min = rd.STATION_LAT_MIN(k);
    r.lon_min = rd.STATION_LONG_MIN(k);
    r.station = k;
    r.row = i;
    // The station delay as the location applies it to the kind of reading (with a model
    // per station its delay is that of the earthquake's delay model).
    const double d = rd.DLY(model, k);
    const double w = rd.P_WEIGHT(i);
    if (i <= rd.PHASE_CARD_COUNT && rd.S_AS_P_FLAG(i) == 1) {
      r.phase = PHASE_S_MINUS_P;
      r.factor = pos - 1.0;
      r.observed = double(rd.S_ARRIVAL(i)) - double(rd.P_ARRIVAL(i)) - (pos - 1.0) * d;
    } else if (i <= rd.PHASE_CARD_COUNT) {
      r.phase = PHASE_P;
      r.factor = 1.0;
      r.observed = double(rd.P_ARRIVAL(i)) - d;
    } else {
      r.phase = PHASE_S;
      r.factor = pos;
      r.observed = double(rd.P_ARRIVAL(i)) - pos * d;
    }
    // Weight class from the weight (4 - code)/4; the distance taper of the location.
    r.weight_class = w > 0 ? int(std::clamp(std::lround(4.0 - 4.0 * w), 0L, long(MAX_CLASSES - 1))) : 0;
    double taper = 1.0;
    const double delta = rd.DELTA(i);
    if (delta > rd.XNEAR) {
      const double span = rd.DISTANCE_WEIGHT_SPAN;
      taper = span > 0 ? (rd.XFAR - delta) / span : 0.0;
      if (taper * w < 0.005) taper = 0;
      taper = std::min(taper, 1.0);
    }
    r.prior = (w > 0 && r.factor > 0 && std::isfinite(r.observed)) ? taper : 0.0;
    out.reading[std::size_t(out.count++)] = r;
  }
  out.lat = rd.LAT;
  out.lon = rd.LON;
  out.z = rd.Z;
  out.origin = rd.ORIG;
}

SolutionsFile::SolutionsFile(std::string path, std::optional<PickSigmas> given, std::ostream& summary)
    : path_(std::move(path)),
      summary_(summary),
      sigmas_(given ? *given : PickSigmas::standard()),
      refined_(given.has_value()) {
  held_.resize(REFINEMENT_EVENTS);
  residuals_.resize(std::size_t(REFINEMENT_EVENTS) * MAX_READINGS);
  cells_.resize(residuals_.size());
  cell_values_.resize(residuals_.size());
  if (given) print_table("as given", 0, 0);
}

void SolutionsFile::open(const locate::RunData& rd) {
  // Never over one of the run's files (also after a " ***" card has connected new ones).
  const std::pair<const char*, const std::string*> files[] = {
      {"report file", &rd.report.name()},     {"data file", &rd.data.name()},
      {"station file", &rd.stations.name()},  {"crustal model file", &rd.models.name()},
      {"catalogue file", &rd.catalogue.name()}};
  for (const auto& [role, name] : files)
    if (!name->empty() && common::same_file(*name, path_))
      throw cards::OutputError("the solutions file '" + path_ + "' is the same file as the " + role + " '" + *name +
                               "'");
  if (opened_) return;
  if (!out_.open(path_)) throw cards::OutputError("cannot open the solutions file " + path_ + ": " + out_.open_error());
  opened_ = true;
  out_.line(SOLUTIONS_HEADER);
}

void SolutionsFile::finish() {
  if (!opened_) return;
  if (!out_.flush() || !out_.close()) throw cards::OutputError(out_.error());
}

void SolutionsFile::print_table(const char* how, int events, int residuals) {
  summary_ << "locate: second solutions: pick sigmas (s) " << how;
  if (events > 0) summary_ << " from the residuals of " << events << " earthquakes (" << residuals << " readings)";
  summary_ << "\n";
  char line[128];
  std::snprintf(line, sizeof line, "locate:   %-5s %7s %7s %7s %7s\n", "class", "0", "1", "2", "3");
  summary_ << line;
  for (int ph = 0; ph < PHASE_KINDS; ++ph) {
    const auto& s = sigmas_.sigma[std::size_t(ph)];
    std::snprintf(line, sizeof line, "locate:   %-5s %7.3f %7.3f %7.3f %7.3f\n", std::string(phase_name(ph)).c_str(),
                  s[0], s[1], s[2], s[3]);
    summary_ << line;
  }
  summary_.flush();
}

void SolutionsFile::prepare(const locate::RunData& rd) {
  LayerModel m;
  for (int l = 1; l <= rd.LAYER_COUNT && l <= MAX_LAYERS; ++l) m.add(rd.VELOCITY(l), rd.DEPTH(l));
  Geometry g;
  for (int l = 1; l <= Geometry::DEGREES; ++l) {
    g.km_per_lat_minute[std::size_t(l)] = rd.KM_PER_LAT_MINUTE(l);
    g.km_per_lon_minute[std::size_t(l)] = rd.KM_PER_LON_MINUTE(l);
  }
  for (int n = 1; n <= Geometry::TENTHS; ++n) g.cos_tenth_degree[std::size_t(n)] = rd.COS_TENTH_DEGREE(n);
  // The farthest an epicentre of the search can be from a station: the network's
  // extent with the search margin on both sides.
  double lat0 = INFINITY, lat1 = -INFINITY, lon0 = INFINITY, lon1 = -INFINITY;
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    const double la = rd.STATION_LAT_MIN(k), lo = rd.STATION_LONG_MIN(k);
    if (!std::isfinite(la) || !std::isfinite(lo)) continue;
    lat0 = std::min(lat0, la);
    lat1 = std::max(lat1, la);
    lon0 = std::min(lon0, lo);
    lon1 = std::max(lon1, lo);
  }
  double reach = 100;
  if (lat0 <= lat1) {
    double dx, dy;
    g.offset(lat0, lon0, lat1, lon1, dx, dy);
    reach = std::min(2000.0, 1.6 * std::hypot(dx, dy) + 100.0);
  }
  const bool same = prepared_ && m.count == locator_.model().count &&
                    std::equal(m.velocity.begin(), m.velocity.begin() + m.count, locator_.model().velocity.begin()) &&
                    std::equal(m.top.begin(), m.top.begin() + m.count, locator_.model().top.begin());
  if (same) return;
  prepared_ = m.valid();
  if (prepared_) locator_.prepare(m, g, reach);
}

void SolutionsFile::block_started(locate::RunData& rd) {
  open(rd);
  prepare(rd);
}

void SolutionsFile::event_located(locate::RunData& rd) {
  ++events_;
  if (refined_) {
    collect_readings(rd, current_);
    if (prepared_) {
      locator_.solve(current_, sigmas_, solution_);
    } else {
      solution_ = Solution{};
      solution_.flag = Flag::BadModel;
    }
    write(rd, current_, solution_, events_, rd.EVENT_DATE, rd.EVENT_HOUR);
    if (!out_.flush()) throw cards::OutputError(out_.error());
    return;
  }
  Held& h = held_[std::size_t(held_count_++)];
  collect_readings(rd, h.readings);
  h.number = events_;
  h.date = rd.EVENT_DATE;
  h.hour = rd.EVENT_HOUR;
  if (held_count_ == REFINEMENT_EVENTS) release(rd);
}

void SolutionsFile::block_ended(locate::RunData& rd) {
  if (!opened_) return;
  release(rd);
  if (!out_.flush()) throw cards::OutputError(out_.error());
}

void SolutionsFile::release(locate::RunData& rd) {
  if (held_count_ == 0) return;
  const int count = held_count_;
  held_count_ = 0;
  if (!refined_ && prepared_) {
    // Passes over the held earthquakes: each solves them with the table of the pass
    // before and takes a robust spread of the pick errors per phase and class, the
    // residuals enlarged by their leverage (the share of a reading's error that the fit
    // of its earthquake absorbs). The spread of a pass depends on the relative weights of
    // the one before, so the passes go on until the table settles.
    int located = 0, used = 0;
    for (int pass = 0; pass < REFINEMENT_PASSES; ++pass) {
      located = 0;
      int nres = 0;
      for (int e = 0; e < count; ++e) {
        const EventReadings& in = held_[std::size_t(e)].readings;
        locator_.solve(in, sigmas_, solution_);
        if (!solution_.located || solution_.used <= 4) continue;
        ++located;
        for (int i = 0; i < in.count; ++i) {
          const Reading& r = in.reading[std::size_t(i)];
          if (!(r.prior > 0)) continue;
          const double keep = std::max(0.1, 1.0 - solution_.leverage[std::size_t(i)]);
          residuals_[std::size_t(nres)] = std::fabs(solution_.residual[std::size_t(i)]) / std::sqrt(keep);
          cells_[std::size_t(nres)] = r.phase * MAX_CLASSES + std::clamp(r.weight_class, 0, MAX_CLASSES - 1);
          ++nres;
        }
      }
      if (located < REFINEMENT_MIN_EVENTS) break;
      used = 0;
      double change = 0;
      for (int cell = 0; cell < PHASE_KINDS * MAX_CLASSES; ++cell) {
        double* values = cell_values_.data();
        int m = 0;
        for (int i = 0; i < nres; ++i)
          if (cells_[std::size_t(i)] == cell) values[m++] = residuals_[std::size_t(i)];
        if (m < REFINEMENT_MIN_RESIDUALS) continue;
        std::nth_element(values, values + m / 2, values + m);
        double& sigma = sigmas_.sigma[std::size_t(cell / MAX_CLASSES)][std::size_t(cell % MAX_CLASSES)];
        const double refined = std::max(SMALLEST_SIGMA, MAD_TO_SIGMA * values[m / 2]);
        change = std::max(change, std::fabs(refined / sigma - 1.0));
        sigma = refined;
        used += m;
      }
      refined_ = true;
      if (change < REFINEMENT_SETTLED) break;
    }
    if (refined_)
      print_table("refined", located, used);
    else
      print_table("a priori (too few earthquakes to refine them)", 0, 0);
  }
  for (int e = 0; e < count; ++e) {
    const Held& h = held_[std::size_t(e)];
    if (prepared_) {
      locator_.solve(h.readings, sigmas_, solution_);
    } else {
      solution_ = Solution{};
      solution_.flag = Flag::BadModel;
    }
    write(rd, h.readings, solution_, h.number, h.date, h.hour);
  }
}

void SolutionsFile::write(const locate::RunData& rd, const EventReadings& in, const Solution& s, int number,
                          int date, int hour) {
  LineBuffer line;
  line.integer(number);
  if (!s.located) {
    // No position for readings that cannot constrain one.
    line.text(",,,,,,,,,,,");
    line.integer(s.used);
    line.text(",,,,,,");
    line.text(flag_name(s.flag));
    out_.line(line.view());
    ++written_;
    return;
  }
  const int k = s.nearest_station;
  const bool south = k >= 1 && k <= rd.STATION_COUNT && rd.LAT_HEMISPHERE(k) == 'S';
  const bool west = k >= 1 && k <= rd.STATION_COUNT && rd.LONG_HEMISPHERE(k) == 'W';
  double dx = 0, dy = 0;
  locator_.geometry().offset(in.lat, in.lon, s.lat, s.lon, dx, dy);
  char iso[96];
  format_iso_time(iso, sizeof iso, date, hour, s.origin);
  line.text(",");
  line.text(iso);
  const struct {
    double value;
    int decimals;
  } fields[] = {{(south ? -1 : 1) * s.lat / 60.0, 5},
                {(west ? -1 : 1) * s.lon / 60.0, 5},
                {s.z, 3},
                {s.time_err, 3},
                {s.h_major, 3},
                {s.h_minor, 3},
                {s.h_azimuth, 1},
                {s.depth_err, 3},
                {s.rms, 3}};
  for (const auto& f : fields) {
    line.text(",");
    line.fixed(f.value, f.decimals);
  }
  line.text(",");
  line.integer(s.used);
  line.text(",");
  line.integer(s.downweighted);
  const struct {
    double value;
    int decimals;
  } tail[] = {{s.gap, 1}, {s.dmin, 2}, {std::hypot(dx, dy), 3}, {s.z - in.z, 3}};
  for (const auto& f : tail) {
    line.text(",");
    line.fixed(f.value, f.decimals);
  }
  line.text(",");
  line.text(flag_name(s.flag));
  out_.line(line.view());
  ++written_;
}

}  // namespace solution
