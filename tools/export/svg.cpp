// An SVG map of stations and epicentres with a west-east depth section below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double MAP_WIDTH = 800;   // px of the map frame
constexpr double LEFT = 70, TOP = 50, LEGEND_WIDTH = 170;
constexpr double SECTION_HEIGHT = 220, SECTION_GAP = 70, BOTTOM = 50;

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
  return DEPTH_CLASSES[4].colour;
}

double radius(const Event& e) { return e.magnitude ? 3.0 + 2.5 * std::max(0.0, *e.magnitude) : 3.0; }

std::string f(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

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
  for (double s : steps)
    if (span / s <= 8) return s;
  return 45;
}

std::string degrees_label(double v, char pos, char neg) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f\xC2\xB0%c", std::fabs(v), v < 0 ? neg : pos);
  std::string s = buf;
  // 43.50 -> 43.5, 43.00 -> 43
  const std::size_t deg = s.find('\xC2');
  std::string n = s.substr(0, deg);
  while (n.back() == '0') n.pop_back();
  if (n.back() == '.') n.pop_back();
  return n + s.substr(deg);
}

}  // namespace

void MapExtent::include(double latitude, double longitude) {
  lat_lo = std::min(lat_lo, latitude), lat_hi = std::max(lat_hi, latitude);
  lon_lo = std::min(lon_lo, longitude), lon_hi = std::max(lon_hi, longitude);
}

void MapExtent::include(const Station& s) { include(s.latitude, s.longitude); }

void MapExtent::include(const Event& e) {
  include(e.latitude, e.longitude);
  if (e.depth_km) depth_max_km = std::max(depth_max_km, *e.depth_km);
}

MapWriter::MapWriter(std::ostream& out, const std::vector<Station>& stations, const MapExtent& extent)
    : out_(out), stations_(stations) {
  MapExtent e = extent;
  if (e.empty()) e.lat_lo = e.lat_hi = e.lon_lo = e.lon_hi = 0;
  const double pad_lat = std::max(0.1, 0.08 * (e.lat_hi - e.lat_lo));
  const double pad_lon = std::max(0.1, 0.08 * (e.lon_hi - e.lon_lo));
  lat_lo_ = e.lat_lo - pad_lat, lat_hi_ = e.lat_hi + pad_lat;
  lon_lo_ = e.lon_lo - pad_lon, lon_hi_ = e.lon_hi + pad_lon;
  coslat_ = std::max(0.05, std::cos((lat_lo_ + lat_hi_) / 2 * PI / 180));
  px_per_deg_ = MAP_WIDTH / ((lon_hi_ - lon_lo_) * coslat_);  // per degree of latitude
  map_height_ = (lat_hi_ - lat_lo_) * px_per_deg_;
  px_per_km_ = px_per_deg_ / KM_PER_DEGREE;
  z_max_ = std::ceil(std::max(20.0, e.depth_max_km) / 10.0) * 10.0;
  section_top_ = TOP + map_height_ + SECTION_GAP;
  z_scale_ = SECTION_HEIGHT / z_max_;
  width_ = LEFT + MAP_WIDTH + LEGEND_WIDTH, height_ = section_top_ + SECTION_HEIGHT + BOTTOM;

  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << f(width_) << "\" height=\"" << f(height_)
       << "\" viewBox=\"0 0 " << f(width_) << ' ' << f(height_) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out_ << "<rect x=\"0\" y=\"0\" width=\"" << f(width_) << "\" height=\"" << f(height_) << "\" fill=\"white\"/>\n";

  // Map frame, graticule ticks and labels.
  out_ << "<g class=\"frame\">\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(TOP) << "\" width=\"" << f(MAP_WIDTH)
       << "\" height=\"" << f(map_height_) << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double lat_step = tick_step(lat_hi_ - lat_lo_), lon_step = tick_step(lon_hi_ - lon_lo_);
  for (double t = std::ceil(lat_lo_ / lat_step) * lat_step; t <= lat_hi_; t += lat_step) {
    out_ << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(y(t)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(y(t))
         << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(y(t) + 4)
         << "\" text-anchor=\"end\">" << degrees_label(t, 'N', 'S') << "</text>\n";
  }
  for (double t = std::ceil(lon_lo_ / lon_step) * lon_step; t <= lon_hi_; t += lon_step) {
    out_ << "<line x1=\"" << f(x(t)) << "\" y1=\"" << f(TOP + map_height_) << "\" x2=\"" << f(x(t)) << "\" y2=\""
         << f(TOP + map_height_ + 5) << "\" stroke=\"black\"/><text x=\"" << f(x(t)) << "\" y=\""
         << f(TOP + map_height_ + 17) << "\" text-anchor=\"middle\">" << degrees_label(t, 'E', 'W') << "</text>\n";
  }
  out_ << "</g>\n";

  // West-east depth section on the map's longitude axis.
  out_ << "<g class=\"section\">\n<text x=\"" << f(LEFT) << "\" y=\"" << f(section_top_ - 10)
       << "\">Depth section, west to east</text>\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(section_top_)
       << "\" width=\"" << f(MAP_WIDTH) << "\" height=\"" << f(SECTION_HEIGHT)
       << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double z_step = z_max_ <= 40 ? 10 : z_max_ <= 100 ? 20 : 50;
  for (double d = 0; d <= z_max_ + 1e-9; d += z_step)
    out_ << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(z(d)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(z(d))
         << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(z(d) + 4) << "\" text-anchor=\"end\">"
         << int(d) << " km</text>\n";
  for (double t = std::ceil(lon_lo_ / lon_step) * lon_step; t <= lon_hi_; t += lon_step)
    out_ << "<line x1=\"" << f(x(t)) << "\" y1=\"" << f(section_top_ + SECTION_HEIGHT) << "\" x2=\"" << f(x(t))
         << "\" y2=\"" << f(section_top_ + SECTION_HEIGHT + 5) << "\" stroke=\"black\"/><text x=\"" << f(x(t))
         << "\" y=\"" << f(section_top_ + SECTION_HEIGHT + 17) << "\" text-anchor=\"middle\">"
         << degrees_label(t, 'E', 'W') << "</text>\n";
  out_ << "</g>\n";
}

double MapWriter::x(double longitude) const { return LEFT + (longitude - lon_lo_) * coslat_ * px_per_deg_; }
double MapWriter::y(double latitude) const { return TOP + (lat_hi_ - latitude) * px_per_deg_; }
double MapWriter::z(double depth_km) const { return section_top_ + depth_km * z_scale_; }

// One earthquake: its horizontal error, its epicentre and its place in the depth section.
void MapWriter::add(const Event& e) {
  ++events_;
  const double ex = x(e.longitude), ey = y(e.latitude);
  out_ << "<g class=\"event\">\n";
  if (e.erh_km)
    out_ << "<circle class=\"erh\" cx=\"" << f(ex) << "\" cy=\"" << f(ey) << "\" r=\"" << f(*e.erh_km * px_per_km_)
         << "\" fill=\"none\" stroke=\"#555555\" stroke-opacity=\"0.35\"/>\n";
  out_ << "<circle class=\"epicentre\" cx=\"" << f(ex) << "\" cy=\"" << f(ey) << "\" r=\"" << f(radius(e))
       << "\" fill=\"" << depth_colour(e.depth_km) << "\" fill-opacity=\"0.8\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
  if (e.depth_km)
    out_ << "<circle class=\"section-epicentre\" cx=\"" << f(ex) << "\" cy=\"" << f(z(*e.depth_km)) << "\" r=\""
         << f(radius(e)) << "\" fill=\"" << depth_colour(e.depth_km)
         << "\" fill-opacity=\"0.8\" stroke=\"black\" stroke-width=\"0.5\"/>\n";
  out_ << "</g>\n";
}

void MapWriter::finish() {
  if (finished_) return;
  finished_ = true;
  out_ << "<g class=\"stations\">\n";
  for (const Station& s : stations_) {
    const double sx = x(s.longitude), sy = y(s.latitude);
    out_ << "<path class=\"station\" d=\"M" << f(sx) << ',' << f(sy - 7) << " L" << f(sx + 6) << ',' << f(sy + 4)
         << " L" << f(sx - 6) << ',' << f(sy + 4) << " Z\" fill=\"#2b2b2b\"/><text class=\"station-label\" x=\""
         << f(sx + 7) << "\" y=\"" << f(sy - 5) << "\" font-size=\"10\">" << esc(s.code) << "</text>\n";
  }
  out_ << "</g>\n";

  // Scale bar: the longest round length up to a quarter of the map.
  double bar_km = 1;
  for (double km : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0})
    if (km * px_per_km_ <= MAP_WIDTH / 4) bar_km = km;
  const double bx = LEFT + 15, by = TOP + map_height_ - 15;
  out_ << "<g class=\"scale\"><rect x=\"" << f(bx) << "\" y=\"" << f(by - 4) << "\" width=\""
       << f(bar_km * px_per_km_) << "\" height=\"4\" fill=\"black\"/><text x=\"" << f(bx) << "\" y=\"" << f(by - 8)
       << "\">" << f(bar_km).substr(0, f(bar_km).size() - 2) << " km</text></g>\n";

  // Legend: depth colours and magnitude sizes.
  const double lx = LEFT + MAP_WIDTH + 20;
  out_ << "<g class=\"legend\">\n<text x=\"" << f(lx) << "\" y=\"" << f(TOP + 10)
       << "\" font-weight=\"bold\">Depth</text>\n";
  double ly = TOP + 28;
  for (const DepthClass& c : DEPTH_CLASSES) {
    out_ << "<rect x=\"" << f(lx) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\"" << c.colour
         << "\"/><text x=\"" << f(lx + 20) << "\" y=\"" << f(ly) << "\">" << c.label << "</text>\n";
    ly += 16;
  }
  out_ << "<rect x=\"" << f(lx) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\"" << NO_DEPTH_COLOUR
       << "\"/><text x=\"" << f(lx + 20) << "\" y=\"" << f(ly) << "\">depth unknown</text>\n";
  ly += 30;
  out_ << "<text x=\"" << f(lx) << "\" y=\"" << f(ly) << "\" font-weight=\"bold\">Magnitude</text>\n";
  ly += 18;
  for (int m = 1; m <= 4; ++m) {
    const double r = 3.0 + 2.5 * m;
    out_ << "<circle cx=\"" << f(lx + 12) << "\" cy=\"" << f(ly + r - 6) << "\" r=\"" << f(r)
         << "\" fill=\"none\" stroke=\"black\"/><text x=\"" << f(lx + 35) << "\" y=\"" << f(ly + r - 2) << "\">" << m
         << "</text>\n";
    ly += 2 * r + 6;
  }
  out_ << "</g>\n";

  out_ << "<text x=\"" << f(LEFT) << "\" y=\"25\" font-size=\"15\">Epicentres (" << events_
       << " earthquakes) and stations (" << stations_.size() << ")</text>\n";
  out_ << "</svg>\n";
}

void write_svg(std::ostream& out, const std::vector<Event>& events, const std::vector<Station>& stations) {
  MapExtent extent;
  for (const Station& s : stations) extent.include(s);
  for (const Event& e : events) extent.include(e);
  MapWriter map(out, stations, extent);
  for (const Event& e : events) map.add(e);
  map.finish();
}

}  // namespace catexport
