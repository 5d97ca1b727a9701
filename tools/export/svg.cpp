// An SVG map of stations and epicentres with a west-east depth section below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

// Draws stations and earthquakes as one standalone SVG page, written straight to a stream.
// write_svg first scans all positions for their extent, derives one pixel scale and the page size
// from it, and then emits the elements from back to front. The lambdas X, Y and Z turn longitude,
// latitude and depth into page pixels; the map and the section share X, so an event stands on the
// same vertical line in both. The helpers before it pick colours, symbol sizes, tick steps and
// number text and keep no state.
constexpr double PI = 3.14159265358979323846;
constexpr double MAP_WIDTH = 800;   // px of the map frame
constexpr double LEFT = 70, TOP = 50, LEGEND_WIDTH = 170;
constexpr double SECTION_HEIGHT = 220, SECTION_GAP = 70, BOTTOM = 50;

// Entries must stay in ascending order of `below`, because depth_colour takes the first limit that
// exceeds the depth. A limit belongs to the next class: exactly 10 km is drawn as 10-20 km. The
// legend lists the same table row by row.
struct DepthClass {
  double below;  // km
  const char* colour;
  const char* label;
};
constexpr DepthClass DEPTH_CLASSES[] = {{10, "#d7301f", "0-10 km"},   {20, "#fc8d59", "10-20 km"},
                                        {35, "#1a9850", "20-35 km"},  {70, "#4575b4", "35-70 km"},
                                        {1e9, "#762a83", "70 km and deeper"}};
constexpr const char* NO_DEPTH_COLOUR = "#999999";

const char* depth_colour(const std::optional<double>& z) {
  if (!z) return NO_DEPTH_COLOUR;
  for (const DepthClass& c : DEPTH_CLASSES)
    if (*z < c.below) return c.colour;
  // Reached when no limit exceeds the depth, that is from 1e9 up. The index 4 is the last entry
  // and has to follow the length of the table.
  return DEPTH_CLASSES[4].colour;
}

// Radius in pixels: magnitude 2 gives 3 + 2.5 * 2 = 8. Negative magnitudes are held at 3, the same
// size as an event without a magnitude. The legend circles repeat this formula, so the two must
// change together.
double radius(const Event& e) { return e.magnitude ? 3.0 + 2.5 * std::max(0.0, *e.magnitude) : 3.0; }

// Fixed text with one decimal, a tenth of a pixel. The scale bar label relies on there being
// exactly one decimal when it cuts off the last two characters.
std::string f(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Makes a station code fit for XML text. Control characters and bytes from 0x7F up become '?',
// since a lone high byte would break the UTF-8 declared in the header.
std::string esc(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) ? '?' : c;
  }
  return out;
}

// A tick step giving about five ticks over `span` degrees.
double tick_step(double span) {
  const double steps[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 20, 30};
  // The steps ascend, so the first one leaving at most 8 intervals is the finest allowed: a span
  // of 2.4 fails at 0.25 (9.6 intervals) and takes 0.5 (4.8). Spans above 240 degrees fall through
  // to 45.
  for (double s : steps)
    if (span / s <= 8) return s;
  return 45;
}

std::string degrees_label(double v, char pos, char neg) {
  char buf[32];
  // The sign is carried by the hemisphere letter, so the number is printed as an absolute value.
  // C2 B0 is the degree sign in UTF-8. Two decimals are enough for the finest steps, 0.05 and
  // 0.25.
  std::snprintf(buf, sizeof buf, "%.2f\xC2\xB0%c", std::fabs(v), v < 0 ? neg : pos);
  std::string s = buf;
  // 43.50 -> 43.5, 43.00 -> 43
  const std::size_t deg = s.find('\xC2');
  // Zeros are stripped from the number alone, with the degree sign and letter set aside. The
  // decimal point stops the stripping, so 0.00 ends as 0 and not as an empty string.
  std::string n = s.substr(0, deg);
  while (n.back() == '0') n.pop_back();
  if (n.back() == '.') n.pop_back();
  return n + s.substr(deg);
}

}  // namespace

void write_svg(std::ostream& out, const std::vector<Event>& events, const std::vector<Station>& stations) {
  // The limits start inside out so that the first position replaces them all. z_max starts at 20,
  // which keeps the section at least 20 km deep even when no event has a depth.
  double lat_lo = 90, lat_hi = -90, lon_lo = 180, lon_hi = -180, z_max = 20;
  auto extend = [&](double lat, double lon) {
    lat_lo = std::min(lat_lo, lat), lat_hi = std::max(lat_hi, lat);
    lon_lo = std::min(lon_lo, lon), lon_hi = std::max(lon_hi, lon);
  };
  for (const Station& s : stations) extend(s.latitude, s.longitude);
  for (const Event& e : events) {
    extend(e.latitude, e.longitude);
    if (e.depth_km) z_max = std::max(z_max, *e.depth_km);
  }
  // Still inside out means there was neither a station nor an event; the map is then centred on 0N
  // 0E.
  if (lat_lo > lat_hi) lat_lo = lat_hi = lon_lo = lon_hi = 0;
  // The margin is 8 percent of the span but at least 0.1 degree a side. A single point therefore
  // still gets a span of 0.2 degree, and the scale below never divides by zero.
  const double pad_lat = std::max(0.1, 0.08 * (lat_hi - lat_lo)), pad_lon = std::max(0.1, 0.08 * (lon_hi - lon_lo));
  lat_lo -= pad_lat, lat_hi += pad_lat, lon_lo -= pad_lon, lon_hi += pad_lon;
  // A degree of longitude shrinks with the cosine of the latitude, taken here at the middle of the
  // map. The floor of 0.05 keeps the scale finite near the poles.
  const double coslat = std::max(0.05, std::cos((lat_lo + lat_hi) / 2 * PI / 180));
  // Chosen so that the longitude span fills the frame exactly. With a span of 2 degrees at
  // latitude 60 the cosine is 0.5, giving 800 px per degree of latitude and 400 per degree of
  // longitude. The map height then follows from the latitude span.
  const double px_per_deg = MAP_WIDTH / ((lon_hi - lon_lo) * coslat);  // per degree of latitude
  const double map_height = (lat_hi - lat_lo) * px_per_deg;
  const double px_per_km = px_per_deg / KM_PER_DEGREE;
  // Rounded up to a full 10 km, so 27.3 becomes 30 and the deepest event stays within the frame.
  z_max = std::ceil(z_max / 10.0) * 10.0;
  const double section_top = TOP + map_height + SECTION_GAP;
  // Depth has its own scale, independent of px_per_km, so the section is in general not true to
  // shape.
  const double z_scale = SECTION_HEIGHT / z_max;
  const double width = LEFT + MAP_WIDTH + LEGEND_WIDTH, height = section_top + SECTION_HEIGHT + BOTTOM;

  auto X = [&](double lon) { return LEFT + (lon - lon_lo) * coslat * px_per_deg; };
  // Measured from lat_hi because SVG's y axis points down while latitude grows upward.
  auto Y = [&](double lat) { return TOP + (lat_hi - lat) * px_per_deg; };
  auto Z = [&](double z) { return section_top + z * z_scale; };

  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << f(width) << "\" height=\"" << f(height)
      << "\" viewBox=\"0 0 " << f(width) << ' ' << f(height) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out << "<rect x=\"0\" y=\"0\" width=\"" << f(width) << "\" height=\"" << f(height) << "\" fill=\"white\"/>\n";
  out << "<text x=\"" << f(LEFT) << "\" y=\"25\" font-size=\"15\">Epicentres (" << events.size()
      << " earthquakes) and stations (" << stations.size() << ")</text>\n";

  // Map frame, graticule ticks and labels.
  out << "<g class=\"frame\">\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(TOP) << "\" width=\"" << f(MAP_WIDTH)
      << "\" height=\"" << f(map_height) << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double lat_step = tick_step(lat_hi - lat_lo), lon_step = tick_step(lon_hi - lon_lo);
  // Starts at the first multiple of the step inside the frame: from 41.83 with step 0.5,
  // ceil(83.66) = 84 gives 42.0.
  for (double t = std::ceil(lat_lo / lat_step) * lat_step; t <= lat_hi; t += lat_step) {
    out << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(Y(t)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(Y(t))
        << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(Y(t) + 4)
        << "\" text-anchor=\"end\">" << degrees_label(t, 'N', 'S') << "</text>\n";
  }
  for (double t = std::ceil(lon_lo / lon_step) * lon_step; t <= lon_hi; t += lon_step) {
    out << "<line x1=\"" << f(X(t)) << "\" y1=\"" << f(TOP + map_height) << "\" x2=\"" << f(X(t)) << "\" y2=\""
        << f(TOP + map_height + 5) << "\" stroke=\"black\"/><text x=\"" << f(X(t)) << "\" y=\""
        << f(TOP + map_height + 17) << "\" text-anchor=\"middle\">" << degrees_label(t, 'E', 'W') << "</text>\n";
  }
  out << "</g>\n";

  // Horizontal errors, epicentres, stations.
  out << "<g class=\"errors\">\n";
  // Drawn before the epicentres so the symbols stay on top. The radius is the error in km at map
  // scale, unlike the epicentre symbols, whose size in pixels depends on magnitude only.
  for (const Event& e : events)
    if (e.erh_km)
      out << "<circle class=\"erh\" cx=\"" << f(X(e.longitude)) << "\" cy=\"" << f(Y(e.latitude)) << "\" r=\""
          << f(*e.erh_km * px_per_km) << "\" fill=\"none\" stroke=\"#555555\" stroke-opacity=\"0.35\"/>\n";
  out << "</g>\n<g class=\"epicentres\">\n";
  for (const Event& e : events)
    out << "<circle class=\"epicentre\" cx=\"" << f(X(e.longitude)) << "\" cy=\"" << f(Y(e.latitude)) << "\" r=\""
        << f(radius(e)) << "\" fill=\"" << depth_colour(e.depth_km)
        << "\" fill-opacity=\"0.8\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
  out << "</g>\n<g class=\"stations\">\n";
  for (const Station& s : stations) {
    const double x = X(s.longitude), y = Y(s.latitude);
    out << "<path class=\"station\" d=\"M" << f(x) << ',' << f(y - 7) << " L" << f(x + 6) << ',' << f(y + 4) << " L"
        << f(x - 6) << ',' << f(y + 4) << " Z\" fill=\"#2b2b2b\"/><text class=\"station-label\" x=\"" << f(x + 7)
        << "\" y=\"" << f(y - 5) << "\" font-size=\"10\">" << esc(s.code) << "</text>\n";
  }
  out << "</g>\n";

  // Scale bar: the longest round length up to a quarter of the map.
  double bar_km = 1;
  // The lengths ascend, so the last one that fits within 200 px wins: at 1.5 px per km, 100 km
  // takes 150 px and 200 km would take 300. If none fits, the bar stays at 1 km.
  for (double km : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0})
    if (km * px_per_km <= MAP_WIDTH / 4) bar_km = km;
  const double bx = LEFT + 15, by = TOP + map_height - 15;
  out << "<g class=\"scale\"><rect x=\"" << f(bx) << "\" y=\"" << f(by - 4) << "\" width=\"" << f(bar_km * px_per_km)
      << "\" height=\"4\" fill=\"black\"/><text x=\"" << f(bx) << "\" y=\"" << f(by - 8) << "\">"
      << f(bar_km).substr(0, f(bar_km).size() - 2) << " km</text></g>\n";

  // Legend: depth colours and magnitude sizes.
  const double lx = LEFT + MAP_WIDTH + 20;
  out << "<g class=\"legend\">\n<text x=\"" << f(lx) << "\" y=\"" << f(TOP + 10) << "\" font-weight=\"bold\">Depth</text>\n";
  double ly = TOP + 28;
  for (const DepthClass& c : DEPTH_CLASSES) {
    out << "<rect x=\"" << f(lx) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\"" << c.colour
        << "\"/><text x=\"" << f(lx + 20) << "\" y=\"" << f(ly) << "\">" << c.label << "</text>\n";
    ly += 16;
  }
  out << "<rect x=\"" << f(lx) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\"" << NO_DEPTH_COLOUR
      << "\"/><text x=\"" << f(lx + 20) << "\" y=\"" << f(ly) << "\">depth unknown</text>\n";
  ly += 30;
  out << "<text x=\"" << f(lx) << "\" y=\"" << f(ly) << "\" font-weight=\"bold\">Magnitude</text>\n";
  ly += 18;
  for (int m = 1; m <= 4; ++m) {
    const double r = 3.0 + 2.5 * m;
    out << "<circle cx=\"" << f(lx + 12) << "\" cy=\"" << f(ly + r - 6) << "\" r=\"" << f(r)
        << "\" fill=\"none\" stroke=\"black\"/><text x=\"" << f(lx + 35) << "\" y=\"" << f(ly + r - 2) << "\">"
        << m << "</text>\n";
    // Each circle's top lies at ly - 6, so advancing by the diameter plus 6 leaves a gap of 6 px
    // between circles of growing size.
    ly += 2 * r + 6;
  }
  out << "</g>\n";

  // West-east depth section on the map's longitude axis.
  out << "<g class=\"section\">\n<text x=\"" << f(LEFT) << "\" y=\"" << f(section_top - 10)
      << "\">Depth section, west to east</text>\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(section_top)
      << "\" width=\"" << f(MAP_WIDTH) << "\" height=\"" << f(SECTION_HEIGHT)
      << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double z_step = z_max <= 40 ? 10 : z_max <= 100 ? 20 : 50;
  // The small tolerance keeps the last tick when it falls on z_max itself.
  for (double z = 0; z <= z_max + 1e-9; z += z_step)
    out << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(Z(z)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(Z(z))
        << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(Z(z) + 4) << "\" text-anchor=\"end\">"
        << int(z) << " km</text>\n";
  // Same start and step as the map's longitude ticks, so both axes line up.
  for (double t = std::ceil(lon_lo / lon_step) * lon_step; t <= lon_hi; t += lon_step)
    out << "<line x1=\"" << f(X(t)) << "\" y1=\"" << f(section_top + SECTION_HEIGHT) << "\" x2=\"" << f(X(t))
        << "\" y2=\"" << f(section_top + SECTION_HEIGHT + 5) << "\" stroke=\"black\"/><text x=\"" << f(X(t))
        << "\" y=\"" << f(section_top + SECTION_HEIGHT + 17) << "\" text-anchor=\"middle\">"
        << degrees_label(t, 'E', 'W') << "</text>\n";
  // Events without a depth have no place here; they appear on the map only, in grey.
  for (const Event& e : events)
    if (e.depth_km)
      out << "<circle class=\"section-epicentre\" cx=\"" << f(X(e.longitude)) << "\" cy=\"" << f(Z(*e.depth_km))
          << "\" r=\"" << f(radius(e)) << "\" fill=\"" << depth_colour(e.depth_km)
          << "\" fill-opacity=\"0.8\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
  out << "</g>\n</svg>\n";
}

}  // namespace catexport
