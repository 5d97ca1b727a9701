// Exact first-arrival P travel times in a horizontally layered model, in double
// precision, with their derivatives: the direct wave traced by its ray parameter and the
// head waves refracted along every deeper interface that is faster than all layers above
// it, each beyond its critical distance. The source may lie in any layer, the half-space
// included, and exactly on an interface.
//
// Units: depths and distances in km, velocities in km/s, times in s. Stations are at the
// top of the model (as the location of the program treats them: the station elevation
// plays no part in the travel times). Station delays are added by the caller.
//
// A source exactly on an interface belongs to the layer below it, and the depth
// derivative there is the one-sided derivative from below, so that it stays finite and
// the travel time is continuous in depth from below.
#pragma once

#include <array>
#include <limits>

namespace traveltime {

inline constexpr int MAX_LAYERS = 20;
inline constexpr double NO_ARRIVAL = std::numeric_limits<double>::infinity();

// A horizontally layered model: layer i (0-based, from the top) has the P velocity
// velocity[i] (km/s) and its top at top[i] (km); top[0] is the top of the model and the
// tops increase downwards; the last layer is a half-space.
struct LayerModel {
  int count = 0;
  std::array<double, MAX_LAYERS> velocity{};
  std::array<double, MAX_LAYERS> top{};

  // Append a layer; returns false when the model is full.
  bool add(double v, double layer_top);
  // True when the model has at least one layer, positive finite velocities and strictly
  // increasing tops.
  bool valid() const;
  // Index of the layer holding depth z: the last layer whose top is at or above z (a
  // depth on an interface belongs to the layer below it; a depth above the model top
  // to layer 0).
  int layer_of(double z) const;
  double thickness(int i) const { return top[i + 1] - top[i]; }
};

enum class Wave { None, Direct, Head };

// A computed arrival: its travel time and the derivatives of the time with respect to
// the epicentral distance (the ray parameter, s/km) and to the source depth (s/km).
struct Arrival {
  double time = NO_ARRIVAL;
  double dt_ddelta = 0;
  double dt_dz = 0;
  Wave wave = Wave::None;
  int refractor = -1;  // the refracting layer of a head wave
};

// The direct, upgoing wave from a source at depth z to the surface at epicentral
// distance delta (>= 0). A source exactly on an interface that is faster than every layer
// above it also sends its wave along that interface: beyond the interface's critical
// distance that is the direct wave's limit from below, and it is returned as the direct
// wave.
Arrival direct_wave(const LayerModel& model, double z, double delta);

// The head wave refracted along the top of layer `refractor` (below the source layer):
// Wave::None (time NO_ARRIVAL) when that layer is not faster than every layer above it
// or when delta is short of its critical distance.
Arrival head_wave(const LayerModel& model, double z, double delta, int refractor);

// Critical distance of the head wave along `refractor` for a source at depth z (km), or
// NO_ARRIVAL when there is no such head wave.
double critical_distance(const LayerModel& model, double z, int refractor);

// The first arrival: the earliest of the direct wave and all head waves.
Arrival first_arrival(const LayerModel& model, double z, double delta);

// The angle (degrees from the downward vertical) at which the ray of an arrival leaves a
// source at depth z: from its ray parameter and the velocity of the source layer, above 90
// for the direct wave (it leaves upwards), below 90 for a head wave (downwards to its
// refractor); a source above the model top is taken at the top. False when no wave
// arrives (the angle is then left unset).
bool takeoff_angle(const LayerModel& model, double z, const Arrival& a, double& degrees);

// The derivatives of an arrival's time with respect to the velocity of every layer
// (s per km/s) and to the depth of the top of every layer (s/km; entry 0, the model top,
// is 0: the stations sit on it), 0 for what the wave does not reach.
struct ModelDerivatives {
  std::array<double, MAX_LAYERS> dt_dv{};
  std::array<double, MAX_LAYERS> dt_dtop{};
};

// The first arrival with the derivatives of its time with respect to the model, exact for
// the ray of the arrival. The time T = p X + sum of H eta over the layers crossed (p the
// ray parameter, H the vertical distance run in a layer, eta = sqrt(1/v^2 - p^2) its
// vertical slowness) is stationary in p (Fermat), so each derivative is taken at a fixed
// ray parameter: -H/(v^3 eta) for the velocity of a layer crossed, -L/v^2 for the
// refractor of a head wave (whose speed sets p; L the distance run along it), and for the
// top of a layer the change of the distances H it moves times their vertical slowness.
Arrival first_arrival(const LayerModel& model, double z, double delta, ModelDerivatives& d);

}  // namespace traveltime
