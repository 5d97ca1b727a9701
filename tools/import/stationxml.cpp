// FDSN StationXML 1.0 to 1.2: the Station elements of every Network.
#include <algorithm>
#include <cmath>

#include "common/card_namespaces.h"
#include "tools/import/import.h"
#include "tools/import/xml.h"

namespace cardsimport {

namespace {

// A missing attribute gives no value, which open_at treats as an unlimited bound. One that is
// present but cannot be parsed stops the import instead of passing for unlimited.
std::optional<Instant> time_attribute(const XmlDocument& doc, pugi::xml_node node, const char* name) {
  const pugi::xml_attribute a = node.attribute(name);
  if (!a) return std::nullopt;
  const std::optional<Instant> t = common::calendar::parse_iso8601(a.value());
  if (!t) throw ImportError(doc.where(node) + ": " + name + " \"" + a.value() + "\" is not a date and time");
  return t;
}

// Latitude, Longitude and Elevation of a Station or Channel; false when it has none.
bool coordinates(const XmlDocument& doc, pugi::xml_node node, StationEpoch& e) {
  const pugi::xml_node lat = child(node, "Latitude"), lon = child(node, "Longitude");
  // Only the absence of both elements counts as having none. One without the other is an error
  // below, so a half-given position never falls back to a channel or station.
  if (!lat && !lon) return false;
  const std::optional<double> la = number(trim(lat.child_value())), lo = number(trim(lon.child_value()));
  // The tests for missing values come first, so the numbers are dereferenced only when both were
  // read. The limits themselves are allowed.
  if (!lat || !lon || !la || !lo || *la < -90 || *la > 90 || *lo < -180 || *lo > 180)
    throw ImportError(doc.where(lat ? lat : node) + ": station " + e.network + "." + e.code +
                      ": no latitude and longitude in degrees (-90..90, -180..180)");
  e.latitude = *la;
  e.longitude = *lo;
  // Elevation is optional, and without it e keeps the elevation it came with. For a channel that
  // is the station's, because read_station passes a copy of the station.
  const pugi::xml_node elv = child(node, "Elevation");
  if (elv) {
    const std::optional<double> el = number(trim(elv.child_value()));
    if (!el) throw ImportError(doc.where(elv) + ": station " + e.network + "." + e.code + ": elevation \"" +
                               trim(elv.child_value()) + "\" is not a number");
    e.elevation = *el;
  }
  return true;
}

std::optional<CardColumns> card_columns(const XmlDocument& doc, pugi::xml_node sta) {
  for (pugi::xml_node c : children(sta, common::STATION_CARD_ELEMENT)) {
    std::string_view name = c.name();
    const auto colon = name.find(':');
    // pugixml does not resolve namespaces, so the prefix is looked up by hand: x:name needs a
    // declaration xmlns:x, a name without prefix a plain xmlns. The search climbs from the element
    // through its parents, and the nearest non-empty declaration wins.
    const std::string xmlns = colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    std::string_view uri;
    for (pugi::xml_node n = c; n && uri.empty(); n = n.parent())
      if (const pugi::xml_attribute a = n.attribute(xmlns.c_str())) uri = a.value();
    // An element of the same local name from another namespace is passed over; the first one that
    // matches supplies the columns.
    if (uri != common::STATION_CARD_NS) continue;
    CardColumns k;
    // Leaves v as it was when the attribute is missing, so defaults set beforehand survive.
    auto real = [&](const char* attr, double& v) {
      const pugi::xml_attribute a = c.attribute(attr);
      if (!a) return;
      const std::optional<double> n = number(trim(a.value()));
      if (!n) throw ImportError(doc.where(c) + ": " + attr + "=\"" + a.value() + "\" is not a number");
      v = *n;
    };
    // Starts from the present value, which keeps the default of a missing attribute. The range is
    // tested before the cast, since a real outside the range of int has no defined conversion. 3.0
    // is accepted, 12.5 is not.
    auto whole = [&](const char* attr, int& v) {
      double d = v;
      real(attr, d);
      if (d != std::floor(d) || d < -99999999 || d > 99999999)
        throw ImportError(doc.where(c) + ": " + attr + "=\"" + c.attribute(attr).value() + "\" is not a whole number");
      v = int(d);
    };
    // Anything but exactly one character, a missing attribute included, gives a blank mark.
    const std::string mark = c.attribute(common::STATION_CARD_MARK).value();
    k.card.mark = mark.size() == 1 ? mark[0] : ' ';
    k.card.m = 1;  // delay model 1 unless the element says otherwise
    for (std::size_t i = 0; i < cards::STATION_CARD_ATTRIBUTES.size(); ++i) {
      const cards::StationCardAttribute& attribute = cards::STATION_CARD_ATTRIBUTES[i];
      // Each table entry points to either an int or a real member of the card; a null whole
      // selects the real one.
      if (attribute.whole) {
        whole(attribute.name, k.card.*attribute.whole);
        k.written[i] = k.card.*attribute.whole;
      } else {
        double v = 0;
        real(attribute.name, v);
        // The value is kept as read, before card_real, so that check_fits tests what the file says
        // and can quote it.
        k.written[i] = v;
        k.card.*attribute.real = cards::card_real(v, 2);
      }
    }
    return k;
  }
  return std::nullopt;
}

// The epoch of one Station element of a network.
StationEpoch read_station(const XmlDocument& doc, const std::string& network, pugi::xml_node sta) {
  StationEpoch e;
  // Network and code are set before coordinates is called, because its messages name the station
  // from them.
  e.network = network;
  e.code = trim(sta.attribute("code").value());
  e.file = doc.file();
  e.line = doc.line(sta);
  if (e.code.empty()) throw ImportError(doc.where(sta) + ": Station of network " + network + " without code");
  // select_stations joins network and code with a point to form its key, so a point inside the
  // code would blur the two. Outer blanks are already trimmed; only inner ones are refused here.
  if (e.code.find_first_of(" \t.") != std::string::npos)
    throw ImportError(doc.where(sta) + ": station code \"" + e.code + "\" holds a blank or a point");
  e.start = time_attribute(doc, sta, "startDate");
  e.end = time_attribute(doc, sta, "endDate");
  e.card = card_columns(doc, sta);
  e.site = trim(child(child(sta, "Site"), "Name").child_value());
  // The start is kept twice: parsed for comparing epochs, and as text for the metadata lines.
  e.start_text = trim(sta.attribute("startDate").value());
  // Without a position of its own the station takes that of the first channel that has one.
  // from_channel makes select_stations report this.
  if (!coordinates(doc, sta, e)) {
    bool found = false;
    for (pugi::xml_node cha : children(sta, "Channel"))
      if ((found = coordinates(doc, cha, e))) break;
    if (!found)
      throw ImportError(doc.where(sta) + ": station " + network + "." + e.code +
                        " has no latitude and longitude, nor has any of its channels");
    e.from_channel = true;
  }
  // The channels open at the same time as the station, at their own places.
  for (pugi::xml_node cha : children(sta, "Channel")) {
    ChannelEpoch c;
    c.code = trim(cha.attribute("code").value());
    c.location = trim(cha.attribute("locationCode").value());
    c.start = trim(cha.attribute("startDate").value());
    // A copy, so that reading the channel's position leaves the station's untouched while messages
    // still name the station.
    StationEpoch place = e;
    if (coordinates(doc, cha, place)) {
      c.latitude = place.latitude, c.longitude = place.longitude, c.elevation = place.elevation;
    } else {
      c.latitude = e.latitude, c.longitude = e.longitude, c.elevation = e.elevation;
    }
    // A depth that is missing or not a number counts as 0.
    c.depth = number(trim(child(cha, "Depth").child_value())).value_or(0.0);
    // Tested after the coordinates, so an invalid position stops the import even in a channel
    // without code.
    if (c.code.empty()) continue;
    // Code and location together identify a channel: HHZ at 00 and HHZ at 10 are both kept, a
    // second HHZ at 00 is dropped.
    const bool again = std::any_of(e.channels.begin(), e.channels.end(), [&](const ChannelEpoch& k) {
      return k.code == c.code && k.location == c.location;
    });
    if (!again) e.channels.push_back(std::move(c));  // later epochs of a channel: the first kept
  }
  return e;
}

// The code of a Network element; throws ImportError when it has none.
std::string network_code(const XmlDocument& doc, pugi::xml_node net) {
  std::string network = trim(net.attribute("code").value());
  if (network.empty()) throw ImportError(doc.where(net) + ": Network without code");
  return network;
}

const char* const ROOT = "FDSNStationXML";

// The whole document parsed at once: for files read_in_parts does not read, and for the
// messages of a file that has an error.
std::vector<StationEpoch> read_whole(const std::string& file, std::string text) {
  const XmlDocument doc(file, std::move(text));
  const pugi::xml_node root = doc.root();
  // The local name is compared, so a root element with a namespace prefix is accepted.
  if (local_name(root) != ROOT)
    throw ImportError(doc.where(root) + ": not StationXML: the document element is <" + root.name() +
                      ">, not <FDSNStationXML>");
  std::vector<StationEpoch> out;
  for (pugi::xml_node net : children(root, "Network")) {
    const std::string network = network_code(doc, net);
    for (pugi::xml_node sta : children(net, "Station")) out.push_back(read_station(doc, network, sta));
  }
  return out;
}

}  // namespace

std::vector<StationEpoch> read_stationxml(const std::string& file, std::string text, XmlReading reading) {
  std::string root_name;
  const FileKind kind = file_kind(text, &root_name);
  if (kind == FileKind::Text)
    throw ImportError(file + ":1: not StationXML: the file does not begin with an XML element");
  if (reading == XmlReading::Parts) {
    // A stretch of the stations of one network at a time. Any error is left to the whole
    // document, for its messages.
    try {
      // Local to the attempt, so stations gathered before a failure are discarded and read_whole
      // starts from nothing.
      std::vector<StationEpoch> out;
      bool alike = true;
      const auto part = [&](const XmlDocument& doc, pugi::xml_node net, int) {
        if (local_name(net) != "Network") return;
        const std::string network = network_code(doc, net);
        for (pugi::xml_node sta : children(net, "Station")) out.push_back(read_station(doc, network, sta));
      };
      const auto outline = [&](const XmlDocument& doc) {
        // Another root element does not throw here; it makes the result unused, and read_whole
        // then reports it.
        alike = local_name(doc.root()) == ROOT;
        // The codes of networks without stations are checked here.
        for (pugi::xml_node net : children(doc.root(), "Network")) network_code(doc, net);
      };
      // text is passed without being moved, because read_whole still needs it if this attempt
      // fails.
      if (read_in_parts(file, text, part, outline) && alike) return out;
    } catch (const ImportError&) {
    }
  }
  return read_whole(file, std::move(text));
}

}  // namespace cardsimport
