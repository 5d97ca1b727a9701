// Arbitrary bytes as a QuakeML file of `cards-import phases`: the picks are read and the
// phase cards written, with the default options and with other class bounds and only the
// manual picks, the document read in parts (as the import reads it) and whole. A clear
// import error is an expected end; a crash, a sanitizer report, a hang, a leak, any other
// exception, or two readings that differ in a record, a line or a message is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_quakeml {

constexpr std::size_t MAX_BYTES = 200000;

// What an import of the text gives: the message of its error, or the line and identity of
// every event and pick read, the counts of what was left out, the phase cards, the pick
// metadata and what the writing said.
std::string imported(std::string_view text, const cardsimport::PhaseOptions& options,
                     const std::vector<std::string>* known, cardsimport::XmlReading reading) {
  std::string out;
  cardsimport::ReadCounts counts;
  std::vector<cardsimport::PickEvent> events;
  try {
    events = cardsimport::read_quakeml("fuzz.xml", std::string(text), options, counts, reading);
  } catch (const cardsimport::ImportError& e) {
    return std::string("error: ") + e.what() + "\n";
  }
  for (const cardsimport::PickEvent& e : events) {
    out += e.file + ":" + std::to_string(e.line) + " " + e.id + (e.origin ? " with origin\n" : "\n");
    for (const cardsimport::Pick& k : e.picks) out += "  " + std::to_string(k.line) + " " + k.source.pick_id + "\n";
  }
  for (const int n : {counts.unreferenced, counts.rejected, counts.automatic, counts.missing_picks,
                      counts.amplitudes_used, counts.amplitudes_left, counts.amplitudes_not_metres,
                      counts.amplitudes_unplaced, counts.amplitudes_beyond, counts.amplitudes_second})
    out += std::to_string(n) + " ";
  for (const auto& [phase, n] : counts.unknown_phases) out += phase + "=" + std::to_string(n) + " ";
  for (const auto& [type, n] : counts.amplitudes_of_type) out += type + "=" + std::to_string(n) + " ";
  out += "\n";
  cardsimport::AliasTable aliases;
  cardsimport::Account account;
  std::vector<common::PickMetadata> metadata;
  try {
    out += cardsimport::phase_cards(events, options, aliases, known, account, nullptr, &metadata);
  } catch (const cardsimport::ImportError& e) {
    out += std::string("error: ") + e.what() + "\n";
  }
  for (const common::PickMetadata& m : metadata) out += common::pick_metadata_line(m);
  for (const std::string& note : account.notes) out += note + "\n";
  return out;
}

// 0 when both readings agree; 1 when they differ; -1 when the input is not run.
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
    const std::vector<std::string> known = {"AAA", "BBB"};
    const std::vector<std::string>* stations = pass == 1 ? &known : nullptr;
    if (imported(text, options, stations, cardsimport::XmlReading::Parts) !=
        imported(text, options, stations, cardsimport::XmlReading::Whole))
      return 1;
  }
  return 0;
}

}  // namespace fuzz_import_quakeml

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const int r = fuzz_import_quakeml::run_one(bytes, size);
  if (r == 1) std::abort();  // the parts and the whole document read differently
  return r == -1 ? -1 : 0;
}
#endif
