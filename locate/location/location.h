// Locating one earthquake: the iteration, its distances, weights and residuals, the
// azimuthal weighting, the instruction card with run-again and the auxiliary RMS grid.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// Locate the current earthquake (phase cards 1..NR, instruction card in row NR + 1),
// print its report, write its catalogue records and accumulate its statistics.
void LOCATE_EVENT(RunData& rd);

}  // namespace locate
