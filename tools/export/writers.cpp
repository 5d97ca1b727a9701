// QuakeML 1.2 and the FDSN event text format, written one event at a time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "common/geo.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

constexpr double PI = 3.14159265358979323846;

// Writes located events in two exchange formats: QuakeML through the small Xml helper, and lines
// with '|' between the fields directly. For each event write_quakeml emits picks, station
// magnitudes, the origin with its arrivals, and then the event magnitudes, which refer to one
// another by publicID strings. Those strings are built in several places from event_key, the
// one-based position of the reading and a phase or type suffix, so a change of spelling has to be
// made everywhere at once. Optional values that are absent are left out of the XML and give empty
// fields in the text.
std::string num(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Text made up only of '-', '0' and '.' is a zero, whatever was rounded away: -0.004 with two
  // decimals prints as "-0.00" and becomes "0.00", while "-0.10" holds a 1 and keeps its sign.
  if (s == "-0" || s.find_first_not_of("-0.") == std::string::npos) s = s[0] == '-' ? s.substr(1) : s;  // no "-0.0"
  return s;
}

// The shortest text that reads back as the same seconds: a class bound such as 0.0125
// must not be rounded into the next class.
std::string shortest(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

void append_escaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Cards are plain ASCII; any other byte (a code page letter, a control
        // character) would make the document invalid, so it is shown as '?'.
        out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
    }
  }
}

// Weight code of a remark (its fourth character): its digit, 0 for a blank column (the
// phase input reads a blank code as 0, full weight), or -1 for any other character.
int weight_code(const std::string& remark) {
  if (remark.size() < 4) return -1;
  if (remark[3] == ' ') return 0;
  if (!std::isdigit(static_cast<unsigned char>(remark[3]))) return -1;
  return remark[3] - '0';
}

// Returns null for any other first character, and the caller then writes no onset element.
const char* onset(const std::string& remark) {
  if (remark.empty()) return nullptr;
  if (remark[0] == 'I' || remark[0] == 'i') return "impulsive";
  if (remark[0] == 'E' || remark[0] == 'e') return "emergent";
  return nullptr;
}

// Reads the third character, so "IPD1" is negative. Any other letter or a blank gives null, and
// the pick carries no polarity.
const char* polarity(const std::string& p_remark) {
  if (p_remark.size() < 3) return nullptr;
  const char m = p_remark[2];
  if (m == 'C' || m == 'U' || m == 'c' || m == 'u') return "positive";
  if (m == 'D' || m == 'd') return "negative";
  return nullptr;
}

// <tag>value</tag>, the value escaped.
void append_leaf(std::string& out, std::string_view tag, std::string_view value) {
  out += '<';
  out += tag;
  out += '>';
  append_escaped(out, value);
  out += "</";
  out += tag;
  out += '>';
}

class Xml {
 public:
  Xml(std::string& out, int depth) : out_(out), depth_(depth) {}
  void open(std::string_view tag, const std::string& attrs = "") {
    indent();
    out_ += '<';
    out_ += tag;
    out_ += attrs;
    out_ += ">\n";
    ++depth_;
  }
  void close(std::string_view tag) {
    --depth_;
    indent();
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  void leaf(std::string_view tag, std::string_view value) {
    indent();
    append_leaf(out_, tag, value);
    out_ += '\n';
  }
  void empty(std::string_view tag, const std::string& attrs) {
    indent();
    out_ += '<';
    out_ += tag;
    out_ += attrs;
    out_ += "/>\n";
  }
  // A quantity: <tag><value>v</value>[<uncertainty>u</uncertainty>][<confidenceLevel>c</confidenceLevel>]</tag>
  void quantity(std::string_view tag, const std::string& value, const std::string& uncertainty = "",
                const std::string& confidence = "") {
    open(tag);
    leaf("value", value);
    if (!uncertainty.empty()) leaf("uncertainty", uncertainty);
    if (!confidence.empty()) leaf("confidenceLevel", confidence);
    close(tag);
  }
  // An element written on one line: line_open, its leaves, line_close. Used for the
  // elements that come by the thousand (picks, arrivals), to keep the document small.
  void line_open(std::string_view tag, const std::string& attrs = "") {
    indent();
    out_ += '<';
    out_ += tag;
    out_ += attrs;
    out_ += '>';
  }
  void line_leaf(std::string_view tag, std::string_view value) { append_leaf(out_, tag, value); }
  void line_quantity(std::string_view tag, std::string_view value) {
    out_ += '<';
    out_ += tag;
    out_ += '>';
    append_leaf(out_, "value", value);
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }
  void line_raw(std::string_view text) { out_ += text; }
  void line_close(std::string_view tag) {
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }
  void comment(const std::string& text) {
    open("comment");
    leaf("text", text);
    close("comment");
  }
  void creation(const QuakemlOptions& o) {
    open("creationInfo");
    leaf("agencyID", o.agency);
    if (!o.creation_time.empty()) leaf("creationTime", o.creation_time);
    close("creationInfo");
  }

 private:
  void indent() { out_.append(std::size_t(2 * depth_), ' '); }
  std::string& out_;
  int depth_;
};

std::string attr(const std::string& name, const std::string& value) {
  std::string s = " " + name + "=\"";
  append_escaped(s, value);
  return s + "\"";
}

// Identifier part of reading i: its station code, with "-2", "-3", ... for a second and
// third reading of the same station in the event, so that it stays the same when the
// file is exported again. Codes that differ only in signs an identifier cannot hold
// ("A<B", "A>B") count as the same, so that no two readings share an identifier.
std::string reading_part(const Event& e, std::size_t i) {
  std::string part = id_part(e.readings[i].station);
  int same = 1;
  for (std::size_t j = 0; j < i; ++j)
    if (id_part(e.readings[j].station) == part) ++same;
  if (same > 1) {
    part += '-';
    part += std::to_string(same);
  }
  return part;
}

// The relocated origin of relocate's CSV.
void relocated_origin(Xml& x, const Solution& s, const std::string& id, const QuakemlOptions& o) {
  x.open("origin", attr("publicID", id));
  x.quantity("time", common::calendar::iso8601(s.origin_ms * common::calendar::MICROS_PER_MILLISECOND, 3));
  x.quantity("latitude", num(s.latitude, 6));
  x.quantity("longitude", num(s.longitude, 6));
  x.quantity("depth", num(s.depth_km * 1000.0, 0));
  x.leaf("methodID", "smi:local/method/double-difference");
  x.leaf("evaluationMode", "automatic");
  x.creation(o);
  x.comment("double-difference relocation" + (s.flag.empty() ? std::string() : "; flag " + s.flag));
  x.close("origin");
}

// The crustal model of the run, as the identifier of the origins located in it.
constexpr const char* EARTH_MODEL_ID = "smi:local/earth-model/layered-crustal-model";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The largest azimuthal gap left when any one station is taken away (degrees): the
// largest sum of two neighbouring gaps.
double secondary_gap(std::vector<double> az) {
  std::sort(az.begin(), az.end());
  const std::size_t n = az.size();
  std::vector<double> gaps(n);
  for (std::size_t k = 0; k < n; ++k) gaps[k] = k + 1 < n ? az[k + 1] - az[k] : az[0] + 360.0 - az[n - 1];
  double best = 0;
  for (std::size_t k = 0; k < n; ++k) best = std::max(best, gaps[k] + gaps[(k + 1) % n]);
  return std::min(best, 360.0);
}

// The local identifier of a reading's pick.
std::string local_pick_id(const Event& e, std::size_t i, bool is_p) {
  return "smi:local/pick/" + e.event_key + "/" + reading_part(e, i) + (is_p ? "/P" : "/S");
}

const common::PickMetadata* metadata_of(const Event& e, std::size_t i, bool is_p, const QuakemlOptions& o) {
  if (!o.identities) return nullptr;
  const Reading& r = e.readings[i];
  return o.identities->find(r.station, is_p ? 'P' : 'S', e.phase_time(r, is_p ? r.p_seconds : r.s_seconds) /
                                                                common::calendar::MICROS_PER_CENTISECOND);
}

// The public ID of a reading's pick: the source's, else our own.
std::string pick_id(const Event& e, std::size_t i, bool is_p, const QuakemlOptions& o) {
  const common::PickMetadata* m = metadata_of(e, i, is_p, o);
  return m && !m->pick_id.empty() ? m->pick_id : local_pick_id(e, i, is_p);
}

// The attributes of a waveformID: the source's stream when the metadata has it, else the
// station's own network and code (alias table), else the export's network and the card code.
std::string waveform(const std::string& card_station, const common::PickMetadata* m, const QuakemlOptions& o) {
  std::string network = o.network, station = card_station, location, channel;
  if (m && !m->station.empty()) {
    network = m->network.empty() ? o.network : m->network;
    station = m->station;
    location = m->location;
    channel = m->channel;
  } else if (o.identities) {
    if (const auto own = o.identities->station(card_station)) {
      if (!own->first.empty()) network = own->first;
      station = own->second;
    }
  }
  std::string a = attr("networkCode", network) + attr("stationCode", station);
  if (!location.empty()) a += attr("locationCode", location);
  if (!channel.empty()) a += attr("channelCode", channel);
  return a;
}

// The metadata of the reading's amplitude (of its P, else of its S), or null.
const common::PickMetadata* amplitude_of(const Event& e, std::size_t i, const QuakemlOptions& o) {
  const Reading& r = e.readings[i];
  for (const bool is_p : {true, false}) {
    if (is_p ? !r.has_p : !r.has_s) continue;
    const common::PickMetadata* m = metadata_of(e, i, is_p, o);
    if (m && m->amplitude_m) return m;
  }
  return nullptr;
}

std::string amplitude_id(const Event& e, std::size_t i, const common::PickMetadata& m) {
  return m.amplitude_id.empty() ? "smi:local/amplitude/" + e.event_key + "/" + reading_part(e, i) : m.amplitude_id;
}

const Station* find_station(const std::vector<Station>& stations, const std::string& code) {
  for (const Station& st : stations)
    if (st.code == code) return &st;
  return nullptr;
}

// The depth of a second solution (m) with its 90 % half-width and, where the file gives
// the ends of its interval, their distances from the depth as the lower and upper
// uncertainty (the interval is asymmetric: it never reaches above the model top).
void depth_quantity(Xml& x, const Solution& s) {
  x.open("depth");
  x.leaf("value", num(s.depth_km * 1000.0, 0));
  if (s.depth_err_km) x.leaf("uncertainty", num(*s.depth_err_km * 1000.0, 0));
  if (s.depth_lower_km && s.depth_upper_km && *s.depth_lower_km <= s.depth_km && *s.depth_upper_km >= s.depth_km) {
    x.leaf("lowerUncertainty", num((s.depth_km - *s.depth_lower_km) * 1000.0, 0));
    x.leaf("upperUncertainty", num((*s.depth_upper_km - s.depth_km) * 1000.0, 0));
  }
  if (s.depth_err_km || s.depth_lower_km) x.leaf("confidenceLevel", "90");
  x.close("depth");
}

// A second solution that is not an earthquake location (too few readings, a hypocentre
// in the air, an epicentre the readings do not bound) is kept, but rejected: it does not
// become the preferred origin.
bool rejected(const Solution& s) {
  return s.flag == "few_readings" || s.flag == "airquake" || s.flag == "unbounded_epicentre";
}

// Whether a solution stands as the event's preferred origin: it has a position and is not
// rejected.
bool preferable(const Solution* s) { return s && s->has_position && !rejected(*s); }

void second_origin(Xml& x, const Event& e, const Solution& s, const std::string& id, const QuakemlOptions& o) {
  x.open("origin", attr("publicID", id));
  x.quantity("time", common::calendar::iso8601(std::llround(s.origin_ms / 10.0) * common::calendar::MICROS_PER_CENTISECOND, 2),
             s.time_err_s ? num(*s.time_err_s, 3) : "");
  // The latitude and longitude half-widths of the 90 % ellipse, in km as QuakeML has them.
  std::string lat_err, lon_err;
  if (s.h_major_km && s.h_minor_km && s.h_azimuth_deg) {
    const double a = *s.h_major_km, b = *s.h_minor_km, t = *s.h_azimuth_deg * PI / 180;
    lat_err = num(std::hypot(a * std::cos(t), b * std::sin(t)) / KM_PER_DEGREE, 5);
    lon_err = num(std::hypot(a * std::sin(t), b * std::cos(t)) /
                      (KM_PER_DEGREE * std::max(std::cos(s.latitude * PI / 180), 1e-6)), 5);
  }
  x.quantity("latitude", num(s.latitude, 5), lat_err, lat_err.empty() ? "" : "90");
  x.quantity("longitude", num(s.longitude, 5), lon_err, lon_err.empty() ? "" : "90");
  depth_quantity(x, s);
  x.leaf("depthType", "from location");
  x.leaf("methodID", "smi:local/method/global-search-robust-misfit");
  x.leaf("earthModelID", EARTH_MODEL_ID);
  if (s.h_major_km && s.h_minor_km) {
    x.open("originUncertainty");
    x.leaf("minHorizontalUncertainty", num(*s.h_minor_km * 1000.0, 0));
    x.leaf("maxHorizontalUncertainty", num(*s.h_major_km * 1000.0, 0));
    if (s.h_azimuth_deg) x.leaf("azimuthMaxHorizontalUncertainty", num(*s.h_azimuth_deg, 1));
    x.leaf("preferredDescription", "uncertainty ellipse");
    x.leaf("confidenceLevel", "90");
    x.close("originUncertainty");
  }
  // Arrivals: every reading of the event, placed from this epicentre, or with the figures
  // of the readings file where it has the reading (its station and phase, the nearest
  // arrival time among several): the residual, the weight used, distance, azimuth and
  // takeoff angle at the second solution.
  std::vector<bool> taken(s.readings.size(), false);
  auto figures_of = [&](const Reading& r, bool is_p, bool interval) -> const Solution::ReadingFigures* {
    const std::string_view phase = is_p ? "P" : interval ? "S-P" : "S";
    const std::int64_t ms = e.phase_time(r, is_p ? r.p_seconds : r.s_seconds) / common::calendar::MICROS_PER_MILLISECOND;
    std::size_t best = s.readings.size();
    for (std::size_t k = 0; k < s.readings.size(); ++k) {
      const Solution::ReadingFigures& f = s.readings[k];
      if (taken[k] || f.station != r.station || f.phase != phase) continue;
      auto off = [&](std::size_t j) {
        return s.readings[j].arrival_ms ? std::llabs(*s.readings[j].arrival_ms - ms) : std::int64_t(1) << 62;
      };
      if (best == s.readings.size() || off(k) < off(best)) best = k;
    }
    if (best == s.readings.size()) return nullptr;
    taken[best] = true;
    return &s.readings[best];
  };
  std::vector<double> distances, azimuths;
  int phases = 0;
  std::vector<std::string> stations;
  // Stations with a reading the second solution gave weight, known only from the
  // readings file.
  std::vector<std::string> used_stations;
  bool weights_known = false;
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    const Station* st = o.stations ? find_station(*o.stations, r.station) : nullptr;
    std::optional<double> delta, azimuth;
    if (st) {
      const double phi = (st->latitude + s.latitude) / 2;
      const double dy = (st->latitude - s.latitude) * 60 * common::geo::km_per_lat_minute(phi);
      const double dx = (st->longitude - s.longitude) * 60 * common::geo::km_per_lon_minute(phi) * std::cos(phi * PI / 180);
      delta = std::hypot(dx, dy);
      if (*delta > 0) azimuth = std::fmod(std::atan2(dx, dy) * 180 / PI + 360.0, 360.0);
      distances.push_back(*delta);
      if (azimuth) azimuths.push_back(*azimuth);
    }
    if (std::find(stations.begin(), stations.end(), r.station) == stations.end()) stations.push_back(r.station);
    const bool interval = weight_code(r.p_remark) > 4;
    for (const bool is_p : {true, false}) {
      if (is_p ? (!r.has_p || interval) : !r.has_s) continue;
      ++phases;
      x.line_open("arrival", attr("publicID", id + "/arrival/" + reading_part(e, i) + (is_p ? "/P" : "/S")));
      x.line_leaf("pickID", pick_id(e, i, is_p, o));
      x.line_leaf("phase", is_p ? "P" : "S");
      if (const Solution::ReadingFigures* f = figures_of(r, is_p, interval)) {
        if (f->azimuth_deg) x.line_leaf("azimuth", num(*f->azimuth_deg, 1));
        if (f->distance_km) x.line_leaf("distance", num(*f->distance_km / KM_PER_DEGREE, 4));
        if (f->takeoff_deg) x.line_quantity("takeoffAngle", num(*f->takeoff_deg, 0));
        if (f->residual_s) x.line_leaf("timeResidual", num(*f->residual_s, 3));
        if (f->weight) {
          x.line_leaf("timeWeight", num(*f->weight, 3));
          weights_known = true;
          if (*f->weight > 0 && std::find(used_stations.begin(), used_stations.end(), r.station) == used_stations.end())
            used_stations.push_back(r.station);
        }
        if (interval) {
          x.line_raw("<comment>");
          x.line_leaf("text", "S-P interval reading: the residual is that of the interval");
          x.line_raw("</comment>");
        }
      } else {
        if (azimuth) x.line_leaf("azimuth", num(*azimuth, 1));
        if (delta) x.line_leaf("distance", num(*delta / KM_PER_DEGREE, 4));
        if (delta && o.model)
          if (const std::optional<double> angle = takeoff_angle(*o.model, s.depth_km, *delta))
            x.line_quantity("takeoffAngle", num(*angle, 0));
      }
      x.line_close("arrival");
    }
  }
  x.open("quality");
  if (!e.readings.empty()) x.leaf("associatedPhaseCount", std::to_string(phases));
  if (s.used) x.leaf("usedPhaseCount", std::to_string(*s.used));
  if (!e.readings.empty()) x.leaf("associatedStationCount", std::to_string(stations.size()));
  if (weights_known) x.leaf("usedStationCount", std::to_string(used_stations.size()));
  if (s.rms_s) x.leaf("standardError", num(*s.rms_s, 3));
  if (s.gap_deg) x.leaf("azimuthalGap", num(*s.gap_deg, 1));
  if (azimuths.size() >= 2) x.leaf("secondaryAzimuthalGap", num(secondary_gap(azimuths), 1));
  if (!distances.empty()) {
    x.leaf("maximumDistance", num(*std::max_element(distances.begin(), distances.end()) / KM_PER_DEGREE, 4));
    x.leaf("medianDistance", num(median(distances) / KM_PER_DEGREE, 4));
  }
  if (s.dmin_km) x.leaf("minimumDistance", num(*s.dmin_km / KM_PER_DEGREE, 4));
  x.close("quality");
  x.leaf("evaluationMode", "automatic");
  x.leaf("evaluationStatus", rejected(s) ? "rejected" : "preliminary");
  std::string c = "second solution";
  if (!s.flag.empty()) c += "; flag " + s.flag;
  if (s.downweighted) c += "; " + std::to_string(*s.downweighted) + " readings down-weighted";
  x.comment(c);
  if (!s.flag.empty()) x.leaf("ql:flag", s.flag);
  x.close("origin");
}

}  // namespace

std::string event_id(const Event& e, const Identities* identities) {
  if (identities && identities->has_metadata())
    for (const Reading& r : e.readings)
      for (const bool is_p : {true, false}) {
        if (is_p ? !r.has_p : !r.has_s) continue;
        const common::PickMetadata* m =
            identities->find(r.station, is_p ? 'P' : 'S',
                             e.phase_time(r, is_p ? r.p_seconds : r.s_seconds) / common::calendar::MICROS_PER_CENTISECOND);
        if (m && !m->event_id.empty()) return m->event_id;
      }
  return "smi:local/event/" + e.event_key;
}

void quakeml_begin(std::string& out, const QuakemlOptions& o) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Xml x(out, 0);
  x.open("q:quakeml", attr("xmlns:q", "http://quakeml.org/xmlns/quakeml/1.2") +
                          attr("xmlns", "http://quakeml.org/xmlns/bed/1.2") + attr("xmlns:ql", common::PHASE_CARD_NS));
  x.open("eventParameters", attr("publicID", "smi:local/catalogue"));
  x.creation(o);
}

void quakeml_end(std::string& out) {
  Xml x(out, 2);
  x.close("eventParameters");
  x.close("q:quakeml");
}

void quakeml_event(std::string& out, const Event& e, const Solution* second, const QuakemlOptions& o,
                   const Solution* relocated) {
  Xml x(out, 2);
  const std::string& key = e.key;
  const std::string origin_id = "smi:local/origin/" + key;
  const std::string second_id = origin_id + "/second";
  const std::string mpsp_id = "smi:local/magnitude/" + key + "/" + MAGNITUDE_TYPE;
  const std::string k_id = "smi:local/magnitude/" + key + "/K";
  const bool has_second = second && second->has_position;
  const std::string relocated_id = origin_id + "/relocated";
  const bool has_relocated = relocated && relocated->has_position;
  x.open("event", attr("publicID", event_id(e, o.identities)));
  x.leaf("preferredOriginID",
         has_relocated ? relocated_id : preferable(second) ? second_id : origin_id);
  if (e.magnitude) x.leaf("preferredMagnitudeID", mpsp_id);
  x.leaf("type", "earthquake");
  x.creation(o);

  // Picks, one line each: the time's uncertainty is the upper bound of the weight code's
  // class (with pick metadata: the source's uncertainty as given, none where it gave
  // none); the code itself is kept in an attribute of our own, since an S-P interval (a P
  // code above 4) has no class and the import needs it to rebuild the same card. The
  // creation information is the document's.
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    for (int phase = 0; phase < 2; ++phase) {
      const bool is_p = phase == 0;
      if (is_p ? !r.has_p : !r.has_s) continue;
      const std::string& remark = is_p ? r.p_remark : r.s_remark;
      const int code = weight_code(remark);
      const common::calendar::Instant time = e.phase_time(r, is_p ? r.p_seconds : r.s_seconds);
      const std::int64_t cs = time / common::calendar::MICROS_PER_CENTISECOND;
      const common::PickMetadata* m = o.identities ? o.identities->find(r.station, is_p ? 'P' : 'S', cs) : nullptr;
      std::string attrs = attr("publicID", pick_id(e, i, is_p, o));
      if (code >= 0) attrs += attr("ql:weightCode", std::to_string(code));
      x.line_open("pick", attrs);
      x.line_raw("<time>");
      x.line_leaf("value", common::calendar::iso8601(time, 2));
      if (m) {
        if (m->uncertainty) x.line_leaf("uncertainty", shortest(*m->uncertainty));
        if (m->lower_uncertainty) x.line_leaf("lowerUncertainty", shortest(*m->lower_uncertainty));
        if (m->upper_uncertainty) x.line_leaf("upperUncertainty", shortest(*m->upper_uncertainty));
      } else if (code >= 0 && code <= 4) {
        x.line_leaf("uncertainty", shortest(o.classes.upper_bound(code)));
      }
      x.line_raw("</time><waveformID" + waveform(r.station, m, o) + "/>");
      if (m && !m->method_id.empty()) x.line_leaf("methodID", m->method_id);
      if (m && !m->onset.empty()) x.line_leaf("onset", m->onset);
      else if (const char* on = onset(remark)) x.line_leaf("onset", on);
      x.line_leaf("phaseHint", is_p ? "P" : "S");
      if (m && !m->polarity.empty()) x.line_leaf("polarity", m->polarity);
      else if (is_p)
        if (const char* p = polarity(remark)) x.line_leaf("polarity", p);
      x.line_leaf("evaluationMode", m && !m->evaluation_mode.empty() ? m->evaluation_mode : "manual");
      if (m && !m->evaluation_status.empty()) x.line_leaf("evaluationStatus", m->evaluation_status);
      x.line_close("pick");
    }
  }

  // Amplitudes of the readings that gave a station magnitude, as the pick metadata keeps
  // them (the cards hold micrometres only).
  for (std::size_t i = 0; i < e.readings.size() && o.identities; ++i) {
    const Reading& r = e.readings[i];
    const common::PickMetadata* m = amplitude_of(e, i, o);
    if (!m || !r.magnitude) continue;
    x.open("amplitude", attr("publicID", amplitude_id(e, i, *m)));
    x.quantity("genericAmplitude", shortest(*m->amplitude_m));
    if (!m->amplitude_type.empty()) x.leaf("type", m->amplitude_type);
    x.leaf("unit", "m");
    if (m->period_s) x.quantity("period", shortest(*m->period_s));
    x.leaf("pickID", m->pick_id.empty() ? pick_id(e, i, m->phase == 'P', o) : m->pick_id);
    x.empty("waveformID", waveform(r.station, m, o));
    x.close("amplitude");
  }

  // Station magnitudes.
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    const std::optional<double> values[2] = {r.magnitude, r.energy_class};
    const char* types[2] = {MAGNITUDE_TYPE, "K"};
    for (int t = 0; t < 2; ++t) {
      if (!values[t]) continue;
      x.open("stationMagnitude",
             attr("publicID", "smi:local/stationmagnitude/" + key + "/" + reading_part(e, i) + "/" + types[t]));
      x.leaf("originID", origin_id);
      x.quantity("mag", num(*values[t], 1));
      x.leaf("type", types[t]);
      if (const common::PickMetadata* m = t == 0 ? amplitude_of(e, i, o) : nullptr)
        x.leaf("amplitudeID", amplitude_id(e, i, *m));
      x.empty("waveformID", waveform(r.station, metadata_of(e, i, r.has_p, o), o));
      x.close("stationMagnitude");
    }
  }

  // The origin of the record.
  x.open("origin", attr("publicID", origin_id));
  x.quantity("time", common::calendar::iso8601(e.origin_time(), 1));
  // ERH as the latitude and longitude uncertainties, in degrees as QuakeML has them. A
  // position held at the trial hypocentre has none: the ERH and ERZ of the report are
  // those of a free solution there.
  const bool depth_held = (e.depth_held && *e.depth_held) || e.hypocentre_held;
  // (Zero: none; a record's ERH and ERZ of zero are none already.)
  const double erh = e.erh_km && !e.hypocentre_held ? *e.erh_km : 0.0, erz = e.erz_km && !depth_held ? *e.erz_km : 0.0;
  const double coslat = std::max(std::cos(e.latitude * PI / 180), 1e-6);
  x.quantity("latitude", num(e.latitude, 4), erh > 0 ? num(erh / KM_PER_DEGREE, 5) : "");
  x.quantity("longitude", num(e.longitude, 4), erh > 0 ? num(erh / (KM_PER_DEGREE * coslat), 5) : "");
  if (e.depth_km) x.quantity("depth", num(*e.depth_km * 1000.0, 0), erz > 0 ? num(erz * 1000.0, 0) : "");
  if (erh > 0) {
    x.open("originUncertainty");
    x.leaf("horizontalUncertainty", num(erh * 1000.0, 0));
    x.leaf("preferredDescription", "horizontal uncertainty");
    x.close("originUncertainty");
  }
  if (e.depth_km) x.leaf("depthType", depth_held ? "operator assigned" : "from location");
  if (e.hypocentre_held) x.leaf("epicenterFixed", "true");
  x.leaf("methodID", "smi:local/method/linearised-least-squares");
  x.leaf("earthModelID", EARTH_MODEL_ID);
  std::vector<double> used_azimuths, used_distances, distances;
  int p_count = 0, s_count = 0;
  std::vector<std::string> stations, used_stations;
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    const std::string part = reading_part(e, i);
    const bool interval = weight_code(r.p_remark) > 4;
    bool used = false;
    for (int phase = 0; phase < 2; ++phase) {
      const bool is_p = phase == 0;
      if (is_p ? (!r.has_p || interval) : !r.has_s) continue;
      const std::string& remark = is_p ? r.p_remark : r.s_remark;
      x.line_open("arrival", attr("publicID", "smi:local/arrival/" + key + "/" + part + (is_p ? "/P" : "/S")));
      x.line_leaf("pickID", pick_id(e, i, is_p, o));
      x.line_leaf("phase", is_p ? "P" : "S");
      if (r.azimuth) x.line_leaf("azimuth", num(*r.azimuth, 1));
      x.line_leaf("distance", num(r.distance_km / KM_PER_DEGREE, 4));
      if (r.takeoff_deg) x.line_quantity("takeoffAngle", num(*r.takeoff_deg, 0));
      const std::optional<double>& res = is_p ? r.p_residual : r.s_residual;
      if (res) x.line_leaf("timeResidual", num(*res, 2));
      // The weight the solution gave the reading (the report's; none where the report's
      // field overflowed), else, without the report, the weight of its code.
      const std::optional<double>& w = is_p ? r.p_weight_used : r.s_weight_used;
      const int code = weight_code(remark);
      std::optional<double> weight = w;
      if (!e.depth_held && code >= 0 && code <= 4) weight = (4 - code) / 4.0;
      if (weight) x.line_leaf("timeWeight", num(*weight, 2));
      if (weight && *weight > 0) used = true;
      if (!is_p && interval) {
        x.line_raw("<comment>");
        x.line_leaf("text", "S-P interval reading: the residual is that of the interval");
        x.line_raw("</comment>");
      }
      x.line_close("arrival");
      (is_p ? p_count : s_count)++;
    }
    distances.push_back(r.distance_km);
    if (std::find(stations.begin(), stations.end(), r.station) == stations.end()) stations.push_back(r.station);
    if (used) {
      used_distances.push_back(r.distance_km);
      if (r.azimuth) used_azimuths.push_back(*r.azimuth);
      if (std::find(used_stations.begin(), used_stations.end(), r.station) == used_stations.end())
        used_stations.push_back(r.station);
    }
  }
  x.open("quality");
  if (!e.readings.empty()) x.leaf("associatedPhaseCount", std::to_string(p_count + s_count));
  x.leaf("usedPhaseCount", std::to_string(e.weighted_readings));
  if (!e.readings.empty()) {
    x.leaf("associatedStationCount", std::to_string(stations.size()));
    x.leaf("usedStationCount", std::to_string(used_stations.size()));
  }
  if (e.rms) x.leaf("standardError", num(*e.rms, 2));
  x.leaf("azimuthalGap", std::to_string(e.gap));
  if (used_azimuths.size() >= 2) x.leaf("secondaryAzimuthalGap", num(secondary_gap(used_azimuths), 1));
  const std::vector<double>& spread = used_distances.empty() ? distances : used_distances;
  if (!spread.empty()) {
    x.leaf("maximumDistance", num(*std::max_element(spread.begin(), spread.end()) / KM_PER_DEGREE, 4));
    x.leaf("medianDistance", num(median(spread) / KM_PER_DEGREE, 4));
  }
  if (e.dmin_km) x.leaf("minimumDistance", num(*e.dmin_km / KM_PER_DEGREE, 4));
  x.close("quality");
  x.creation(o);
  x.close("origin");

  if (has_second) second_origin(x, e, *second, second_id, o);
  if (has_relocated) relocated_origin(x, *relocated, relocated_id, o);

  // Magnitudes: MAG and the energy class, each only where it was computed.
  const std::optional<double> event_values[2] = {e.magnitude, e.energy_class};
  const char* types[2] = {MAGNITUDE_TYPE, "K"};
  const std::string ids[2] = {mpsp_id, k_id};
  for (int t = 0; t < 2; ++t) {
    if (!event_values[t]) continue;
    x.open("magnitude", attr("publicID", ids[t]));
    x.quantity("mag", num(*event_values[t], 1));
    x.leaf("type", types[t]);
    x.leaf("originID", origin_id);
    int count = 0;
    for (std::size_t i = 0; i < e.readings.size(); ++i) {
      if (!(t == 0 ? e.readings[i].magnitude : e.readings[i].energy_class)) continue;
      ++count;
      x.open("stationMagnitudeContribution");
      x.leaf("stationMagnitudeID", "smi:local/stationmagnitude/" + key + "/" + reading_part(e, i) + "/" + types[t]);
      x.close("stationMagnitudeContribution");
    }
    if (count > 0) x.leaf("stationCount", std::to_string(count));
    x.close("magnitude");
  }
  x.close("event");
}

Event preferred(const Event& e, const Solution* second) {
  Event p;
  p.date = e.date;
  p.hour = e.hour;
  p.minute = e.minute;
  p.seconds = e.seconds;
  p.latitude = e.latitude;
  p.longitude = e.longitude;
  p.depth_km = e.depth_km;
  p.magnitude = e.magnitude;
  p.energy_class = e.energy_class;
  p.weighted_readings = e.weighted_readings;
  p.gap = e.gap;
  p.dmin_km = e.dmin_km;
  p.rms = e.rms;
  p.erh_km = e.erh_km;
  p.erz_km = e.erz_km;
  p.line = e.line;
  p.sequence = e.sequence;
  p.key = e.key;
  p.event_key = e.event_key;
  if (preferable(second)) {
    p.latitude = second->latitude;
    p.longitude = second->longitude;
    p.depth_km = second->depth_km;
    if (second->h_major_km) p.erh_km = second->h_major_km;
    if (second->depth_err_km) p.erz_km = second->depth_err_km;
    p.ellipse_major_km = second->h_major_km;
    p.ellipse_minor_km = second->h_minor_km;
    p.ellipse_azimuth_deg = second->h_azimuth_deg;
  }
  return p;
}

double solution_misfit(const Event& e, const Solution& s) {
  constexpr double FLOOR_KM = 0.001;  // an uncertainty of zero is taken as one metre
  const double north = (s.latitude - e.latitude) * KM_PER_DEGREE;
  const double east = (s.longitude - e.longitude) * KM_PER_DEGREE * std::cos((s.latitude + e.latitude) / 2 * PI / 180);
  const double shift = s.shift_km ? std::fabs(*s.shift_km) : std::hypot(north, east);
  double horizontal = 0;
  if (shift > 0) {
    const double a = std::max(s.h_major_km.value_or(0.0), FLOOR_KM), b = std::max(s.h_minor_km.value_or(0.0), FLOOR_KM);
    // Angle between the shift and the major axis; the ellipse's radius in that direction.
    const double theta = std::atan2(east, north) - s.h_azimuth_deg.value_or(0.0) * PI / 180;
    const double r = a * b / std::hypot(b * std::cos(theta), a * std::sin(theta));
    horizontal = shift / r;
  }
  const double dz = s.dz_km ? *s.dz_km : (e.depth_km ? s.depth_km - *e.depth_km : 0.0);
  const double vertical = std::fabs(dz) / std::max(s.depth_err_km.value_or(0.0), FLOOR_KM);
  return std::max(horizontal, vertical);
}

void text_header(std::string& out) {
  out += "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|"
         "MagAuthor|EventLocationName\n";
}

void text_line(std::string& out, const Event& e, const Solution* second, const Identities* identities) {
  std::string time;
  double lat = e.latitude, lon = e.longitude;
  std::optional<double> depth = e.depth_km;
  if (preferable(second)) {
    time = common::calendar::iso8601(std::llround(second->origin_ms / 10.0) * common::calendar::MICROS_PER_CENTISECOND, 2);
    lat = second->latitude;
    lon = second->longitude;
    depth = second->depth_km;
  } else {
    time = common::calendar::iso8601(e.origin_time(), 1);
  }
  time.pop_back();  // the text format writes the time without the zone letter
  out += event_id(e, identities);
  out += '|';
  out += time;
  out += '|';
  out += num(lat, 4);
  out += '|';
  out += num(lon, 4);
  out += '|';
  if (depth) out += num(*depth, 2);
  out += "|||||";
  if (e.magnitude) out += MAGNITUDE_TYPE;
  out += '|';
  if (e.magnitude) out += num(*e.magnitude, 1);
  out += "||\n";
}

}  // namespace catexport
