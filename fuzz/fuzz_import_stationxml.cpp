// Arbitrary bytes as a StationXML file of `cards-import stations`: the document is read in
// parts (as the import reads it) and whole, the epochs chosen (the latest, and those open
// at a fixed date) and the station cards of both layouts written. A clear import error is
// an expected end; a crash, a sanitizer report, a hang, a leak, any other exception, or two
// readings that differ in a record, a line or a message is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_stationxml {

constexpr std::size_t MAX_BYTES = 200000;

// What an import of the text gives: the message of its error, or the place and line of
// every station epoch read, and the station files of both layouts (or their errors) for the
// latest epochs and for those open at a fixed date.
std::string imported(std::string_view text, cardsimport::XmlReading reading) {
  std::vector<cardsimport::StationEpoch> epochs;
  try {
    epochs = cardsimport::read_stationxml("fuzz.xml", std::string(text), reading);
  } catch (const cardsimport::ImportError& e) {
    return std::string("error: ") + e.what() + "\n";
  }
  std::string out;
  for (const cardsimport::StationEpoch& e : epochs) {
    char place[128];
    std::snprintf(place, sizeof place, " %.9g %.9g %.9g %zu", e.latitude, e.longitude, e.elevation, e.channels.size());
    out += e.file + ":" + std::to_string(e.line) + " " + e.network + "." + e.code + place + " " + e.site + "\n";
  }
  for (int pass = 0; pass < 2; ++pass) {
    cardsimport::StationOptions options;
    if (pass == 1) options.at = common::calendar::parse_iso8601("2015-06-01");
    cardsimport::AliasTable aliases;
    cardsimport::Account account;
    try {
      const auto stations = cardsimport::select_stations(epochs, options, aliases, account);
      out += cardsimport::station_file(stations, 'A', account);
      out += cardsimport::station_file(stations, 'B', account);
      out += cardsimport::station_metadata(stations);
    } catch (const cardsimport::ImportError& e) {
      out += std::string("error: ") + e.what() + "\n";
    }
    for (const std::string& note : account.notes) out += note + "\n";
  }
  return out;
}

// 0 when both readings agree; 1 when they differ; -1 when the input is not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_BYTES) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  return imported(text, cardsimport::XmlReading::Parts) == imported(text, cardsimport::XmlReading::Whole) ? 0 : 1;
}

}  // namespace fuzz_import_stationxml

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const int r = fuzz_import_stationxml::run_one(bytes, size);
  if (r == 1) std::abort();  // the parts and the whole document read differently
  return r == -1 ? -1 : 0;
}
#endif
