// Arbitrary bytes as the catalogue record file of a batch run of `catalog`.
//
// Each input is compiled twice: with a window that holds every date, so that every
// readable earthquake is written, and with a window of one year in the middle of the
// date range, so that the records before it are skipped and the first one after it
// ends the reading. Every run must end with the status of a finished document (complete,
// or with records skipped) or of a file without any earthquake record; a crash, a
// sanitizer report, a hang or a leak is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "catalog/catalog.h"
#include "fuzz/scratch_dir.h"

namespace fuzz_catalog {

constexpr std::size_t MAX_RECORD_BYTES = 16000;

struct Workspace {
  std::string dir, records, document;
  Workspace() {
    dir = fuzz_scratch::make_dir("fuzz_catalog");
    records = dir + "/records.txt";
    document = dir + "/document.txt";
  }
  ~Workspace() {
    std::remove(records.c_str());
    std::remove(document.c_str());
    rmdir(dir.c_str());
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// Compiles the document of one input in both windows; returns the first exit status
// that no damaged record file may give (both files exist and the dates are sound, so
// only 0, 1 and 2 are expected), 0, or -1 when the input is not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  if (size > MAX_RECORD_BYTES) return -1;
  Workspace& w = workspace();
  std::FILE* f = std::fopen(w.records.c_str(), "wb");
  if (f == nullptr) return -1;
  if (size > 0) std::fwrite(bytes, 1, size, f);
  std::fclose(f);

  static const char* const windows[][2] = {{"19800101", "20791231"}, {"20100101", "20101231"}};
  for (const auto& window : windows) {
    const char* argv[] = {"catalog", w.records.c_str(), w.document.c_str(), window[0], window[1],
                          "FUZZ CATALOGUE", "01"};
    std::ostringstream out, err;
    std::istringstream in;
    const int status = catalog::catalog_main(7, argv, in, out, err);
    if (status != catalog::EXIT_COMPLETE && status != catalog::EXIT_RECORDS_SKIPPED && status != catalog::EXIT_FAILED)
      return status;
  }
  return 0;
}

}  // namespace fuzz_catalog

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const int status = fuzz_catalog::run_one(bytes, size);
  if (status == -1) return -1;  // not kept in the corpus
  if (status != 0) __builtin_trap();
  return 0;
}
#endif
