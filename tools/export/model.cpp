// The crustal model of the run, for the rays of the second solutions: the first model of
// the crustal model file, cards of velocity and depth of the layer top ended by a card
// with a velocity below 0.01.
#include <cmath>
#include <string>

#include "cards/cards.h"
#include "cards/records.h"
#include "tools/export/export.h"

namespace catexport {

traveltime::LayerModel read_model(const std::string& path) {
  LineReader in;
  in.open(path, "crustal model file");
  traveltime::LayerModel m;
  while (in.next()) {
    cards::ModelCard card;
    try {
      card.read(in.line());
    } catch (const cards::FieldError& e) {
      throw FatalError("crustal model file " + path + ":" + std::to_string(in.number()) + ": columns " +
                       std::to_string(e.first_column) + "-" + std::to_string(e.last_column) + ": " + e.what() + ": " +
                       echo(in.line(), in.length()));
    }
    if (card.velocity < 0.01f) break;
    if (!m.add(card.velocity, card.depth))
      throw FatalError("crustal model file " + path + ": more than " + std::to_string(traveltime::MAX_LAYERS) +
                       " layers in its first model");
  }
  if (!m.valid())
    throw FatalError("crustal model file " + path +
                     ": its first model has no layer, a velocity that is not positive or layer tops that do not "
                     "increase");
  return m;
}

std::optional<double> takeoff_angle(const traveltime::LayerModel& m, double depth_km, double distance_km) {
  const double z = std::max(depth_km, m.top[0]);
  double degrees = 0;
  if (!traveltime::takeoff_angle(m, z, traveltime::first_arrival(m, z, std::max(distance_km, 0.0)), degrees))
    return std::nullopt;
  return degrees;
}

}  // namespace catexport
