// The synthetic network and its earthquakes, written as the cards `locate` reads.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/calendar.h"
#include "common/error.h"
#include "common/files.h"
#include "common/geo.h"
#include "tools/synth/synth.h"

namespace synth {

namespace {

constexpr double PI = 3.14159265358979323846;

// Ratio of S to P travel time written on the control card and used for the S arrivals.
constexpr double POS = 1.73;

// The network lies in a box around 43N 45E; epicentres fall inside a slightly smaller one.
constexpr double NET_LAT_MIN = 41.8, NET_LAT_MAX = 44.2;
constexpr double NET_LON_MIN = 43.6, NET_LON_MAX = 46.6;
constexpr double EPI_LAT_MIN = 42.0, EPI_LAT_MAX = 44.0;
constexpr double EPI_LON_MIN = 43.8, EPI_LON_MAX = 46.4;
constexpr double MIN_STATION_SEPARATION_KM = 15.0;

// Origins keep every arrival (the latest S comes about 100 s after the origin) inside
// the hour of the phase cards, and stay clear of the hour's start.
constexpr double ORIGIN_EARLIEST_S = 30.0;
constexpr double ORIGIN_LATEST_S = 3360.0;

constexpr int FIRST_DAY_YEAR = 2021, FIRST_DAY_MONTH = 3, FIRST_DAY_DAY = 1;
constexpr int DAYS_SPANNED = 365;

// Distance calibration of the magnitude from amplitude and period, per 5 km.
constexpr std::array<double, 60> DISTANCE_CALIBRATION = {
    3.14, 3.24, 3.40, 3.65, 3.74, 3.86, 3.94, 3.99, 4.04, 4.09, 4.20, 4.31, 4.36, 4.41, 4.43,
    4.46, 4.50, 4.54, 4.61, 4.67, 4.65, 4.64, 4.64, 4.64, 4.66, 4.69, 4.73, 4.78, 4.77, 4.77,
    4.78, 4.80, 4.80, 4.80, 4.80, 4.80, 4.79, 4.78, 4.81, 4.85, 4.92, 5.00, 5.02, 5.04, 5.02,
    5.00, 5.04, 5.09, 5.15, 5.20, 5.22, 5.24, 5.21, 5.18, 5.20, 5.22, 5.23, 5.25, 5.22, 5.20};

constexpr std::array<const char*, 40> STATION_CODES = {
    "ANN1", "BRZ ", "CHKR", "DGRN", "ELBS", "GUMB", "KHAS", "KRSN", "LKHR", "MZDK",
    "NLCH", "OKTB", "SHTL", "SUKM", "TLGR", "TRSK", "UNTS", "VLKV", "ZRNK", "ARKH",
    "BTLK", "DRBT", "GRZN", "KSBR", "KZLR", "MKHC", "NKHT", "SRGK", "TSMR", "KBDN",
    "ACHL", "BKSN", "GNIB", "IRGN", "KRKL", "LVSH", "MRTK", "NRDN", "RTUL", "KUBA"};

// A deterministic random source: the same numbers for a seed on every platform (the
// library distributions may give other numbers with another standard library, so they
// are not used).
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  double uniform() { return (double(engine_()) + 0.5) / 4294967296.0; }  // (0, 1)
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  int integer(int lo, int hi) {  // lo..hi inclusive
    return lo + std::min(hi - lo, int(uniform() * (hi - lo + 1)));
  }
  double gaussian() {
    const double u1 = uniform(), u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * PI * u2);
  }
  bool chance(double p) { return uniform() < p; }

 private:
  std::mt19937 engine_;
};

struct Station {
  std::string code;
  int lat_deg, lon_deg;
  double lat_minutes, lon_minutes;  // as written on the card (0.01 minute)
  double lat_min, lon_min;          // unsigned minutes of arc from the card's values
  int elevation;                    // m
  double fmgc;                      // magnitude correction
};

struct Event {
  int day;         // days after the first day
  int hour;
  double origin;   // s after the full hour
  double lat, lon; // degrees
  double depth;    // km
  double magnitude;
};

int yymmdd(int day_offset) {
  int y, m, d;
  common::calendar::civil_from_days(
      common::calendar::days_from_civil(FIRST_DAY_YEAR, FIRST_DAY_MONTH, FIRST_DAY_DAY) + day_offset, y, m, d);
  return (y % 100) * 10000 + m * 100 + d;
}

// Split a coordinate in degrees into whole degrees and minutes rounded to 0.01.
void split_degrees(double deg, int& whole, double& minutes) {
  const common::geo::DegreesMinutesD s = common::geo::split_degrees(deg);
  whole = s.degrees;
  minutes = s.minutes;
}

std::vector<Station> make_stations(Random& rnd, int count) {
  std::vector<Station> stations;
  int attempts = 0;
  while (int(stations.size()) < count) {
    Station s;
    s.code = STATION_CODES[stations.size()];
    split_degrees(rnd.uniform(NET_LAT_MIN, NET_LAT_MAX), s.lat_deg, s.lat_minutes);
    split_degrees(rnd.uniform(NET_LON_MIN, NET_LON_MAX), s.lon_deg, s.lon_minutes);
    s.lat_min = s.lat_deg * 60.0 + s.lat_minutes;
    s.lon_min = s.lon_deg * 60.0 + s.lon_minutes;
    s.elevation = rnd.integer(100, 2400);
    s.fmgc = std::round(rnd.uniform(-1.8, -1.2) * 100.0) / 100.0;
    bool too_close = false;
    if (++attempts < 10000)
      for (const Station& o : stations)
        if (common::geo::flat_distance_km(s.lat_min, s.lon_min, o.lat_min, o.lon_min) < MIN_STATION_SEPARATION_KM)
          too_close = true;
    if (!too_close) stations.push_back(s);
  }
  return stations;
}

// One earthquake's hypocentre, time and magnitude: seven numbers of the stream.
Event draw_event(Random& rnd) {
  Event e;
  e.day = rnd.integer(0, DAYS_SPANNED - 1);
  e.hour = rnd.integer(0, 23);
  e.origin = std::round(rnd.uniform(ORIGIN_EARLIEST_S, ORIGIN_LATEST_S) * 1000.0) / 1000.0;
  e.lat = std::round(rnd.uniform(EPI_LAT_MIN, EPI_LAT_MAX) * 100000.0) / 100000.0;
  e.lon = std::round(rnd.uniform(EPI_LON_MIN, EPI_LON_MAX) * 100000.0) / 100000.0;
  e.depth = std::round(rnd.uniform(2.0, 30.0) * 100.0) / 100.0;
  // Gutenberg-Richter with b = 1 above magnitude 1.8, capped at 4.8.
  e.magnitude = std::min(4.8, 1.8 - std::log10(rnd.uniform()));
  return e;
}

// The hour of the year an earthquake falls in: the unit of the chronological sort.
int hour_of_year(const Event& e) { return e.day * 24 + e.hour; }
constexpr int HOURS_SPANNED = DAYS_SPANNED * 24;

// A gross timing error: with probability `share` a shift of 0.5 to 3 s of random sign.
// The three numbers are drawn whatever the outcome, from a stream of their own, so the
// other picks do not change with the share.
double gross_error(Random& g, double share) {
  const bool hit = g.chance(share);
  const double size = g.uniform(0.5, 3.0);
  const double sign = g.chance(0.5) ? 1.0 : -1.0;
  return hit ? sign * size : 0.0;
}


// Phase cards of one earthquake, followed by its (blank) instruction card.
void write_event(Random& rnd, Random& gross, const Options& opt, const traveltime::LayerModel& model,
                 const std::vector<Station>& stations, const Event& e, std::string& out) {
  const double lat_min = e.lat * 60.0, lon_min = e.lon * 60.0;
  std::vector<std::pair<double, int>> by_distance;
  for (int k = 0; k < int(stations.size()); ++k)
    by_distance.emplace_back(
        common::geo::flat_distance_km(lat_min, lon_min, stations[k].lat_min, stations[k].lon_min), k);
  std::sort(by_distance.begin(), by_distance.end());
  const int readings = rnd.integer(8, std::min(25, int(stations.size())));
  const int date = yymmdd(e.day);

  for (int r = 0; r < readings; ++r) {
    const double delta = by_distance[r].first;
    const Station& st = stations[by_distance[r].second];
    const double tp = traveltime::first_arrival(model, e.depth, delta).time;
    double p_arrival = e.origin + tp + opt.noise * rnd.gaussian();
    double s_arrival = e.origin + POS * tp + opt.noise * rnd.gaussian();
    // The channel's attenuation below is set from the S-P interval without gross errors.
    const double p_picked = p_arrival, s_picked = s_arrival;
    if (opt.gross > 0) {
      p_arrival += gross_error(gross, opt.gross);
      s_arrival += gross_error(gross, opt.gross);
    }

    // P weight code: better picks more often, and more often near the epicentre.
    const double quality = rnd.uniform() + delta / 600.0;
    int p_code = quality < 0.45 ? 0 : quality < 0.75 ? 1 : quality < 0.95 ? 2 : 3;
    bool has_s = rnd.chance(delta < 250.0 ? 0.7 : 0.3);
    const int s_code = rnd.integer(1, 3);
    // A few stations without absolute time give only the S-P interval: both times share
    // an unknown clock offset, and the P weight code 9 says so.
    bool s_minus_p = has_s && r > 2 && rnd.chance(0.1);
    double clock_offset = 0;
    if (s_minus_p) {
      const double clock = std::round(rnd.uniform(-2.0, 2.0) * 100.0) / 100.0;
      p_arrival += clock;
      s_arrival += clock;
      clock_offset = clock;
    }
    const long p_c = std::lround(p_arrival * 100.0);
    const long minute = p_c / 6000;
    const long p_sec_c = p_c - minute * 6000;
    const long s_sec_c = std::lround(s_arrival * 100.0) - minute * 6000;
    if (s_sec_c > 9999) has_s = s_minus_p = false;  // beyond the five-column field

    char onset = p_code <= 1 ? 'I' : 'E';
    char motion = ' ';
    if (onset == 'I') {
      const double u = rnd.uniform();
      motion = u < 0.35 ? 'C' : u < 0.5 ? 'U' : 'D';
    } else {
      const double u = rnd.uniform();
      motion = u < 0.5 ? ' ' : u < 0.7 ? 'N' : u < 0.85 ? 'C' : 'D';
    }
    if (s_minus_p) {
      onset = 'E';
      motion = ' ';
    }
    const char p_remark[4] = {onset, 'P', motion, char('0' + (s_minus_p ? 9 : p_code))};
    cards::Text4 srmk;
    cards::PhaseCard::Readings readings;
    readings.amplitude_form = cards::PhaseCard::AmplitudeForm::Counts;
    readings.p_sec = double(p_sec_c) / 100.0;
    if (has_s) {
      readings.s_sec = double(s_sec_c) / 100.0;
      const char s_remark[4] = {s_code <= 1 ? 'I' : 'E', 'S', ' ', char('0' + s_code)};
      srmk = cards::Text4(std::string_view(s_remark, 4));
    }
    // Amplitude, period and channel attenuation for roughly three readings in four.
    if (rnd.chance(0.75)) {
      const double period = std::round(rnd.uniform(0.10, 0.80) * 100.0) / 100.0;
      const int k = std::clamp(int(delta / 5.0), 1, 60);
      const double log_a = e.magnitude + 2.0 - DISTANCE_CALIBRATION[k - 1] - st.fmgc + 0.15 * rnd.gaussian();
      const double amx = std::min(999.0, std::pow(10.0, log_a) * period);
      if (amx >= 0.1) {
        const double amx_card = std::stod(cards::PhaseCard::amplitude_field(amx, cards::PhaseCard::AmplitudeForm::Counts));
        const double prx_card = std::min(499.0, std::round(amx_card * rnd.uniform(0.3, 0.9)));
        // Attenuation chosen so that the energy class comes out near 1.8 M + 4.6; without
        // an S reading the class cannot be formed and the channel is left at 0 dB.
        int decibels = 0;
        if (has_s) {
          const double sp =
              double(std::lround((s_picked + clock_offset) * 100.0) - std::lround((p_picked + clock_offset) * 100.0)) /
              100.0;
          const double k_class = 1.8 * e.magnitude + 4.6 + 0.2 * rnd.gaussian();
          const double ground = 100.0 * std::pow(10.0, (k_class - 0.7) / 1.8 - 2.1 * std::log10(8.0 * sp));
          const double gain = (amx_card + prx_card) / ground;
          decibels = std::clamp(int(std::lround(20.0 * std::log10(1200.0 / gain))), 0, 99);
        }
        const int calx = decibels >= 30 ? decibels - 30 : decibels + 100;
        readings.period = period;
        readings.amx = amx;
        readings.prx = prx_card;
        readings.calx = calx;
      }
    }
    cards::PhaseCard::write(out, cards::Text4(st.code), cards::Text4(std::string_view(p_remark, 4)), date, e.hour,
                            int(minute % 100), srmk, readings);
  }
  // Instruction card: blank, or the two instruction digits in columns 18-19 (for
  // example 10: the appended S readings keep their weights).
  const char digits[2] = {char('0' + opt.instruction / 10 % 10), char('0' + opt.instruction % 10)};
  cards::InstructionCard::write(out, opt.instruction > 0 ? std::string_view(digits, 2) : std::string_view());
}

}  // namespace

traveltime::LayerModel standard_model() {
  traveltime::LayerModel m;
  const double velocity[] = {5.6, 6.1, 6.6, 7.2, 8.0}, top[] = {0.0, 5.0, 15.0, 30.0, 45.0};
  for (int i = 0; i < 5; ++i) m.add(velocity[i], top[i]);
  return m;
}

void check_options(const Options& opt) {
  if (opt.stations < 20 || opt.stations > 40) throw common::UsageError("--stations must be 20 to 40");
  if (opt.events < 0) throw common::UsageError("--events must not be negative");
  if (opt.layout != 'A' && opt.layout != 'B') throw common::UsageError("--layout must be A or B");
  if (!(opt.noise >= 0.0) || opt.noise > 5.0) throw common::UsageError("--noise must be 0 to 5 seconds");
  if (!(opt.gross >= 0.0) || opt.gross > 1.0) throw common::UsageError("--gross must be a share of 0 to 1");
}

void generate(const Options& opt, Sink& sink) {
  check_options(opt);
  Random rnd(opt.seed);
  Random gross(opt.seed ^ 0xA5A5A5A5u);
  const traveltime::LayerModel model = standard_model();
  const std::vector<Station> stations = make_stations(rnd, opt.stations);

  std::string text;
  const cards::StationLayout layout = cards::StationLayout(opt.layout);
  for (const Station& s : stations) {
    cards::StationCard card;
    card.stn = cards::Text4(s.code);
    card.lat_degrees = s.lat_deg;
    card.lat_minutes = float(s.lat_minutes);
    card.lat_hemisphere = 'N';
    card.long_degrees = s.lon_deg;
    card.long_minutes = float(s.lon_minutes);
    card.long_hemisphere = 'E';
    card.elv = s.elevation;
    card.m = 1;  // layout A: delay model 1, no delays
    card.fmgc = float(s.fmgc);
    card.kl = 1;
    card.calr = 1;
    card.ic = 1;
    card.date = 200101;
    card.write(layout, text);
  }
  text += '\n';
  sink.write(Sink::STATIONS, text);

  text.clear();
  for (int i = 0; i < model.count; ++i) cards::ModelCard{float(model.velocity[i]), float(model.top[i])}.write(text);
  text += '\n';
  sink.write(Sink::MODEL, text);
  sink.write(Sink::ANSWERS, "report.txt\ndata.dat\nstations.dat\nmodel.dat\ncatalog.dat\n");

  // End of the TEST-card list: "1   " selects layout A station cards, a blank card B.
  text = cards::test_list_end_card(layout);
  text += '\n';
  cards::ControlCard control;
  control.ZTR = 10;
  control.XNEAR = 200;
  control.XFAR = 450;
  control.POS = float(POS);
  control.IQ = 4;
  control.IPUN = opt.ipun;
  control.IPRN = opt.iprn;
  control.CODE = {0, 0, 1, 0};
  control.write(text);
  sink.write(Sink::DATA, text);

  // The earthquakes are drawn one after another from the stream and written in time
  // order. To keep the memory bounded for any number of them, a first pass counts them
  // per hour of the year; then the hours are taken in runs of at most opt.sort_chunk
  // earthquakes, each run drawing the whole sequence again and keeping its own, sorted
  // stably (equal times keep the order of drawing). The phase cards draw from the stream
  // where the earthquakes end.
  const Random events_start = rnd;
  std::vector<long long> per_hour(HOURS_SPANNED, 0);
  for (long long i = 0; i < opt.events; ++i) ++per_hour[std::size_t(hour_of_year(draw_event(rnd)))];
  std::vector<Event> chunk;
  int first_hour = 0;
  while (first_hour < HOURS_SPANNED) {
    int end_hour = first_hour;
    std::size_t in_chunk = 0;
    while (end_hour < HOURS_SPANNED && (in_chunk == 0 || in_chunk + per_hour[std::size_t(end_hour)] <= opt.sort_chunk))
      in_chunk += std::size_t(per_hour[std::size_t(end_hour++)]);
    if (in_chunk > 0) {
      chunk.clear();
      chunk.reserve(in_chunk);
      Random again = events_start;
      for (long long i = 0; i < opt.events; ++i) {
        const Event e = draw_event(again);
        const int h = hour_of_year(e);
        if (h >= first_hour && h < end_hour) chunk.push_back(e);
      }
      std::stable_sort(chunk.begin(), chunk.end(), [](const Event& a, const Event& b) {
        if (a.day != b.day) return a.day < b.day;
        if (a.hour != b.hour) return a.hour < b.hour;
        return a.origin < b.origin;
      });
      for (const Event& e : chunk) {
        text.clear();
        write_event(rnd, gross, opt, model, stations, e, text);
        sink.write(Sink::DATA, text);
        char line[96];
        std::snprintf(line, sizeof line, "%06d %02d %8.3f %9.5f %9.5f %6.2f\n", yymmdd(e.day), e.hour, e.origin,
                      e.lat, e.lon, e.depth);
        sink.write(Sink::TRUTH, line);
      }
    }
    first_hour = end_hour;
  }
}

namespace {

class TextSink : public Sink {
 public:
  explicit TextSink(Dataset& ds) : ds_(ds) {}
  void write(File f, std::string_view text) override {
    std::string* const target[] = {&ds_.stations, &ds_.model, &ds_.data, &ds_.answers, &ds_.truth};
    target[f]->append(text);
  }

 private:
  Dataset& ds_;
};

// The five files, each written to a temporary file beside it and put in place when the
// whole data set is written; the data file may be standard output ("-").
class FileSink : public Sink {
 public:
  explicit FileSink(const Options& opt) {
    namespace fs = std::filesystem;
    const fs::path dir = opt.out == "-" ? fs::path(".") : fs::path(opt.out);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw common::Error("cannot create the directory " + dir.string() + ": " + ec.message());
    const char* const names[] = {"stations.dat", "model.dat", "data.dat", "answers.txt", "truth.txt"};
    for (int f = 0; f < FILE_COUNT; ++f)
      out_[f] = std::make_unique<common::ReplacedOutput>(f == DATA && opt.out == "-" ? std::string("-")
                                                                                     : (dir / names[f]).string());
  }
  void write(File f, std::string_view text) override { out_[f]->write(text); }
  void commit() {
    for (auto& o : out_) o->commit();
  }

 private:
  std::unique_ptr<common::ReplacedOutput> out_[FILE_COUNT];
};

}  // namespace

Dataset generate(const Options& opt) {
  Dataset ds;
  TextSink sink(ds);
  generate(opt, sink);
  return ds;
}

void write_dataset(const Options& opt) {
  check_options(opt);
  FileSink sink(opt);
  generate(opt, sink);
  sink.commit();
}

void write_dataset(const Options& opt, const Dataset& ds) {
  FileSink sink(opt);
  sink.write(Sink::STATIONS, ds.stations);
  sink.write(Sink::MODEL, ds.model);
  sink.write(Sink::DATA, ds.data);
  sink.write(Sink::ANSWERS, ds.answers);
  sink.write(Sink::TRUTH, ds.truth);
  sink.commit();
}

}  // namespace synth
