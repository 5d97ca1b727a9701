// Arbitrary bytes as a QuakeML file of `cards-import phases`: the picks are read and the
// phase cards written, with the default options and with other class bounds and only the
// manual picks. A clear import error is an expected end; a crash, a sanitizer report, a
// hang, a leak or any other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_quakeml {

constexpr std::size_t MAX_BYTES = 200000;

int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_BYTES) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  for (int pass = 0; pass < 2; ++pass) {
    cardsimport::PhaseOptions options;
    if (pass == 1) {
      options.classes = common::parse_pick_classes("0.01,0.02,0.5,1");
      options.manual_only = true;
      options.default_code = 4;
    }
    cardsimport::ReadCounts counts;
    try {
      auto events = cardsimport::read_quakeml("fuzz.xml", std::string(text), options, counts);
      cardsimport::AliasTable aliases;
      cardsimport::Account account;
      const std::vector<std::string> known = {"AAA", "BBB"};
      cardsimport::phase_cards(events, options, aliases, pass == 1 ? &known : nullptr, account);
    } catch (const cardsimport::ImportError&) {
    }
  }
  return 0;
}

}  // namespace fuzz_import_quakeml

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  return fuzz_import_quakeml::run_one(bytes, size) == -1 ? -1 : 0;
}
#endif
