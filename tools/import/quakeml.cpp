// QuakeML 1.2: the picks of each event, with the phase names of its arrivals and the
// amplitudes measured on them.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "common/card_namespaces.h"
#include "tools/import/import.h"
#include "tools/import/xml.h"

namespace cardsimport {

namespace {

// The namespace URI of an element, from the xmlns declarations around it.
std::string_view namespace_uri(pugi::xml_node node) {
  std::string_view name = node.name();
  const auto colon = name.find(':');
  const std::string attr = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  for (pugi::xml_node n = node; n; n = n.parent())
    if (const pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  return {};
}

// The weight code catalog-export kept on a pick: an attribute of the phase-card namespace
// (or, in files of earlier exports, a child element of it).
std::optional<int> stated_weight_code(pugi::xml_node pick) {
  for (pugi::xml_attribute a = pick.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view name = a.name();
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.substr(colon + 1) != "weightCode") continue;
    const std::string prefix(name.substr(0, colon));
    std::string_view uri;
    for (pugi::xml_node n = pick; n && uri.empty(); n = n.parent())
      if (const pugi::xml_attribute d = n.attribute(("xmlns:" + prefix).c_str())) uri = d.value();
    if (uri != common::PHASE_CARD_NS) continue;
    const std::string t = trim(a.value());
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return t[0] - '0';
  }
  for (pugi::xml_node c = pick.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || local_name(c) != common::WEIGHT_CODE_ELEMENT || namespace_uri(c) != common::PHASE_CARD_NS)
      continue;
    const std::string t = trim(c.child_value());
    if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') return t[0] - '0';
  }
  return std::nullopt;
}

}  // namespace

char phase_kind(std::string_view name) {
  if (name.empty() || (name[0] != 'P' && name[0] != 'S')) return 0;
  const std::string_view rest = name.substr(1);
  if (rest.empty() || rest == "g" || rest == "n" || rest == "b" || rest == "*" || rest == "G" || rest == "N" ||
      rest == "B")
    return name[0];
  return 0;
}

bool ground_displacement(std::string_view type, std::string_view unit) {
  return unit == "m" && (type.empty() || type == "A");
}

std::optional<double> pick_uncertainty(std::optional<double> symmetric, std::optional<double> lower,
                                       std::optional<double> upper) {
  if (lower && upper) return (*lower + *upper) / 2;
  if (symmetric) return symmetric;
  if (lower) return lower;
  return upper;
}

namespace {

// The earthquake of one event element: its picks, with the phase names of the event's
// arrivals and its amplitudes. A pick serves only the arrivals and amplitudes of its own
// event.
PickEvent read_event(const XmlDocument& doc, pugi::xml_node ev, const PhaseOptions& options, ReadCounts& counts) {
  PickEvent out;
  out.file = doc.file();
  out.line = doc.line(ev);
  out.id = ev.attribute("publicID").value();
  out.id_from_source = !out.id.empty();
  if (out.id.empty()) out.id = doc.where(ev);

  // Arrivals: the phase names of the preferred origin first, then of the other origins.
  const std::string preferred = child_text(ev, "preferredOriginID").value_or("");
  std::vector<pugi::xml_node> origins = children(ev, "origin");
  for (std::size_t i = 0; i < origins.size(); ++i)
    if (origins[i].attribute("publicID").value() == preferred) {
      std::rotate(origins.begin(), origins.begin() + i, origins.begin() + i + 1);
      break;
    }
  if (!origins.empty() && origins.front().attribute("publicID").value() == preferred) {
    const pugi::xml_node o = origins.front();
    const std::optional<std::string> t = value_text(o, "time");
    const std::optional<Instant> when = t ? common::calendar::parse_iso8601(*t) : std::nullopt;
    const std::optional<double> lat = number(value_text(o, "latitude")), lon = number(value_text(o, "longitude")),
                                depth = number(value_text(o, "depth"));
    if (when && lat && lon && depth) out.origin = SourceOrigin{*when, *lat, *lon, *depth / 1000.0};
  }
  std::unordered_map<std::string, std::string> arrival_phase;
  std::unordered_set<std::string> referenced;
  bool has_arrivals = false;
  for (pugi::xml_node o : origins)
    for (pugi::xml_node a : children(o, "arrival")) {
      has_arrivals = true;
      const std::string id = child_text(a, "pickID").value_or("");
      referenced.insert(id);
      if (!arrival_phase.count(id)) arrival_phase[id] = child_text(a, "phase").value_or("");
    }

  std::unordered_map<std::string, std::size_t> pick_index;
  std::unordered_set<std::string> found;
  const std::vector<pugi::xml_node> picks = children(ev, "pick");
  out.picks.reserve(picks.size());  // no room beyond them: the records of every event are held
  for (pugi::xml_node p : picks) {
    const std::string id = p.attribute("publicID").value();
    found.insert(id);
    // The P of an S-P interval has no arrival of its own: the S's arrival is the
    // interval. Its kept weight code (above 4) says so.
    const std::optional<int> stated = stated_weight_code(p);
    const bool interval_p = stated && *stated > 4;
    if (has_arrivals && !referenced.count(id) && !interval_p) {
      ++counts.unreferenced;
      continue;
    }
    if (child_text(p, "evaluationStatus").value_or("") == "rejected") {
      ++counts.rejected;
      continue;
    }
    if (options.manual_only && child_text(p, "evaluationMode").value_or("") == "automatic") {
      ++counts.automatic;
      continue;
    }
    Pick k;
    k.line = doc.line(p);
    const pugi::xml_node time = child(p, "time");
    const std::optional<std::string> tv = child_text(time, "value");
    if (!time || !tv) throw ImportError(doc.where(p) + ": pick " + id + " without time/value");
    const std::optional<Instant> t = common::calendar::parse_iso8601(*tv);
    if (!t) throw ImportError(doc.where(time) + ": pick time \"" + *tv + "\" is not a date and time");
    k.time = *t;
    common::PickMetadata& m = k.source;
    m.uncertainty = number(child_text(time, "uncertainty"));
    m.lower_uncertainty = number(child_text(time, "lowerUncertainty"));
    m.upper_uncertainty = number(child_text(time, "upperUncertainty"));
    k.uncertainty = pick_uncertainty(m.uncertainty, m.lower_uncertainty, m.upper_uncertainty);
    if (k.uncertainty && *k.uncertainty < 0) k.uncertainty.reset();
    const pugi::xml_node wf = child(p, "waveformID");
    k.network = trim(wf.attribute("networkCode").value());
    k.station = trim(wf.attribute("stationCode").value());
    k.channel = trim(wf.attribute("channelCode").value());
    m.network = k.network;
    m.station = k.station;
    m.location = trim(wf.attribute("locationCode").value());
    m.channel = k.channel;
    m.evaluation_mode = child_text(p, "evaluationMode").value_or("");
    m.evaluation_status = child_text(p, "evaluationStatus").value_or("");
    m.method_id = child_text(p, "methodID").value_or("");
    m.polarity = child_text(p, "polarity").value_or("");
    m.onset = child_text(p, "onset").value_or("");
    m.pick_id = id;
    if (!wf || k.station.empty()) throw ImportError(doc.where(wf ? wf : p) + ": pick " + id + " without stationCode");
    std::string phase = arrival_phase.count(id) ? arrival_phase[id] : std::string();
    if (phase.empty()) phase = child_text(p, "phaseHint").value_or("");
    k.phase = phase_kind(phase);
    if (!k.phase) {
      ++counts.unknown_phases[phase.empty() ? "(none)" : phase];
      continue;
    }
    const std::string polarity = child_text(p, "polarity").value_or("");
    k.polarity = polarity == "positive" ? Polarity::Positive
                 : polarity == "negative" ? Polarity::Negative
                                          : Polarity::None;
    const std::string onset = child_text(p, "onset").value_or("");
    k.onset = onset == "impulsive" ? Onset::Impulsive : onset == "emergent" ? Onset::Emergent : Onset::None;
    k.weight_code = stated;
    pick_index[id] = out.picks.size();
    out.picks.push_back(std::move(k));
  }
  for (const std::string& id : referenced)
    if (!found.count(id)) ++counts.missing_picks;

  // Amplitudes of ground displacement in metres with a period: of a pick, else of a
  // station of the event.
  for (pugi::xml_node a : children(ev, "amplitude")) {
    const std::optional<double> value = number(value_text(a, "genericAmplitude"));
    const std::optional<double> period = number(value_text(a, "period"));
    const std::string unit = child_text(a, "unit").value_or("");
    const std::string type = child_text(a, "type").value_or("");
    if (!value || unit != "m") {
      ++counts.amplitudes_left;
      ++counts.amplitudes_not_metres;
      continue;
    }
    if (!ground_displacement(type, unit)) {
      ++counts.amplitudes_left;
      ++counts.amplitudes_of_type[type];
      continue;
    }
    Pick* target = nullptr;
    const std::string pick_id = child_text(a, "pickID").value_or("");
    if (!pick_id.empty()) {
      const auto it = pick_index.find(pick_id);
      if (it != pick_index.end()) target = &out.picks[it->second];
    } else {
      const pugi::xml_node wf = child(a, "waveformID");
      const std::string net = trim(wf.attribute("networkCode").value());
      const std::string sta = trim(wf.attribute("stationCode").value());
      for (Pick& k : out.picks)
        if (k.station == sta && k.network == net && (!target || k.time < target->time)) target = &k;
    }
    const double um = std::fabs(*value) * 1e6;
    const bool beyond = um < 0.005 || um >= 9999.5 || (period && (*period <= 0 || *period >= 99.995));
    if (!target || target->amplitude_um || beyond) {
      ++counts.amplitudes_left;
      ++(!target ? counts.amplitudes_unplaced : target->amplitude_um ? counts.amplitudes_second : counts.amplitudes_beyond);
      continue;
    }
    target->amplitude_um = um;
    target->period_s = period;
    target->source.amplitude_id = a.attribute("publicID").value();
    target->source.amplitude_type = type;
    target->source.amplitude_m = *value;
    target->source.period_s = period;
    ++counts.amplitudes_used;
  }
  return out;
}

// The whole document parsed at once: for files read_in_parts does not read, and for the
// messages of a file that has an error.
std::vector<PickEvent> read_whole(const std::string& file, std::string text, const PhaseOptions& options,
                                  ReadCounts& counts) {
  const XmlDocument doc(file, std::move(text));
  const pugi::xml_node root = doc.root();
  if (local_name(root) != "quakeml")
    throw ImportError(doc.where(root) + ": not QuakeML: the document element is <" + root.name() +
                      ">, not <q:quakeml>");
  const pugi::xml_node params = child(root, "eventParameters");
  if (!params) throw ImportError(doc.where(root) + ": QuakeML without eventParameters");

  std::vector<PickEvent> events;
  // Picks outside every event belong to no earthquake.
  counts.unreferenced += int(children(params, "pick").size());
  for (pugi::xml_node ev : children(params, "event")) events.push_back(read_event(doc, ev, options, counts));
  return events;
}

}  // namespace

std::vector<PickEvent> read_quakeml(const std::string& file, std::string text, const PhaseOptions& options,
                                    ReadCounts& counts, XmlReading reading) {
  const FileKind kind = file_kind(text);
  if (kind == FileKind::Text)
    throw ImportError(file + ":1: not QuakeML: the file does not begin with an XML element");
  if (reading == XmlReading::Parts) {
    // One event at a time: the picks, arrivals and amplitudes of an event are all inside
    // its element, and picks outside every event are only counted. Any error, and
    // anything the parts do not show alike, is left to the whole document.
    const ReadCounts before = counts;
    try {
      std::vector<PickEvent> events;
      int params = -1;  // the place of the first eventParameters with contents
      bool alike = true;
      const auto part = [&](const XmlDocument& doc, pugi::xml_node parent, int place) {
        if (local_name(parent) != "eventParameters" || (params >= 0 && place != params)) return;
        params = place;
        for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling()) {
          if (c.type() != pugi::node_element) continue;
          if (local_name(c) == "event") events.push_back(read_event(doc, c, options, counts));
          else if (local_name(c) == "pick") ++counts.unreferenced;
        }
      };
      const auto outline = [&](const XmlDocument& doc) {
        const pugi::xml_node root = doc.root();
        int place = 0;
        pugi::xml_node c = root.first_child();
        for (; c && !(c.type() == pugi::node_element && local_name(c) == "eventParameters"); c = c.next_sibling())
          if (c.type() == pugi::node_element) ++place;
        alike = local_name(root) == "quakeml" && c && (params < 0 || params == place);
      };
      if (read_in_parts(file, text, part, outline) && alike) return events;
    } catch (const ImportError&) {
    }
    counts = before;
  }
  return read_whole(file, std::move(text), options, counts);
}

}  // namespace cardsimport
