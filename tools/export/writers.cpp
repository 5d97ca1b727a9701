// QuakeML 1.2 and the FDSN event text format, written one event at a time.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

constexpr double PI = 3.14159265358979323846;

std::string num(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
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

// A station code as it may stand in a resource identifier: letters, digits and a few
// signs; anything else becomes '_'.
std::string id_part(const std::string& code) {
  std::string s = code.empty() ? "_" : code;
  for (char& c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-.*()_~'").find(c) != std::string_view::npos))
      c = '_';
  return s;
}

// Weight code of a remark (its fourth character): its digit, 0 for a blank column (the
// phase input reads a blank code as 0, full weight), or -1 for any other character.
int weight_code(const std::string& remark) {
  if (remark.size() < 4) return -1;
  if (remark[3] == ' ') return 0;
  if (!std::isdigit(static_cast<unsigned char>(remark[3]))) return -1;
  return remark[3] - '0';
}

const char* onset(const std::string& remark) {
  if (remark.empty()) return nullptr;
  if (remark[0] == 'I' || remark[0] == 'i') return "impulsive";
  if (remark[0] == 'E' || remark[0] == 'e') return "emergent";
  return nullptr;
}

const char* polarity(const std::string& p_remark) {
  if (p_remark.size() < 3) return nullptr;
  const char m = p_remark[2];
  if (m == 'C' || m == 'U' || m == 'c' || m == 'u') return "positive";
  if (m == 'D' || m == 'd') return "negative";
  return nullptr;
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
    out_ += '<';
    out_ += tag;
    out_ += '>';
    append_escaped(out_, value);
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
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
  x.quantity("time", iso_time(std::int64_t(std::llround(s.origin_ms / 10.0)), 2));
  x.quantity("latitude", num(s.latitude, 6));
  x.quantity("longitude", num(s.longitude, 6));
  x.quantity("depth", num(s.depth_km * 1000.0, 0));
  x.leaf("methodID", "smi:local/method/double-difference");
  x.leaf("evaluationMode", "automatic");
  x.creation(o);
  x.comment("double-difference relocation" + (s.flag.empty() ? std::string() : "; flag " + s.flag));
  x.close("origin");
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

void second_origin(Xml& x, const Solution& s, const std::string& id, const QuakemlOptions& o) {
  x.open("origin", attr("publicID", id));
  x.quantity("time", iso_time(std::int64_t(std::llround(s.origin_ms / 10.0)), 2),
             s.time_err_s ? num(*s.time_err_s, 3) : "");
  x.quantity("latitude", num(s.latitude, 5));
  x.quantity("longitude", num(s.longitude, 5));
  depth_quantity(x, s);
  x.leaf("methodID", "smi:local/method/global-search-robust-misfit");
  if (s.h_major_km && s.h_minor_km) {
    x.open("originUncertainty");
    x.leaf("minHorizontalUncertainty", num(*s.h_minor_km * 1000.0, 0));
    x.leaf("maxHorizontalUncertainty", num(*s.h_major_km * 1000.0, 0));
    if (s.h_azimuth_deg) x.leaf("azimuthMaxHorizontalUncertainty", num(*s.h_azimuth_deg, 1));
    x.leaf("preferredDescription", "uncertainty ellipse");
    x.leaf("confidenceLevel", "90");
    x.close("originUncertainty");
  }
  x.open("quality");
  if (s.used) x.leaf("usedPhaseCount", std::to_string(*s.used));
  if (s.rms_s) x.leaf("standardError", num(*s.rms_s, 3));
  if (s.gap_deg) x.leaf("azimuthalGap", num(*s.gap_deg, 1));
  if (s.dmin_km) x.leaf("minimumDistance", num(*s.dmin_km / KM_PER_DEGREE, 4));
  x.close("quality");
  x.leaf("evaluationMode", "automatic");
  x.creation(o);
  std::string c = "second solution";
  if (!s.flag.empty()) c += "; flag " + s.flag;
  if (s.downweighted) c += "; " + std::to_string(*s.downweighted) + " readings down-weighted";
  x.comment(c);
  x.close("origin");
}

}  // namespace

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
  x.open("event", attr("publicID", "smi:local/event/" + key));
  x.leaf("preferredOriginID", has_relocated ? relocated_id : has_second ? second_id : origin_id);
  if (e.magnitude) x.leaf("preferredMagnitudeID", mpsp_id);
  x.leaf("type", "earthquake");
  x.creation(o);

  // Picks: the time's uncertainty is the upper bound of the weight code's class; the
  // code itself is kept in an element of our own, since an S-P interval (a P code above
  // 4) has no class and the import needs it to rebuild the same card.
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    const std::string base = "smi:local/pick/" + key + "/" + reading_part(e, i);
    const bool interval = weight_code(r.p_remark) > 4;
    for (int phase = 0; phase < 2; ++phase) {
      const bool is_p = phase == 0;
      if (is_p ? !r.has_p : !r.has_s) continue;
      const std::string& remark = is_p ? r.p_remark : r.s_remark;
      const int code = weight_code(remark);
      x.open("pick", attr("publicID", base + (is_p ? "/P" : "/S")));
      x.quantity("time", iso_time(e.phase_centiseconds(r, is_p ? r.p_seconds : r.s_seconds), 2),
                 code >= 0 && code <= 4 ? shortest(o.classes.upper_bound(code)) : "");
      x.empty("waveformID", attr("networkCode", o.network) + attr("stationCode", r.station));
      if (const char* on = onset(remark)) x.leaf("onset", on);
      x.leaf("phaseHint", is_p ? "P" : "S");
      if (is_p)
        if (const char* p = polarity(remark)) x.leaf("polarity", p);
      x.leaf("evaluationMode", "manual");
      x.creation(o);
      if (code >= 0) {
        std::string c = "weight code " + std::to_string(code);
        if (is_p && interval) c += ": read as an S-P interval";
        x.comment(c);
      }
      if (code >= 0) x.leaf("ql:weightCode", std::to_string(code));
      x.close("pick");
    }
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
      x.empty("waveformID", attr("networkCode", o.network) + attr("stationCode", r.station));
      x.close("stationMagnitude");
    }
  }

  // The origin of the record.
  x.open("origin", attr("publicID", origin_id));
  x.quantity("time", iso_time(e.origin_centiseconds(), 1));
  x.quantity("latitude", num(e.latitude, 4));
  x.quantity("longitude", num(e.longitude, 4));
  if (e.depth_km) x.quantity("depth", num(*e.depth_km * 1000.0, 0), e.erz_km ? num(*e.erz_km * 1000.0, 0) : "");
  if (e.erh_km) {
    x.open("originUncertainty");
    x.leaf("horizontalUncertainty", num(*e.erh_km * 1000.0, 0));
    x.leaf("preferredDescription", "horizontal uncertainty");
    x.close("originUncertainty");
  }
  int p_count = 0, s_count = 0;
  for (std::size_t i = 0; i < e.readings.size(); ++i) {
    const Reading& r = e.readings[i];
    const std::string part = reading_part(e, i);
    const std::string pick = "smi:local/pick/" + key + "/" + part;
    const bool interval = weight_code(r.p_remark) > 4;
    for (int phase = 0; phase < 2; ++phase) {
      const bool is_p = phase == 0;
      if (is_p ? (!r.has_p || interval) : !r.has_s) continue;
      const std::string& remark = is_p ? r.p_remark : r.s_remark;
      x.open("arrival", attr("publicID", "smi:local/arrival/" + key + "/" + part + (is_p ? "/P" : "/S")));
      x.leaf("pickID", pick + (is_p ? "/P" : "/S"));
      x.leaf("phase", is_p ? "P" : "S");
      if (r.azimuth) x.leaf("azimuth", num(*r.azimuth, 1));
      x.leaf("distance", num(r.distance_km / KM_PER_DEGREE, 4));
      const std::optional<double>& res = is_p ? r.p_residual : r.s_residual;
      if (res) x.leaf("timeResidual", num(*res, 2));
      const int code = weight_code(remark);
      if (code >= 0 && code <= 4) x.leaf("timeWeight", num((4 - code) / 4.0, 2));
      if (!is_p && interval) x.comment("S-P interval reading: the residual is that of the interval");
      x.close("arrival");
      (is_p ? p_count : s_count)++;
    }
  }
  x.open("quality");
  if (!e.readings.empty()) x.leaf("associatedPhaseCount", std::to_string(p_count + s_count));
  x.leaf("usedPhaseCount", std::to_string(e.weighted_readings));
  if (!e.readings.empty()) {
    int stations = 0;
    for (std::size_t i = 0; i < e.readings.size(); ++i) {
      bool seen = false;
      for (std::size_t j = 0; j < i && !seen; ++j) seen = e.readings[j].station == e.readings[i].station;
      stations += !seen;
    }
    x.leaf("associatedStationCount", std::to_string(stations));
  }
  if (e.rms) x.leaf("standardError", num(*e.rms, 2));
  x.leaf("azimuthalGap", std::to_string(e.gap));
  if (e.dmin_km) x.leaf("minimumDistance", num(*e.dmin_km / KM_PER_DEGREE, 4));
  x.close("quality");
  x.creation(o);
  x.close("origin");

  if (has_second) second_origin(x, *second, second_id, o);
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
  if (second && second->has_position) {
    p.latitude = second->latitude;
    p.longitude = second->longitude;
    p.depth_km = second->depth_km;
    if (second->h_major_km) p.erh_km = second->h_major_km;
    if (second->depth_err_km) p.erz_km = second->depth_err_km;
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

void text_line(std::string& out, const Event& e, const Solution* second) {
  std::string time;
  double lat = e.latitude, lon = e.longitude;
  std::optional<double> depth = e.depth_km;
  if (second && second->has_position) {
    time = iso_time(std::int64_t(std::llround(second->origin_ms / 10.0)), 2);
    lat = second->latitude;
    lon = second->longitude;
    depth = second->depth_km;
  } else {
    time = iso_time(e.origin_centiseconds(), 1);
  }
  time.pop_back();  // the text format writes the time without the zone letter
  out += e.key;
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
