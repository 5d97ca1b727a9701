// What locate's report holds of each earthquake beyond its catalogue records: the angle
// of incidence of every reading, the weights the solution gave its P and S, and whether
// the depth or the whole hypocentre was held. The final station table of each earthquake follows its final
// solution line; iteration tables (IPRN 2 and more) follow iteration lines instead.
#include <cmath>
#include <cstdlib>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

constexpr std::string_view SOLUTION_HEADER = "  DATE    ORIGIN";
constexpr std::string_view STATION_HEADER = "  STN  DIST AZM AIN PRMK";
constexpr std::size_t REPORT_LINE = 160;  // the widest lines of the report are 132 columns
constexpr std::size_t LOOK_AHEAD = 8;     // tables searched for the one of an earthquake

// The field of columns first..last (1-based) as a number, or nothing when blank or not one.
std::optional<double> field(std::string_view line, std::size_t first, std::size_t last) {
  if (line.size() < last) return std::nullopt;
  std::string s(line.substr(first - 1, last - first + 1));
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(s.c_str() + b, &end);
  while (*end == ' ') ++end;
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string code_of(std::string_view line) {
  std::string c(line.substr(1, 4));
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

// Whether a table belongs to the event: the same stations at the same distances.
bool same_readings(const Event& e, const std::vector<ReportReader::Row>& rows) {
  if (rows.size() != e.readings.size()) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].station != e.readings[i].station || std::fabs(rows[i].distance_km - e.readings[i].distance_km) > 0.051)
      return false;
  return true;
}

}  // namespace

ReportReader::ReportReader(const std::string& path) {
  in_.open(path, "report");
  in_.keep(REPORT_LINE);
}

bool ReportReader::read_table(Table& t) {
  // The next final solution line, then the station table that follows it.
  bool solution = false;
  while (in_.next()) {
    const std::string_view line = in_.line();
    if (line.substr(0, SOLUTION_HEADER.size()) == SOLUTION_HEADER) {
      solution = in_.next();
      if (solution) {
        t.depth_held = in_.line().size() >= 43 && in_.line()[42] == '*';
        // The instruction code IN (columns 85-87): its second digit 9 held the hypocentre.
        const std::optional<double> in = field(in_.line(), 85, 87);
        t.hypocentre_held = in && std::fmod(*in, 10.0) == 9.0;
      }
      continue;
    }
    if (!solution || line.substr(0, STATION_HEADER.size()) != STATION_HEADER) continue;
    t.rows.clear();
    while (in_.next()) {
      const std::string_view row = in_.line();
      const std::optional<double> distance = field(row, 6, 11), p_seconds = field(row, 30, 35);
      if (row.size() < 35 || row[0] != ' ' || row[1] == ' ' || !distance) break;
      Row r;
      r.station = code_of(row);
      r.distance_km = *distance;
      r.p_seconds = p_seconds;
      r.ain = field(row, 16, 19);
      r.p_weight = field(row, 62, 65);
      r.s_weight = field(row, 128, 131);
      t.rows.push_back(std::move(r));
    }
    return true;
  }
  return false;
}

bool ReportReader::attach(Event& e) {
  while (tables_.size() < LOOK_AHEAD && !done_) {
    Table t;
    if (read_table(t)) tables_.push_back(std::move(t));
    else done_ = true;
  }
  for (std::size_t k = 0; k < tables_.size(); ++k) {
    if (!same_readings(e, tables_[k].rows)) continue;
    const Table& t = tables_[k];
    e.depth_held = t.depth_held;
    e.hypocentre_held = t.hypocentre_held;
    for (std::size_t i = 0; i < t.rows.size(); ++i) {
      Reading& r = e.readings[i];
      if (t.rows[i].ain) r.takeoff_deg = *t.rows[i].ain;
      if (r.has_p) r.p_weight_used = t.rows[i].p_weight;
      if (r.has_s) r.s_weight_used = t.rows[i].s_weight;
    }
    tables_.erase(tables_.begin(), tables_.begin() + std::ptrdiff_t(k) + 1);
    return true;
  }
  return false;
}

}  // namespace catexport
