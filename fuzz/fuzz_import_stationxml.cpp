// Arbitrary bytes as a StationXML file of `cards-import stations`: the document is read,
// the epochs chosen (the latest, and those open at a fixed date) and the station cards of
// both layouts written. A clear import error is an expected end; a crash, a sanitizer
// report, a hang, a leak or any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_stationxml {

constexpr std::size_t MAX_BYTES = 200000;

// 0 when the input was imported or refused with an ImportError; -1 when it is not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_BYTES) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  try {
    const auto epochs = cardsimport::read_stationxml("fuzz.xml", std::string(text));
    for (int pass = 0; pass < 2; ++pass) {
      cardsimport::StationOptions options;
      if (pass == 1) options.at = common::calendar::parse_iso8601("2015-06-01");
      cardsimport::AliasTable aliases;
      cardsimport::Account account;
      try {
        const auto stations = cardsimport::select_stations(epochs, options, aliases, account);
        cardsimport::station_file(stations, 'A', account);
        cardsimport::station_file(stations, 'B', account);
      } catch (const cardsimport::ImportError&) {
      }
    }
  } catch (const cardsimport::ImportError&) {
  }
  return 0;
}

}  // namespace fuzz_import_stationxml

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  return fuzz_import_stationxml::run_one(bytes, size) == -1 ? -1 : 0;
}
#endif
