// The second solutions: the CSV file that `locate --solutions` writes, one line per
// located earthquake, its columns found by the names in the header line.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/calendar.h"
#include "common/solutions_csv.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

using common::solutions_csv::COLUMN_COUNT;
using Column = common::solutions_csv::Column;
using enum common::solutions_csv::Column;

// Indexes the table by the enumerator's value, so the order of `COLUMNS` and that of the `Column`
// enumerators must agree.
std::string_view column_name(Column c) { return common::solutions_csv::COLUMNS[std::size_t(c)].name; }

// Lines of the CSV file are far shorter; a longer one is no line of it.
constexpr std::size_t MAX_LINE = 4096;
// Without these a line cannot be matched to its event or placed.
constexpr Column REQUIRED[] = {EVENT, ORIGIN_TIME, LATITUDE, LONGITUDE, DEPTH_KM};

// Trims blanks and tabs at both ends, then takes off one pair of double quotes. Blanks inside the
// quotes stay, and a lone quote is kept because the pair needs two characters.
std::string_view strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  return s;
}

// Fills `fields` with views into `line`, not copies: they hold only as long as the characters of
// `line` do. Empty fields are kept so that positions still match the header: "a,,b," gives four
// fields, the second and the last empty.
void split(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(strip(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
}

// The depths a solution may have (km; above sea level to below the deepest earthquakes),
// and the largest figure of its other columns.
constexpr double MIN_DEPTH_KM = -10, MAX_DEPTH_KM = 800, MAX_FIGURE = 1e6;

// A finite number filling the whole field.
bool parse_number(std::string_view f, double& v) {
  // A view need not end in a null character, which strtod relies on to stop, hence the copy.
  const std::string s(f);
  if (s.empty()) return false;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  // The end test refuses trailing text such as "12km"; isfinite refuses "inf" and "nan", which
  // strtod itself accepts.
  return end == s.c_str() + s.size() && errno != ERANGE && std::isfinite(v);
}

// Goes through a double, so "3.0" is taken as 3 while "3.5" is refused. The bound of 2e9 lies
// below the largest 32-bit int, 2147483647, which keeps the conversion defined. `v` is untouched
// on failure.
bool parse_int(std::string_view f, int& v) {
  double d = 0;
  if (!parse_number(f, d) || d != std::floor(d) || std::fabs(d) > 2e9) return false;
  v = int(d);
  return true;
}

// An ISO 8601 time to milliseconds since 1970, rounded.
bool parse_time(std::string_view t, std::int64_t& ms) {
  const std::optional<common::calendar::Instant> instant = common::calendar::parse_iso8601(t);
  if (!instant) return false;
  // Adding half a millisecond and then rounding down rounds to the nearest, with ties going to the
  // later time. Integer division truncates towards zero, so times before 1970 need the mirrored
  // form: -1500 microseconds become -1000 and give -1 ms, -1501 become -1001 and give -2 ms.
  const std::int64_t half_up = *instant + common::calendar::MICROS_PER_MILLISECOND / 2;
  ms = half_up >= 0 ? half_up / common::calendar::MICROS_PER_MILLISECOND
                    : -((-half_up + common::calendar::MICROS_PER_MILLISECOND - 1) / common::calendar::MICROS_PER_MILLISECOND);
  return true;
}

}  // namespace

// Consumes the header line, so that `next` starts at the first solution. `column_` maps each known
// column to its position in the line, -1 meaning that the header does not name it.
SolutionReader::SolutionReader(LineReader& in) : in_(in), column_(COLUMN_COUNT, -1) {
  in_.keep(MAX_LINE);
  if (!in_.next()) throw FatalError("the solution file " + in_.name() + " is empty: it has no header line");
  // A cut header could have lost names at its end, and the check below would then report columns
  // as missing that the file does have.
  if (in_.cut())
    throw FatalError("the header line of the solution file " + in_.name() + " is longer than " +
                     std::to_string(MAX_LINE) + " characters: " + echo(in_.line(), in_.length()));
  split(in_.line(), fields_);
  // Columns may stand in any order and unknown names are ignored. When a name occurs twice, the
  // first one counts.
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (int c = 0; c < COLUMN_COUNT; ++c)
      if (fields_[i] == column_name(Column(c)) && column_[c] < 0) column_[c] = int(i);
  std::string missing;
  // Gathers every missing name first, so that one message reports them all.
  for (Column c : REQUIRED)
    if (column_[c] < 0) missing += std::string(missing.empty() ? "" : ", ") + std::string(column_name(c));
  if (!missing.empty())
    throw FatalError("the solution file " + in_.name() + " has no column " + missing +
                     " in its header line: " + echo(in_.line(), in_.length()));
}

// Returns the next usable solution. A line that fails a check goes to `problems_` and reading
// carries on, so one bad line does not end the file. After false, `s` may still hold parts of a
// rejected line.
bool SolutionReader::next(Solution& s) {
  while (in_.next()) {
    const std::string_view line = in_.line();
    if (strip(line).empty()) continue;
    split(line, fields_);
    // A column absent from the header and a line too short to reach it both give an empty field,
    // which the parsers refuse; optional figures thus stay unset.
    auto field = [&](Column c) -> std::string_view {
      const int i = column_[c];
      return i >= 0 && std::size_t(i) < fields_.size() ? fields_[i] : std::string_view();
    };
    auto bad = [&](const std::string& why) { problems_.push_back({in_.number(), why, echo(line, in_.length())}); };
    if (in_.cut()) {  // its last fields are not all there
      bad("solution line longer than " + std::to_string(MAX_LINE) + " characters");
      continue;
    }
    // Clears what an earlier line left in `s`; otherwise its optional figures and attached
    // readings would carry over.
    s = Solution();
    s.line = in_.number();
    if (!parse_int(field(EVENT), s.event) || s.event < 1) {
      bad("solution line: no event number");
      continue;
    }
    s.origin_text = std::string(field(ORIGIN_TIME));
    // Only when all three are empty does the line count as an event without a position, which is
    // still returned. With just one or two empty, the number check below rejects the line.
    const bool empty_position = field(LATITUDE).empty() && field(LONGITUDE).empty() && field(DEPTH_KM).empty();
    s.has_position = !empty_position;
    if (s.has_position) {
      s.has_time = parse_time(field(ORIGIN_TIME), s.origin_ms);
      if (!s.has_time) {
        bad("solution line of event " + std::to_string(s.event) + ": origin_time is not an ISO 8601 UTC time");
        continue;
      }
      if (!parse_number(field(LATITUDE), s.latitude) || !parse_number(field(LONGITUDE), s.longitude) ||
          !parse_number(field(DEPTH_KM), s.depth_km)) {
        bad("solution line of event " + std::to_string(s.event) + ": latitude, longitude or depth_km is no number");
        continue;
      }
      if (std::fabs(s.latitude) > 90 || std::fabs(s.longitude) > 180 || s.depth_km < MIN_DEPTH_KM ||
          s.depth_km > MAX_DEPTH_KM) {
        bad("solution line of event " + std::to_string(s.event) +
            ": latitude, longitude or depth_km out of range (|latitude| up to 90, |longitude| up to 180, depth_km " +
            std::to_string(int(MIN_DEPTH_KM)) + " to " + std::to_string(int(MAX_DEPTH_KM)) + ")");
        continue;
      }
    } else {
      // Without a position the time is optional: an unreadable one only leaves `has_time` false.
      s.has_time = parse_time(field(ORIGIN_TIME), s.origin_ms);
    }
    // The optional figures: an empty or unreadable field is left out.
    const struct {
      Column c;
      std::optional<double>* v;
    } reals[] = {{TIME_ERR_S, &s.time_err_s}, {H_MAJOR_KM, &s.h_major_km},   {H_MINOR_KM, &s.h_minor_km},
                 {H_AZIMUTH_DEG, &s.h_azimuth_deg}, {DEPTH_ERR_KM, &s.depth_err_km}, {RMS_S, &s.rms_s},
                 {GAP_DEG, &s.gap_deg},       {DMIN_KM, &s.dmin_km},         {SHIFT_KM, &s.shift_km},
                 {DZ_KM, &s.dz_km},           {DEPTH_LOWER_KM, &s.depth_lower_km},
                 {DEPTH_UPPER_KM, &s.depth_upper_km}};
    // A figure beyond any the second solution writes (an uncertainty of a million km)
    // is no figure of it: left out.
    for (const auto& r : reals) {
      double v = 0;
      // A shift and the ends of the depth interval may be negative (above sea level).
      const bool signed_value = r.c == DZ_KM || r.c == DEPTH_LOWER_KM || r.c == DEPTH_UPPER_KM;
      // The limits are inclusive. A value of -2 is kept for DZ_KM but left out for RMS_S.
      if (parse_number(field(r.c), v) && (signed_value || v >= 0) && std::fabs(v) <= MAX_FIGURE) *r.v = v;
    }
    int n = 0;
    if (parse_int(field(USED), n) && n >= 0) s.used = n;
    if (parse_int(field(DOWNWEIGHTED), n) && n >= 0) s.downweighted = n;
    s.flag = std::string(field(FLAG));
    return true;
  }
  return false;
}

namespace readings_csv = common::solution_readings_csv;

SolutionReadingsReader::SolutionReadingsReader(LineReader& in) : in_(in), column_(readings_csv::COLUMN_COUNT, -1) {
  in_.keep(MAX_LINE);
  if (!in_.next()) throw FatalError("the solution readings file " + in_.name() + " is empty: it has no header line");
  split(in_.line(), fields_);
  for (std::size_t i = 0; i < fields_.size(); ++i)
    for (int c = 0; c < readings_csv::COLUMN_COUNT; ++c)
      if (fields_[i] == readings_csv::COLUMNS[std::size_t(c)].name && column_[std::size_t(c)] < 0)
        column_[std::size_t(c)] = int(i);
  std::string missing;
  for (const readings_csv::Column c : {readings_csv::EVENT, readings_csv::STATION, readings_csv::PHASE})
    if (column_[std::size_t(c)] < 0)
      missing += std::string(missing.empty() ? "" : ", ") + std::string(readings_csv::COLUMNS[std::size_t(c)].name);
  if (!missing.empty())
    throw FatalError("the solution readings file " + in_.name() + " has no column " + missing +
                     " in its header line: " + echo(in_.line(), in_.length()));
}

// Puts the next valid reading into `pending_`, passing over bad lines after recording them.
// `done_` makes the end final: later calls return false without touching the input.
bool SolutionReadingsReader::read_ahead() {
  using enum readings_csv::Column;
  while (!done_ && in_.next()) {
    const std::string_view line = in_.line();
    if (strip(line).empty()) continue;
    split(line, fields_);
    auto field = [&](readings_csv::Column c) -> std::string_view {
      const int i = column_[std::size_t(c)];
      return i >= 0 && std::size_t(i) < fields_.size() ? fields_[std::size_t(i)] : std::string_view();
    };
    int event = 0;
    Solution::ReadingFigures r;
    r.station = std::string(field(STATION));
    r.phase = std::string(field(PHASE));
    if (in_.cut() || !parse_int(field(EVENT), event) || event < 1 || r.station.empty() ||
        (r.phase != "P" && r.phase != "S" && r.phase != "S-P")) {
      problems_.push_back({in_.number(), "solution reading line: no event number, station or phase (P, S, S-P)",
                           echo(line, in_.length())});
      continue;
    }
    std::int64_t ms = 0;
    // An unreadable arrival time costs only that figure; the reading itself is kept.
    if (parse_time(field(ARRIVAL_TIME), ms)) r.arrival_ms = ms;
    // An empty or unreadable figure, or one out of its range, is left out.
    const struct {
      readings_csv::Column c;
      std::optional<double>* v;
      double low, high;
    } reals[] = {{RESIDUAL_S, &r.residual_s, -MAX_FIGURE, MAX_FIGURE},
                 {WEIGHT, &r.weight, 0, 1},
                 {DISTANCE_KM, &r.distance_km, 0, MAX_FIGURE},
                 {AZIMUTH_DEG, &r.azimuth_deg, 0, 360},
                 {TAKEOFF_DEG, &r.takeoff_deg, 0, 180}};
    for (const auto& x : reals) {
      double v = 0;
      // Both limits are included: a weight of 1 is kept, one of 1.2 is left out while the rest of
      // the reading stands.
      if (parse_number(field(x.c), v) && v >= x.low && v <= x.high) *x.v = v;
    }
    pending_ = {event, std::move(r)};
    return true;
  }
  done_ = true;
  return false;
}

// Merges two sequences, so solutions must be passed in ascending event number and the file must be
// sorted the same way. Readings of lower events are dropped, and the first one of a higher event
// waits in `pending_`. With readings of events 3, 3 and 5, event 3 takes two, event 4 gets none
// and event 5 takes the last.
void SolutionReadingsReader::attach(Solution& s) {
  for (;;) {
    if (!pending_ && !read_ahead()) return;
    if (pending_->first > s.event) return;
    if (pending_->first == s.event) s.readings.push_back(std::move(pending_->second));
    // Frees the slot for the next reading; without it the loop would meet the same one for ever.
    pending_.reset();
  }
}

}  // namespace catexport
