// Everything printed per earthquake and per block, and the catalogue record file.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// Per-reading XMAG, FMAG (0.1 when none), CALX_COPY; per event CLAS, MAG, NM.
void COMPUTE_MAGNITUDES(RunData& rd);

// The event report: an iteration line (FINAL_REPORT_FLAG = 0) or the final solution
// with its station table (FINAL_REPORT_FLAG = 1); derives the event's report values
// and writes its catalogue records.
void EVENT_REPORT(RunData& rd);

// Catalogue record file.
void WRITE_EVENT_RECORD(RunData& rd);
void WRITE_STATION_RECORD(RunData& rd, int reading);
void WRITE_TERMINATOR(RunData& rd);
void WRITE_STATION_LIST_RECORD(RunData& rd, int station);

// Summary line and first-motion plot of the current event.
void FIRST_MOTION_PLOT(RunData& rd);

// Stations without a reading that should have helped the solution.
void MISSING_STATION_REPORT(RunData& rd);

// Block end: class table, residual statistics per station, new station list.
void RUN_SUMMARY(RunData& rd);

}  // namespace locate
