// Arbitrary bytes as the input files of catalog-export: the catalogue record file read
// one earthquake at a time, every earthquake written as QuakeML and as event text.
//
// An input that holds a line "====" is a station file (the part before it) and a record
// file (the part after it); otherwise the records are read against a small fixed network
// that straddles the equator and the zero meridian. The same bytes are also read as a
// solution file. The QuakeML document must be well-formed XML whatever the records hold;
// a file that is no record file must end in the export's fatal error; a crash, a
// sanitizer report, a hang or a leak is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "tools/export/export.h"

namespace fuzz_export {

constexpr std::size_t MAX_INPUT_BYTES = 64000;

std::vector<catexport::Station> fixed_network() {
  std::vector<catexport::Station> stations(3);
  const char* codes[] = {"NE01", "SW02", "XY3"};
  for (int i = 0; i < 3; ++i) {
    catexport::Station& s = stations[std::size_t(i)];
    s.code = codes[i];
    s.lat_deg = i, s.lat_min = 10.0 * i, s.lon_deg = 2 - i, s.lon_min = 5.0 * i;
    s.lat_hemisphere = i == 1 ? 'S' : 'N';
    s.lon_hemisphere = i == 1 ? 'W' : 'E';
  }
  return stations;
}

// 0 when everything was read, 2 when a file was rejected as a whole (the export's fatal
// error), 1 when the QuakeML written is not well-formed; -1 for an input not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_INPUT_BYTES) return -1;
  const std::string_view all(reinterpret_cast<const char*>(bytes), size);
  std::vector<catexport::Station> stations = fixed_network();
  std::string_view records = all;
  const std::size_t split = all.find("\n====\n");
  try {
    if (split != std::string_view::npos) {
      catexport::LineReader st;
      st.open_memory(all.substr(0, split + 1), "stations");
      std::vector<catexport::Problem> problems;
      stations = catexport::read_stations(st, 0, problems);
      records = all.substr(split + 6);
      std::string sx;
      catexport::write_stationxml(sx, stations, "XX", "XX", "2026-01-01T00:00:00Z");
      pugi::xml_document doc;
      if (!doc.load_string(sx.c_str())) return 1;
    }
    catexport::QuakemlOptions o;
    o.creation_time = "2026-01-01T00:00:00Z";
    std::string quakeml, text;
    catexport::quakeml_begin(quakeml, o);
    catexport::text_header(text);
    catexport::LineReader in;
    in.open_memory(records, "records");
    catexport::CatalogueReader reader(in, stations);
    catexport::Event e;
    int last_sequence = 0;
    while (reader.next(e)) {
      if (e.sequence <= last_sequence || e.key.empty()) return 1;
      last_sequence = e.sequence;
      catexport::quakeml_event(quakeml, e, nullptr, o);
      catexport::text_line(text, e, nullptr);
      reader.problems().clear();
    }
    catexport::quakeml_end(quakeml);
    pugi::xml_document doc;
    if (!doc.load_buffer(quakeml.data(), quakeml.size())) return 1;
  } catch (const catexport::FatalError&) {
    return 2;
  }
  try {
    catexport::LineReader in;
    in.open_memory(all, "solutions");
    catexport::SolutionReader solutions(in);
    catexport::Solution s;
    while (solutions.next(s)) solutions.problems().clear();
  } catch (const catexport::FatalError&) {
  }
  return 0;
}

}  // namespace fuzz_export

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const int status = fuzz_export::run_one(bytes, size);
  if (status == -1) return -1;  // not kept in the corpus
  if (status == 1) __builtin_trap();
  return 0;
}
#endif
