// Coastlines and borders for the map, from a GeoJSON file (RFC 7946): positions are
// [longitude, latitude] in signed degrees.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "common/files.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

using nlohmann::json;

// Geometry collections and features nest; a file nested deeper than this is not a map.
constexpr int MAX_NESTING = 32;

struct CoastReader {
  const std::string& path;
  std::vector<GeoLine>& lines;

  [[noreturn]] void fail(const std::string& what) const {
    throw FatalError("coast file " + path + ": not GeoJSON lines or polygons: " + what);
  }

  GeoPoint position(const json& p, const char* type) const {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number())
      fail(std::string("a position of a ") + type + " is not [longitude, latitude]: " + p.dump().substr(0, 60));
    const GeoPoint g{p[0].get<double>(), p[1].get<double>()};
    if (!(std::fabs(g.longitude) <= 360) || !(std::fabs(g.latitude) <= 90))
      fail(std::string("a position of a ") + type + " lies outside the globe: " + p.dump().substr(0, 60));
    return g;
  }

  // A LineString's coordinates or a ring of a Polygon.
  void line(const json& coords, const char* type) const {
    if (!coords.is_array()) fail(std::string("the coordinates of a ") + type + " are not a list of positions");
    GeoLine l;
    l.reserve(coords.size());
    for (const json& p : coords) l.push_back(position(p, type));
    if (l.size() >= 2) lines.push_back(std::move(l));
  }

  // Lists of lines (MultiLineString, the rings of a Polygon) nested `depth` times.
  void lists(const json& coords, int depth, const char* type) const {
    if (depth == 0) return line(coords, type);
    if (!coords.is_array()) fail(std::string("the coordinates of a ") + type + " are not nested lists of positions");
    for (const json& c : coords) lists(c, depth - 1, type);
  }

  void object(const json& j, int nesting) const {
    if (nesting > MAX_NESTING) fail("nested more than " + std::to_string(MAX_NESTING) + " levels deep");
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) fail("an object without a \"type\"");
    const std::string type = j["type"].get<std::string>();
    auto member = [&](const char* name) -> const json& {
      if (!j.contains(name)) fail("a " + type + " without \"" + name + "\"");
      return j[name];
    };
    if (type == "FeatureCollection") {
      const json& features = member("features");
      if (!features.is_array()) fail("the \"features\" of a FeatureCollection are not a list");
      for (const json& feature : features) object(feature, nesting + 1);
    } else if (type == "Feature") {
      const json& geometry = member("geometry");
      if (!geometry.is_null()) object(geometry, nesting + 1);  // a feature without a place
    } else if (type == "GeometryCollection") {
      const json& geometries = member("geometries");
      if (!geometries.is_array()) fail("the \"geometries\" of a GeometryCollection are not a list");
      for (const json& g : geometries) object(g, nesting + 1);
    } else if (type == "LineString") {
      lists(member("coordinates"), 0, "LineString");
    } else if (type == "MultiLineString") {
      lists(member("coordinates"), 1, "MultiLineString");
    } else if (type == "Polygon") {
      lists(member("coordinates"), 1, "Polygon");
    } else if (type == "MultiPolygon") {
      lists(member("coordinates"), 2, "MultiPolygon");
    } else if (type == "Point" || type == "MultiPoint") {
      // nothing to draw as a line
    } else {
      fail("unknown type \"" + type.substr(0, 40) + "\"");
    }
  }
};

// The deepest nesting of arrays and objects a coast file may have: far more than any
// GeoJSON geometry needs (a MultiPolygon in MAX_NESTING collections), and shallow enough
// for the JSON library, which builds and prints values recursively.
constexpr int MAX_JSON_DEPTH = 4 * MAX_NESTING + 8;

// The line of the first bracket that nests deeper than MAX_JSON_DEPTH, or 0. Brackets in
// strings do not count.
int too_deep(const std::string& text) {
  int depth = 0, line = 1;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_JSON_DEPTH) return line;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

}  // namespace

std::vector<GeoLine> parse_coast(const std::string& text, const std::string& path) {
  if (const int line = too_deep(text))
    throw FatalError("coast file " + path + ", line " + std::to_string(line) + ": not GeoJSON lines or polygons: " +
                     "nested more than " + std::to_string(MAX_JSON_DEPTH) + " lists and objects deep");
  json doc;
  try {
    doc = json::parse(text);
  } catch (const json::exception& e) {
    // A syntax error, or a number beyond the range of a double.
    throw FatalError("coast file " + path + ": not JSON: " + e.what());
  }
  std::vector<GeoLine> lines;
  CoastReader{path, lines}.object(doc, 0);
  return lines;
}

std::vector<GeoLine> read_coast(const std::string& path) {
  return parse_coast(common::read_all(path, SIZE_MAX, "coast file"), path);
}

}  // namespace catexport
