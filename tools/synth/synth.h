// Synthetic data for a regional network: stations, a crustal model, phase cards of
// earthquakes with known hypocentres, the dialogue answers and the true hypocentres.
//
// The arrival times are exact first arrivals in double precision from the travel-time
// library of the second solution (locate/solution), independent of the travel times of
// the linearised location: the direct wave traced by its ray parameter, every head wave
// along an interface below the source beyond its critical distance, the earliest
// arrival winning. Everything is deterministic for a given seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/traveltime/traveltime.h"

namespace synth {

struct Options {
  std::uint32_t seed = 1;
  long long events = 50;
  int stations = 30;  // 20..40
  char layout = 'B';  // 'A' or 'B'
  double noise = 0.0;  // standard deviation of the pick errors, s
  double gross = 0.0;  // share of the picks moved by a gross error of 0.5-3 s
  std::string out = ".";  // "-": the data file to standard output, the others into "."
  int ipun = 2;
  int iprn = 0;
  int instruction = 0;  // digits of columns 18-19 of every instruction card (0: blank card)
  // Earthquakes sorted in memory at a time (unless one hour of the year holds more): the
  // bound of the memory; the files do not depend on it.
  std::size_t sort_chunk = std::size_t(1) << 18;
};

// The generated files, as text.
struct Dataset {
  std::string stations;  // stations.dat
  std::string model;     // model.dat
  std::string data;      // data.dat
  std::string answers;   // answers.txt
  std::string truth;     // truth.txt
};

// The crustal model every data set is computed in.
traveltime::LayerModel standard_model();

// Where the generated text goes, file by file and in pieces (a station list, the
// cards of one earthquake, a line of the truth).
class Sink {
 public:
  enum File { STATIONS = 0, MODEL, DATA, ANSWERS, TRUTH, FILE_COUNT };
  virtual ~Sink() = default;
  virtual void write(File f, std::string_view text) = 0;
};

// Generate a data set into `sink`, one earthquake at a time. Throws common::UsageError
// for options out of range.
void generate(const Options& options, Sink& sink);

// Generate a data set in memory (for small sets).
Dataset generate(const Options& options);

// Generate a data set into options.out (created when missing), streaming: each file is
// written to a temporary file beside it and renamed over the old one at the end.
// Throws common::Error naming the file that cannot be written.
void write_dataset(const Options& options);

// Write a data set made in memory the same way.
void write_dataset(const Options& options, const Dataset& dataset);

}  // namespace synth
