#include "locate/solution/solutions_file.h"

#include "common/geo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "common/calendar.h"
#include "common/cli.h"
#include "common/error.h"
#include "common/files.h"
#include "common/solutions_csv.h"

namespace solution {

namespace {

// The farthest an epicentre of the search can be from a station (km): the extent of
// the network times REACH_PER_EXTENT (its diagonal with the search region's share on
// both sides, and more) plus REACH_MARGIN_KM for the region's margin, at most
// LARGEST_REACH_KM (beyond it the flat earth fails anyway); REACH_WITHOUT_STATIONS_KM
// when no station has a position.
constexpr double REACH_PER_EXTENT = 1.6, REACH_MARGIN_KM = 100.0;
constexpr double LARGEST_REACH_KM = 2000.0, REACH_WITHOUT_STATIONS_KM = 100.0;

}  // namespace

constexpr double MIN_PICK_SIGMA = 0.001;  // s

PickSigmas parse_pick_sigmas(const std::string& text) {
  const std::vector<double> given = common::cli::parse_numbers(
      "pick-sigmas", text, {.count = MAX_CLASSES, .above = 0.0, .at_most = 100.0, .example = "0.05,0.10,0.20,0.40"});
  std::array<double, MAX_CLASSES> p{};
  // The cards give times to 0.01 s: a sigma far below that (1e-300) only breaks the
  // weights and the uncertainties of the solution.
  for (double v : given)
    if (v < MIN_PICK_SIGMA) {
      char shown[32];
      std::snprintf(shown, sizeof shown, "%g", v);
      throw common::cli::invalid_value("pick-sigmas", text, std::string(shown) + " is below 0.001 s");
    }
  std::copy(given.begin(), given.end(), p.begin());
  return PickSigmas::from_p(p);
}

namespace {

// The unsigned minutes of a coordinate of the solution: its own double value when the
// card position keeps it (in range, on the frame's side), else the card position's.
double in_range(double frame_min, float card_min) {
  return float(frame_min) == card_min ? frame_min : double(card_min);
}

// The ISO 8601 form of a time into buf (at least 32 bytes).
void format_iso_time(char* buf, std::size_t size, int yymmdd, int hour, double seconds) {
  namespace cal = common::calendar;
  const int yy = yymmdd / 10000, mm = yymmdd / 100 % 100, dd = yymmdd % 100;
  const long long ms_total = std::llround((hour * 3600.0 + seconds) * 1000.0);
  const cal::Instant t = cal::days_from_civil(cal::full_year(yy), mm, dd) * cal::MICROS_PER_DAY +
                         ms_total * cal::MICROS_PER_MILLISECOND;
  cal::iso8601_into(buf, size, t, 3);
}

}  // namespace

void SolutionLine::text(std::string_view t) {
  for (char c : t)
    if (n_ < sizeof buf_ - 1) buf_[n_++] = c;
}

void SolutionLine::integer(long long v) {
  char b[32];
  std::snprintf(b, sizeof b, "%lld", v);
  text(b);
}

void SolutionLine::fixed(double v, int decimals) {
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
    const std::string_view code = rd.STN(k).view();  // also for an S row appended after the cards
    std::copy(code.begin(), code.begin() + std::ptrdiff_t(std::min(code.size(), r.code.size())), r.code.begin());
    // The station delay as the location applies it to the kind of reading (with a model
    // per station its delay is that of the earthquake's delay model).
    const double d = rd.DLY(model, k);
    const double w = rd.P_WEIGHT(i);
    if (i <= rd.PHASE_CARD_COUNT && rd.S_AS_P_FLAG(i) == 1) {
      r.phase = PHASE_S_MINUS_P;
      r.factor = pos - 1.0;
      r.observed = double(rd.S_ARRIVAL(i)) - double(rd.P_ARRIVAL(i)) - (pos - 1.0) * d;
      r.arrival = double(rd.S_ARRIVAL(i));
    } else if (i <= rd.PHASE_CARD_COUNT) {
      r.phase = PHASE_P;
      r.factor = 1.0;
      r.observed = double(rd.P_ARRIVAL(i)) - d;
      r.arrival = double(rd.P_ARRIVAL(i));
    } else {
      r.phase = PHASE_S;
      r.factor = pos;
      r.observed = double(rd.P_ARRIVAL(i)) - pos * d;
      r.arrival = double(rd.P_ARRIVAL(i));
    }
    // Weight class from the weight (4 - code)/4; the distance taper of the location as
    // a share of that weight.
    r.weight_class = w > 0 ? int(std::clamp(std::lround(4.0 - 4.0 * w), 0L, long(MAX_CLASSES - 1))) : 0;
    const double taper =
        w > 0 ? std::min(1.0, locate::distance_tapered_weight<double>(w, rd.DELTA(i), rd.XNEAR, rd.XFAR,
                                                                       rd.DISTANCE_WEIGHT_SPAN) /
                                  w)
              : 0.0;
    r.prior = (w > 0 && r.factor > 0 && std::isfinite(r.observed)) ? taper : 0.0;
    out.reading[std::size_t(out.count++)] = r;
  }
  out.lat = rd.LAT;
  out.lon = rd.LON;
  out.z = rd.Z;
  out.origin = rd.ORIG;
}

void format_line(const Solution& s, const LineContext& context, const common::geo::FlatEarthTables& tables,
                 SolutionLine& line) {
  using namespace common::solutions_csv;
  // Each column's value; a column left unset is an empty field.
  struct Field {
    bool set = false;
    double number = 0;
    std::string_view text;
  };
  std::array<Field, COLUMN_COUNT> field{};
  auto number = [&](Column c, double v) { field[c] = {true, v, {}}; };
  auto text = [&](Column c, std::string_view t) { field[c] = {true, 0, t}; };
  number(EVENT, context.number);
  number(USED, s.used);
  text(FLAG, flag_name(s.flag));
  char iso[96];
  if (s.located) {
    // Without a position (readings that cannot constrain one) the other fields stay empty.
    const common::geo::FlatOffsetPrecise shift =
        common::geo::flat_offset_precise(tables, s.lat, s.lon, context.linearised_lat, context.linearised_lon);
    format_iso_time(iso, sizeof iso, context.date, context.hour, s.origin);
    text(ORIGIN_TIME, iso);
    const double lat = std::isnan(context.lat_min) ? s.lat : context.lat_min;
    const double lon = std::isnan(context.lon_min) ? s.lon : context.lon_min;
    number(LATITUDE, (context.south ? -1 : 1) * lat / 60.0);
    number(LONGITUDE, (context.west ? -1 : 1) * lon / 60.0);
    number(DEPTH_KM, s.z);
    number(TIME_ERR_S, s.time_err);
    number(H_MAJOR_KM, s.h_major);
    number(H_MINOR_KM, s.h_minor);
    // The axis azimuth in [0, 180) as written: one that rounds to 180 is the same axis as 0.
    const double unit = std::pow(10.0, COLUMNS[H_AZIMUTH_DEG].decimals);
    const double shown = std::round(s.h_azimuth * unit) / unit;
    number(H_AZIMUTH_DEG, shown >= 180.0 ? shown - 180.0 : shown);
    number(DEPTH_ERR_KM, s.depth_err);
    number(RMS_S, s.rms);
    number(DOWNWEIGHTED, s.downweighted);
    number(GAP_DEG, s.gap);
    number(DMIN_KM, s.dmin);
    number(SHIFT_KM, std::hypot(shift.dx_km, shift.dy_km));
    number(DZ_KM, s.z - context.linearised_z);
    number(DEPTH_LOWER_KM, s.depth_lower);
    number(DEPTH_UPPER_KM, s.depth_upper);
  }
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    if (c > 0) line.text(",");
    const Field& f = field[std::size_t(c)];
    if (!f.set) continue;
    if (!f.text.empty())
      line.text(f.text);
    else if (COLUMNS[std::size_t(c)].decimals < 0)
      line.integer(std::llround(f.number));
    else
      line.fixed(f.number, COLUMNS[std::size_t(c)].decimals);
  }
}

void format_reading_line(const Solution& s, int reading, const EventReadings& in, const LineContext& context,
                         SolutionLine& line) {
  using namespace common::solution_readings_csv;
  const Reading& r = in.reading[std::size_t(reading)];
  const Solution::ReadingFigures& f = s.figures[std::size_t(reading)];
  for (int c = 0; c < COLUMN_COUNT; ++c) {
    if (c > 0) line.text(",");
    const int decimals = COLUMNS[std::size_t(c)].decimals;
    switch (Column(c)) {
      case EVENT: line.integer(context.number); break;
      case STATION: {
        std::string_view code(r.code.data(), r.code.size());
        while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.remove_suffix(1);
        while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
        line.text(code);
        break;
      }
      case PHASE: line.text(phase_name(r.phase)); break;
      case ARRIVAL_TIME:
        if (std::isfinite(r.arrival)) {
          char iso[96];
          format_iso_time(iso, sizeof iso, context.date, context.hour, r.arrival);
          line.text(iso);
        }
        break;
      case RESIDUAL_S:
        if (f.figured) line.fixed(f.residual, decimals);
        break;
      // The weight the fit gave the reading: its share of the distance taper times its
      // final robust weight (0 for one the fit left out).
      case WEIGHT: line.fixed(r.prior * s.robust_weight[std::size_t(reading)], decimals); break;
      case DISTANCE_KM:
        if (f.figured) line.fixed(f.distance, decimals);
        break;
      case AZIMUTH_DEG:
        if (f.figured) {
          // As written in [0, 360): one that rounds to 360 is north.
          const double unit = std::pow(10.0, decimals), shown = std::round(f.azimuth * unit) / unit;
          line.fixed(shown >= 360.0 ? shown - 360.0 : shown, decimals);
        }
        break;
      case TAKEOFF_DEG:
        if (f.figured) line.fixed(f.takeoff, decimals);
        break;
      case COLUMN_COUNT: break;
    }
  }
}

SolutionsFile::SolutionsFile(std::string path, std::optional<PickSigmas> given, std::ostream& summary)
    : path_(std::move(path)),
      summary_(summary),
      sigmas_(given ? *given : PickSigmas::standard()),
      refined_(given.has_value()) {
  held_readings_.resize(REFINEMENT_EVENTS);
  held_.resize(REFINEMENT_EVENTS);
  if (given) print_table("as given", 0, 0);
}

// The solutions file of the n-th catalogue file of the program (n > 1): "sol.csv" gives
// "sol.2.csv", "sol" gives "sol.2".
std::string numbered_path(const std::string& path, int n) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1))
    return path + "." + std::to_string(n);
  return path.substr(0, dot) + "." + std::to_string(n) + path.substr(dot);
}

void SolutionsFile::open(const locate::RunData& rd) {
  // A new run after a " ***" card that writes another catalogue file: its earthquakes
  // are numbered from 1 again, as the event records of that file, in a solutions file
  // of its own, so that every line matches an event record of its catalogue file.
  if (opened_ && rd.catalogue.name() != catalogue_name_) {
    finish();
    opened_ = false;
    events_ = 0;
    current_path_ = numbered_path(path_, ++catalogue_files_);
    summary_ << "locate: second solutions of the catalogue file " << rd.catalogue.name() << ": " << current_path_
             << "\n";
    if (!readings_path_.empty()) {
      current_readings_path_ = numbered_path(readings_path_, catalogue_files_);
      summary_ << "locate: their readings: " << current_readings_path_ << "\n";
    }
  }
  // Never over one of the run's files (also after a " ***" card has connected new ones).
  const std::pair<const char*, const std::string*> files[] = {
      {"report file", &rd.report.name()},     {"data file", &rd.data.name()},
      {"station file", &rd.stations.name()},  {"crustal model file", &rd.models.name()},
      {"catalogue file", &rd.catalogue.name()}};
  for (const auto& [what, path] : {std::pair<const char*, const std::string*>{"solutions file", &current_path_},
                                   {"solution readings file", &current_readings_path_}})
    for (const auto& [role, name] : files)
      if (!path->empty() && !name->empty() && common::same_file(*name, *path))
        throw cards::OutputError("the " + std::string(what) + " '" + *path + "' is the same file as the " + role +
                                 " '" + *name + "'");
  if (opened_) return;
  catalogue_name_ = rd.catalogue.name();
  // Beside its name until the first earthquake is written: a run that cannot start
  // leaves yesterday's solutions as they were.
  if (!out_.open_beside(current_path_))
    throw cards::OutputError("cannot open the solutions file " + current_path_ + ": " + out_.open_error());
  if (!current_readings_path_.empty() && !readings_.open_beside(current_readings_path_))
    throw cards::OutputError("cannot open the solution readings file " + current_readings_path_ + ": " +
                             readings_.open_error());
  opened_ = true;
  out_.line(common::solutions_csv::header());
  if (readings_.is_open()) readings_.line(common::solution_readings_csv::header());
}

void SolutionsFile::write_readings_to(std::string path) {
  readings_path_ = path;
  current_readings_path_ = std::move(path);
}

cards::OutputError SolutionsFile::failure() {
  failure_said_ = true;
  return cards::OutputError(out_.ok() ? readings_.error() : out_.error());
}

void SolutionsFile::put_in_place_and_flush(const locate::RunData& rd) {
  // The files take the place of yesterday's once the report and catalogue have (the
  // run's first earthquake is written).
  if (!placed_ && !rd.report.staged() && !rd.catalogue.staged()) {
    out_.put_in_place();
    if (readings_.is_open()) readings_.put_in_place();
    placed_ = true;
  }
  if (!out_.flush() || (readings_.is_open() && !readings_.flush())) throw failure();
}

void SolutionsFile::finish() {
  if (!opened_) return;
  // A run that wrote no earthquake leaves yesterday's files as they were (closed
  // unplaced, a file is let go, or put in place where none was there); placed files
  // were put in place with the run's first earthquake.
  placed_ = false;
  bool written = out_.flush() && out_.close();
  if (readings_.is_open()) written = readings_.flush() && readings_.close() && written;
  // A failure that ended the run has been said already.
  if (!written && !failure_said_) throw failure();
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
  // A block with the model of the one before keeps the tables built for it.
  const bool same = prepared_ && m.count == locator_.model().count &&
                    std::equal(m.velocity.begin(), m.velocity.begin() + m.count, locator_.model().velocity.begin()) &&
                    std::equal(m.top.begin(), m.top.begin() + m.count, locator_.model().top.begin());
  if (same) return;
  const common::geo::FlatEarthTableSet tables = common::geo::FlatEarthTableSet::copy_of(locate::flat_earth_tables(rd));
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
  double reach = REACH_WITHOUT_STATIONS_KM;
  if (lat0 <= lat1) {
    const common::geo::FlatOffsetPrecise extent = common::geo::flat_offset_precise(tables.view(), lat1, lon1, lat0, lon0);
    reach = std::min(LARGEST_REACH_KM, REACH_PER_EXTENT * std::hypot(extent.dx_km, extent.dy_km) + REACH_MARGIN_KM);
  }
  prepared_ = m.valid();
  if (prepared_) locator_.prepare(m, tables, reach);
}

void SolutionsFile::block_started(locate::RunData& rd) {
  open(rd);
  prepare(rd);
}

void SolutionsFile::solve(const EventReadings& in) {
  if (prepared_) {
    locator_.solve(in, sigmas_, solution_);
  } else {
    solution_ = Solution{};
    solution_.flag = Flag::BadModel;
  }
}

void SolutionsFile::event_located(locate::RunData& rd) {
  ++events_;
  const Held place{events_, rd.EVENT_DATE, rd.EVENT_HOUR};
  if (refined_) {
    collect_readings(rd, current_);
    solve(current_);
    write(rd, current_, solution_, place);
    put_in_place_and_flush(rd);
    return;
  }
  collect_readings(rd, held_readings_[std::size_t(held_count_)]);
  held_[std::size_t(held_count_++)] = place;
  if (held_count_ == REFINEMENT_EVENTS) release(rd);
}

void SolutionsFile::block_ended(locate::RunData& rd) {
  if (!opened_) return;
  release(rd);
  put_in_place_and_flush(rd);
}

void SolutionsFile::release(locate::RunData& rd) {
  if (held_count_ == 0) return;
  const int count = held_count_;
  held_count_ = 0;
  const std::span<const EventReadings> held(held_readings_.data(), std::size_t(count));
  if (!refined_ && prepared_) {
    const PickSigmaRefinement::Result r = refinement_.refine(locator_, held, sigmas_);
    refined_ = r.refined;
    if (refined_)
      print_table("refined", r.located, r.residuals);
    else
      print_table("a priori (too few earthquakes to refine them)", 0, 0);
  }
  for (int e = 0; e < count; ++e) {
    solve(held[std::size_t(e)]);
    write(rd, held[std::size_t(e)], solution_, held_[std::size_t(e)]);
  }
}

void SolutionsFile::write(const locate::RunData& rd, const EventReadings& in, const Solution& s, const Held& place) {
  ++written_by_flag_[std::size_t(s.flag)];
  // Signed degrees from the frame of the network, within 90 and 180 degrees.
  const common::geo::CardPosition position = common::geo::card_position(
      float(s.lat), float(s.lon), rd.network_lat_hemisphere(), rd.network_long_hemisphere());
  LineContext context{place.number,
                      place.date,
                      place.hour,
                      position.lat_hemisphere == 'S',
                      position.lon_hemisphere == 'W',
                      in.lat,
                      in.lon,
                      in.z};
  context.lat_min = in_range(s.lat, position.lat_min);
  context.lon_min = in_range(s.lon, position.lon_min);
  SolutionLine line;
  format_line(s, context, locator_.geometry().view(), line);
  out_.line(line.view());
  ++written_;
  if (!readings_.is_open() || !s.located) return;
  for (int i = 0; i < in.count; ++i) {
    SolutionLine reading;
    format_reading_line(s, i, in, context, reading);
    readings_.line(reading.view());
  }
}

std::string SolutionsFile::closing_summary() const {
  std::string text = "second solutions:";
  if (written_ == 0) return text + " none";
  const char* separator = " ";
  for (int f = 0; f < FLAG_COUNT; ++f) {
    if (written_by_flag_[std::size_t(f)] == 0) continue;
    text += separator + std::to_string(written_by_flag_[std::size_t(f)]) + " " +
            std::string(flag_name(static_cast<Flag>(f)));
    separator = ", ";
  }
  return text;
}

}  // namespace solution
