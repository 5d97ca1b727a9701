#include "locate/solution/pick_sigma_refinement.h"

#include <algorithm>
#include <cmath>

namespace solution {

namespace {

// Smallest pick sigma a refinement may give (s): below the 0.01 s of the cards' times.
constexpr double SMALLEST_SIGMA = 0.01;
// Passes of the refinement at most, and the largest relative change of a sigma at which
// the table counts as settled.
constexpr int REFINEMENT_PASSES = 4;
constexpr double REFINEMENT_SETTLED = 0.05;
// Earthquakes with no more readings than unknowns (4) have residuals of 0 whatever the
// picks: they say nothing of the pick errors.
constexpr int FEWEST_READINGS_THAT_COUNT = 5;
// The least share of its own error that a residual keeps (1 - leverage): a reading the
// fit follows almost wholly would otherwise be enlarged without bound.
constexpr double LEAST_KEPT_SHARE = 0.1;

}  // namespace

PickSigmaRefinement::PickSigmaRefinement(int events) {
  residuals_.resize(std::size_t(std::max(events, 0)) * MAX_READINGS);
  cells_.resize(residuals_.size());
  cell_values_.resize(residuals_.size());
}

PickSigmaRefinement::Result PickSigmaRefinement::refine(Locator& locator, std::span<const EventReadings> events,
                                                        PickSigmas& sigmas) {
  Result result;
  const std::size_t room = residuals_.size();
  for (int pass = 0; pass < REFINEMENT_PASSES; ++pass) {
    result.located = 0;
    std::size_t count = 0;
    for (const EventReadings& in : events) {
      locator.solve(in, sigmas, solution_);
      if (!solution_.located || solution_.used < FEWEST_READINGS_THAT_COUNT) continue;
      ++result.located;
      for (int i = 0; i < in.count && count < room; ++i) {
        const Reading& r = in.reading[std::size_t(i)];
        if (!(r.prior > 0)) continue;
        const double kept = std::max(LEAST_KEPT_SHARE, 1.0 - solution_.leverage[std::size_t(i)]);
        residuals_[count] = std::fabs(solution_.residual[std::size_t(i)]) / std::sqrt(kept);
        cells_[count] = r.phase * MAX_CLASSES + std::clamp(r.weight_class, 0, MAX_CLASSES - 1);
        ++count;
      }
    }
    if (result.located < REFINEMENT_MIN_EVENTS) break;
    result.residuals = 0;
    double change = 0;
    for (int cell = 0; cell < PHASE_KINDS * MAX_CLASSES; ++cell) {
      double* values = cell_values_.data();
      int m = 0;
      for (std::size_t i = 0; i < count; ++i)
        if (cells_[i] == cell) values[m++] = residuals_[i];
      if (m < REFINEMENT_MIN_RESIDUALS) continue;
      std::nth_element(values, values + m / 2, values + m);
      double& sigma = sigmas.sigma[std::size_t(cell / MAX_CLASSES)][std::size_t(cell % MAX_CLASSES)];
      const double refined = std::max(SMALLEST_SIGMA, MAD_TO_SIGMA * values[m / 2]);
      change = std::max(change, std::fabs(refined / sigma - 1.0));
      sigma = refined;
      result.residuals += m;
    }
    result.refined = true;
    if (change < REFINEMENT_SETTLED) break;
  }
  return result;
}

}  // namespace solution
