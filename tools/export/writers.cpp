// QuakeML 1.2 and the FDSN event text format.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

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

// Serves both element text and attribute values. Attributes are always written in double quotes,
// which is why '"' is replaced and the apostrophe can stay.
std::string xml_escape(const std::string& s) {
  std::string out;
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
  return out;
}

// The identifier of an event: its origin time written compactly and its place in the
// record file, e.g. "20210430155148.6-3".
std::string event_key(const Event& e) {
  std::string key;
  for (char c : iso_time(e.origin_centiseconds(), 1))
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') key += c;
  // The sequence number keeps two events apart whose origin times agree to the tenth of a second.
  // Both output formats use this key, so an event can be matched between them.
  return key + "-" + std::to_string(e.sequence);
}

// Weight code of a remark (its fourth character), or -1 when it holds no digit.
int weight_code(const std::string& remark) {
  if (remark.size() < 4 || !std::isdigit(static_cast<unsigned char>(remark[3]))) return -1;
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

// Writes elements as they come, without building a tree. Nothing checks the nesting: each open
// needs a close with the same tag in the right order, or the document is malformed. The stream is
// held by reference and must outlive the object.
class Xml {
 public:
  explicit Xml(std::ostream& out) : out_(out) {}
  // `attrs` goes out as it is, so it must come from attr(), which adds the leading blank and
  // escapes the value. The same holds for empty().
  void open(const std::string& tag, const std::string& attrs = "") {
    indent();
    out_ << '<' << tag << attrs << ">\n";
    ++depth_;
  }
  // The depth drops before indenting so that the closing tag lines up with its opening one.
  void close(const std::string& tag) {
    --depth_;
    indent();
    out_ << "</" << tag << ">\n";
  }
  void leaf(const std::string& tag, const std::string& value) {
    indent();
    out_ << '<' << tag << '>' << xml_escape(value) << "</" << tag << ">\n";
  }
  void empty(const std::string& tag, const std::string& attrs) {
    indent();
    out_ << '<' << tag << attrs << "/>\n";
  }
  // A quantity: <tag><value>v</value>[<uncertainty>u</uncertainty>]</tag>
  void quantity(const std::string& tag, const std::string& value, const std::string& uncertainty = "") {
    open(tag);
    leaf("value", value);
    if (!uncertainty.empty()) leaf("uncertainty", uncertainty);
    close(tag);
  }
  void comment(const std::string& text) {
    open("comment");
    leaf("text", text);
    close("comment");
  }

 private:
  void indent() {
    for (int i = 0; i < depth_; ++i) out_ << "  ";
  }
  std::ostream& out_;
  int depth_ = 0;
};

std::string attr(const std::string& name, const std::string& value) {
  return " " + name + "=\"" + xml_escape(value) + "\"";
}

}  // namespace

void write_quakeml(std::ostream& out, const std::vector<Event>& events, const std::string& network) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Xml x(out);
  x.open("q:quakeml", attr("xmlns:q", "http://quakeml.org/xmlns/quakeml/1.2") +
                          attr("xmlns", "http://quakeml.org/xmlns/bed/1.2"));
  x.open("eventParameters", attr("publicID", "smi:local/catalogue"));
  for (const Event& e : events) {
    const std::string key = event_key(e);
    const std::string origin_id = "smi:local/origin/" + key;
    const std::string mpsp_id = "smi:local/magnitude/" + key + "/MPSP";
    const std::string k_id = "smi:local/magnitude/" + key + "/K";
    x.open("event", attr("publicID", "smi:local/event/" + key));
    x.leaf("preferredOriginID", origin_id);
    // Only MPSP can be preferred. An event with just an energy class names no preferred magnitude,
    // since the identifier would point at an element that is never written.
    if (e.magnitude) x.leaf("preferredMagnitudeID", mpsp_id);
    x.leaf("type", "earthquake");

    // Picks, and which readings give arrivals.
    int p_count = 0, s_count = 0;
    for (std::size_t i = 0; i < e.readings.size(); ++i) {
      const Reading& r = e.readings[i];
      // The position in `readings` identifies the pick, not the station code, so a station
      // occurring twice still gets distinct identifiers. The arrival loop rebuilds the same string
      // and must walk the list in the same order.
      const std::string base = "smi:local/pick/" + key + "/" + std::to_string(i + 1);
      const int p_code = weight_code(r.p_remark);
      // Codes 0 to 4 are ordinary weights. A code of 9, for example, marks an interval, while -1
      // for a missing digit does not.
      const bool interval = p_code > 4;  // an S-P interval: the absolute times carry no weight
      // Pass 0 handles P and pass 1 handles S, each skipped when the reading lacks that phase. An
      // interval reading still gets its P pick here; only its P arrival is dropped further down.
      for (int phase = 0; phase < 2; ++phase) {
        const bool is_p = phase == 0;
        if (is_p ? !r.has_p : !r.has_s) continue;
        const std::string& remark = is_p ? r.p_remark : r.s_remark;
        x.open("pick", attr("publicID", base + (is_p ? "/P" : "/S")));
        x.quantity("time", iso_time(e.phase_centiseconds(r, is_p ? r.p_seconds : r.s_seconds), 2));
        x.empty("waveformID", attr("networkCode", network) + attr("stationCode", r.station));
        if (const char* o = onset(remark)) x.leaf("onset", o);
        x.leaf("phaseHint", is_p ? "P" : "S");
        if (is_p)
          if (const char* p = polarity(remark)) x.leaf("polarity", p);
        x.leaf("evaluationMode", "manual");
        const int code = weight_code(remark);
        // The code is kept as a comment on the pick, which also preserves codes above 4 that never
        // become a timeWeight.
        if (code >= 0) {
          std::string c = "weight code " + std::to_string(code);
          if (is_p && interval) c += ": read as an S-P interval";
          x.comment(c);
        }
        x.close("pick");
      }
    }

    // Station magnitudes.
    for (std::size_t i = 0; i < e.readings.size(); ++i) {
      const Reading& r = e.readings[i];
      const std::optional<double> values[2] = {r.magnitude, r.energy_class};
      const char* types[2] = {"MPSP", "K"};
      for (int t = 0; t < 2; ++t) {
        // Absent values are skipped here and again where the contributions are listed, so each
        // contribution refers to a station magnitude that was written.
        if (!values[t]) continue;
        x.open("stationMagnitude",
               attr("publicID", "smi:local/stationmagnitude/" + key + "/" + std::to_string(i + 1) + "/" + types[t]));
        x.leaf("originID", origin_id);
        x.quantity("mag", num(*values[t], 1));
        x.leaf("type", types[t]);
        x.empty("waveformID", attr("networkCode", network) + attr("stationCode", r.station));
        x.close("stationMagnitude");
      }
    }

    // Origin.
    x.open("origin", attr("publicID", origin_id));
    x.quantity("time", iso_time(e.origin_centiseconds(), 1));
    x.quantity("latitude", num(e.latitude, 4));
    x.quantity("longitude", num(e.longitude, 4));
    // QuakeML takes depth and its uncertainty in metres, so 12.34 km is written as 12340. Without
    // erz_km the empty string suppresses the uncertainty.
    if (e.depth_km) x.quantity("depth", num(*e.depth_km * 1000.0, 0), e.erz_km ? num(*e.erz_km * 1000.0, 0) : "");
    if (e.erh_km) {
      x.open("originUncertainty");
      x.leaf("horizontalUncertainty", num(*e.erh_km * 1000.0, 0));
      x.leaf("preferredDescription", "horizontal uncertainty");
      x.close("originUncertainty");
    }
    for (std::size_t i = 0; i < e.readings.size(); ++i) {
      const Reading& r = e.readings[i];
      const std::string pick = "smi:local/pick/" + key + "/" + std::to_string(i + 1);
      const int p_code = weight_code(r.p_remark);
      const bool interval = p_code > 4;
      for (int phase = 0; phase < 2; ++phase) {
        const bool is_p = phase == 0;
        // For an interval reading the P time is not tied to the origin, so no P arrival is written
        // and the interval is represented by the S arrival alone.
        if (is_p ? (!r.has_p || interval) : !r.has_s) continue;
        const std::string& remark = is_p ? r.p_remark : r.s_remark;
        x.open("arrival", attr("publicID", "smi:local/arrival/" + key + "/" + std::to_string(i + 1) +
                                               (is_p ? "/P" : "/S")));
        x.leaf("pickID", pick + (is_p ? "/P" : "/S"));
        x.leaf("phase", is_p ? "P" : "S");
        if (r.azimuth) x.leaf("azimuth", num(*r.azimuth, 1));
        // QuakeML gives epicentral distance in degrees, hence the division; minimumDistance below
        // is converted the same way.
        x.leaf("distance", num(r.distance_km / KM_PER_DEGREE, 4));
        const std::optional<double>& res = is_p ? r.p_residual : r.s_residual;
        if (res) x.leaf("timeResidual", num(*res, 2));
        const int code = weight_code(remark);
        // Code 0 is full weight and 4 is none: code 1 gives (4 - 1) / 4 = 0.75. With no digit or a
        // code above 4 the element is left out, as the formula would go beyond 0 to 1.
        if (code >= 0 && code <= 4) x.leaf("timeWeight", num((4 - code) / 4.0, 2));
        if (!is_p && interval) x.comment("S-P interval reading: the residual is that of the interval");
        x.close("arrival");
        (is_p ? p_count : s_count)++;
      }
    }
    x.open("quality");
    // With no readings at hand the associated counts are omitted instead of being reported as 0;
    // usedPhaseCount comes from the event itself and is written regardless.
    if (!e.readings.empty()) x.leaf("associatedPhaseCount", std::to_string(p_count + s_count));
    x.leaf("usedPhaseCount", std::to_string(e.weighted_readings));
    if (!e.readings.empty()) {
      // Collects distinct codes, so a station with two readings counts once. The linear search
      // costs little for the readings of one event.
      std::vector<std::string> codes;
      for (const Reading& r : e.readings)
        if (std::find(codes.begin(), codes.end(), r.station) == codes.end()) codes.push_back(r.station);
      x.leaf("associatedStationCount", std::to_string(codes.size()));
    }
    if (e.rms) x.leaf("standardError", num(*e.rms, 2));
    x.leaf("azimuthalGap", std::to_string(e.gap));
    if (e.dmin_km) x.leaf("minimumDistance", num(*e.dmin_km / KM_PER_DEGREE, 4));
    x.close("quality");
    x.close("origin");

    // Magnitudes: MAG and the energy class, each only where it was computed.
    const std::optional<double> event_values[2] = {e.magnitude, e.energy_class};
    const char* types[2] = {"MPSP", "K"};
    const std::string ids[2] = {mpsp_id, k_id};
    for (int t = 0; t < 2; ++t) {
      if (!event_values[t]) continue;
      x.open("magnitude", attr("publicID", ids[t]));
      x.quantity("mag", num(*event_values[t], 1));
      x.leaf("type", types[t]);
      x.leaf("originID", origin_id);
      // Counts the readings that have a value of this type. It stays 0 when the event has a
      // magnitude but no station values, and stationCount is then omitted.
      int count = 0;
      for (std::size_t i = 0; i < e.readings.size(); ++i) {
        if (!(t == 0 ? e.readings[i].magnitude : e.readings[i].energy_class)) continue;
        ++count;
        x.open("stationMagnitudeContribution");
        // Must match the publicID given to the station magnitude earlier, including the one-based
        // position and the type suffix.
        x.leaf("stationMagnitudeID",
               "smi:local/stationmagnitude/" + key + "/" + std::to_string(i + 1) + "/" + types[t]);
        x.close("stationMagnitudeContribution");
      }
      if (count > 0) x.leaf("stationCount", std::to_string(count));
      x.close("magnitude");
    }
    x.close("event");
  }
  x.close("eventParameters");
  x.close("q:quakeml");
}

void write_text(std::ostream& out, const std::vector<Event>& events) {
  out << "#EventID|Time|Latitude|Longitude|Depth/km|Author|Catalog|Contributor|ContributorID|MagType|Magnitude|"
         "MagAuthor|EventLocationName\n";
  for (const Event& e : events) {
    std::string time = iso_time(e.origin_centiseconds(), 1);
    time.pop_back();  // the text format writes the time without the zone letter
    // Each row has to keep the header's 13 columns. The five bars after the depth leave Author,
    // Catalog, Contributor and ContributorID empty, and the two at the end do so for MagAuthor and
    // EventLocationName. Depth stays in km here, unlike in QuakeML, and the energy class has no
    // column.
    out << event_key(e) << '|' << time << '|' << num(e.latitude, 4) << '|' << num(e.longitude, 4) << '|'
        << (e.depth_km ? num(*e.depth_km, 2) : "") << "|||||" << (e.magnitude ? "MPSP" : "") << '|'
        << (e.magnitude ? num(*e.magnitude, 1) : "") << "||\n";
  }
}

}  // namespace catexport
