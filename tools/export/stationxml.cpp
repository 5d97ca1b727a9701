// The station file as FDSN StationXML 1.2.
//
// StationXML holds the code, the position and the elevation of a station. The other
// columns of the card (the station mark, the delay model, the delays, the magnitude
// corrections, KL, PRR, CALR, IC, DATE and HRMN) are kept as attributes of one element
// <card:stationCard> in the namespace urn:quakeloc:station-card:1 inside the station, so
// that the import can give back the same card.
#include <cmath>
#include <cstdio>
#include <string>

#include <pugixml.hpp>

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
  pugi::xml_node net = root.append_child("Network");
  net.append_attribute("code") = ascii(network).c_str();
  net.append_child("TotalNumberStations").text() = std::to_string(stations.size()).c_str();
  for (const Station& s : stations) {
    pugi::xml_node st = net.append_child("Station");
    st.append_attribute("code") = ascii(s.code).c_str();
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
    st.append_child("Latitude").text() = fixed(s.latitude, 6).c_str();
    // A longitude beyond 180 degrees (a card counting on across the 180th meridian) is
    // the same meridian between -180 and 180, as StationXML has it.
    double longitude = s.longitude;
    if (std::fabs(longitude) > 180.0) longitude = std::remainder(longitude, 360.0);
    st.append_child("Longitude").text() = fixed(longitude, 6).c_str();
    pugi::xml_node elv = st.append_child("Elevation");
    elv.append_attribute("unit") = "METERS";
    elv.text() = std::to_string(s.elevation).c_str();
    st.append_child("Site").append_child("Name").text() = ascii(s.code).c_str();
  }
  StringWriter w(out);
  doc.save(w, "  ", pugi::format_default, pugi::encoding_utf8);
}

}  // namespace catexport
