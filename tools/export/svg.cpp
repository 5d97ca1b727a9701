// An SVG map of stations and epicentres with a west-east depth section below it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/geo.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

constexpr double MAP_WIDTH = 800;        // px of the map frame
constexpr double MAX_MAP_HEIGHT = 800;   // px; a taller area is widened to this height
constexpr double MIN_MAP_HEIGHT = 300;   // px; a flatter area is heightened to this height
constexpr double MIN_TICK_SPACING = 40;  // px between graticule ticks
constexpr double LEFT = 70, TOP = 50, LEGEND_WIDTH = 200;
constexpr double SECTION_HEIGHT = 220, SECTION_GAP = 70, BOTTOM = 50;
constexpr double NO_MAGNITUDE_HALF_SIDE = 3.5;  // px, of the square of an earthquake without magnitude
constexpr int MAX_LEGEND_MAGNITUDES = 8;
constexpr const char* COAST_COLOUR = "#5b7fa6";
constexpr long MANY_EVENTS = 300;  // beyond this the marks shrink and fade
constexpr double MIN_PAD_DEGREES = 0.02;  // the least margin around the area, about 2 km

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

// Symbol radius of a magnitude, px: it grows by 2.5 px a magnitude unit; magnitudes of
// zero and below share the smallest circle.
double magnitude_radius(double m) { return 3.0 + 2.5 * std::max(0.0, m); }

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

// A round tick step giving at most eight ticks over `span` degrees drawn over `px`, and
// none closer than MIN_TICK_SPACING.
double tick_step(double span, double px) {
  const double most = std::clamp(std::floor(px / MIN_TICK_SPACING), 2.0, 8.0);
  const double steps[] = {0.05, 0.1, 0.2, 0.25, 0.5, 1, 2, 5, 10, 20, 30};
  for (double s : steps)
    if (span / s <= most) return s;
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

// The ratio of the vertical to the horizontal scale, to two significant digits.
std::string exaggeration_label(double ratio) {
  char buf[48];
  if (ratio >= 10) std::snprintf(buf, sizeof buf, "%.0f", ratio);
  else std::snprintf(buf, sizeof buf, "%.2g", ratio);
  return std::string("vertical exaggeration ") + buf + ":1";
}

// Liang-Barsky: the part of the segment (x0,y0)-(x1,y1) inside the rectangle, as the
// parameters t0 <= t1 along it; false when no part is inside.
bool clip_segment(double x0, double y0, double x1, double y1, double xmin, double ymin, double xmax, double ymax,
                  double& t0, double& t1) {
  t0 = 0, t1 = 1;
  const double dx = x1 - x0, dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - xmin, xmax - x0, y0 - ymin, ymax - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  return true;
}

}  // namespace

void MapExtent::include(double latitude, double longitude) {
  lat_lo = std::min(lat_lo, latitude), lat_hi = std::max(lat_hi, latitude);
  lon_lo = std::min(lon_lo, longitude), lon_hi = std::max(lon_hi, longitude);
  const double east = longitude < 0 ? longitude + 360 : longitude;
  east_lo = std::min(east_lo, east), east_hi = std::max(east_hi, east);
}

void MapExtent::include(const Station& s) { include(s.latitude, s.longitude); }

void MapExtent::include_nearest(const std::vector<Station>& stations, std::size_t count) {
  if (empty()) {
    for (const Station& s : stations) include(s);
    return;
  }
  const double lat = (lat_lo + lat_hi) / 2, lon = (lon_lo + lon_hi) / 2;
  const double coslat = std::cos(lat * common::geo::kRadiansPerDegree);
  std::vector<std::pair<double, const Station*>> by_distance;
  for (const Station& s : stations) {
    const double dlon = std::remainder(s.longitude - lon, 360.0) * coslat;
    by_distance.push_back({std::hypot(s.latitude - lat, dlon), &s});
  }
  std::stable_sort(by_distance.begin(), by_distance.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < by_distance.size() && i < count; ++i) include(*by_distance[i].second);
}

void MapExtent::include(const Event& e) {
  ++events;
  include(e.latitude, e.longitude);
  if (e.depth_km) depth_max_km = std::max(depth_max_km, *e.depth_km);
  if (e.magnitude) magnitude_lo = std::min(magnitude_lo, *e.magnitude), magnitude_hi = std::max(magnitude_hi, *e.magnitude);
}

MapWriter::MapWriter(std::ostream& out, const std::vector<Station>& stations, const MapExtent& extent,
                     const MapOptions& options)
    : out_(out), stations_(stations), ellipses_(options.ellipses) {
  MapExtent e = extent;
  if (e.empty()) e.lat_lo = e.lat_hi = e.lon_lo = e.lon_hi = 0;
  // An area across the 180th meridian is narrower counted in degrees east.
  if (!extent.empty() && e.east_hi - e.east_lo < e.lon_hi - e.lon_lo) e.lon_lo = e.east_lo, e.lon_hi = e.east_hi;
  double pad_lat = std::max(MIN_PAD_DEGREES, 0.08 * (e.lat_hi - e.lat_lo));
  double pad_lon = std::max(MIN_PAD_DEGREES, 0.08 * (e.lon_hi - e.lon_lo));
  if (options.region) {  // the user's area as it stands
    e.lat_lo = options.region->south, e.lat_hi = options.region->north;
    e.lon_lo = options.region->west, e.lon_hi = options.region->east;
    if (e.lon_hi < e.lon_lo) e.lon_hi += 360;  // an area across the 180th meridian
    pad_lat = pad_lon = 0;
  }
  // Thousands of earthquakes: smaller and lighter marks, so that they do not merge into
  // one blot and the denser parts still show.
  if (extent.events > MANY_EVENTS) {
    const double thin = std::sqrt(double(MANY_EVENTS) / double(extent.events));
    symbol_scale_ = std::max(0.45, thin);
    fill_opacity_ = std::max(0.3, 0.8 * thin);
  }
  lat_lo_ = e.lat_lo - pad_lat, lat_hi_ = e.lat_hi + pad_lat;
  lon_lo_ = e.lon_lo - pad_lon, lon_hi_ = e.lon_hi + pad_lon;
  // An area much wider than tall (a network along a valley or a coast) is shown with more
  // latitude on both sides, so that the map is not a thin strip.
  const double lat_for_height =
      MIN_MAP_HEIGHT * (lon_hi_ - lon_lo_) * std::cos((lat_lo_ + lat_hi_) / 2 * common::geo::kRadiansPerDegree) /
      MAP_WIDTH;
  if (lat_for_height > lat_hi_ - lat_lo_) {
    const double mid = (lat_lo_ + lat_hi_) / 2;
    lat_lo_ = std::max(-90.0, mid - lat_for_height / 2), lat_hi_ = std::min(90.0, mid + lat_for_height / 2);
  }
  coslat_ = std::max(0.05, std::cos((lat_lo_ + lat_hi_) / 2 * common::geo::kRadiansPerDegree));
  // An area much taller than wide is shown with more longitude on both sides, so that the
  // map keeps a readable height (up to a full circle of longitude).
  const double lon_for_height = (lat_hi_ - lat_lo_) * MAP_WIDTH / (MAX_MAP_HEIGHT * coslat_);
  if (lon_for_height > lon_hi_ - lon_lo_) {
    const double wider = std::min(360.0, lon_for_height), mid = (lon_lo_ + lon_hi_) / 2;
    if (wider > lon_hi_ - lon_lo_) lon_lo_ = mid - wider / 2, lon_hi_ = mid + wider / 2;
  }
  px_per_deg_ = MAP_WIDTH / ((lon_hi_ - lon_lo_) * coslat_);  // per degree of latitude
  map_height_ = (lat_hi_ - lat_lo_) * px_per_deg_;
  px_per_km_ = px_per_deg_ / KM_PER_DEGREE;
  z_max_ = std::ceil(std::max(20.0, e.depth_max_km) / 10.0) * 10.0;
  section_top_ = TOP + map_height_ + SECTION_GAP;
  z_scale_ = SECTION_HEIGHT / z_max_;
  double legend_bottom = 0;
  const std::string legend_elements = legend(e, !options.coast.empty(), legend_bottom);
  width_ = LEFT + MAP_WIDTH + LEGEND_WIDTH;
  height_ = std::max(section_top_ + SECTION_HEIGHT + BOTTOM, legend_bottom + 20);

  out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out_ << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << f(width_) << "\" height=\"" << f(height_)
       << "\" viewBox=\"0 0 " << f(width_) << ' ' << f(height_) << "\" font-family=\"sans-serif\" font-size=\"11\">\n";
  out_ << "<rect x=\"0\" y=\"0\" width=\"" << f(width_) << "\" height=\"" << f(height_) << "\" fill=\"white\"/>\n";

  if (!options.coast.empty()) write_coast(options.coast);
  // Marks are cut at the frames of the map and of the section: nothing runs over the
  // axes, the labels or the legend.
  out_ << "<defs><clipPath id=\"map-frame\"><rect x=\"" << f(LEFT) << "\" y=\"" << f(TOP) << "\" width=\""
       << f(MAP_WIDTH) << "\" height=\"" << f(map_height_) << "\"/></clipPath><clipPath id=\"section-frame\"><rect x=\""
       << f(LEFT) << "\" y=\"" << f(section_top_) << "\" width=\"" << f(MAP_WIDTH) << "\" height=\"" << f(SECTION_HEIGHT)
       << "\"/></clipPath></defs>\n";

  // Map frame, graticule ticks and labels.
  out_ << "<g class=\"frame\">\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(TOP) << "\" width=\"" << f(MAP_WIDTH)
       << "\" height=\"" << f(map_height_) << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double lat_step = tick_step(lat_hi_ - lat_lo_, map_height_);
  const double lon_step = tick_step(lon_hi_ - lon_lo_, MAP_WIDTH);
  for (double t = std::ceil(lat_lo_ / lat_step) * lat_step; t <= lat_hi_; t += lat_step) {
    out_ << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(y(t)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(y(t))
         << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(y(t) + 4)
         << "\" text-anchor=\"end\">" << degrees_label(t, 'N', 'S') << "</text>\n";
  }
  for (double t = std::ceil(lon_lo_ / lon_step) * lon_step; t <= lon_hi_; t += lon_step) {
    out_ << "<line x1=\"" << f(x(t)) << "\" y1=\"" << f(TOP + map_height_) << "\" x2=\"" << f(x(t)) << "\" y2=\""
         << f(TOP + map_height_ + 5) << "\" stroke=\"black\"/><text x=\"" << f(x(t)) << "\" y=\""
         << f(TOP + map_height_ + 17) << "\" text-anchor=\"middle\">" << degrees_label(std::remainder(t, 360.0), 'E', 'W') << "</text>\n";
  }
  out_ << "</g>\n";

  // West-east depth section on the map's longitude axis, at the map's horizontal scale.
  out_ << "<g class=\"section\">\n<text x=\"" << f(LEFT) << "\" y=\"" << f(section_top_ - 10)
       << "\">Depth section, west to east</text>\n<text class=\"exaggeration\" x=\"" << f(LEFT + MAP_WIDTH)
       << "\" y=\"" << f(section_top_ - 10) << "\" text-anchor=\"end\">" << exaggeration_label(z_scale_ / px_per_km_)
       << "</text>\n<rect x=\"" << f(LEFT) << "\" y=\"" << f(section_top_) << "\" width=\"" << f(MAP_WIDTH)
       << "\" height=\"" << f(SECTION_HEIGHT) << "\" fill=\"none\" stroke=\"black\"/>\n";
  const double z_step = z_max_ <= 40 ? 10 : z_max_ <= 100 ? 20 : 50;
  for (double d = 0; d <= z_max_ + 1e-9; d += z_step)
    out_ << "<line x1=\"" << f(LEFT - 5) << "\" y1=\"" << f(z(d)) << "\" x2=\"" << f(LEFT) << "\" y2=\"" << f(z(d))
         << "\" stroke=\"black\"/><text x=\"" << f(LEFT - 7) << "\" y=\"" << f(z(d) + 4) << "\" text-anchor=\"end\">"
         << int(d) << " km</text>\n";
  for (double t = std::ceil(lon_lo_ / lon_step) * lon_step; t <= lon_hi_; t += lon_step)
    out_ << "<line x1=\"" << f(x(t)) << "\" y1=\"" << f(section_top_ + SECTION_HEIGHT) << "\" x2=\"" << f(x(t))
         << "\" y2=\"" << f(section_top_ + SECTION_HEIGHT + 5) << "\" stroke=\"black\"/><text x=\"" << f(x(t))
         << "\" y=\"" << f(section_top_ + SECTION_HEIGHT + 17) << "\" text-anchor=\"middle\">"
         << degrees_label(std::remainder(t, 360.0), 'E', 'W') << "</text>\n";
  out_ << "</g>\n";
  out_ << legend_elements;
}

// The error outlines fade with the marks: 0.4 for a few earthquakes, less for thousands.
std::string MapWriter::outline_opacity() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2g", 0.4 * fill_opacity_ / 0.8);
  return buf;
}

double MapWriter::near_middle(double longitude) const {
  const double mid = (lon_lo_ + lon_hi_) / 2;
  return longitude + 360 * std::round((mid - longitude) / 360);
}
double MapWriter::x(double longitude) const {
  return LEFT + (near_middle(longitude) - lon_lo_) * coslat_ * px_per_deg_;
}
double MapWriter::y(double latitude) const { return TOP + (lat_hi_ - latitude) * px_per_deg_; }
double MapWriter::z(double depth_km) const { return section_top_ + depth_km * z_scale_; }

// The coast lines as paths cut at the map frame: only what lies inside is written, so a
// large coast file costs no more than the part of it the map shows.
void MapWriter::write_coast(const std::vector<GeoLine>& lines) {
  const double xmin = LEFT, ymin = TOP, xmax = LEFT + MAP_WIDTH, ymax = TOP + map_height_;
  out_ << "<g class=\"coast\" fill=\"none\" stroke=\"" << COAST_COLOUR << "\" stroke-width=\"0.8\">\n";
  std::string d;
  for (const GeoLine& line : lines) {
    d.clear();
    bool open = false;  // the path's last point is the end of the previous segment
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const double x0 = x(line[i].longitude), y0 = y(line[i].latitude);
      const double x1 = x(line[i + 1].longitude), y1 = y(line[i + 1].latitude);
      double t0, t1;
      // A segment whose ends fall on either side of the meridian opposite the map's middle
      // runs round the far side of the globe, not across the map.
      const bool far_side = std::fabs(near_middle(line[i].longitude) - near_middle(line[i + 1].longitude)) > 180;
      if (far_side || !clip_segment(x0, y0, x1, y1, xmin, ymin, xmax, ymax, t0, t1)) {
        open = false;
        continue;
      }
      if (!open || t0 > 0) {
        d += (d.empty() ? "M" : " M") + f(x0 + t0 * (x1 - x0)) + ',' + f(y0 + t0 * (y1 - y0));
      }
      d += " L" + f(x0 + t1 * (x1 - x0)) + ',' + f(y0 + t1 * (y1 - y0));
      open = t1 == 1;
    }
    if (!d.empty()) out_ << "<path class=\"coastline\" d=\"" << d << "\"/>\n";
  }
  out_ << "</g>\n";
}

std::string MapWriter::legend(const MapExtent& extent, bool with_coast, double& bottom) const {
  std::ostringstream o;
  // The whole magnitudes over the catalogue's range, at most eight of them.
  std::vector<int> magnitudes;
  if (extent.magnitude_lo <= extent.magnitude_hi) {
    const int lo = static_cast<int>(std::floor(std::max(0.0, extent.magnitude_lo)));
    const int hi = std::max(lo, static_cast<int>(std::ceil(std::min(10.0, extent.magnitude_hi))));
    const int step = (hi - lo) / MAX_LEGEND_MAGNITUDES + 1;
    for (int m = lo; m <= hi; m += step) magnitudes.push_back(m);
  }
  const double half = std::max(12.0, magnitudes.empty() ? 0.0 : magnitude_radius(magnitudes.back()) * symbol_scale_);
  const double lx = LEFT + MAP_WIDTH + 20;  // left edge of the symbols
  const double cx = lx + half, tx = cx + half + 8;  // centre of the symbols, the text column
  double ly = TOP + 10;
  o << "<g class=\"legend\">\n";
  auto heading = [&](const std::string& text) {
    o << "<text x=\"" << f(lx) << "\" y=\"" << f(ly) << "\" font-weight=\"bold\">" << text << "</text>\n";
    ly += 20;
  };
  auto label = [&](double baseline, const std::string& text) {
    o << "<text x=\"" << f(tx) << "\" y=\"" << f(baseline) << "\">" << text << "</text>\n";
  };

  heading("Map");
  o << "<path class=\"legend-station\" d=\"M" << f(cx) << ',' << f(ly - 11) << " L" << f(cx + 6) << ',' << f(ly)
    << " L" << f(cx - 6) << ',' << f(ly) << " Z\" fill=\"#2b2b2b\"/>\n";
  label(ly, "station");
  ly += 18;
  if (ellipses_) {
    o << "<ellipse class=\"legend-ellipse\" cx=\"" << f(cx) << "\" cy=\"" << f(ly - 4) << "\" rx=\"4\" ry=\"8\" "
      << "transform=\"rotate(30 " << f(cx) << ' ' << f(ly - 4) << ")\" fill=\"none\" stroke=\"#555555\" "
      << "stroke-opacity=\"0.5\" stroke-width=\"1\"/>\n";
    label(ly, "90 % error ellipse");
  } else {
    o << "<circle class=\"legend-erh\" cx=\"" << f(cx) << "\" cy=\"" << f(ly - 4) << "\" r=\"7\" fill=\"none\" "
      << "stroke=\"#555555\" stroke-opacity=\"0.35\"/>\n";
    label(ly, "horizontal error ERH");
  }
  ly += 18;
  if (with_coast) {
    o << "<line class=\"legend-coast\" x1=\"" << f(cx - 10) << "\" y1=\"" << f(ly - 4) << "\" x2=\"" << f(cx + 10)
      << "\" y2=\"" << f(ly - 4) << "\" stroke=\"" << COAST_COLOUR << "\" stroke-width=\"0.8\"/>\n";
    label(ly, "coast or border");
    ly += 18;
  }
  ly += 14;

  heading("Depth");
  for (const DepthClass& c : DEPTH_CLASSES) {
    o << "<rect class=\"legend-depth\" x=\"" << f(cx - 7) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\""
      << c.colour << "\"/>\n";
    label(ly, c.label);
    ly += 16;
  }
  o << "<rect class=\"legend-depth\" x=\"" << f(cx - 7) << "\" y=\"" << f(ly - 9) << "\" width=\"14\" height=\"10\" fill=\""
    << NO_DEPTH_COLOUR << "\"/>\n";
  label(ly, "depth unknown");
  ly += 30;

  heading(std::string("Magnitude ") + MAGNITUDE_TYPE);
  for (int m : magnitudes) {
    const double r = magnitude_radius(m) * symbol_scale_;
    o << "<circle class=\"legend-magnitude\" cx=\"" << f(cx) << "\" cy=\"" << f(ly - 4 + r - 6) << "\" r=\"" << f(r)
      << "\" fill=\"none\" stroke=\"black\"/>\n";
    label(ly + r - 6, std::to_string(m) + (m == 0 && extent.magnitude_lo < 0 ? " and less" : ""));
    ly += 2 * r + 6;
  }
  const double h = NO_MAGNITUDE_HALF_SIDE;
  o << "<rect class=\"legend-no-magnitude\" x=\"" << f(cx - h) << "\" y=\"" << f(ly - 4 - h) << "\" width=\""
    << f(2 * h) << "\" height=\"" << f(2 * h) << "\" fill=\"none\" stroke=\"black\"/>\n";
  label(ly, "no magnitude");
  o << "</g>\n";
  bottom = ly + 6;
  return o.str();
}

// An epicentre's mark: a circle sized by magnitude, or a square when there is none, cut
// at the frame `clip`.
void MapWriter::write_mark(const char* cls, double cx, double cy, const Event& e, const char* clip) {
  if (e.magnitude) {
    out_ << "<circle class=\"" << cls << "\" cx=\"" << f(cx) << "\" cy=\"" << f(cy) << "\" r=\""
         << f(magnitude_radius(*e.magnitude) * symbol_scale_) << '"';
  } else {
    const double h = NO_MAGNITUDE_HALF_SIDE * symbol_scale_;
    out_ << "<rect class=\"" << cls << "-no-magnitude\" x=\"" << f(cx - h) << "\" y=\"" << f(cy - h) << "\" width=\""
         << f(2 * h) << "\" height=\"" << f(2 * h) << '"';
  }
  char opacity[16];
  std::snprintf(opacity, sizeof opacity, "%.2g", fill_opacity_);
  out_ << " fill=\"" << depth_colour(e.depth_km) << "\" fill-opacity=\"" << opacity << "\" stroke=\"black\" stroke-width=\""
       << (symbol_scale_ < 1 ? "0.3" : "0.5") << "\" clip-path=\"url(#" << clip << ")\"/>\n";
}

// One earthquake: its 90 % ellipse (else its horizontal error), its epicentre and its
// place in the depth section.
void MapWriter::add(const Event& e) {
  const common::calendar::Instant t = e.origin_time();
  if (events_ == 0 || t < first_) first_ = t;
  if (events_ == 0 || t > last_) last_ = t;
  ++events_;
  const double ex = x(e.longitude), ey = y(e.latitude);
  out_ << "<g class=\"event\">\n";
  if (e.ellipse_major_km && e.ellipse_minor_km) {
    // The major axis along the y axis, turned clockwise by its azimuth from north. A clip
    // path is in the user space of the element it is on, so it sits on a group around the
    // turned ellipse: on the ellipse itself the frame would turn with it.
    out_ << "<g clip-path=\"url(#map-frame)\"><ellipse class=\"ellipse\" cx=\"" << f(ex) << "\" cy=\"" << f(ey)
         << "\" rx=\"" << f(*e.ellipse_minor_km * px_per_km_) << "\" ry=\"" << f(*e.ellipse_major_km * px_per_km_)
         << "\" transform=\"rotate(" << f(e.ellipse_azimuth_deg.value_or(0)) << ' ' << f(ex) << ' ' << f(ey)
         << ")\" fill=\"none\" stroke=\"#555555\" stroke-opacity=\"" << outline_opacity()
         << "\" stroke-width=\"" << (symbol_scale_ < 1 ? "0.5" : "1") << "\"/></g>\n";
  } else if (e.erh_km) {
    out_ << "<circle class=\"erh\" cx=\"" << f(ex) << "\" cy=\"" << f(ey) << "\" r=\"" << f(*e.erh_km * px_per_km_)
         << "\" fill=\"none\" stroke=\"#555555\" stroke-opacity=\"" << outline_opacity()
         << "\" clip-path=\"url(#map-frame)\"/>\n";
  }
  write_mark("epicentre", ex, ey, e, "map-frame");
  if (e.depth_km) write_mark("section-epicentre", ex, z(*e.depth_km), e, "section-frame");
  out_ << "</g>\n";
}

void MapWriter::finish() {
  if (finished_) return;
  finished_ = true;
  out_ << "<g class=\"stations\" clip-path=\"url(#map-frame)\">\n";
  for (const Station& s : stations_) {
    const double sx = x(s.longitude), sy = y(s.latitude);
    out_ << "<path class=\"station\" d=\"M" << f(sx) << ',' << f(sy - 7) << " L" << f(sx + 6) << ',' << f(sy + 4)
         << " L" << f(sx - 6) << ',' << f(sy + 4) << " Z\" fill=\"#2b2b2b\"/><text class=\"station-label\" x=\""
         << f(sx + 7) << "\" y=\"" << f(sy - 5) << "\" font-size=\"10\">" << esc(s.own_code.empty() ? s.code : s.own_code)
         << "</text>\n";
  }
  out_ << "</g>\n";

  // Scale bar: the longest round length up to a quarter of the map.
  double bar_km = 1;
  for (double km : {1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0})
    if (km * px_per_km_ <= MAP_WIDTH / 4) bar_km = km;
  const double bx = LEFT + 15, by = TOP + map_height_ - 15;
  out_ << "<g class=\"scale\"><rect x=\"" << f(bx) << "\" y=\"" << f(by - 4) << "\" width=\""
       << f(bar_km * px_per_km_) << "\" height=\"4\" fill=\"black\"/><text x=\"" << f(bx) << "\" y=\"" << f(by - 8)
       << "\">" << static_cast<int>(bar_km) << " km</text></g>\n";

  // North arrow above the upper right corner of the map, clear of the marks.
  const double nx = LEFT + MAP_WIDTH - 6, ny = 12;
  out_ << "<g class=\"north\"><path d=\"M" << f(nx) << ',' << f(ny) << " L" << f(nx + 6) << ',' << f(ny + 22) << " L"
       << f(nx) << ',' << f(ny + 17) << " L" << f(nx - 6) << ',' << f(ny + 22) << " Z\" fill=\"black\"/><text x=\""
       << f(nx - 10) << "\" y=\"" << f(ny + 20) << "\" text-anchor=\"end\" font-weight=\"bold\">N</text></g>\n";

  // The title: what was drawn and the time span of the earthquakes.
  std::string span;
  if (events_ > 0) {
    const std::string first = common::calendar::iso8601_date(first_), last = common::calendar::iso8601_date(last_);
    span = ", " + first + (last != first ? " to " + last : std::string());
  }
  out_ << "<text x=\"" << f(LEFT) << "\" y=\"25\" font-size=\"15\">Epicentres (" << events_
       << (events_ == 1 ? " earthquake" : " earthquakes") << span << ") and stations (" << stations_.size()
       << ")</text>\n";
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
