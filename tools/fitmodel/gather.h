// Reading the files of fit-model through the location program's own readers.
#pragma once

#include <string>
#include <vector>

#include "tools/fitmodel/fitmodel.h"

namespace fitmodel {

struct Gathered {
  Problem problem;
  bool layout_a = false;  // station layout A (a delay model per earthquake)
  int delay_model = 0;    // the delay model (1 or 2) of the earthquakes used
  std::vector<std::string> messages;
};

// Run the location on the data, station and crustal model files (its report and
// catalogue records discarded) and take the readings of every located earthquake, with
// the run parameters (POS, the trial depth, the distance taper of every reading) and the
// first crustal model. Throws common::Error with the location's message when the files
// cannot be read (a card that cannot be read, a limit exceeded, a model refused).
Gathered gather(const std::string& data, const std::string& stations, const std::string& model);

}  // namespace fitmodel
