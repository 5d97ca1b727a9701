// catalog-export: the catalogue record file of `locate` turned into QuakeML 1.2, the
// FDSN event text format and an SVG map with a depth section; the station file into
// FDSN StationXML 1.2.
//
// The record file is read one earthquake at a time and every output is written as it
// goes, so the memory needed does not grow with the number of earthquakes.
//
// Coordinates in the record file are unsigned minutes of arc; the signs come from the
// hemisphere letters of the station file: each station its own, each epicentre those of
// the station nearest to it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "cards/records.h"
#include "common/alias_table.h"
#include "common/calendar.h"
#include "common/card_namespaces.h"
#include "common/error.h"
#include "common/lines.h"
#include "common/pick_classes.h"
#include "common/pick_metadata.h"
#include "common/traveltime/traveltime.h"

namespace catexport {

// A station card of the station file (layout A or B), every column kept, with signed
// coordinates derived from the hemisphere letters.
struct Station {
  std::string code;  // four characters, trailing blanks removed
  char layout = 'B';
  int lat_deg = 0, lon_deg = 0;
  double lat_min = 0, lon_min = 0;  // minutes of arc as read (unsigned)
  char lat_hemisphere = 'N', lon_hemisphere = 'W';  // a blank column is N and W
  double latitude = 0;   // degrees, north positive
  double longitude = 0;  // degrees, east positive
  int elevation = 0;     // m
  cards::StationCard card;  // the card as read: its other columns are kept in the StationXML
  int line = 0;                   // line in the station file
  // The station's own network, code and site name when the alias table or the metadata
  // files give them (empty: the export's network and the card's code), and its channels:
  // those of the station metadata (with their places), else those its picks were read on.
  std::string network, own_code, site, start;
  struct Channel {
    std::string location, code, start;
    std::optional<double> latitude, longitude, elevation, depth;  // none: the station's
  };
  std::vector<Channel> channels;

  double lat_minutes_unsigned() const { return lat_deg * 60.0 + lat_min; }
  double lon_minutes_unsigned() const { return lon_deg * 60.0 + lon_min; }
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
  // Where known (the catalogue records do not hold them; locate's report does): the angle
  // of the ray leaving the source against the downward vertical, degrees, and the
  // weights the solution gave. Written on the arrivals when set.
  std::optional<double> takeoff_deg, p_weight_used, s_weight_used;
  int line = 0;  // line number in the record file
};

// One event record with the station records that follow it.
struct Event {
  int date = 0;  // yymmdd
  int hour = 0, minute = 0;  // of the origin; the hour may be -1 (origin before midnight)
  double seconds = 0;
  int lat_deg = 0, lon_deg = 0;          // as written: unsigned
  double lat_min = 0, lon_min = 0;
  double latitude = 0, longitude = 0;    // signed degrees
  char lat_hemisphere = 'N', lon_hemisphere = 'W';  // of the station nearest to the epicentre
  std::optional<double> depth_km;      // none when the field overflowed
  std::optional<double> magnitude;     // MAG; none when zero (not computed) or 0.1
  std::optional<double> energy_class;  // CLAS; none when zero or 0.1
  int weighted_readings = 0;           // NO
  int gap = 0;                         // degrees
  std::optional<double> dmin_km, rms, erh_km, erz_km;  // none when zero (ERH, ERZ) or overflowed
  std::vector<Reading> readings;
  std::optional<bool> depth_held;  // where known (locate's report): the depth was held
  // Where known (locate's report): the hypocentre was held at the trial hypocentre of the
  // card after the instruction card (a 9 in its column 19, as `cards-import phases
  // --trial-origins` writes it); then only the origin time is solved for. The catalogue
  // record does not tell.
  bool hypocentre_held = false;
  // The 90 % ellipse of the epicentre where the second solution gives one (km, degrees
  // clockwise from north of the major axis): on the map in place of the ERH circle.
  std::optional<double> ellipse_major_km, ellipse_minor_km, ellipse_azimuth_deg;
  int line = 0;
  int sequence = 0;  // 1, 2, ... among the event records of the file, damaged ones included
  // Identifier of the origin: its origin time written compactly ("20210430155148.6"),
  // with "-2", "-3", ... for later events of the same origin time among the 64 before.
  std::string key;
  // Identifier of the earthquake, built from its readings so that relocating keeps it:
  // the time of the earliest reading to the centisecond and its station
  // ("19840424212020.12-CCO"), with "-2", "-3", ... for later events of the same earliest
  // reading among the 64 before; the origin's key for an event without readings.
  std::string event_key;

  // Full date yyyymmdd (two-digit years by the century rule of the record file).
  int full_date() const;
  // Origin time, to the 0.1 s of the record.
  common::calendar::Instant origin_time() const;
  // Arrival time of a reading's P or S, to the centisecond of the card: the phase hour
  // on the record's date, on the next day when the phase hour is earlier than the
  // origin hour; minutes of 60 and more run into the following hour.
  common::calendar::Instant phase_time(const Reading& r, double seconds) const;
};

// A record or line that could not be used: it is reported and skipped.
struct Problem {
  int line;
  std::string reason;
  std::string text;  // the line, cut to its first 80 columns
};

// A fatal error: a file cannot be opened, read or written, or is not of the kind expected.
// It ends the program with the failure status: common::Error, under the name the export
// uses.
using FatalError = common::Error;

// The export's inputs read line by line through the one line reader of the system
// (common/lines.h), "-" being standard input, keeping LINE_KEPT characters of a line
// (records are at most 80 columns; the full length is still counted).
class LineReader : public common::LineReader {
 public:
  static constexpr std::size_t LINE_KEPT = 256;

  LineReader() { keep(LINE_KEPT); }
  // Throws FatalError naming `what` and the file when it cannot be opened or its first
  // bytes cannot be read.
  void open(const std::string& path, const std::string& what);
};

// The first 80 columns of a line for a message, with its length when it was longer.
std::string echo(std::string_view line, std::size_t full_length);

// A station code as it may stand in a resource identifier: letters, digits and a few
// signs; anything else becomes '_'.
std::string id_part(const std::string& code);

// Read a station file ("-" for standard input). layout 'A' or 'B', or 0 to recognise it
// from the cards. Unreadable cards go to `problems`. Throws FatalError when the file
// cannot be opened or read or holds no station.
std::vector<Station> read_stations(const std::string& path, char layout, std::vector<Problem>& problems);
std::vector<Station> read_stations(LineReader& in, char layout, std::vector<Problem>& problems);

// Reads the catalogue record file one event at a time. The stations give each
// epicentre its hemispheres (the nearest one's letters).
class CatalogueReader {
 public:
  CatalogueReader(LineReader& in, const std::vector<Station>& stations);
  // The next event with its station records into `e` (its reading list is reused);
  // false at the end of the file. Records that cannot be used are added to problems().
  // Throws FatalError on a read error, or at the end when the file held lines but no
  // event record (it is no catalogue record file).
  bool next(Event& e);
  std::vector<Problem>& problems() { return problems_; }
  int event_records() const { return event_records_; }

 private:
  bool take_line(std::string& card, int& line, bool& torn);
  bool read_event_record(const std::string& card, int line, Event& e);
  void read_station_record(std::string card, int line, Event& e);
  void resolve_hemispheres(Event& e) const;
  // For a network whose stations lie in more than one quadrant: the hemispheres whose
  // position agrees best with the distances of the station records.
  void resolve_hemispheres_by_distances(Event& e) const;
  bool mixed_hemispheres_ = false;

  LineReader& in_;
  const std::vector<Station>& stations_;
  std::vector<Problem> problems_;
  std::string pending_;       // an event record read ahead, for the next call
  int pending_line_ = 0;
  bool pending_torn_ = false;
  bool has_pending_ = false;
  bool last_line_ended_ = true;  // the last line taken had its line end
  int event_records_ = 0;
  int nonblank_lines_ = 0;
  int skipped_event_line_ = 0;  // station records of a skipped event record are skipped too
  void finish_event(Event& e);
  // The keys of the last events and how often each came: identifiers stay unique among
  // neighbouring events without a table that grows with the file, and the same on every
  // export and when earthquakes are appended.
  class RecentKeys {
   public:
    // `base`, or base-2, base-3, ... when it came before among the last 64.
    std::string unique(const std::string& base);

   private:
    struct Seen {
      std::string base;
      int count = 0;
    };
    std::array<Seen, 64> seen_{};
    std::size_t next_ = 0;
  };
  RecentKeys origin_keys_, event_keys_;
};

// The second solution of an earthquake, a line of the CSV file of `locate --solutions`.
struct Solution {
  int event = 0;  // place among the located earthquakes, 1-based
  int line = 0;
  std::int64_t origin_ms = 0;  // ms since 1970
  std::string origin_text;
  bool has_time = false;       // origin_time could be read
  bool has_position = false;   // false: empty position fields, no solution
  double latitude = 0, longitude = 0, depth_km = 0;
  std::optional<double> time_err_s, h_major_km, h_minor_km, h_azimuth_deg, depth_err_km, rms_s, gap_deg, dmin_km,
      shift_km, dz_km;
  std::optional<double> depth_lower_km, depth_upper_km;  // ends of the 90 % depth interval
  std::optional<int> used, downweighted;
  std::string flag;
  // Its readings, from the readings file of `locate --solution-readings` when one is read.
  struct ReadingFigures {
    std::string station, phase;  // phase P, S or S-P
    std::optional<std::int64_t> arrival_ms;
    std::optional<double> residual_s, weight, distance_km, azimuth_deg, takeoff_deg;
    bool taken = false;  // given to an arrival
  };
  std::vector<ReadingFigures> readings;
};

// Reads the CSV file line by line; the columns are found by the names of the header.
class SolutionReader {
 public:
  // Throws FatalError when the header lacks a needed column.
  explicit SolutionReader(LineReader& in);
  // The next usable line; false at the end. Lines that cannot be used go to problems().
  bool next(Solution& s);
  std::vector<Problem>& problems() { return problems_; }

 private:
  LineReader& in_;
  std::vector<Problem> problems_;
  std::vector<int> column_;  // field index of each known column, -1 when absent
  std::vector<std::string_view> fields_;
};

// Reads the readings file of `locate --solution-readings` beside the solutions file: the
// lines of an earthquake follow each other, the earthquakes in the order of the file.
class SolutionReadingsReader {
 public:
  // Throws FatalError when the header lacks a needed column.
  explicit SolutionReadingsReader(LineReader& in);
  // Gives the second solution the lines of its event; lines of earlier events that no
  // solution took are skipped.
  void attach(Solution& s);
  std::vector<Problem>& problems() { return problems_; }

 private:
  bool read_ahead();
  LineReader& in_;
  std::vector<Problem> problems_;
  std::vector<int> column_;
  std::vector<std::string_view> fields_;
  std::optional<std::pair<int, Solution::ReadingFigures>> pending_;
  bool done_ = false;
};

// The identities of the stations and readings outside the cards: the alias table of the
// imports (card code -> NET.STATION) and the pick metadata file of `cards-import phases
// --metadata`, whose lines are found by the reading's card station, phase and time.
class Identities {
 public:
  // Throw FatalError when the file cannot be read or is not of its kind; lines of the
  // metadata file that cannot be read go to `problems`.
  void read_aliases(const std::string& path);
  void read_metadata(const std::string& path, std::vector<Problem>& problems);
  void read_station_metadata(const std::string& path, std::vector<Problem>& problems);
  bool has_metadata() const { return !by_key_.empty(); }
  // The metadata of a reading, or null.
  const common::PickMetadata* find(const std::string& card_station, char phase, std::int64_t centiseconds) const;
  // Network and own code of each station, and its channels.
  void name_stations(std::vector<Station>& stations) const;
  // Network and own code of a card code: the metadata's, else the alias table's, else none.
  std::optional<std::pair<std::string, std::string>> station(const std::string& card_station) const;

 private:
  // A reading's card station, phase and time (centiseconds): a lookup per reading builds
  // no text (a card code is short enough to be held in the key itself).
  struct ReadingKey {
    std::string card_station;
    char phase = ' ';
    std::int64_t cs = 0;
    bool operator==(const ReadingKey&) const = default;
  };
  struct ReadingKeyHash {
    std::size_t operator()(const ReadingKey& k) const {
      return std::hash<std::string>()(k.card_station) ^ (std::hash<std::int64_t>()(k.cs) * 31 + std::size_t(k.phase));
    }
  };
  std::unordered_map<ReadingKey, common::PickMetadata, ReadingKeyHash> by_key_;
  std::map<std::string, std::pair<std::string, std::string>> station_of_;  // from the metadata
  std::map<std::string, std::set<std::pair<std::string, std::string>>> channels_;
  std::map<std::string, std::pair<std::string, std::string>> alias_of_;  // from the alias table
  std::map<std::string, std::vector<common::StationMetadata>> station_lines_;  // card code -> its channels
};

// Reads locate's report beside the catalogue records: for each earthquake its final
// station table (angles of incidence, the weights used) and whether its depth was held.
class ReportReader {
 public:
  struct Row {
    std::string station;
    double distance_km = 0;
    std::optional<double> p_seconds, ain, p_weight, s_weight;
  };
  // Throws FatalError when the report cannot be opened.
  explicit ReportReader(const std::string& path);
  // Gives the event what its table holds; false when none of the next tables is its own
  // (the same stations at the same distances, in the same order).
  bool attach(Event& e);

 private:
  struct Table {
    bool depth_held = false, hypocentre_held = false;
    std::vector<Row> rows;
  };
  bool read_table(Table& t);
  LineReader in_;
  std::vector<Table> tables_;
  bool done_ = false;
};

// The first crustal model of a crustal model file (--model). Throws FatalError naming the
// file and the card when it cannot be read or holds no valid model.
traveltime::LayerModel read_model(const std::string& path);
// The angle from the downward vertical at which the first-arriving ray leaves a source at
// depth_km for a station at distance_km (stations at the model top), degrees; none when
// no wave arrives.
std::optional<double> takeoff_angle(const traveltime::LayerModel& m, double depth_km, double distance_km);

// Settings of the QuakeML writer.
struct QuakemlOptions {
  std::string network = "XX";   // network code of the waveform identifiers
  std::string agency = "XX";    // agencyID of creationInfo
  std::string creation_time;    // ISO 8601, the same for the whole document
  common::PickClasses classes;      // weight code -> pick-time uncertainty
  const Identities* identities = nullptr;  // --metadata, --aliases
  const std::vector<Station>* stations = nullptr;  // to place the second solution's arrivals
  const traveltime::LayerModel* model = nullptr;    // --model: takeoff angles of the second solution
};

// The public ID of an event: with pick metadata the source's ID of its readings, else
// its key made of its earliest reading (Event::event_key), which relocating does not
// change.
std::string event_id(const Event& e, const Identities* identities);

// Writers: each appends its text to `out`, the caller writes it to the file.
void quakeml_begin(std::string& out, const QuakemlOptions& o);
// `relocated`: the relocated origin of a double-difference relocation (relocate's CSV),
// preferred when there is one.
void quakeml_event(std::string& out, const Event& e, const Solution* second, const QuakemlOptions& o,
                   const Solution* relocated = nullptr);
void quakeml_end(std::string& out);
void text_header(std::string& out);
void text_line(std::string& out, const Event& e, const Solution* second, const Identities* identities = nullptr);
// The station file as FDSN StationXML 1.2: one station per card.
void write_stationxml(std::string& out, const std::vector<Station>& stations, const std::string& network,
                      const std::string& source, const std::string& created);

// The event as its preferred origin gives it: the second solution when there is one that
// is not rejected (a flag that is no earthquake location), as in the QuakeML.
Event preferred(const Event& e, const Solution* second);

// How far the two solutions of an event lie apart in units of the 90 % uncertainty of
// the second one: the larger of the horizontal shift over the ellipse's radius in the
// direction of the shift and the depth difference over the depth half-width.
double solution_misfit(const Event& e, const Solution& second);


// The magnitude MAG of the catalogue records, as it is named in the exports.
inline constexpr const char* MAGNITUDE_TYPE = "MPSP";

// The area an epicentre map must hold: the stations and the epicentres, gathered before
// the map is drawn (the stations, then a first pass over the catalogue), the deepest
// hypocentre for the depth section and the range of magnitudes for the legend.
struct MapExtent {
  double lat_lo = 90, lat_hi = -90, lon_lo = 180, lon_hi = -180;  // signed degrees
  double east_lo = 360, east_hi = -1;  // the longitudes as 0-360 degrees east, for an area across 180
  double depth_max_km = 0;
  double magnitude_lo = 99, magnitude_hi = -99;  // of the earthquakes with a magnitude
  long events = 0;  // earthquakes included

  void include(double latitude, double longitude);
  void include(const Station& s);
  void include(const Event& e);  // its epicentre, depth and magnitude
  // The `count` stations nearest to the middle of the area, so that an area of a cluster
  // shows the stations around it; every station when the area is empty.
  void include_nearest(const std::vector<Station>& stations, std::size_t count);
  bool empty() const { return lat_lo > lat_hi; }
};

// An area of the map given by the user: south, north, west, east, degrees.
struct MapRegion {
  double south = 0, north = 0, west = 0, east = 0;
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
  std::optional<MapRegion> region;  // the area shown, in place of the extent's
  bool ellipses = false;           // the epicentres have 90 % ellipses (second solutions)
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
  // The longitude taken the way round nearest to the middle of the map, degrees.
  double near_middle(double longitude) const;
  double y(double latitude) const;   // px of the map
  double z(double depth_km) const;   // px of the section
  void write_mark(const char* cls, double cx, double cy, const Event& e, const char* clip);
  std::string outline_opacity() const;
  void write_coast(const std::vector<GeoLine>& lines);
  // The legend's elements; `bottom` is set to its lowest point, px.
  std::string legend(const MapExtent& extent, bool with_coast, double& bottom) const;

  std::ostream& out_;
  std::vector<Station> stations_;
  bool ellipses_ = false;
  double symbol_scale_ = 1, fill_opacity_ = 0.8;  // smaller and lighter marks for many earthquakes
  common::calendar::Instant first_ = 0, last_ = 0;  // the time span of the earthquakes drawn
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
