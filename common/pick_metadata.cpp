/*
 * Turns pick and station records into CSV lines and back. Both kinds share the helpers below: the
 * writers put their fields into an array in column order and join it, while the readers split a
 * line and look each field up by column. A reader keeps the column positions found by header(),
 * and line() indexes them unchecked, so header() must have returned true before the first line()
 * call. Line ends are added by the writers; the readers take a line without one.
 */
#include "common/pick_metadata.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "common/calendar.h"
#include "common/csv.h"

namespace common {

namespace {

// The order ties three things together: these values index NAMES, the field array of
// pick_metadata_line() and the reader's column_. A new column needs its entry at the same place in
// all of them, before COLUMN_COUNT.
enum Column {
  CARD_STATION, PHASE, TIME, NETWORK, STATION, LOCATION, CHANNEL, UNCERTAINTY, LOWER, UPPER, MODE, STATUS, METHOD,
  POLARITY, ONSET, PICK_ID, EVENT_ID, AMPLITUDE_ID, AMPLITUDE_TYPE, AMPLITUDE_M, PERIOD_S, COLUMN_COUNT
};
constexpr const char* NAMES[COLUMN_COUNT] = {
    "card_station", "phase",          "time",         "network",     "station",         "location",
    "channel",      "uncertainty",    "lower_uncertainty", "upper_uncertainty", "evaluation_mode",
    "evaluation_status", "method_id", "polarity",     "onset",       "pick_id",         "event_id",
    "amplitude_id", "amplitude_type", "amplitude_m",  "period_s"};

// The shortest text that reads back as the same number.
std::string number(const std::optional<double>& v) {
  // A missing value becomes an empty field, which parse_number() turns back into nullopt, so it
  // stays distinct from a written 0.
  if (!v) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", *v);
  return buf;
}

std::optional<double> parse_number(const std::string& s) {
  if (s.empty()) return std::nullopt;
  // strtod sets errno on a range error but never clears it, so an older ERANGE would otherwise
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  // The whole field must be one finite number: "0.05" passes, while "0.05s", "1e999" and "nan"
  // give nullopt. The callers' range checks rely on NaN being stopped here.
  if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A line of fields, each quoted where it must be.
std::string join(const std::string* fields, int count) {
  std::string out;
  for (int c = 0; c < count; ++c) {
    if (c) out += ',';
    out += csv::field(fields[c]);
  }
  return out + "\n";
}

// Names are joined without quoting, so a column name must not contain a comma, a quote or a line
// end.
std::string header_of(const char* const* names, int count) {
  std::string out;
  for (int c = 0; c < count; ++c) out += std::string(c ? "," : "") + names[c];
  return out + "\n";
}

// The columns of a header line by their names; false when a required one is missing.
bool find_columns(std::string_view line, const char* const* names, int count, std::vector<int>& column,
                  std::vector<std::string>& fields, std::initializer_list<int> required, std::string& why) {
  csv::split(line, fields);
  // -1 marks a column the header does not have; the readers' field() then returns an empty text
  // for it.
  column.assign(std::size_t(count), -1);
  // Header names that match nothing are passed over, and of two equal names the first keeps the
  // column. With "time,phase,time" TIME is 0 and PHASE is 1.
  for (std::size_t i = 0; i < fields.size(); ++i)
    for (int c = 0; c < count; ++c)
      if (fields[i] == names[c] && column[std::size_t(c)] < 0) column[std::size_t(c)] = int(i);
  // Only the first missing column, in the order of the required list, is named in the reason.
  for (int c : required)
    if (column[std::size_t(c)] < 0) {
      why = std::string("no column ") + names[c] + " in the header line";
      return false;
    }
  return true;
}

}  // namespace

std::string pick_metadata_time(std::int64_t cs) {
  return calendar::iso8601(cs * calendar::MICROS_PER_CENTISECOND, 2);
}

// Only the exact form that pick_metadata_time() writes is taken: 150 is written as
// 1970-01-01T00:00:01.50Z and read back as 150. A time with milliseconds is refused rather than
// rounded, since a rounded key could match another reading.
std::optional<std::int64_t> parse_pick_metadata_time(std::string_view t) {
  // The key of a pick is its time to the centisecond of its card, written in full.
  if (t.size() != 23 || t[19] != '.' || t[22] != 'Z') return std::nullopt;
  const std::optional<calendar::Instant> instant = calendar::parse_iso8601(t);
  if (!instant) return std::nullopt;
  // Times before 1970 are negative; the division is done on the positive amount and the sign put
  // back, so -1500000 microseconds give -150.
  return *instant >= 0 ? *instant / calendar::MICROS_PER_CENTISECOND
                       : -((-*instant) / calendar::MICROS_PER_CENTISECOND);
}

std::string pick_metadata_header() { return header_of(NAMES, COLUMN_COUNT); }

std::string pick_metadata_line(const PickMetadata& m) {
  // A field's place here is its column, so the entries must follow the Column enum exactly; all
  // but phase, time and numbers are plain strings, and a swap would compile unnoticed.
  const std::string fields[COLUMN_COUNT] = {m.card_station,
                                            std::string(1, m.phase),
                                            pick_metadata_time(m.time_cs),
                                            m.network,
                                            m.station,
                                            m.location,
                                            m.channel,
                                            number(m.uncertainty),
                                            number(m.lower_uncertainty),
                                            number(m.upper_uncertainty),
                                            m.evaluation_mode,
                                            m.evaluation_status,
                                            m.method_id,
                                            m.polarity,
                                            m.onset,
                                            m.pick_id,
                                            m.event_id,
                                            m.amplitude_id,
                                            m.amplitude_type,
                                            number(m.amplitude_m),
                                            number(m.period_s)};
  return join(fields, COLUMN_COUNT);
}

bool PickMetadataReader::header(std::string_view line, std::string& why) {
  // Only the three key columns are required; a file without one of the others is still read, with
  // that value left empty.
  return find_columns(line, NAMES, COLUMN_COUNT, column_, fields_, {CARD_STATION, PHASE, TIME}, why);
}

bool PickMetadataReader::line(std::string_view line, PickMetadata& m, std::string& why) {
  csv::split(line, fields_);
  auto field = [&](Column c) -> std::string {
    const int i = column_[c];
    // A line may have fewer fields than the header; what it lacks reads as empty.
    return i >= 0 && std::size_t(i) < fields_.size() ? fields_[i] : std::string();
  };
  // Clears what an earlier line left in m. After a false return m holds at most the card station,
  // so it must not be used.
  m = PickMetadata();
  m.card_station = field(CARD_STATION);
  const std::string phase = field(PHASE);
  const std::optional<std::int64_t> t = parse_pick_metadata_time(field(TIME));
  if (m.card_station.empty() || m.card_station.size() > 4 || (phase != "P" && phase != "S") || !t) {
    why = "no card station (1-4 characters), phase P or S and time yyyy-mm-ddThh:mm:ss.ssZ";
    return false;
  }
  m.phase = phase[0];
  m.time_cs = *t;
  m.network = field(NETWORK);
  m.station = field(STATION);
  m.location = field(LOCATION);
  m.channel = field(CHANNEL);
  // Unlike the key, an unreadable number here does not refuse the line: it counts as not given.
  m.uncertainty = parse_number(field(UNCERTAINTY));
  m.lower_uncertainty = parse_number(field(LOWER));
  m.upper_uncertainty = parse_number(field(UPPER));
  m.evaluation_mode = field(MODE);
  m.evaluation_status = field(STATUS);
  m.method_id = field(METHOD);
  m.polarity = field(POLARITY);
  m.onset = field(ONSET);
  m.pick_id = field(PICK_ID);
  m.event_id = field(EVENT_ID);
  m.amplitude_id = field(AMPLITUDE_ID);
  m.amplitude_type = field(AMPLITUDE_TYPE);
  m.amplitude_m = parse_number(field(AMPLITUDE_M));
  m.period_s = parse_number(field(PERIOD_S));
  return true;
}

namespace {

// As with Column, this order must match STATION_NAMES and the field array of
// station_metadata_line().
enum StationColumn { S_CARD, S_NETWORK, S_STATION, S_SITE, S_LOCATION, S_CHANNEL, S_START, S_LAT, S_LON, S_ELEV, S_DEPTH,
                     STATION_COLUMNS };
constexpr const char* STATION_NAMES[STATION_COLUMNS] = {"card_station", "network", "station",   "site",
                                                        "location",     "channel", "start",     "latitude",
                                                        "longitude",    "elevation_m", "depth_m"};

}  // namespace

std::string station_metadata_header() { return header_of(STATION_NAMES, STATION_COLUMNS); }

std::string station_metadata_line(const StationMetadata& m) {
  // The coordinates are plain doubles, so they are always written: an elevation of 0 gives "0",
  // not an empty field.
  const std::string fields[STATION_COLUMNS] = {
      m.card_station, m.network, m.station, m.site, m.location, m.channel, m.start,
      number(m.latitude), number(m.longitude), number(m.elevation_m), number(m.depth_m)};
  return join(fields, STATION_COLUMNS);
}

bool StationMetadataReader::header(std::string_view line, std::string& why) {
  return find_columns(line, STATION_NAMES, STATION_COLUMNS, column_, fields_, {S_CARD, S_STATION, S_LAT, S_LON}, why);
}

bool StationMetadataReader::line(std::string_view line, StationMetadata& m, std::string& why) {
  csv::split(line, fields_);
  auto field = [&](StationColumn c) -> std::string {
    const int i = column_[c];
    return i >= 0 && std::size_t(i) < fields_.size() ? fields_[std::size_t(i)] : std::string();
  };
  m = StationMetadata();
  m.card_station = field(S_CARD);
  m.station = field(S_STATION);
  const std::optional<double> lat = parse_number(field(S_LAT)), lon = parse_number(field(S_LON));
  // Longitude may run to 360 either way, so both -170 and 190 are accepted, and the value is kept
  // as written.
  if (m.card_station.empty() || m.card_station.size() > 4 || m.station.empty() || !lat || !lon ||
      std::fabs(*lat) > 90 || std::fabs(*lon) > 360) {
    why = "no card station (1-4 characters), station, latitude and longitude";
    return false;
  }
  m.latitude = *lat;
  m.longitude = *lon;
  m.network = field(S_NETWORK);
  m.site = field(S_SITE);
  m.location = field(S_LOCATION);
  m.channel = field(S_CHANNEL);
  m.start = field(S_START);
  // A missing or unreadable elevation or depth becomes 0, and the caller cannot tell it from a
  // real 0.
  m.elevation_m = parse_number(field(S_ELEV)).value_or(0.0);
  m.depth_m = parse_number(field(S_DEPTH)).value_or(0.0);
  return true;
}

}  // namespace common
