// Arbitrary bytes as the input files of one batch run of `locate`.
//
// The input is cut at the separator byte 0x1E into the data file, the station file and
// the crustal model file, in that order. A missing station or model part is replaced by
// a small valid file (the station layout chosen as the data file's TEST list asks), so
// that mutations of the data file alone reach the phase input, location and reports.
// Every run must end with an exit status: a fatal input error, a stop or a normal end
// are all expected outcomes; a crash, a sanitizer report, a hang or a leak is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "cards/records.h"
#include "locate/driver/driver.h"
#include "fuzz/scratch_dir.h"

namespace fuzz_locate {

constexpr char SEPARATOR = '\x1e';
// Bounds that keep every run short: a few earthquakes of phase cards.
constexpr std::size_t MAX_DATA_BYTES = 6000;
constexpr std::size_t MAX_LIST_BYTES = 4000;

// Station list in layout B (the TEST list ends with a blank card).
constexpr std::string_view STATIONS_B =
    "  ANN14248.05N 4635.49E1757  0.00    -1.24   0.00 1 0.00   1.00 1     200101   0\n"
    "  BRZ 4148.02N 4359.06E 795  0.00    -1.20   0.00 1 0.00   1.00 1     200101   0\n"
    "  CHKR42 9.13N 4418.50E 312  0.00    -1.56   0.00 1 0.00   1.00 1     200101   0\n"
    "  DGRN4214.82N 4445.82E 895  0.00    -1.40   0.00 1 0.00   1.00 1     200101   0\n"
    "  ELBS4245.13N 4624.40E1339  0.00    -1.29   0.00 1 0.00   1.00 1     200101   0\n"
    "\n";
// Station list in layout A (the TEST list ends with "1   "); two delay models.
constexpr std::string_view STATIONS_A =
    "ANN1 42 50.78N 44  9.31E 159     1  0.00  0.00  0.00 -1.24 1  1.00 1  200101   0\n"
    "BRZ  43  7.15N 46 26.59E1101     2  0.10  0.20  0.00 -1.51 1  1.00 1  200101   0\n"
    "CHKR 42 48.53N 44 33.70E 860     1  0.00  0.00  0.00 -1.71 1  1.00 1  200101   0\n"
    "DGRN 42 14.82N 44 45.82E 895     1  0.00  0.00  0.00 -1.40 1  1.00 1  200101   0\n"
    "ELBS 42 45.13N 46 24.40E1339     2  0.00  0.00  0.00 -1.29 1  1.00 1  200101   0\n"
    "    \n";
constexpr std::string_view MODEL =
    "  5.600  0.000\n"
    "  6.100  5.000\n"
    "  6.600 15.000\n"
    "  7.200 30.000\n"
    "  8.000 45.000\n"
    "\n";

struct Workspace {
  std::string dir;
  locate::FileNames names;
  std::FILE* null_console = nullptr;

  Workspace() {
    dir = fuzz_scratch::make_dir("fuzz_locate");
    const char* leaf[locate::FILE_ROLE_COUNT] = {"report.txt", "data.txt", "stations.txt", "model.txt",
                                                 "catalogue.txt"};
    for (int i = 0; i < locate::FILE_ROLE_COUNT; ++i) names[std::size_t(i)] = dir + "/" + leaf[i];
    null_console = std::fopen("/dev/null", "w");
  }
  ~Workspace() {
    for (const std::string& name : names) std::remove(name.c_str());
    rmdir(dir.c_str());
    if (null_console != nullptr) std::fclose(null_console);
  }
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

void write_file(const std::string& path, std::string_view text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string repeated(std::string_view text, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += text;
  return s;
}

// The iteration limit is the value of TEST(11): a TEST card may ask for any number of
// iterations, and a run that does as asked is not a fault, only slow. Inputs whose TEST
// list (at the start of the data file or after a " ***" card) asks for more than
// MAX_ITERATIONS, or whose TEST card cannot be read, are not run.
constexpr double MAX_ITERATIONS = 64;

bool test_list_asks_for_many_iterations(std::string_view data, std::size_t pos) {
  for (int card = 0; card < 16 && pos < data.size(); ++card) {
    std::string_view line = data.substr(pos);
    const std::size_t end = line.find('\n');
    line = line.substr(0, end);
    pos = end == std::string_view::npos ? data.size() : pos + end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    cards::TestCard test;
    try {
      test.read(line);
    } catch (const cards::FieldError&) {
      return true;
    }
    if (test.key.blank() || test.key == cards::Text4("1   ")) return false;
    if (test.key == cards::Text4("HEAD") || test.index != 11) continue;
    if (!(test.value <= MAX_ITERATIONS)) return true;
  }
  return false;
}

bool asks_for_many_iterations(std::string_view data) {
  if (test_list_asks_for_many_iterations(data, 0)) return true;
  for (std::size_t pos = data.find("\n ***"); pos != std::string_view::npos; pos = data.find("\n ***", pos + 1)) {
    const std::size_t next = data.find('\n', pos + 1);
    if (next != std::string_view::npos && test_list_asks_for_many_iterations(data, next + 1)) return true;
  }
  return false;
}

// Runs one input; returns the exit status of the run, or -1 when the input is not run.
int run_one(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string_view parts[3];
  bool present[3] = {false, false, false};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    present[i] = true;
    const std::size_t sep = i < 2 ? input.find(SEPARATOR, start) : std::string_view::npos;
    if (sep == std::string_view::npos) {
      parts[i] = input.substr(start);
      break;
    }
    parts[i] = input.substr(start, sep - start);
    start = sep + 1;
  }
  // Longer inputs only repeat what short ones reach.
  if (parts[0].size() > MAX_DATA_BYTES || parts[1].size() > MAX_LIST_BYTES || parts[2].size() > MAX_LIST_BYTES)
    return -1;
  if (asks_for_many_iterations(parts[0])) return -1;

  Workspace& w = workspace();
  // The fallback files hold their list three times, for the new runs of " ***" cards and
  // the new models of " SSS" cards.
  const std::string_view fallback_stations = cards::station_layout_of_data_file(parts[0]) == cards::StationLayout::A ? STATIONS_A : STATIONS_B;
  const std::string stations = present[1] ? std::string(parts[1]) : repeated(fallback_stations, 3);
  const std::string model = present[2] ? std::string(parts[2]) : repeated(MODEL, 3);
  write_file(w.names[locate::DATA_FILE], parts[0]);
  write_file(w.names[locate::STATION_FILE], stations);
  write_file(w.names[locate::MODEL_FILE], model);

  auto rd = std::make_unique<locate::RunData>();
  rd->console.attach(w.null_console, "console");
  // A " ***" card asks for the files again: the same names keep them open at their
  // positions, so the run goes on; after a few such cards the answers end.
  std::string names;
  for (int repeat = 0; repeat < 4; ++repeat)
    for (const std::string& name : w.names) names += name + "\n";
  std::istringstream answers(names);
  std::ostringstream errors;
  return locate::run_locate(*rd, answers, errors, &w.names);
}

}  // namespace fuzz_locate

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const int status = fuzz_locate::run_one(bytes, size);
  if (status == -1) return -1;  // not kept in the corpus
  if (status < locate::EXIT_NORMAL_END || status > locate::EXIT_DIALOGUE_ENDED) __builtin_trap();
  return 0;
}
#endif
