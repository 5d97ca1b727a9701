// Synthetic data for a regional network: stations, a crustal model, phase cards of
// earthquakes with known hypocentres, the dialogue answers and the true hypocentres.
//
// The arrival times come from an exact first-arrival computation of its own, in double
// precision, independent of the location program: the direct wave is traced by solving
// for its ray parameter, every head wave along an interface below the source is timed
// with the intercept-time formula beyond its critical distance, and the earliest
// arrival wins. Everything is deterministic for a given seed.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace synth {

inline constexpr double NO_ARRIVAL = std::numeric_limits<double>::infinity();

// A horizontally layered model: layer i has P velocity velocity[i] (km/s) and its top at
// top[i] (km, top[0] the surface, increasing); the last layer is a half-space.
struct LayeredModel {
  std::vector<double> velocity;
  std::vector<double> top;

  int layer_count() const { return int(velocity.size()); }
  // Index of the layer holding depth z (km); a depth on an interface belongs to the
  // layer below it.
  int layer_of(double z) const;
};

// Travel time (s) of the direct, upgoing P wave from a source at depth z (km) to a
// station at the surface at epicentral distance delta (km). The ray parameter is found
// by bisection on p in [0, 1/v_max), v_max the fastest layer the ray crosses.
double direct_time(const LayeredModel& model, double z, double delta);

// Travel time (s) of the head wave refracted along the top of layer `refractor` (index
// into the model, below the source layer), or NO_ARRIVAL when that layer is not faster
// than every layer above it or when delta is short of the critical distance.
double head_time(const LayeredModel& model, double z, double delta, int refractor);

// First-arrival P travel time (s): the least of the direct wave and all head waves.
double first_arrival(const LayeredModel& model, double z, double delta);

// Kilometres per minute of arc of latitude, and of longitude before the cosine factor,
// at latitude phi (degrees) on the reference ellipsoid (e^2 = 0.0067680).
double km_per_lat_minute(double phi_deg);
double km_per_lon_minute(double phi_deg);

// Flat-earth epicentral distance (km) between an epicentre and a station given in
// unsigned minutes of arc, as the location program converts it: the mean latitude is
// taken to the nearest whole degree for the km-per-minute factors and to the nearest
// tenth of a degree for the cosine.
double flat_distance(double lat_min_epi, double lon_min_epi, double lat_min_sta, double lon_min_sta);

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
LayeredModel standard_model();

// Generate a data set. Throws std::invalid_argument for options out of range.
Dataset generate(const Options& options);

// Write the data set into options.out (created when missing). Throws std::runtime_error
// naming the file that cannot be written.
void write_dataset(const Options& options, const Dataset& dataset);

}  // namespace synth
