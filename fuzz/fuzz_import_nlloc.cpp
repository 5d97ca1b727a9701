// Arbitrary bytes as an NLLOC_OBS file of `cards-import phases`, and as the header data file
// whose run-parameter cards are copied: the readings are read and the phase cards written.
// A clear import error is an expected end; a crash, a sanitizer report, a hang, a leak or
// any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_nlloc {

constexpr std::size_t MAX_BYTES = 200000;

int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_BYTES) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  cardsimport::PhaseOptions options;
  cardsimport::ReadCounts counts;
  try {
    auto events = cardsimport::read_nlloc("fuzz.obs", text, options, counts);
    cardsimport::AliasTable aliases;
    cardsimport::Account account;
    cardsimport::phase_cards(events, options, aliases, nullptr, account);
  } catch (const cardsimport::ImportError&) {
  }
  try {
    cardsimport::read_header("fuzz.dat", text);
  } catch (const cardsimport::ImportError&) {
  }
  try {
    cardsimport::station_codes("fuzz.sta", text);
  } catch (const cardsimport::ImportError&) {
  }
  return 0;
}

}  // namespace fuzz_import_nlloc

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  return fuzz_import_nlloc::run_one(bytes, size) == -1 ? -1 : 0;
}
#endif
