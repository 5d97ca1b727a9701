// Reading the run parameters and the phase cards of `locate`.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// The program ends after a limit was exceeded or a model was rejected; the report
// already holds the error line. main() writes "Stop - Program terminated." and exits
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

// Read the phase cards of one earthquake up to its instruction card, a block-end card,
// the end of the data file, or the 100th card. Sets NR and BLOCK_END_FLAG.
void INPUT_PHASES(RunData& rd);

}  // namespace locate
