// The operations that make up the location of one earthquake. LOCATE_EVENT
// (location.h) drives them; they are declared here so that each can be run and tested
// on a hand-made run data record.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// ---- Distances, weights and residuals ----------------------------------------------

// Weight factor for a residual that deviates from AVR by (n - 1)/10 standard
// deviations, n = 1..41 (n outside that range is taken as its nearest end).
float RESIDUAL_WEIGHT_TABLE(int n);

// Epicentral distances DX, DY, DELTA of rows 1..NR from the trial epicentre, the
// weights WT from the weight codes (tapered between XNEAR and XFAR from the second
// iteration on) and their normalisation to a mean of 1. Sets WEIGHTED_COUNT,
// S_AS_P_COUNT, MEAN_WEIGHT. Returns false when fewer than three readings keep a
// weight (the weights computed so far are left as they are).
bool DISTANCES_AND_WEIGHTS(RunData& rd);

// Residuals X(4, row) of rows 1..NR from the travel times TPCAL (S rows and S-P
// intervals scaled by POS), their weighted sums and the statistics P_WEIGHT_SUM,
// AVRPS, AVR, AAR, RMSSQ, RESIDUAL_SD.
void RESIDUALS_AND_STATISTICS(RunData& rd);

// Down-weighting of readings by their deviation from AVR in standard deviations;
// marks readings 2.95 deviations or more away with "****" and renormalises the
// weights. Returns false when fewer than three readings keep a weight.
bool RESIDUAL_WEIGHTING(RunData& rd);

// First iteration: move ORIG by AVRPS and reduce the residuals that depend on it.
void ALIGN_ORIGIN_TIME(RunData& rd);

// AAR and RMSSQ about AVRPS, leaving ORIG and the residuals as they are.
void RMS_ABOUT_MEAN(RunData& rd);

// Final pass: residuals reduced by m4 (the amount just added to ORIG) and the final
// AVR, AVRPS, AAR, RMSSQ; FIXED_RMSSQ when the hypocentre was given on a card.
void FINAL_STATISTICS(RunData& rd, float m4);

// ---- Azimuthal weighting -----------------------------------------------------------

// Rescale the weights so that every occupied quadrant around the trial epicentre
// carries the same share; the quadrants are placed relative to the largest gap.
void AZIMUTHAL_WEIGHTING(RunData& rd);

// ---- Instruction card, extra cards and auxiliary RMS grid ---------------------------

// The instruction values of the event, decoded from its instruction card (row
// PHASE_CARD_COUNT + 1). TRIAL_DEPTH_GIVEN: columns 21-24 of the card are not blank.
struct InstructionValues {
  bool TRIAL_DEPTH_GIVEN = false;
};

// Decode the instruction card: INSTRUCTION_CODE_18, INSTRUCTION_CODE_19,
// INSTRUCTION_DEPTH and the trial-depth switch. An event cut at 100 phase cards has
// no instruction card of its own; it gets the values of a blank one.
InstructionValues DECODE_INSTRUCTION_CARD(RunData& rd);

// Read the trial-hypocentre card that follows: sets ORIG, LAT, LON, Z. Returns false,
// with a report line and DATA_FILE_ENDED set, when the data file has ended instead.
bool READ_TRIAL_HYPOCENTRE(RunData& rd);

// Evaluate the trial hypocentre (distances, weights, optional azimuthal weighting,
// travel times, residuals and residual weighting when the RMS reaches TEST(1)).
// Returns false when fewer than three readings keep a weight.
bool EVALUATE_HYPOCENTRE(RunData& rd);

// The listing of an event that cannot be located; sets INSUFFICIENT_DATA_FLAG.
void INSUFFICIENT_DATA_REPORT(RunData& rd);

// The table of RMS residuals at ten points around the final hypocentre. Returns false
// when a point has fewer than three weighted readings (the insufficient-data listing
// has then been printed and the grid ends there).
bool AUXILIARY_RMS_GRID(RunData& rd);

// Outcome of the run-again check at the end of a location run.
enum class RunAgain { No, Relocate };

// When the instruction code asks for it, read and echo the run-again card, set the new
// instruction values and the restart epicentre. Relocate: the card was accepted and the
// event is to be located again with `values`.
RunAgain RUN_AGAIN_CHECK(RunData& rd, InstructionValues& values);

}  // namespace locate
