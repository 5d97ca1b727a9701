// The inputs of relocate.
#include "tools/relocate/input.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <sstream>

#include "common/calendar.h"
#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "tools/export/export.h"

namespace relocate {

namespace {

// A start more than this far in time from the located earthquake of its place belongs to
// another earthquake.
constexpr double START_TIME_TOLERANCE_S = 60.0;

// Gives the seconds from 1970 to the start of the hour, the base that every origin in the
// catalogue is counted from. The expanded date is split by its decimal digits: 19840315 gives year
// 1984, month 3, day 15, and hour 5 then adds 18000 s.
std::int64_t hour_of(int yymmdd, int hour) {
  const int d = common::calendar::full_date(yymmdd);
  return common::calendar::days_from_civil(d / 10000, d / 100 % 100, d % 100) * 86400 + std::int64_t(hour) * 3600;
}

// Keeps the readings of every located earthquake of locate's run.
class PickCollector : public locate::LocationObserver {
 public:
  explicit PickCollector(Catalogue& cat) : cat_(cat) {}
  // Each block adds one entry to models and one to pos, so an event's model index serves both.
  // Station numbers hold only within a block, so station_index_ is rebuilt here, while by_key_
  // lives for the whole run and lets blocks share their stations.
  void block_started(locate::RunData& rd) override {
    traveltime::LayerModel m;
    for (int l = 1; l <= rd.LAYER_COUNT && l <= traveltime::MAX_LAYERS; ++l) m.add(rd.VELOCITY(l), rd.DEPTH_AS_READ(l));
    cat_.models.push_back(m);
    cat_.pos.push_back(rd.POS);
    // Numbers run from 1, so slot 0 stays -1 and is never looked up.
    station_index_.assign(std::size_t(rd.STATION_COUNT) + 1, -1);
    for (int k = 1; k <= rd.STATION_COUNT; ++k) {
      std::string code(rd.STN(k).view());
      while (!code.empty() && code.back() == ' ') code.pop_back();
      // The coordinates are part of the key: a code that stands at another place in a later block
      // becomes a second station instead of moving the first.
      const std::string key = code + "/" + std::to_string(rd.STATION_LAT_MIN(k)) + "/" + std::to_string(rd.STATION_LONG_MIN(k));
      auto [it, added] = by_key_.emplace(key, int(cat_.stations.size()));
      if (added) cat_.stations.push_back({code, rd.STATION_LAT_MIN(k), rd.STATION_LONG_MIN(k)});
      station_index_[std::size_t(k)] = it->second;
    }
  }
  // Adds one event with its rays as a contiguous range of cat_.rays. An event is added even when
  // no reading is usable, which keeps its number equal to its index plus one; event_at in
  // read_start relies on that.
  void event_located(locate::RunData& rd) override {
    solution::collect_readings(rd, readings_);
    Event e;
    e.number = ++cat_.located;
    e.hour_s = hour_of(rd.EVENT_DATE, rd.EVENT_HOUR);
    e.date = rd.EVENT_DATE;
    e.hour = rd.EVENT_HOUR;
    e.model = int(cat_.models.size()) - 1;
    e.located_origin = rd.ORIG;
    e.lat_sign = rd.network_lat_hemisphere() == 'S' ? -1 : 1;
    e.lon_sign = rd.network_long_hemisphere() == 'W' ? -1 : 1;
    // The block's first station fixes the turn of longitude that take_start unwraps to.
    e.lon_reference = rd.STATION_COUNT > 0 ? double(rd.STATION_LONG_MIN(1)) : 0.0;
    e.first_ray = int(cat_.rays.size());
    const int event = int(cat_.events.size());
    for (int i = 0; i < readings_.count; ++i) {
      const solution::Reading& r = readings_.reading[std::size_t(i)];
      // Written as a negation so that a NaN prior is left out as well. The station checks keep the
      // lookup below within the current block's table.
      if (!(r.prior > 0) || r.station < 1 || std::size_t(r.station) >= station_index_.size()) continue;
      Ray ray;
      ray.event = event;
      ray.station = station_index_[std::size_t(r.station)];
      ray.phase = std::uint8_t(r.phase);
      ray.weight_class = std::uint8_t(r.weight_class);
      ray.picked = true;
      ray.observed = r.observed;
      cat_.rays.push_back(ray);
    }
    // In order of station and phase, one reading of each (the first), for the merge of two
    // earthquakes' readings.
    auto begin = cat_.rays.begin() + e.first_ray;
    // The sort must be stable, since unique keeps the first of equal rays and that has to be the
    // first one read. The binary search of ray_of in read_correlations depends on this same order.
    std::stable_sort(begin, cat_.rays.end(), [](const Ray& a, const Ray& b) {
      return a.station != b.station ? a.station < b.station : a.phase < b.phase;
    });
    auto end = std::unique(begin, cat_.rays.end(),
                           [](const Ray& a, const Ray& b) { return a.station == b.station && a.phase == b.phase; });
    cat_.rays.erase(end, cat_.rays.end());
    // Counted only after the duplicates are gone. Rays that read_correlations adds later go to the
    // end of cat.rays, outside this range.
    e.picked_rays = int(cat_.rays.size()) - e.first_ray;
    cat_.events.push_back(e);
  }
  void block_ended(locate::RunData&) override {}

 private:
  Catalogue& cat_;
  // From a station's number in the current block to its index in cat_.stations.
  std::vector<int> station_index_;
  std::map<std::string, int> by_key_;
  solution::EventReadings readings_;
};

// Opens the file on its own, so the reader chosen afterwards still begins at the first line. An
// empty file gives an empty string, which read_start takes for the catalogue format.
std::string first_line(const std::string& path) {
  common::LineReader in;
  if (!in.open(path)) throw common::Error("cannot open the start file " + path + ": " + in.open_error());
  return in.next() ? std::string(in.line()) : std::string();
}

// The signs and the longitude reference must already be set by event_located. The origin is in
// seconds after the event's hour, and may be negative for a start just before it.
void take_start(Event& e, double latitude, double longitude, double depth, double origin_s_after_hour,
                const std::string& flag) {
  e.has_start = true;
  // Into the network's frame, as locate puts its stations: minutes counted in the sense
  // of its hemispheres, the longitude unwrapped around its first station.
  e.lat_min = e.lat_sign * latitude * 60.0;
  // The remainder picks the turn within 180 degrees of the reference. With a western network
  // referred to 10790 minutes, a longitude of 179.9 E gives -10794; the difference of -21584
  // becomes 16, and the result is 10806, just across the meridian from the stations.
  e.lon_min = e.lon_reference + std::remainder(e.lon_sign * longitude * 60.0 - e.lon_reference, 21600.0);
  e.z = depth;
  e.origin = origin_s_after_hour;
  e.start_flag = flag;
}

}  // namespace

// Runs locate inside this process and gathers its results through the observer instead of reading
// its output files. An input error is thrown; after any other status the catalogue is returned
// with what was collected.
Catalogue read_picks(const std::string& data, const std::string& stations, const std::string& model,
                     std::ostream& messages) {
  Catalogue cat;
  auto rd = std::make_unique<locate::RunData>();
  std::FILE* console = std::fopen("/dev/null", "w");
  if (!console) throw common::Error("cannot open /dev/null");
  rd->console.attach(console, "console");
  // The run's report and records are not kept: written to /dev/null, so that no file
  // of ours is left by a run that is killed and no file-size limit meets them.
  const locate::FileNames names = {"/dev/null", data, stations, model, "/dev/null"};
  PickCollector collector(cat);
  rd->observer = &collector;
  std::istringstream no_answers;
  std::ostringstream errors;
  const int status = locate::run_locate(*rd, no_answers, errors, &names);
  rd->console.close();
  std::fclose(console);
  std::string text = errors.str();
  // locate's messages, said as ours; the message of a failure with the lines that follow
  // it (the card read) as one error.
  std::istringstream lines(text);
  // Stays empty unless the run ended with an input error, in which case the first line of output
  // starts it. Lines without the "locate: " prefix are then joined to it, and later prefixed lines
  // still go to messages.
  std::string failure;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("locate: ", 0) == 0) line.erase(0, 8);
    else if (!failure.empty()) {
      failure += "\n" + line;
      continue;
    }
    if (status == locate::EXIT_INPUT_ERROR && failure.empty()) {
      failure = line;
      continue;
    }
    messages << "relocate: " << line << '\n';
  }
  // Thrown only after the loop, so the other messages have been written by then.
  if (status == locate::EXIT_INPUT_ERROR)
    throw common::Error(failure.empty() ? "the data file could not be read" : failure);
  return cat;
}

// Takes starts from either of two formats, told apart by the first line, and joins them to the
// events by number. As a number alone could belong to another data file, the origin time must
// agree too. Returns how many starts were taken.
int read_start(const std::string& path, const std::string& stations, Catalogue& cat, std::ostream& messages) {
  const std::string head = first_line(path);
  int matched = 0;
  auto event_at = [&](int number) -> Event* {
    // Events are numbered 1.. in order.
    if (number < 1 || number > int(cat.events.size())) return nullptr;
    Event& e = cat.events[std::size_t(number - 1)];
    return e.number == number ? &e : nullptr;
  };
  // Every message about a start also adds to start_skipped, so use this only for a record that is
  // left out.
  auto say = [&](const std::string& file, int line, const std::string& why) {
    messages << "relocate: " << file << ":" << line << ": " << why << '\n';
    ++cat.start_skipped;
  };
  // A header that begins with "event," or names origin_time anywhere means the table of solutions;
  // anything else is read as catalogue records.
  if (head.rfind("event,", 0) == 0 || head.find("origin_time") != std::string::npos) {
    catexport::LineReader in;
    in.open(path, "start file");
    catexport::SolutionReader reader(in);
    catexport::Solution s;
    while (reader.next(s)) {
      Event* e = event_at(s.event);
      if (!e) {
        say(path, s.line, "event " + std::to_string(s.event) + " is no located earthquake of the data file");
        continue;
      }
      if (!s.has_position) continue;  // the start has none (few readings): not relocated
      // From absolute milliseconds to seconds after the event's hour, the scale of located_origin:
      // with hour_s 7200, an origin of 7205250 ms becomes 5.25, and one of 7198500 ms becomes
      // -1.5.
      const double origin = double(s.origin_ms) / 1000.0 - double(e->hour_s);
      if (std::fabs(origin - e->located_origin) > START_TIME_TOLERANCE_S) {
        say(path, s.line, "origin time " + s.origin_text + " is more than 60 s from earthquake " +
                              std::to_string(s.event) + " of the data file; left out");
        continue;
      }
      take_start(*e, s.latitude, s.longitude, s.depth_km, origin, s.flag);
      // A missing error is stored as 0, so 0 also means unknown here.
      e->start_err_h = s.h_major_km.value_or(0);
      e->start_err_z = s.depth_err_km.value_or(0);
      ++matched;
    }
    for (const catexport::Problem& p : reader.problems()) say(path, p.line, p.reason + "; skipped: " + p.text);
  } else {
    std::vector<catexport::Problem> problems;
    const std::vector<catexport::Station> list = catexport::read_stations(stations, 0, problems);
    catexport::LineReader in;
    in.open(path, "start file");
    catexport::CatalogueReader reader(in, list);
    catexport::Event r;
    while (reader.next(r)) {
      Event* e = event_at(r.sequence);
      // Passed over without a message and without adding to start_skipped, unlike an unknown event
      // in the other format.
      if (!e || !r.depth_km) continue;
      // These origin times are in microseconds, hence 1e6 where the other branch divides by 1000.
      const double origin = double(r.origin_time()) / 1e6 - double(e->hour_s);
      if (std::fabs(origin - e->located_origin) > START_TIME_TOLERANCE_S) {
        say(path, r.line, "the event record is more than 60 s from earthquake " + std::to_string(r.sequence) +
                              " of the data file; left out");
        continue;
      }
      take_start(*e, r.latitude, r.longitude, *r.depth_km, origin, "");
      // ERH and ERZ are standard errors.
      e->start_err_h = 1.645 * r.erh_km.value_or(0);
      e->start_err_z = 1.645 * r.erz_km.value_or(0);
      ++matched;
    }
    for (const catexport::Problem& p : reader.problems()) say(path, p.line, p.reason + "; skipped: " + p.text);
  }
  cat.without_start = int(cat.events.size()) - matched;
  return matched;
}

StationMatcher::StationMatcher(const Catalogue& cat, const std::string& aliases, std::string prefix)
    : cat_(cat), prefix_(std::move(prefix)) {
  if (!aliases.empty()) {
    aliases_.load(aliases);
    has_aliases_ = true;
  }
}

// Returns an index into the catalogue's stations, or -1. The order of the attempts matters: the
// alias, then the code without the prefix, then the code as written.
int StationMatcher::find(const std::string& code) const {
  auto by_code = [&](const std::string& c) {
    // The first station of that code wins when the same code stands at several coordinates. The
    // scan is linear, so read_correlations caches the answers.
    for (std::size_t i = 0; i < cat_.stations.size(); ++i)
      if (cat_.stations[i].code == c) return int(i);
    return -1;
  };
  // The code must be longer than the prefix, so that a station named exactly like the prefix is
  // not reduced to an empty code.
  const bool prefixed = !prefix_.empty() && code.size() > prefix_.size() && code.compare(0, prefix_.size(), prefix_) == 0;
  const std::string bare = prefixed ? code.substr(prefix_.size()) : code;
  if (has_aliases_) {
    std::optional<std::string> alias = prefixed ? aliases_.find(prefix_, bare) : aliases_.find("", code);
    // An alias settles the matter: if its target is not among the stations the answer is -1, with
    // no fallback to the code itself.
    if (alias) return by_code(*alias);
  }
  const int k = by_code(bare);
  // The second attempt serves a station whose own code happens to begin with the prefix.
  return k >= 0 ? k : by_code(code);
}

// Reads ten columns from each line and ignores what follows them. Blank lines are skipped
// silently, and unusable ones go to bad with their line number for the caller to report.
std::vector<EventListEntry> read_event_list(common::LineReader& in, std::vector<std::pair<int, std::string>>& bad) {
  std::vector<EventListEntry> list;
  while (in.next()) {
    const int n = in.number();
    const std::string line(in.line());
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::istringstream f(line);
    long date = 0, time = 0, id = 0;
    double lat = 0, lon = 0, depth = 0, mag = 0, eh = 0, ez = 0, rms = 0;
    if (!(f >> date >> time >> lat >> lon >> depth >> mag >> eh >> ez >> rms >> id)) {
      bad.emplace_back(n, line);
      continue;
    }
    const int y = int(date / 10000), mo = int(date / 100 % 100), d = int(date % 100);
    // The time is HHMMSSCC read as one number, so lost leading zeros do no harm: 14253678 is 14 h,
    // 25 min and 3678 hundredths of a second.
    const long hh = time / 1000000, mi = time / 10000 % 100, cs = time % 10000;
    // Seconds up to 60.99 are let through; the sum below carries them into the next minute.
    if (!common::calendar::valid_date(int(date)) || date < 0 || time < 0 || hh > 23 || mi > 59 || cs >= 6100 ||
        std::fabs(lat) > 90 || std::fabs(lon) > 180 || !std::isfinite(depth)) {
      bad.emplace_back(n, line);
      continue;
    }
    EventListEntry e;
    e.origin_ms = ((common::calendar::days_from_civil(y, mo, d) * 24 + hh) * 60 + mi) * 60000 + cs * 10;
    e.latitude = lat;
    e.longitude = lon;
    e.depth = depth;
    e.id = id;
    e.line = n;
    list.push_back(e);
  }
  return list;
}

// Reads one pair with its observations, returning false only when the input ends before another
// header. The next header is what ends a pair, so it is held in pending_ for the following call. A
// pair without observations is returned too.
bool DtccReader::next(CcPair& p, std::vector<std::pair<int, std::string>>& bad) {
  std::string line;
  auto read = [&](std::string& l, int& at) {
    // A held header comes first and keeps its own line number, as in_ has already moved past it.
    if (has_pending_) {
      l = std::move(pending_);
      at = pending_line_;
      has_pending_ = false;
      return true;
    }
    if (!in_.next()) return false;
    l.assign(in_.line());
    at = in_.number();
    return true;
  };
  int at = 0;
  // The header of the next pair.
  for (;;) {
    if (!read(line, at)) return false;
    std::istringstream f(line);
    std::string hash;
    if (!(f >> hash)) continue;  // blank
    if (hash == "#") {
      // The caller reuses p, so the previous pair's observations have to be cleared here.
      p = CcPair();
      p.line = at;
      if (!(f >> p.id1 >> p.id2)) {
        // The search goes on after a bad header, so the observations below it are reported as bad
        // too and never join another pair.
        bad.emplace_back(at, line);
        continue;
      }
      // OTC may be missing (no correction); anything else after the two numbers, or
      // after OTC, is no header (a file without line ends reads as one such line).
      std::string otc, rest;
      if (f >> otc) {
        char* end = nullptr;
        p.otc = std::strtod(otc.c_str(), &end);
        if (end != otc.c_str() + otc.size() || (f >> rest)) {
          bad.emplace_back(at, line);
          continue;
        }
      } else {
        p.otc = -999;
      }
      // A missing OTC and a written -999 both count as unknown, as do "nan" and "inf", which
      // strtod accepts.
      p.otc_known = std::fabs(p.otc + 999) > 1e-6 && std::isfinite(p.otc);
      break;
    }
    bad.emplace_back(at, line);  // an observation without a pair
  }
  for (;;) {
    // The end of the input completes the last pair, which no header follows.
    if (!read(line, at)) return true;
    std::istringstream f(line);
    std::string first;
    if (!(f >> first)) continue;
    if (first == "#") {
      pending_ = std::move(line);
      pending_line_ = at;
      has_pending_ = true;
      return true;
    }
    CcObservation o;
    std::string phase;
    o.station = first;
    std::string rest;
    // Exactly four fields are required. A weight of zero passes here and is dropped by
    // read_correlations.
    if (!(f >> o.dt >> o.weight >> phase) || (f >> rest) || !std::isfinite(o.dt) || !std::isfinite(o.weight) ||
        o.weight < 0 || (phase != "P" && phase != "S" && phase != "p" && phase != "s")) {
      bad.emplace_back(at, line);
      continue;
    }
    o.phase = char(std::toupper(static_cast<unsigned char>(phase[0])));
    p.obs.push_back(o);
  }
}

// Turns the correlation times into links between rays. Call it after read_picks and read_start:
// only events with a start can be matched, and the picked rays must still be in sorted ranges.
void read_correlations(const std::string& dtcc, const std::string& events, const StationMatcher& stations,
                       Catalogue& cat, const Options& o, std::vector<Link>& links, Counts& counts,
                       std::ostream& messages) {
  common::LineReader ev_in;
  if (!ev_in.open(events)) throw common::Error("cannot open the event list " + events + ": " + ev_in.open_error());
  std::vector<std::pair<int, std::string>> bad;
  const std::vector<EventListEntry> list = read_event_list(ev_in, bad);
  for (const auto& [line, text] : bad)
    messages << "relocate: " << events << ":" << line << ": not an event line; skipped: " << text.substr(0, 80) << '\n';
  counts.event_list_bad_lines = long(bad.size());
  // The same vector collects the bad lines of dt.cc next; without this the event list's would be
  // reported again under the wrong file.
  bad.clear();
  // The event list's earthquakes matched to ours by origin time (the nearest within the
  // window, ties to the nearer epicentre).
  std::vector<std::pair<double, int>> by_time;  // start origin (s since 1970), event
  for (std::size_t i = 0; i < cat.events.size(); ++i)
    if (cat.events[i].has_start) by_time.emplace_back(double(cat.events[i].hour_s) + cat.events[i].origin, int(i));
  std::sort(by_time.begin(), by_time.end());
  std::map<long, std::pair<int, double>> event_of_id;  // id -> event, its list origin minus our start origin
  int unmatched = 0;
  for (const EventListEntry& le : list) {
    const double t = double(le.origin_ms) / 1000.0;
    // Event indexes are never negative, so -1 makes the search include an event exactly at the
    // window's edge.
    auto it = std::lower_bound(by_time.begin(), by_time.end(), std::make_pair(t - o.match_window_s, -1));
    int best = -1;
    double best_score = 1e300;
    for (; it != by_time.end() && it->first <= t + o.match_window_s; ++it) {
      const Event& e = cat.events[std::size_t(it->second)];
      const double dlat = (e.lat_sign * le.latitude * 60 - e.lat_min) * 1.85,
                   dlon = std::remainder(e.lon_sign * le.longitude * 60 - e.lon_min, 21600.0) * 1.5;
      // Distance counts in every comparison, not just in exact ties: 0.5 s away at distance 20
      // scores 0.7 and loses to 0.6 s away at distance 5, which scores 0.65.
      const double score = std::fabs(it->first - t) + 0.01 * std::sqrt(dlat * dlat + dlon * dlon);
      if (score < best_score) best_score = score, best = it->second;
    }
    if (best < 0) {
      ++unmatched;
      continue;
    }
    const Event& e = cat.events[std::size_t(best)];
    event_of_id[le.id] = {best, t - (double(e.hour_s) + e.origin)};
  }
  if (unmatched)
    messages << "relocate: " << events << ": " << unmatched << " earthquakes of the list match none of ours within "
             << o.match_window_s << " s of origin time\n";

  common::LineReader cc_in;
  if (!cc_in.open(dtcc)) throw common::Error("cannot open the correlation file " + dtcc + ": " + cc_in.open_error());
  DtccReader reader(cc_in);
  CcPair p;
  // Rays added for correlation times, per event: station and phase -> ray.
  std::map<std::tuple<int, int, int>, int> extra;
  // Finds the event's ray for a station and phase, or appends one. It returns an index because
  // appending may move the rays in memory, which would leave a pointer or iterator dangling.
  auto ray_of = [&](int event, int station, int phase) {
    const Event& e = cat.events[std::size_t(event)];
    auto begin = cat.rays.begin() + e.first_ray, end = begin + e.picked_rays;
    auto it = std::lower_bound(begin, end, std::make_pair(station, phase), [](const Ray& r, const std::pair<int, int>& k) {
      return r.station != k.first ? r.station < k.first : int(r.phase) < k.second;
    });
    if (it != end && it->station == station && it->phase == phase) return int(it - cat.rays.begin());
    // The size is the index a new ray would get; if the key is already there, its earlier index
    // stays and nothing is appended.
    auto [x, added] = extra.emplace(std::make_tuple(event, station, phase), int(cat.rays.size()));
    if (added) {
      Ray r;
      r.event = event;
      r.station = station;
      r.phase = std::uint8_t(phase);
      cat.rays.push_back(r);
    }
    return x->second;
  };
  // The distance of two starts (km), across the equator and the 180th meridian too.
  auto separation_km = [&](int i, int j) {
    const Event& ei = cat.events[std::size_t(i)];
    const Event& ej = cat.events[std::size_t(j)];
    const double lat_i = ei.lat_min, lat_j = ej.lat_min;  // frame minutes of one network
    // Blocks may unwrap longitude around different stations, so whole turns are removed from the
    // difference.
    const double dlon = std::remainder(ei.lon_min - ej.lon_min, 21600.0);
    double km_lat = 0, km_lon = 0;
    km_per_minute((ei.lat_min + ej.lat_min) / 2, km_lat, km_lon);
    return std::sqrt(std::pow((lat_i - lat_j) * km_lat, 2) + std::pow(dlon * km_lon, 2) + std::pow(ei.z - ej.z, 2));
  };
  // Holds misses as -1 too, so an unknown station is searched for only once.
  std::map<std::string, int> station_cache;
  std::map<std::string, long> unknown_stations;
  while (reader.next(p, bad)) {
    ++counts.cc_pairs;
    auto a = event_of_id.find(p.id1), b = event_of_id.find(p.id2);
    // Two list entries can match the same earthquake of ours, and such a pair says nothing about a
    // difference between events.
    if (a == event_of_id.end() || b == event_of_id.end() || a->second.first == b->second.first) {
      ++counts.cc_pairs_unknown;
      counts.cc_unknown_event += long(p.obs.size());
      continue;
    }
    if (!p.otc_known) {
      counts.cc_unknown_origin += long(p.obs.size());
      continue;
    }
    for (const CcObservation& ob : p.obs) {
      ++counts.cc_lines;
      auto sc = station_cache.find(ob.station);
      if (sc == station_cache.end()) sc = station_cache.emplace(ob.station, stations.find(ob.station)).first;
      if (sc->second < 0) {
        ++counts.cc_unknown_station;
        ++unknown_stations[ob.station];
        continue;
      }
      if (!(ob.weight > 0)) continue;
      const int phase = ob.phase == 'S' ? solution::PHASE_S : solution::PHASE_P;
      // Each event's offset moves its time from the list's origin to our start's. With a time of
      // 0.120, an OTC of 0.020 and offsets of 0.30 and 0.10, the result is 0.300 s.
      const double dt = ob.dt - p.otc + a->second.second - b->second.second;
      Ray probe;
      probe.phase = std::uint8_t(phase);
      // A low weight widens the error, 0.25 giving four times cc_sigma, while weights above 1
      // count as 1. The check above has already ruled out division by zero.
      const double sigma = o.cc_sigma / std::min(1.0, ob.weight);
      if (!std::isfinite(dt) ||
          std::fabs(dt) > longest_differential_time(cat, a->second.first, b->second.first,
                                                    ray_factor(cat, probe, cat.events[std::size_t(a->second.first)].model),
                                                    separation_km(a->second.first, b->second.first), sigma)) {
        ++counts.cc_beyond_distance;
        continue;
      }
      Link l;
      // Rays are looked up only after every check has passed, so a rejected time leaves no unused
      // ray in the catalogue.
      l.a = ray_of(a->second.first, sc->second, phase);
      l.b = ray_of(b->second.first, sc->second, phase);
      // The time referred to the list's origins, less the origin correction, and then to
      // the start's origins.
      l.dt = float(dt);
      l.set_sigma(sigma);
      l.type = std::uint8_t(phase == solution::PHASE_S ? CC_S : CC_P);
      links.push_back(l);
    }
  }
  for (const auto& [line, text] : bad) {
    ++counts.cc_bad_lines;
    // Every bad line is counted, but only the first 20 are printed.
    if (counts.cc_bad_lines <= 20)
      messages << "relocate: " << dtcc << ":" << line << ": not a line of dt.cc; skipped: " << text.substr(0, 80) << '\n';
  }
  for (const auto& [code, n] : unknown_stations)
    messages << "relocate: " << dtcc << ": station " << code << " is not in the station file (" << n
             << " differential times left out)\n";
}

}  // namespace relocate
