// Arbitrary bytes as the GeoJSON coast file of the export's map.
//
// The text is read as coast lines; what is read is drawn on a small map, so that the
// cutting of lines at the frame meets every position the reader lets through. A file
// that is not GeoJSON of lines or polygons must end in the export's fatal error; a
// crash, a sanitizer report, a hang or a leak is a fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/export/export.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 200000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  catexport::MapOptions options;
  try {
    options.coast = catexport::parse_coast(text, "coast.geojson");
  } catch (const catexport::FatalError&) {
    return 0;
  }
  catexport::Station a, b;
  a.code = "AAA", a.latitude = 42, a.longitude = 44;
  b.code = "BBB", b.latitude = 43, b.longitude = 45;
  const std::vector<catexport::Station> stations = {a, b};
  catexport::MapExtent extent;
  for (const catexport::Station& s : stations) extent.include(s);
  std::ostringstream out;
  catexport::MapWriter map(out, stations, extent, options);
  map.finish();
  return 0;
}
