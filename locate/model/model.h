// Travel times and derivatives in the layered model, the stepwise multiple regression,
// and the sort with carried index.
#pragma once

#include "locate/rundata/rundata.h"

namespace locate {

// First-arrival P travel time TPCAL, take-off sine AIN_SINE and derivatives X(1..3, row)
// for rows 1..NR at the trial hypocentre (Z, ZSQ, DELTA, DX, DY).
void COMPUTE_TRAVEL_TIMES(RunData& rd);

// Weighted stepwise regression of X(4, row) on X(1..3, row); sets ADJUSTMENT, MEAN,
// STANDARD_ERROR, COMPUTED_ADJUSTMENT, REPORTED_PARTIAL_F, CF, P_WEIGHT_SUM, KF.
// Prints its data, matrices and steps on the report when IPRN >= 3.
void STEPWISE_REGRESSION(RunData& rd);

// Sort values[1..n] ascending in place (diminishing-gap insertion) and fill key[1..n]
// with the position each value held on entry. Both arrays are 1-based: element 0 is
// not touched. Nothing happens for n < 1.
void SORT_WITH_INDEX(float* values, int* key, int n);

}  // namespace locate
