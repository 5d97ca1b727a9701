// Reading the run parameters and the phase cards of `locate` (the crustal models are
// read in locate/crustal_model).
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// Read the run parameters at a level: 0 everything (TEST and HEAD cards, station list,
// crustal model, control card, QSPA cards), 1 the next crustal model and the control
// card, 2 only the control card. Throws cards::InputError on an unreadable card or an
// end of file inside the parameters, ProgramStop on an exceeded limit.
void INPUT_PARAMETERS(RunData& rd, int level);

// The station list from the station file (level 0), in the layout chosen by the end of
// the TEST-card list. Throws ProgramStop after more than 150 stations.
void READ_STATION_LIST(RunData& rd);

// Read the phase cards of one earthquake up to its instruction card, a block-end card,
// the end of the data file, or the 100th card. Sets NR and BLOCK_END_FLAG. Row NR + 1
// holds the card that ended the list; at the end of the data file DATA_FILE_ENDED is
// set and the row's station field is blank, so only a block-end card leaves its key.
void INPUT_PHASES(RunData& rd);

}  // namespace locate
