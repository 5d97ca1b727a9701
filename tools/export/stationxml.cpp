// The station file as FDSN StationXML 1.2.
//
// StationXML holds the code, the position and the elevation of a station. The other
// columns of the card (the station mark, the delay model, the delays, the magnitude
// corrections, KL, PRR, CALR, IC, DATE and HRMN) are kept as attributes of one element
// <card:stationCard> in the namespace urn:quakeloc:station-card:1 inside the station, so
// that the import can give back the same card.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include <pugixml.hpp>

#include "common/calendar.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-') s.erase(0, 1);  // no "-0.00"
  return s;
}

// Cards are ASCII; a byte outside it would not be UTF-8 and is shown as '?'.
std::string ascii(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
  return out;
}

struct StringWriter : pugi::xml_writer {
  std::string& out;
  explicit StringWriter(std::string& o) : out(o) {}
  void write(const void* data, std::size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// The start of the station's epoch from the card's DATE (yymmdd) and HRMN, ISO 8601; empty
// when the card gives no valid date.
std::string start_date(const Station& s) {
  if (s.card.date <= 0) return {};
  const int full = common::calendar::full_date(s.card.date);
  if (!common::calendar::valid_date(full)) return {};
  const int hour = s.card.hrmn / 100, minute = s.card.hrmn % 100;
  const std::optional<common::calendar::Instant> t =
      common::calendar::instant_of(full / 10000, full / 100 % 100, full % 100, hour >= 0 && hour < 24 ? hour : 0,
                                   minute >= 0 && minute < 60 ? minute : 0);
  return t ? common::calendar::iso8601(*t, 0) : std::string();
}

}  // namespace

void write_stationxml(std::string& out, const std::vector<Station>& stations, const std::string& network,
                      const std::string& source, const std::string& created) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  pugi::xml_node root = doc.append_child("FDSNStationXML");
  root.append_attribute("xmlns") = "http://www.fdsn.org/xml/station/1";
  root.append_attribute("xmlns:card") = common::STATION_CARD_NS;
  root.append_attribute("schemaVersion") = "1.2";
  root.append_child("Source").text() = ascii(source).c_str();
  root.append_child("Module").text() = "catalog-export";
  root.append_child("Created").text() = created.c_str();
  // One Network element per network, in the order the stations first name them; a
  // station without a network of its own belongs to the export's.
  std::vector<std::string> networks;
  for (const Station& s : stations) {
    const std::string n = s.network.empty() ? network : s.network;
    if (std::find(networks.begin(), networks.end(), n) == networks.end()) networks.push_back(n);
  }
  if (networks.empty()) networks.push_back(network);
  for (const std::string& n : networks) {
    pugi::xml_node net = root.append_child("Network");
    net.append_attribute("code") = ascii(n).c_str();
    int count = 0;
    for (const Station& s : stations) count += (s.network.empty() ? network : s.network) == n;
    net.append_child("TotalNumberStations").text() = std::to_string(count).c_str();
    for (const Station& s : stations) {
      if ((s.network.empty() ? network : s.network) != n) continue;
      pugi::xml_node st = net.append_child("Station");
      st.append_attribute("code") = ascii(s.own_code.empty() ? s.code : s.own_code).c_str();
      const std::string start = s.start.empty() ? start_date(s) : s.start;
      if (!start.empty()) st.append_attribute("startDate") = ascii(start).c_str();
      pugi::xml_node card = st.append_child((std::string("card:") + common::STATION_CARD_ELEMENT).c_str());
      card.append_attribute("layout") = std::string(1, s.layout).c_str();
      card.append_attribute(common::STATION_CARD_MARK) = ascii(std::string(1, s.card.mark)).c_str();
      for (const cards::StationCardAttribute& a : cards::STATION_CARD_ATTRIBUTES) {
        if (!a.in(cards::StationLayout(s.layout))) continue;
        if (a.whole)
          card.append_attribute(a.name) = s.card.*a.whole;
        else
          card.append_attribute(a.name) = fixed(double(s.card.*a.real), 2).c_str();
      }
      if (!s.own_code.empty()) card.append_attribute("code") = ascii(s.code).c_str();
      // A longitude beyond 180 degrees (a card counting on across the 180th meridian) is
      // the same meridian between -180 and 180, as StationXML has it.
      double longitude = s.longitude;
      if (std::fabs(longitude) > 180.0) longitude = std::remainder(longitude, 360.0);
      const std::string lat = fixed(s.latitude, 6), lon = fixed(longitude, 6), elevation = std::to_string(s.elevation);
      st.append_child("Latitude").text() = lat.c_str();
      st.append_child("Longitude").text() = lon.c_str();
      pugi::xml_node elv = st.append_child("Elevation");
      elv.append_attribute("unit") = "METERS";
      elv.text() = elevation.c_str();
      const std::string site = !s.site.empty() ? s.site : s.own_code.empty() ? s.code : s.own_code;
      st.append_child("Site").append_child("Name").text() = ascii(site).c_str();
      // The channels: at their own places when the station metadata gives them, else at
      // the station's (depth unknown: 0).
      for (const Station::Channel& c : s.channels) {
        pugi::xml_node ch = st.append_child("Channel");
        ch.append_attribute("code") = ascii(c.code).c_str();
        ch.append_attribute("locationCode") = ascii(c.location).c_str();
        const std::string channel_start = c.start.empty() ? start : c.start;
        if (!channel_start.empty()) ch.append_attribute("startDate") = ascii(channel_start).c_str();
        ch.append_child("Latitude").text() = (c.latitude ? fixed(*c.latitude, 6) : lat).c_str();
        ch.append_child("Longitude").text() = (c.longitude ? fixed(*c.longitude, 6) : lon).c_str();
        pugi::xml_node ce = ch.append_child("Elevation");
        ce.append_attribute("unit") = "METERS";
        ce.text() = (c.elevation ? fixed(*c.elevation, 1) : elevation).c_str();
        pugi::xml_node depth = ch.append_child("Depth");
        depth.append_attribute("unit") = "METERS";
        depth.text() = (c.depth ? fixed(*c.depth, 1) : std::string("0")).c_str();
      }
    }
  }
  StringWriter w(out);
  doc.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
}

}  // namespace catexport
