// The epicentre map of catalog-export read back as XML: the legend against the marks it
// explains, the square of an earthquake without magnitude, the depth section's vertical
// exaggeration against the drawing's own scales, the coast layer against its GeoJSON
// file, bad coast files, and the map as a browser shows it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#ifdef QL_HAVE_PNG
#include <png.h>
#endif

#include "tests/run_program.h"
#include "tests/scratch.h"
#include "tools/export/export.h"

namespace {

using catexport::Event;
using catexport::Station;

constexpr double PI = 3.14159265358979323846;

Station station(const char* code, double lat, double lon) {
  Station s;
  s.code = code;
  s.latitude = lat;
  s.longitude = lon;
  return s;
}

Event event(double lat, double lon, std::optional<double> depth, std::optional<double> mag) {
  Event e;
  e.date = 210101;
  e.latitude = lat;
  e.longitude = lon;
  e.depth_km = depth;
  e.magnitude = mag;
  return e;
}

// A small network at 42-43 N, 44-45 E.
const std::vector<Station> STATIONS = {station("AAA", 42.0, 44.0), station("BBB", 43.0, 45.0),
                                       station("CCC", 42.5, 44.8)};

std::string draw(const std::vector<Event>& events, const std::vector<Station>& stations = STATIONS,
                 const catexport::MapOptions& options = {}) {
  catexport::MapExtent extent;
  for (const Station& s : stations) extent.include(s);
  for (const Event& e : events) extent.include(e);
  std::ostringstream o;
  catexport::MapWriter map(o, stations, extent, options);
  for (const Event& e : events) map.add(e);
  map.finish();
  return o.str();
}

struct Svg {
  pugi::xml_document doc;
  explicit Svg(const std::string& text) {
    const pugi::xml_parse_result r = doc.load_string(text.c_str());
    EXPECT_TRUE(r) << r.description() << " at " << r.offset;
  }
  pugi::xpath_node_set all(const std::string& xpath) const { return doc.select_nodes(xpath.c_str()); }
  pugi::xml_node one(const std::string& xpath) const {
    const pugi::xpath_node_set s = all(xpath);
    EXPECT_EQ(s.size(), 1u) << xpath;
    return s.empty() ? pugi::xml_node() : s.first().node();
  }
};

double num(const pugi::xml_node& n, const char* attr) { return n.attribute(attr).as_double(); }

// The numbers of an SVG path's "d": x, y, x, y, ...
std::vector<double> path_numbers(const std::string& d) {
  std::vector<double> v;
  std::string cur;
  for (char c : d + " ") {
    if ((c >= '0' && c <= '9') || c == '.' || c == '-') cur += c;
    else if (!cur.empty()) v.push_back(std::stod(cur)), cur.clear();
  }
  return v;
}

// The station's triangle: its apex is 7 px above the station's place.
std::pair<double, double> station_point(const Svg& svg, int index) {
  const pugi::xpath_node_set s = svg.all("//*[@class='station']");
  const std::vector<double> p = path_numbers(s[index].node().attribute("d").value());
  return {p[0], p[1] + 7};
}

TEST(ExportMap, LegendExplainsEveryMarkDrawn) {
  // One earthquake in each depth class and one without depth; magnitudes 1.0 to 3.0 and
  // one without magnitude.
  const std::vector<Event> events = {event(42.2, 44.2, 5, 1.0),    event(42.3, 44.3, 15, 2.0),
                                     event(42.4, 44.4, 30, 3.0),   event(42.5, 44.5, 50, 2.5),
                                     event(42.6, 44.6, 100, 1.4), event(42.7, 44.7, std::nullopt, 2.0),
                                     event(42.8, 44.8, 8, std::nullopt)};
  const Svg svg(draw(events));

  // Stations: one triangle in the legend, named.
  EXPECT_EQ(svg.all("//*[@class='legend']/*[@class='legend-station']").size(), 1u);
  EXPECT_TRUE(svg.one("//*[@class='legend']/text[.='station']"));

  // Depth colours: each epicentre is filled with the colour of its class in the legend.
  std::map<std::string, std::string> legend_colour;  // label -> colour
  for (const pugi::xpath_node& r : svg.all("//*[@class='legend-depth']")) {
    const std::string label = r.node().next_sibling("text").child_value();
    legend_colour[label] = r.node().attribute("fill").value();
  }
  ASSERT_EQ(legend_colour.size(), 6u);
  const char* expected_class[] = {"0-10 km", "10-20 km", "20-35 km", "35-70 km",
                                  "70 km and deeper", "depth unknown", "0-10 km"};
  const pugi::xpath_node_set marks = svg.all("//*[@class='event']/*[starts-with(@class,'epicentre')]");
  ASSERT_EQ(marks.size(), events.size());
  for (std::size_t i = 0; i < events.size(); ++i)
    EXPECT_EQ(marks[i].node().attribute("fill").value(), legend_colour[expected_class[i]]) << "event " << i;

  // Magnitudes: the type is named, the whole magnitudes 1 to 3 of the catalogue are shown,
  // and a legend circle has the size of an epicentre of that magnitude.
  EXPECT_TRUE(svg.one("//*[@class='legend']/text[.='Magnitude MPSP']"));
  std::map<std::string, double> legend_radius;
  for (const pugi::xpath_node& c : svg.all("//*[@class='legend-magnitude']"))
    legend_radius[c.node().next_sibling("text").child_value()] = num(c.node(), "r");
  EXPECT_EQ(legend_radius.size(), 3u);
  EXPECT_DOUBLE_EQ(legend_radius["1"], num(marks[0].node(), "r"));
  EXPECT_DOUBLE_EQ(legend_radius["2"], num(marks[1].node(), "r"));
  EXPECT_DOUBLE_EQ(legend_radius["3"], num(marks[2].node(), "r"));
  EXPECT_LT(num(marks[4].node(), "r"), legend_radius["2"]);  // 1.4 between 1 and 2
  EXPECT_GT(num(marks[4].node(), "r"), legend_radius["1"]);
  EXPECT_TRUE(svg.one("//*[@class='legend']/*[@class='legend-no-magnitude']"));
  EXPECT_TRUE(svg.one("//*[@class='legend']/text[.='no magnitude']"));

  // No coast given: no coast layer and no coast entry.
  EXPECT_TRUE(svg.all("//*[@class='coast']").empty());
  EXPECT_TRUE(svg.all("//*[@class='legend-coast']").empty());

  // The title counts what was drawn; the legend lies inside the picture.
  EXPECT_TRUE(svg.one("/svg/text[.='Epicentres (7 earthquakes, 2021-01-01) and stations (3)']"));
  double lowest = 0;
  for (const pugi::xpath_node& t : svg.all("//*[@class='legend']/text")) lowest = std::max(lowest, num(t.node(), "y"));
  EXPECT_LT(lowest, num(svg.doc.child("svg"), "height"));
}

TEST(ExportMap, LegendMagnitudesFollowTheCatalogueRange) {
  struct Case {
    std::vector<std::optional<double>> magnitudes;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{2.0}, {"2"}},
      {{0.4, 1.6}, {"0", "1", "2"}},
      {{-0.5, 1.2}, {"0 and less", "1", "2"}},
      {{0.0, 9.5}, {"0", "2", "4", "6", "8", "10"}},  // at most eight: every second one
      {{std::nullopt}, {}},                            // only the no-magnitude square
  };
  for (const Case& c : cases) {
    std::vector<Event> events;
    for (const auto& m : c.magnitudes) events.push_back(event(42.5, 44.5, 10, m));
    const Svg svg(draw(events));
    std::vector<std::string> labels;
    for (const pugi::xpath_node& n : svg.all("//*[@class='legend-magnitude']"))
      labels.push_back(n.node().next_sibling("text").child_value());
    EXPECT_EQ(labels, c.labels) << "first magnitude " << (c.magnitudes[0] ? *c.magnitudes[0] : -99);
    for (const pugi::xpath_node& n : svg.all("//*[@class='legend-magnitude']"))  // labels clear of the circles
      EXPECT_GT(num(n.node().next_sibling("text"), "x"), num(n.node(), "cx") + num(n.node(), "r"));
    EXPECT_TRUE(svg.one("//*[@class='legend-no-magnitude']"));
  }
}

// An earthquake without magnitude is a square centred on its epicentre, in map and section,
// not a circle that would read as magnitude 0.
TEST(ExportMap, NoMagnitudeIsASquareAtTheEpicentre) {
  const Svg svg(draw({event(43.0, 45.0, 12.0, std::nullopt), event(42.0, 44.0, 12.0, 0.0)}));
  const auto [sx, sy] = station_point(svg, 1);  // BBB, at the first epicentre
  const pugi::xml_node square = svg.one("//*[@class='epicentre-no-magnitude']");
  EXPECT_EQ(std::string(square.name()), "rect");
  EXPECT_NEAR(num(square, "x") + num(square, "width") / 2, sx, 0.11);
  EXPECT_NEAR(num(square, "y") + num(square, "height") / 2, sy, 0.11);
  const pugi::xml_node section = svg.one("//*[@class='section-epicentre-no-magnitude']");
  EXPECT_NEAR(num(section, "x") + num(section, "width") / 2, sx, 0.11);
  // Magnitude 0 is the smallest circle.
  const pugi::xml_node zero = svg.one("//*[@class='epicentre']");
  EXPECT_EQ(std::string(zero.name()), "circle");
  const auto [ax, ay] = station_point(svg, 0);
  EXPECT_NEAR(num(zero, "cx"), ax, 0.11);
  EXPECT_NEAR(num(zero, "cy"), ay, 0.11);
}

// The exaggeration written on the section is the ratio of its vertical scale (from the
// depth ticks) to its horizontal one (from the longitude ticks at the map's middle
// latitude), and the map's longitude ticks agree with its scale bar.
TEST(ExportMap, VerticalExaggerationMatchesTheDrawnScales) {
  struct Case {
    std::vector<Station> stations;
    double depth;
  };
  const Case cases[] = {
      {STATIONS, 15},                                                           // a local network
      {{station("A", 42, 40), station("B", 44, 48)}, 80},                       // regional
      {{station("A", 40.0, 20.0), station("B", 40.05, 20.05)}, 30},              // tiny: less than 1:1
      {{station("A", -33.2, -70.5), station("B", 33.0, -70.0)}, 10},             // tall: widened
      {{station("A", 42.0, 40.0), station("B", 42.2, 48.0)}, 40},                // flat: heightened
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stations[0].latitude);
    const Svg svg(draw({event(c.stations[0].latitude, c.stations[0].longitude, c.depth, 2.0)}, c.stations));
    auto ticks = [&](const std::string& group, const std::string& suffix, const char* coord) {
      std::vector<std::pair<double, double>> v;  // (value, px)
      for (const pugi::xpath_node& t : svg.all("//*[@class='" + group + "']/text[@text-anchor]")) {
        const std::string s = t.node().child_value();
        if (s.size() < suffix.size() || s.find(suffix) == std::string::npos) continue;
        double value = std::stod(s);
        if (s.back() == 'S' || s.back() == 'W') value = -value;
        v.push_back({value, num(t.node().previous_sibling("line"), coord)});
      }
      EXPECT_GE(v.size(), 2u) << group << suffix;
      return v;
    };
    const auto depth = ticks("section", " km", "y1");
    const double vertical = (depth[1].second - depth[0].second) / (depth[1].first - depth[0].first);  // px/km
    const auto lats = ticks("frame", "\xC2\xB0N", "y1").size() >= 2 ? ticks("frame", "\xC2\xB0N", "y1")
                                                                      : ticks("frame", "\xC2\xB0S", "y1");
    const double px_per_deg_lat = (lats[0].second - lats[1].second) / (lats[1].first - lats[0].first);
    const pugi::xml_node frame = svg.one("//*[@class='frame']/rect");
    const double lat_mid = lats[0].first + (lats[0].second - (num(frame, "y") + num(frame, "height") / 2)) / px_per_deg_lat;
    const auto lons = ticks("section", "\xC2\xB0", "x1");
    const double px_per_deg_lon = (lons[1].second - lons[0].second) / (lons[1].first - lons[0].first);
    const double horizontal = px_per_deg_lon / (6371.0 * PI / 180 * std::cos(lat_mid * PI / 180));  // px/km
    const std::string text = svg.one("//*[@class='exaggeration']").child_value();
    ASSERT_EQ(text.rfind("vertical exaggeration ", 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 2), ":1");
    const double written = std::stod(text.substr(22));
    EXPECT_NEAR(written, vertical / horizontal, 0.05 * vertical / horizontal) << text;
    // The map is drawn at one scale in both directions (at its middle latitude).
    EXPECT_NEAR(px_per_deg_lat / 111.19492664455873, horizontal, 0.01 * horizontal);
    // The scale bar: its length in px over its length in km.
    const pugi::xml_node bar = svg.one("//*[@class='scale']/rect");
    const double bar_km = std::stod(svg.one("//*[@class='scale']/text").child_value());
    EXPECT_NEAR(num(bar, "width") / bar_km, horizontal, 0.01 * horizontal);
    EXPECT_LE(num(frame, "height"), 800.1);  // a tall area is widened, a flat one heightened
    EXPECT_GE(num(frame, "height"), 299.9);
    for (std::size_t i = 1; i < lats.size(); ++i) EXPECT_GE(lats[i - 1].second - lats[i].second, 40 - 0.1);
  }
}

// A GeoJSON file with every kind of geometry; what lies outside the map is not drawn,
// what crosses its frame is cut at it.
TEST(ExportMap, CoastLayerFromGeoJsonClippedToTheFrame) {
  scratch::Dir dir;
  const std::string path = dir.write("coast.geojson", R"({"type": "FeatureCollection", "features": [
    {"type": "Feature", "properties": {"name": "crossing"},
     "geometry": {"type": "LineString", "coordinates": [[30.0, 42.5], [44.0, 42.0], [45.0, 43.0], [60.0, 43.0]]}},
    {"type": "Feature", "properties": null,
     "geometry": {"type": "MultiPolygon", "coordinates": [
        [[[44.2, 42.2], [44.4, 42.2], [44.4, 42.4], [44.2, 42.2]]],
        [[[44.5, 42.5], [44.7, 42.5], [44.7, 42.7], [44.5, 42.5]], [[44.55, 42.55], [44.6, 42.55], [44.6, 42.6], [44.55, 42.55]]]]}},
    {"type": "Feature", "properties": {}, "geometry": null},
    {"type": "Feature", "properties": {}, "geometry": {"type": "GeometryCollection", "geometries": [
       {"type": "Point", "coordinates": [44.5, 42.5]},
       {"type": "LineString", "coordinates": [[10.0, 10.0], [11.0, 11.0]]},
       {"type": "MultiLineString", "coordinates": [[[44.1, 42.9], [44.9, 42.9]]]},
       {"type": "Polygon", "coordinates": [[[0, 0], [100, 0], [100, 80], [0, 80], [0, 0]]]}]}}
  ]})");
  catexport::MapOptions options;
  options.coast = catexport::read_coast(path);
  EXPECT_EQ(options.coast.size(), 7u);  // 1 line, 3 rings, 2 lines and 1 ring in the collection
  const Svg svg(draw({event(42.5, 44.5, 10, 2)}, STATIONS, options));

  const pugi::xml_node frame = svg.one("//*[@class='frame']/rect");
  const double x0 = num(frame, "x"), y0 = num(frame, "y");
  const double x1 = x0 + num(frame, "width"), y1 = y0 + num(frame, "height");
  const pugi::xpath_node_set paths = svg.all("//*[@class='coast']/*[@class='coastline']");
  // Drawn: the crossing line, three rings, the inner line; not: the far line and the
  // polygon around the whole map (its ring never enters the frame).
  ASSERT_EQ(paths.size(), 5u);
  std::vector<std::vector<double>> numbers;
  for (const pugi::xpath_node& p : paths) {
    numbers.push_back(path_numbers(p.node().attribute("d").value()));
    for (std::size_t i = 0; i + 1 < numbers.back().size(); i += 2) {
      EXPECT_GE(numbers.back()[i], x0 - 0.05);
      EXPECT_LE(numbers.back()[i], x1 + 0.05);
      EXPECT_GE(numbers.back()[i + 1], y0 - 0.05);
      EXPECT_LE(numbers.back()[i + 1], y1 + 0.05);
    }
  }
  // The crossing line enters at the west edge, passes the stations AAA (44 E, 42 N) and
  // BBB (45 E, 43 N) and leaves at the east edge: four points.
  const std::vector<double>& crossing = numbers[0];
  ASSERT_EQ(crossing.size(), 8u);
  const auto [ax, ay] = station_point(svg, 0);
  const auto [bx, by] = station_point(svg, 1);
  EXPECT_NEAR(crossing[0], x0, 0.05);
  EXPECT_NEAR(crossing[2], ax, 0.11);
  EXPECT_NEAR(crossing[3], ay, 0.11);
  EXPECT_NEAR(crossing[4], bx, 0.11);
  EXPECT_NEAR(crossing[5], by, 0.11);
  EXPECT_NEAR(crossing[6], x1, 0.05);
  EXPECT_NEAR(crossing[7], by, 0.11);
  // A ring inside the frame is drawn whole: its four positions, closed.
  ASSERT_EQ(numbers[1].size(), 8u);
  EXPECT_DOUBLE_EQ(numbers[1][0], numbers[1][6]);
  EXPECT_DOUBLE_EQ(numbers[1][1], numbers[1][7]);
  // The coast is under the epicentres and named in the legend.
  EXPECT_TRUE(svg.one("//*[@class='legend-coast']"));
  const std::string text = svg.doc.select_node("/svg").node().first_child().next_sibling().attribute("class").value();
  EXPECT_EQ(text, "coast");
}

// Networks across the zero meridian and across the 180th: the map shows the area the
// short way round, west to the left, and a coast line across the 180th meridian stays
// one short line, while one on the far side of the globe is not drawn across the map.
TEST(ExportMap, AreaAcrossTheZeroOrThe180thMeridian) {
  struct Case {
    double west, east;  // signed longitudes of the western and the eastern station
    const char* middle_label;
  };
  const Case cases[] = {{-0.5, 0.5, "0\xC2\xB0" "E"}, {179.5, -179.5, "180\xC2\xB0" "E"}, {170.0, -175.0, "180\xC2\xB0" "E"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.west);
    scratch::Dir dir;
    const double far = c.west + 180 + (c.east - c.west + (c.east < c.west ? 360 : 0)) / 2;  // opposite the middle
    const std::string coast = dir.write("coast.geojson", "{\"type\": \"MultiLineString\", \"coordinates\": [[[" +
                                                             std::to_string(c.west) + ", 51.2], [" + std::to_string(c.east) +
                                                             ", 51.2]], [[" + std::to_string(far - 0.1) + ", 51.5], [" +
                                                             std::to_string(far + 0.1 > 180 ? far + 0.1 - 360 : far + 0.1) +
                                                             ", 51.5]]]}");
    catexport::MapOptions options;
    options.coast = catexport::read_coast(coast);
    const Svg svg(draw({event(51.0, c.east, 10, 2)}, {station("W", 51.0, c.west), station("E", 51.4, c.east)}, options));
    const auto [wx, wy] = station_point(svg, 0);
    const auto [ex, ey] = station_point(svg, 1);
    EXPECT_LT(wx, ex);
    const pugi::xml_node frame = svg.one("//*[@class='frame']/rect");
    EXPECT_GT(wx, num(frame, "x"));
    EXPECT_LT(ex, num(frame, "x") + num(frame, "width"));
    EXPECT_NEAR(num(svg.one("//*[@class='epicentre']"), "cx"), ex, 0.11);
    // The scale bar is that of a regional map, not of the whole globe.
    EXPECT_LE(std::stod(svg.one("//*[@class='scale']/text").child_value()), 500);
    EXPECT_TRUE(svg.one("//*[@class='frame']/text[.='" + std::string(c.middle_label) + "']"));
    // Only the line between the stations is drawn: from the western to the eastern one.
    const pugi::xpath_node_set paths = svg.all("//*[@class='coastline']");
    ASSERT_EQ(paths.size(), 1u);
    const std::vector<double> v = path_numbers(paths[0].node().attribute("d").value());
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], wx, 0.11);
    EXPECT_NEAR(v[2], ex, 0.11);
  }
}

TEST(ExportMap, BadCoastFileIsOneErrorNamingIt) {
  scratch::Dir dir;
  const struct {
    const char* name;
    const char* content;
    const char* reason;
  } cases[] = {
      {"empty.geojson", "", "not JSON"},
      {"truncated.geojson", R"({"type": "LineString", "coordinates": [[1, 2], )", "not JSON"},
      {"huge.geojson", R"({"type": "LineString", "coordinates": [[1e999, 42], [45, 43]]})", "not JSON"},
      {"array.geojson", "[1, 2]", "an object without a \"type\""},
      {"unknown.geojson", R"({"type": "Circle", "coordinates": [1, 2]})", "unknown type \"Circle\""},
      {"nocoords.geojson", R"({"type": "LineString"})", "a LineString without \"coordinates\""},
      {"text.geojson", R"({"type": "LineString", "coordinates": [["44", "42"], [45, 43]]})",
       "a position of a LineString is not [longitude, latitude]"},
      {"flat.geojson", R"({"type": "Polygon", "coordinates": [[44, 42], [45, 43]]})",
       "a position of a Polygon is not [longitude, latitude]"},
      {"far.geojson", R"({"type": "LineString", "coordinates": [[44, 95], [45, 43]]})", "outside the globe"},
      {"features.geojson", R"({"type": "FeatureCollection", "features": {}})", "are not a list"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.write(c.name, c.content);
    try {
      catexport::read_coast(path);
      ADD_FAILURE() << c.name << " was read";
    } catch (const catexport::FatalError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("coast file " + path + ": "), std::string::npos) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << what;
    }
  }
  // Deep nesting is refused, not followed.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += R"({"type": "Feature", "geometry": )";
  deep += "null" + std::string(200, '}');
  EXPECT_THROW(catexport::read_coast(dir.write("deep.geojson", deep)), catexport::FatalError);
  // Files that cannot be read.
  for (const std::string& path : {dir.file("missing.geojson"), dir.path().string()}) {
    try {
      catexport::read_coast(path);
      ADD_FAILURE() << path << " was read";
    } catch (const catexport::FatalError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("cannot open the coast file " + path + ": ", 0), 0u) << e.what();
    }
  }
}

// The kept inputs of the coast fuzz target: each is read or refused with the export's
// error, and what is read is drawn inside the frame.
TEST(ExportMap, CoastFuzzInputsReadOrRefused) {
  const std::filesystem::path kept = std::filesystem::path(QL_SOURCE_DIR) / "fuzz/corpus/fuzz_coast";
  if (!std::filesystem::is_directory(kept)) GTEST_SKIP() << "no kept inputs in " << kept;
  for (const auto& entry : std::filesystem::directory_iterator(kept)) {
    SCOPED_TRACE(entry.path().string());
    catexport::MapOptions options;
    try {
      options.coast = catexport::parse_coast(scratch::read_file(entry.path().string()), entry.path().string());
    } catch (const catexport::FatalError&) {
      continue;
    }
    const Svg svg(draw({}, STATIONS, options));
    const pugi::xml_node frame = svg.one("//*[@class='frame']/rect");
    for (const pugi::xpath_node& p : svg.all("//*[@class='coastline']")) {
      const std::vector<double> v = path_numbers(p.node().attribute("d").value());
      for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
        EXPECT_GE(v[i], num(frame, "x") - 0.05);
        EXPECT_LE(v[i + 1], num(frame, "y") + num(frame, "height") + 0.05);
      }
    }
  }
}

// The program: a bad coast file stops it with status 2 before any output is written.
TEST(ExportMap, ProgramRefusesABadCoastFileBeforeWriting) {
  const std::filesystem::path exe = scratch::program_path("catalog-export");
  if (!std::filesystem::exists(exe)) GTEST_SKIP() << "catalog-export is not built";
  scratch::Dir dir;
  const std::string data = std::string(QL_SOURCE_DIR) + "/tests/data/export/";
  const std::string coast = dir.write("coast.geojson", R"({"type": "Feature", "geometry": {"type": "Line"}})");
  const std::string map = dir.file("map.svg");
  const scratch::RunResult r = scratch::run_program(
      dir, exe, {"--stations", data + "stations_b.dat", "--map", map, "--coast", coast, data + "catalogue.dat"});
  EXPECT_EQ(r.status, 2);
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < r.err.size();) {
    const std::size_t end = r.err.find('\n', start);
    lines.push_back(r.err.substr(start, end - start));
    start = end == std::string::npos ? r.err.size() : end + 1;
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(coast), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("unknown type \"Line\""), std::string::npos) << lines[0];
  EXPECT_FALSE(std::filesystem::exists(map));
}

// The map as a browser draws it: headless Chromium takes a screenshot of the SVG; the
// picture is not blank, a station is dark where its triangle stands, an epicentre has its
// depth colour at its centre and the margin stays white.
bool on_path(const std::string& name, std::string& found) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream dirs(path);
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = (d.empty() ? std::string(".") : d) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) {
      found = candidate;
      return true;
    }
  }
  return false;
}

// A browser's picture of an SVG, or the reason there is none (then the test is skipped
// or fails as `skip` says).
struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // RGB, row by row
  std::string skip, failure;
  std::array<int, 3> at(double px, double py) const {
    const std::size_t i = (static_cast<std::size_t>(std::lround(py)) * width + std::lround(px)) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
};

Screenshot screenshot(const scratch::Dir& dir, const std::string& text) {
  Screenshot shot_image;
  std::string chromium;
  if (!on_path("chromium", chromium) && !on_path("chromium-browser", chromium)) {
    shot_image.skip = "Chromium is not installed (bash scripts/setup-deps.sh --browser installs it)";
    return shot_image;
  }
#ifndef QL_HAVE_PNG
  shot_image.skip = "libpng is not installed: the screenshot cannot be read";
  return shot_image;
#else
  const Svg svg(text);
  const std::string map = dir.write("map.svg", text);
  const int width = static_cast<int>(std::lround(num(svg.doc.child("svg"), "width")));
  const int height = static_cast<int>(std::lround(num(svg.doc.child("svg"), "height")));
  const std::string shot = dir.file("shot.png");
  std::filesystem::remove(shot);
  std::string command = "timeout 120 '" + chromium +
                        "' --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking"
                        " --disable-component-update --disable-sync --hide-scrollbars --force-device-scale-factor=1"
                        " --user-data-dir='" + dir.file("profile") + "' --window-size=" + std::to_string(width) + "," +
                        std::to_string(height) + " --screenshot='" + shot + "'";
  if (::geteuid() == 0) command += " --no-sandbox";  // the sandbox cannot run as root
  command += " 'file://" + map + "' >'" + dir.file("chromium.log") + "' 2>&1";
  const int status = std::system(command.c_str());
  if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) || !std::filesystem::exists(shot)) {
    shot_image.failure = "chromium failed:\n" + scratch::read_file(dir.file("chromium.log"));
    return shot_image;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, shot.c_str())) {
    shot_image.failure = image.message;
    return shot_image;
  }
  image.format = PNG_FORMAT_RGB;
  shot_image.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, shot_image.pixels.data(), 0, nullptr)) shot_image.failure = image.message;
  shot_image.width = static_cast<int>(image.width);
  shot_image.height = static_cast<int>(image.height);
  png_image_free(&image);
  if (shot_image.failure.empty() && (shot_image.width != width || shot_image.height != height))
    shot_image.failure = "the screenshot is not of the map's size";
  return shot_image;
#endif
}

TEST(ExportMap, ChromiumRendersTheMap) {
  scratch::Dir dir;
  // A deep red circle of magnitude 4 in the middle of the network, away from the stations.
  const std::string text = draw({event(42.5, 44.4, 5.0, 4.0), event(42.3, 44.6, 50.0, std::nullopt)});
  const Svg svg(text);
  const Screenshot shot = screenshot(dir, text);
  if (!shot.skip.empty()) GTEST_SKIP() << shot.skip;
  ASSERT_EQ(shot.failure, "");
  const std::vector<unsigned char>& pixels = shot.pixels;

  std::size_t inked = 0;
  for (std::size_t i = 0; i + 2 < pixels.size(); i += 3)
    if (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200) ++inked;
  EXPECT_GT(inked, pixels.size() / 3 / 200) << "the screenshot is (nearly) blank";
  EXPECT_LT(inked, pixels.size() / 3 / 2) << "the screenshot is mostly dark";

  const auto margin = shot.at(3, shot.height - 3);
  EXPECT_EQ(margin, (std::array<int, 3>{255, 255, 255}));
  const auto [sx, sy] = station_point(svg, 2);  // CCC: the triangle is #2b2b2b
  for (int c : shot.at(sx, sy)) EXPECT_LT(c, 90) << "station at " << sx << "," << sy;
  // #d7301f at 80 % over white.
  const pugi::xml_node circle = svg.one("//*[@class='epicentre']");
  const auto red = shot.at(num(circle, "cx"), num(circle, "cy"));
  const int expected[3] = {223, 89, 76};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(red[i], expected[i], 14) << "channel " << i;
}

// Marks that reach beyond the frame are cut at it as a browser draws them, also an
// ellipse turned by its azimuth (a clip path on a turned element turns with it): long
// ellipses at 135 degrees near the north-west corner and at 80 degrees near the west
// edge, a wide error circle and a big magnitude. Outside the frame, between its line and
// the title and labels, every pixel stays white; inside, the ellipses' far ends are drawn.
TEST(ExportMap, ChromiumCutsEveryMarkAtTheFrame) {
  scratch::Dir dir;
  catexport::MapOptions options;
  options.ellipses = true;
  options.region = catexport::MapRegion{42.0, 43.0, 44.0, 45.0};
  auto turned = [](double lat, double lon, double azimuth) {
    Event e = event(lat, lon, 10, 2.0);
    e.ellipse_major_km = 60.0;
    e.ellipse_minor_km = 3.0;
    e.ellipse_azimuth_deg = azimuth;
    return e;
  };
  Event wide = event(42.97, 44.97, 10, std::nullopt);
  wide.erh_km = 30.0;
  const std::string text =
      draw({turned(42.97, 44.03, 135.0), turned(42.5, 44.03, 80.0), wide, event(42.03, 44.03, 5.0, 9.0)}, STATIONS,
           options);
  const Svg svg(text);
  const pugi::xml_node frame = svg.one("//clipPath[@id='map-frame']/rect");
  const double left = num(frame, "x"), top = num(frame, "y"), right = left + num(frame, "width"),
               bottom = top + num(frame, "height");
  const Screenshot shot = screenshot(dir, text);
  if (!shot.skip.empty()) GTEST_SKIP() << shot.skip;
  ASSERT_EQ(shot.failure, "");
  auto white = [&](double px, double py) { return shot.at(px, py) == std::array<int, 3>{255, 255, 255}; };
  int outside_inked = 0;
  // Bands of a few px outside the frame line, above it and left of it (the latitude ticks
  // and their labels are left out).
  for (double px = left + 4; px < right - 4; px += 1)
    for (double py = top - 8; py < top - 2; py += 1) outside_inked += !white(px, py);
  for (double py = top + 4; py < bottom - 4; py += 1)
    for (double px = left - 6; px < left - 2; px += 1) {
      bool near_tick = false;
      for (const pugi::xpath_node& t : svg.all("//*[@class='frame']/line"))
        if (std::fabs(num(t.node(), "y1") - py) < 10 && num(t.node(), "y1") == num(t.node(), "y2")) near_tick = true;
      if (!near_tick) outside_inked += !white(px, py);
    }
  EXPECT_EQ(outside_inked, 0) << "marks drawn beyond the frame";
  // The end of each major axis that lies inside the frame: clockwise from north by the
  // azimuth, on the far side from the edge it crosses.
  const pugi::xpath_node_set ellipses = svg.all("//ellipse[@class='ellipse']");
  ASSERT_EQ(ellipses.size(), 2u);
  for (const pugi::xpath_node& n : ellipses) {
    const double az = std::stod(std::string(n.node().attribute("transform").value()).substr(7)) * PI / 180;
    const double ex = num(n.node(), "cx") + num(n.node(), "ry") * std::sin(az),
                 ey = num(n.node(), "cy") - num(n.node(), "ry") * std::cos(az);
    ASSERT_TRUE(ex > left + 4 && ex < right - 4 && ey > top + 4 && ey < bottom - 4) << ex << "," << ey;
    int inked = 0;
    for (int dx = -3; dx <= 3; ++dx)
      for (int dy = -3; dy <= 3; ++dy) inked += !white(ex + dx, ey + dy);
    EXPECT_GT(inked, 0) << "the ellipse's end at " << ex << "," << ey << " is drawn";
  }
}

}  // namespace

namespace {

// Ellipses of the second solutions: turned by their azimuth, sized by the map's scale,
// named in the legend; every mark cut at its frame; one earthquake is singular; thousands
// of earthquakes get smaller, lighter marks; a region given is the area shown.
TEST(ExportMap, EllipsesClippingCountsAndRegion) {
  Event e = event(42.5, 44.5, 10, 2.0);
  e.ellipse_major_km = 4.0;
  e.ellipse_minor_km = 1.0;
  e.ellipse_azimuth_deg = 30.0;
  catexport::MapOptions options;
  options.ellipses = true;
  const Svg svg(draw({e}, STATIONS, options));
  const pugi::xml_node ellipse = svg.one("//*[@class='event']/g/ellipse[@class='ellipse']");
  // 4 km of the major axis over the map's own scale: the 50 km scale bar.
  const pugi::xml_node bar = svg.one("//*[@class='scale']/rect");
  const std::string bar_text = svg.one("//*[@class='scale']/text").child_value();
  const double px_per_km = num(bar, "width") / std::stod(bar_text);
  EXPECT_NEAR(num(ellipse, "ry"), 4.0 * px_per_km, 0.1);
  EXPECT_NEAR(num(ellipse, "rx"), 1.0 * px_per_km, 0.1);
  EXPECT_EQ(std::string(ellipse.attribute("transform").value()).rfind("rotate(30.0 ", 0), 0u);
  EXPECT_TRUE(svg.one("//*[@class='legend']/text[.='90 % error ellipse']"));
  EXPECT_TRUE(svg.all("//*[@class='legend-erh']").empty());
  for (const pugi::xpath_node& m : svg.all("//*[@class='event']/*"))
    EXPECT_NE(std::string(m.node().attribute("clip-path").value()), "") << m.node().name();
  // A clip path is in the user space of the element it is on: on a turned mark it would
  // turn with it. Every mark of the map has its clip on itself or a group around it, and
  // that element is not turned.
  for (const pugi::xpath_node& m : svg.all("//*[@class='event']//*[not(self::g)] | //*[@class='stations']//*[not(self::g)]")) {
    pugi::xml_node clipped = m.node();
    while (clipped && !clipped.attribute("clip-path")) clipped = clipped.parent();
    ASSERT_TRUE(clipped) << m.node().name() << " is not cut at a frame";
    EXPECT_FALSE(clipped.attribute("transform")) << clipped.name() << " turns its own frame";
  }
  EXPECT_TRUE(svg.one("/svg/text[.='Epicentres (1 earthquake, 2021-01-01) and stations (3)']"));
  EXPECT_TRUE(svg.one("//*[@class='north']"));

  // 3000 earthquakes: the marks of magnitude 2 shrink and fade, the legend with them.
  std::vector<Event> many(3000, event(42.5, 44.5, 10, 2.0));
  const Svg crowded(draw(many));
  const pugi::xml_node mark = crowded.all("//*[@class='epicentre']").first().node();
  EXPECT_LT(num(mark, "r"), num(svg.one("//*[@class='epicentre']"), "r"));
  EXPECT_LT(num(mark, "fill-opacity"), 0.8);
  for (const pugi::xpath_node& c : crowded.all("//*[@class='legend-magnitude']")) {
    if (std::string(c.node().next_sibling("text").child_value()) == "2") {
      EXPECT_DOUBLE_EQ(num(c.node(), "r"), num(mark, "r"));
    }
  }

  // A region: its corners are the frame's.
  catexport::MapOptions zoom;
  zoom.region = catexport::MapRegion{42.4, 42.6, 44.4, 44.6};
  const Svg z(draw({e}, STATIONS, zoom));
  std::vector<std::string> lat_labels;
  for (const pugi::xpath_node& t : z.all("//*[@class='frame']/text")) lat_labels.push_back(t.node().child_value());
  EXPECT_NE(std::find(lat_labels.begin(), lat_labels.end(), "42.6\xC2\xB0N"), lat_labels.end());
  EXPECT_EQ(std::find(lat_labels.begin(), lat_labels.end(), "43\xC2\xB0N"), lat_labels.end());
}

}  // namespace
