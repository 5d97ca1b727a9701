// Arbitrary bytes as a velocity model of `cards-import model` in each of its formats: the
// profile read, cut into constant layers and written as crustal model cards. A clear
// import error is an expected end; a crash, a sanitizer report, a hang, a leak or any
// other exception is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/import/import.h"

namespace fuzz_import_model {

constexpr std::size_t MAX_BYTES = 100000;

int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_BYTES) return -1;
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  for (cardsimport::ModelFormat f : {cardsimport::ModelFormat::Auto, cardsimport::ModelFormat::Nlloc,
                                     cardsimport::ModelFormat::Tvel, cardsimport::ModelFormat::Nd,
                                     cardsimport::ModelFormat::Table}) {
    try {
      cardsimport::ModelOptions options;
      options.format = f;
      cardsimport::Account account;
      const auto profile = cardsimport::read_velocity_profile("fuzz.mod", text, f);
      cardsimport::model_cards(cardsimport::constant_layers(profile, options, account));
    } catch (const cardsimport::ImportError&) {
    }
  }
  return 0;
}

}  // namespace fuzz_import_model

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  return fuzz_import_model::run_one(bytes, size) == -1 ? -1 : 0;
}
#endif
