// Synthetic data for a regional network: stations, a crustal model, phase cards of
// earthquakes with known hypocentres, the dialogue answers and the true hypocentres.
//
// The arrival times are exact first arrivals in double precision from the travel-time
// library of the second solution (locate/solution), independent of the travel times of
// the specified location: the direct wave traced by its ray parameter, every head wave
// along an interface below the source beyond its critical distance, the earliest
// arrival winning. Everything is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/geo.h"
#include "locate/solution/traveltime.h"

namespace synth {

// Flat-earth epicentral distance (km) between an epicentre and a station given in
// unsigned minutes of arc, as the location program converts it.
inline double flat_distance(double lat_min_epi, double lon_min_epi, double lat_min_sta, double lon_min_sta) {
  return common::geo::flat_distance_km(lat_min_epi, lon_min_epi, lat_min_sta, lon_min_sta);
}

struct Options {
  std::uint32_t seed = 1;
  int events = 50;
  int stations = 30;  // 20..40
  char layout = 'B';  // 'A' or 'B'
  double noise = 0.0;  // standard deviation of the pick errors, s
  std::string out = ".";
  int ipun = 2;
  int iprn = 0;
  int instruction = 0;  // digits of columns 18-19 of every instruction card (0: blank card)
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
solution::LayerModel standard_model();

// Generate a data set. Throws std::invalid_argument for options out of range.
Dataset generate(const Options& options);

// Write the data set into options.out (created when missing). Throws std::runtime_error
// naming the file that cannot be written.
void write_dataset(const Options& options, const Dataset& dataset);

}  // namespace synth
