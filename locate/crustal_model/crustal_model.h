// The crustal models of `locate`: reading a horizontally layered velocity model from the
// crustal model file, and the head-wave tables derived from it that the travel times
// work with.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// The next crustal model from the crustal model file, its report lines and derived
// tables, and in layout A the stations' first-interface depths (levels 0 and 1). Throws
// ProgramStop after more than 20 layers or for a model that makes a divisor zero.
void READ_CRUSTAL_MODEL(RunData& rd);

// The tables derived from the crustal model held in LAYER_COUNT, VELOCITY and DEPTH:
// squared velocities, the copies of depths and thicknesses, thicknesses, path factors,
// thickness terms, intercept times and critical distances, and in layout A the
// stations' first-interface depths. Part of READ_CRUSTAL_MODEL, after the model's
// checks; the model is taken as it stands.
void COMPUTE_MODEL_TABLES(RunData& rd);

}  // namespace locate
