// The solutions file of `locate --solutions FILE`: for every located earthquake, after
// its linearised location, a second solution from the same readings, weight codes,
// station delays and distance taper, written as one CSV line.
//
// Pick sigmas: the a-priori table (or the one given), refined from the run's own
// residuals when enough earthquakes are located. The first earthquakes of a run are
// therefore held (in a fixed buffer) until the table is refined, at the latest to the end
// of their block; from then on every earthquake is solved and written as it comes.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "locate/rundata/rundata.h"
#include "locate/solution/locator.h"

namespace solution {

// Columns of the solutions file, in order.
inline constexpr const char* SOLUTIONS_HEADER =
    "event,origin_time,latitude,longitude,depth_km,time_err_s,h_major_km,h_minor_km,h_azimuth_deg,depth_err_km,"
    "rms_s,used,downweighted,gap_deg,dmin_km,shift_km,dz_km,flag";

// Earthquakes held for the refinement of the pick sigmas, and the fewest located
// earthquakes and residuals of a phase and class that refine them.
inline constexpr int REFINEMENT_EVENTS = 256;
inline constexpr int REFINEMENT_MIN_EVENTS = 20;
inline constexpr int REFINEMENT_MIN_RESIDUALS = 20;

// Parse "P0,P1,P2,P3": the P pick sigmas (s) of weight classes 0..3; S twice as large.
// Throws common::UsageError on anything else.
PickSigmas parse_pick_sigmas(const std::string& text);

// The readings of the current earthquake of the run data, after its linearised location,
// as the second solution takes them.
void collect_readings(const locate::RunData& rd, EventReadings& out);

// Write the origin time `seconds` after the full hour `hour` of the date yymmdd as ISO
// 8601 UTC with milliseconds ("2026-03-01T12:34:56.789Z").
std::string iso_time(int yymmdd, int hour, double seconds);

class SolutionsFile : public locate::LocationObserver {
 public:
  // `path` is the file to write: created (with its header) when the first block starts,
  // after the files of the run are connected, and refused when it names one of them.
  // A later run (after a " ***" card) that writes another catalogue file writes its
  // solutions to a file of their own, numbered: "sol.csv", then "sol.2.csv".
  // `given` is a pick-sigma table that is used as it is; `summary` receives the table
  // used (standard error).
  SolutionsFile(std::string path, std::optional<PickSigmas> given, std::ostream& summary);

  // Write what is held and close the file; throws cards::OutputError when that fails.
  void finish();

  void block_started(locate::RunData& rd) override;
  void event_located(locate::RunData& rd) override;
  void block_ended(locate::RunData& rd) override;

  const PickSigmas& sigmas() const { return sigmas_; }
  int written() const { return written_; }

 private:
  struct Held {
    EventReadings readings;
    int number = 0, date = 0, hour = 0;
  };
  void prepare(const locate::RunData& rd);
  void write(const locate::RunData& rd, const EventReadings& in, const Solution& s, int number, int date, int hour);
  void release(locate::RunData& rd);
  void print_table(const char* how, int events, int residuals);

  void open(const locate::RunData& rd);

  std::string path_;
  std::string current_path_ = path_;  // the file of the current catalogue file
  std::string catalogue_name_;        // the catalogue file whose earthquakes it holds
  int catalogue_files_ = 1;
  cards::Output out_;
  bool opened_ = false;
  std::ostream& summary_;
  PickSigmas sigmas_;
  bool refined_ = false;  // the table is final: earthquakes are written as they come
  Locator locator_;
  bool prepared_ = false;
  std::vector<Held> held_;  // REFINEMENT_EVENTS slots, allocated once
  int held_count_ = 0;
  int events_ = 0, written_ = 0;
  EventReadings current_;
  Solution solution_;
  std::vector<double> residuals_;  // refinement work, allocated once
  std::vector<int> cells_;
  std::vector<double> cell_values_;
};

}  // namespace solution
