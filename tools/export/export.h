// catalog-export: the catalogue record file of `locate` turned into QuakeML 1.2, the
// FDSN event text format and an SVG map with a depth section.
//
// Coordinates in the record file are unsigned minutes of arc; the signs come from the
// hemisphere letters of the station file: each station its own, the epicentres those of
// the first station of the list.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace catexport {

// A station of the station file (layout A or B), with signed coordinates.
struct Station {
  std::string code;  // four characters, trailing blanks removed
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  int elevation = 0;     // m
  char lat_hemisphere = 'N', lon_hemisphere = 'W';
};

// One station record: a phase card of the event as located.
struct Reading {
  std::string station;      // trailing blanks removed
  double distance_km = 0;   // epicentral distance
  std::optional<double> azimuth;  // degrees; none for a station at the epicentre (999.0)
  std::optional<double> energy_class;  // the reading's XMAG; none for the 0.1 mark
  std::optional<double> magnitude;     // the reading's FMAG; none for the 0.1 mark
  std::string p_remark, s_remark;      // four characters each, as written
  int hour = 0, minute = 0;            // of the phase cards
  double p_seconds = 0, s_seconds = 0;
  std::optional<double> p_residual, s_residual;  // none when the field overflowed
  bool has_p = false, has_s = false;
  int line = 0;  // line number in the record file
};

// One event record with the station records that follow it.
struct Event {
  int date = 0;  // yymmdd
  int hour = 0, minute = 0;  // of the origin; the hour may be -1 (origin before midnight)
  double seconds = 0;
  double latitude = 0, longitude = 0;  // signed degrees
  std::optional<double> depth_km;      // none when the field overflowed
  std::optional<double> magnitude;     // MAG; none when zero (not computed) or 0.1
  std::optional<double> energy_class;  // CLAS; none when zero or 0.1
  int weighted_readings = 0;           // NO
  int gap = 0;                         // degrees
  std::optional<double> dmin_km, rms, erh_km, erz_km;  // none when zero (ERH, ERZ) or overflowed
  std::vector<Reading> readings;
  int line = 0;
  int sequence = 0;  // 1, 2, ... in file order

  // Full date yyyymmdd (years 00-79 belong to 2000-2079, 80-99 to 1980-1999).
  int full_date() const;
  // Origin time in centiseconds since 1970-01-01 (UTC).
  std::int64_t origin_centiseconds() const;
  // Arrival time of a reading's P or S in centiseconds since 1970-01-01: the phase hour
  // on the record's date, on the next day when the phase hour is earlier than the
  // origin hour; minutes of 60 and more run into the following hour.
  std::int64_t phase_centiseconds(const Reading& r, double seconds) const;
};

// A record that could not be read: it is reported and skipped.
struct Problem {
  int line;
  std::string reason;
  std::string text;
};

struct Catalogue {
  std::vector<Event> events;
  std::vector<Problem> problems;
};

// A fatal error: the file cannot be opened or is not of the kind expected.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Read a station file. layout 'A' or 'B', or 0 to recognise it from the cards. Unreadable
// cards go to `problems`. Throws FatalError when the file cannot be opened or holds no
// station.
std::vector<Station> read_stations(const std::string& path, char layout, std::vector<Problem>& problems);

// Read a catalogue record file; the epicentres take the hemispheres of `first_station`.
// Throws FatalError when the file cannot be opened or holds lines but no event record.
Catalogue read_catalogue(const std::string& path, const Station& first_station);

// Keep the events whose date lies in [begin, end] (yyyymmdd, 0 = open).
void select_dates(Catalogue& catalogue, int begin, int end);

// ISO 8601 UTC time of centiseconds since 1970, with the given number of decimals (1 or 2).
std::string iso_time(std::int64_t centiseconds, int decimals);

// Writers.
void write_quakeml(std::ostream& out, const std::vector<Event>& events, const std::string& network_code);
void write_text(std::ostream& out, const std::vector<Event>& events);

// The magnitude MAG of the catalogue records, as it is named in the exports.
inline constexpr const char* MAGNITUDE_TYPE = "MPSP";

// The area an epicentre map must hold: the stations and the epicentres, gathered before
// the map is drawn (the stations, then a first pass over the catalogue), the deepest
// hypocentre for the depth section and the range of magnitudes for the legend.
struct MapExtent {
  double lat_lo = 90, lat_hi = -90, lon_lo = 180, lon_hi = -180;  // signed degrees
  double depth_max_km = 0;
  double magnitude_lo = 99, magnitude_hi = -99;  // of the earthquakes with a magnitude

  void include(double latitude, double longitude);
  void include(const Station& s);
  void include(const Event& e);  // its epicentre, depth and magnitude
  bool empty() const { return lat_lo > lat_hi; }
};

// A point of a coastline or border: signed degrees, east and north positive.
struct GeoPoint {
  double longitude = 0, latitude = 0;
};
using GeoLine = std::vector<GeoPoint>;

// Coastlines or borders from a GeoJSON file: every LineString and MultiLineString, and
// the rings of every Polygon and MultiPolygon, also inside Feature, FeatureCollection and
// GeometryCollection objects; points are passed over. Throws FatalError naming the file
// when it cannot be read or is not GeoJSON of that kind.
std::vector<GeoLine> read_coast(const std::string& path);
// The same for the text of such a file; `path` names it in the messages.
std::vector<GeoLine> parse_coast(const std::string& text, const std::string& path);

struct MapOptions {
  std::vector<GeoLine> coast;  // drawn under the epicentres, clipped to the map frame
};

// An SVG map of stations and epicentres with a west-east depth section below it, written
// one earthquake at a time: the constructor writes the head, the coast, the frame, the
// axes and the legend from the extent, add() writes the marks of one earthquake (map and
// section) as one group, finish() the stations, the scale bar, the title and the end of
// the document. Nothing of an earthquake is kept once it is written.
//
// Epicentres are circles whose radius grows with the magnitude, coloured by depth; an
// earthquake without a magnitude is a square. The depth section shares the map's
// horizontal scale; its vertical exaggeration is written on it.
class MapWriter {
 public:
  MapWriter(std::ostream& out, const std::vector<Station>& stations, const MapExtent& extent,
            const MapOptions& options = {});
  void add(const Event& e);
  void finish();

 private:
  double x(double longitude) const;  // px of the map and of the section
  double y(double latitude) const;   // px of the map
  double z(double depth_km) const;   // px of the section
  void write_mark(const char* cls, double cx, double cy, const Event& e);
  void write_coast(const std::vector<GeoLine>& lines);
  // The legend's elements; `bottom` is set to its lowest point, px.
  std::string legend(const MapExtent& extent, bool with_coast, double& bottom) const;

  std::ostream& out_;
  std::vector<Station> stations_;
  double lat_lo_, lat_hi_, lon_lo_, lon_hi_, z_max_;
  double coslat_, px_per_deg_, px_per_km_, map_height_, section_top_, z_scale_, width_, height_;
  long events_ = 0;
  bool finished_ = false;
};

// The whole map of a catalogue held in memory: both passes over `events`.
void write_svg(std::ostream& out, const std::vector<Event>& events, const std::vector<Station>& stations);

// Kilometres per degree of a great circle, for distances given in degrees.
inline constexpr double KM_PER_DEGREE = 111.19492664455873;  // 6371 km * pi / 180

}  // namespace catexport
