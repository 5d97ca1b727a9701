// The pick sigmas of a run refined from its own residuals: a robust spread of the pick
// errors per phase kind and weight class over the earthquakes of the run, in passes
// until the table settles.
#pragma once

#include <span>
#include <vector>

#include "locate/solution/locator.h"

namespace solution {

// The fewest located earthquakes, and the fewest residuals of a phase kind and weight
// class, that refine the table (or that cell of it): below them a median of absolute
// residuals is too uncertain to replace the a-priori sigma.
inline constexpr int REFINEMENT_MIN_EVENTS = 20;
inline constexpr int REFINEMENT_MIN_RESIDUALS = 20;

class PickSigmaRefinement {
 public:
  // Work space for up to `events` earthquakes of MAX_READINGS readings, allocated once.
  explicit PickSigmaRefinement(int events);

  struct Result {
    bool refined = false;  // false: too few earthquakes, the table is as it was
    int located = 0;       // earthquakes of the last pass whose residuals count
    int residuals = 0;     // readings that refined a cell in the last pass
  };
  // Each pass solves `events` with the table of the pass before and takes, per phase
  // kind and weight class, 1.4826 times the median of the absolute residuals enlarged by
  // their leverage (the share of a reading's error that the fit of its earthquake
  // absorbs). The spread of a pass depends on the relative weights of the one before,
  // so the passes go on until no sigma changes by more than REFINEMENT_SETTLED.
  // `sigmas` is the start and receives the refined table.
  Result refine(Locator& locator, std::span<const EventReadings> events, PickSigmas& sigmas);

 private:
  std::vector<double> residuals_, cell_values_;
  std::vector<int> cells_;  // phase kind x MAX_CLASSES + weight class of each residual
  Solution solution_;
};

}  // namespace solution
