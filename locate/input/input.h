// Reading the run parameters and the phase cards of `locate`.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// The program ends after a limit was exceeded or a model was rejected; the report
// already holds the error line. The driver writes "Stop - Program terminated." and exits
// with a failure status.
class ProgramStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Read the run parameters at a level: 0 everything (TEST and HEAD cards, station list,
// crustal model, control card, QSPA cards), 1 the next crustal model and the control
// card, 2 only the control card. Throws cards::InputError on an unreadable card or an
// end of file inside the parameters, ProgramStop on an exceeded limit.
void INPUT_PARAMETERS(RunData& rd, int level);

// The station list from the station file (level 0), in the layout chosen by the end of
// the TEST-card list. Throws ProgramStop after more than 150 stations.
void READ_STATION_LIST(RunData& rd);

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

// Read the phase cards of one earthquake up to its instruction card, a block-end card,
// the end of the data file, or the 100th card. Sets NR and BLOCK_END_FLAG. Row NR + 1
// holds the card that ended the list; at the end of the data file DATA_FILE_ENDED is
// set and the row's station field is blank, so only a block-end card leaves its key.
void INPUT_PHASES(RunData& rd);

}  // namespace locate
