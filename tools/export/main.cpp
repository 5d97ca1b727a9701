// catalog-export: exports a catalogue record file written by `locate` as QuakeML 1.2, as
// FDSN event text and as an SVG map.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/export/export.h"

namespace {

const char* const USAGE =
    "usage: catalog-export --stations STATIONS [--layout A|B] [--quakeml OUT.xml] [--text OUT.txt]\n"
    "                      [--map OUT.svg] [--coast FILE.geojson] [--begin yyyymmdd] [--end yyyymmdd]\n"
    "                      [--network CODE] CATALOGUE\n"
    "Without --quakeml, --text or --map the event text is written to standard output.\n"
    "--network gives the network code of the picks' stream identifiers (default XX).\n"
    "--coast draws the lines and polygons of a GeoJSON file (coastlines, borders) on the map.\n"
    "Exit status: 0 all records exported, 1 some records were skipped, 2 nothing could be done.\n";

bool parse_date(const std::string& s, int& v) {
  if (s.size() != 8 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = std::atoi(s.c_str());
  return true;
}

template <class F>
bool write_file(const std::string& path, F writer) {
  std::ofstream f(path, std::ios::binary);
  if (!f) return false;
  writer(f);
  f.close();
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string stations_path, catalogue_path, quakeml_path, text_path, map_path, coast_path, network = "XX";
  char layout = 0;
  int begin = 0, end = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "catalog-export: %s needs a value\n%s", a.c_str(), USAGE);
        return 2;
      }
      const std::string v = argv[++i];
      bool ok = true;
      if (a == "--stations") stations_path = v;
      else if (a == "--layout") {
        ok = v == "A" || v == "B";
        layout = v.empty() ? 0 : v[0];
      } else if (a == "--quakeml") quakeml_path = v;
      else if (a == "--text") text_path = v;
      else if (a == "--map") map_path = v;
      else if (a == "--coast") coast_path = v;
      else if (a == "--begin") ok = parse_date(v, begin);
      else if (a == "--end") ok = parse_date(v, end);
      else if (a == "--network") {
        ok = !v.empty() && v.size() <= 8 && v.find_first_of(" \"<>&") == std::string::npos;
        network = v;
      }
      else {
        std::fprintf(stderr, "catalog-export: unknown option %s\n%s", a.c_str(), USAGE);
        return 2;
      }
      if (!ok) {
        std::fprintf(stderr, "catalog-export: bad value for %s: %s\n%s", a.c_str(), v.c_str(), USAGE);
        return 2;
      }
    } else if (catalogue_path.empty()) {
      catalogue_path = a;
    } else {
      std::fprintf(stderr, "catalog-export: only one catalogue record file can be given\n%s", USAGE);
      return 2;
    }
  }
  if (stations_path.empty() || catalogue_path.empty()) {
    std::fputs(USAGE, stderr);
    return 2;
  }

  std::vector<catexport::Problem> station_problems;
  catexport::Catalogue cat;
  std::vector<catexport::Station> stations;
  catexport::MapOptions map_options;
  try {
    if (!coast_path.empty()) map_options.coast = catexport::read_coast(coast_path);
    stations = catexport::read_stations(stations_path, layout, station_problems);
    cat = catexport::read_catalogue(catalogue_path, stations.front());
  } catch (const catexport::FatalError& e) {
    for (const catexport::Problem& p : station_problems)
      std::fprintf(stderr, "catalog-export: %s:%d: %s; skipped: %s\n", stations_path.c_str(), p.line,
                   p.reason.c_str(), p.text.c_str());
    std::fprintf(stderr, "catalog-export: %s\n", e.what());
    return 2;
  }
  for (const catexport::Problem& p : station_problems)
    std::fprintf(stderr, "catalog-export: %s:%d: %s; skipped: %s\n", stations_path.c_str(), p.line, p.reason.c_str(),
                 p.text.c_str());
  for (const catexport::Problem& p : cat.problems)
    std::fprintf(stderr, "catalog-export: %s:%d: %s; skipped: %s\n", catalogue_path.c_str(), p.line,
                 p.reason.c_str(), p.text.c_str());
  catexport::select_dates(cat, begin, end);

  bool written = true;
  if (!quakeml_path.empty() &&
      !write_file(quakeml_path, [&](std::ostream& o) { catexport::write_quakeml(o, cat.events, network); })) {
    std::fprintf(stderr, "catalog-export: cannot write %s\n", quakeml_path.c_str());
    written = false;
  }
  if (!text_path.empty() && !write_file(text_path, [&](std::ostream& o) { catexport::write_text(o, cat.events); })) {
    std::fprintf(stderr, "catalog-export: cannot write %s\n", text_path.c_str());
    written = false;
  }
  if (!map_path.empty() &&
      !write_file(map_path, [&](std::ostream& o) {
        catexport::MapExtent extent;
        for (const catexport::Station& s : stations) extent.include(s);
        for (const catexport::Event& e : cat.events) extent.include(e);
        catexport::MapWriter map(o, stations, extent, map_options);
        for (const catexport::Event& e : cat.events) map.add(e);
        map.finish();
      })) {
    std::fprintf(stderr, "catalog-export: cannot write %s\n", map_path.c_str());
    written = false;
  }
  if (quakeml_path.empty() && text_path.empty() && map_path.empty()) catexport::write_text(std::cout, cat.events);
  if (!written) return 2;
  return station_problems.empty() && cat.problems.empty() ? 0 : 1;
}
