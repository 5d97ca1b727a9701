// The solutions file of `locate --solutions FILE`: for every located earthquake, after
// its linearised location, a second solution from the same readings, weight codes,
// station delays and distance taper, written as one CSV line.
//
// Pick sigmas: the a-priori table (or the one given), refined from the run's own
// residuals when enough earthquakes are located. The first earthquakes of a run are
// therefore held (in a fixed buffer) until the table is refined, at the latest to the end
// of their block; from then on every earthquake is solved and written as it comes.
#pragma once

#include <array>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cards/cards.h"
#include "common/geo.h"
#include "locate/rundata/rundata.h"
#include "locate/solution/locator.h"
#include "locate/solution/pick_sigma_refinement.h"

namespace solution {

// Earthquakes held for the refinement of the pick sigmas.
inline constexpr int REFINEMENT_EVENTS = 256;

// Parse "P0,P1,P2,P3": the P pick sigmas (s) of weight classes 0..3; S twice as large.
// Throws common::UsageError on anything else.
PickSigmas parse_pick_sigmas(const std::string& text);

// The readings of the current earthquake of the run data, after its linearised location,
// as the second solution takes them.
void collect_readings(const locate::RunData& rd, EventReadings& out);

// Write the origin time `seconds` after the full hour `hour` of the date yymmdd as ISO
// 8601 UTC with milliseconds ("2026-03-01T12:34:56.789Z").
std::string iso_time(int yymmdd, int hour, double seconds);

// One line of the solutions file, built in a fixed buffer so that writing an earthquake
// allocates nothing.
class SolutionLine {
 public:
  void text(std::string_view t);
  void integer(long long v);
  // A number with `decimals` decimals; a value that rounds to zero is written without a
  // sign, anything not finite as an empty field.
  void fixed(double v, int decimals);
  std::string_view view() const { return {buf_, n_}; }

 private:
  char buf_[512];
  std::size_t n_ = 0;
};

// What a line holds besides the solution: the earthquake's place among the event
// records, the date (yymmdd) and full hour its origin seconds count from, whether its
// coordinates are southern and western, and the linearised solution that the shifts are
// taken from.
struct LineContext {
  int number = 0, date = 0, hour = 0;
  bool south = false, west = false;
  double linearised_lat = 0, linearised_lon = 0, linearised_z = 0;  // minutes, minutes, km
  // The unsigned minutes written, when they are not the solution's own (a position of a
  // network's frame brought back within 90 and 180 degrees); NaN: the solution's.
  double lat_min = std::numeric_limits<double>::quiet_NaN(), lon_min = std::numeric_limits<double>::quiet_NaN();
};

// The line of a solution (without its end), the columns in the order of the record
// common/solutions_csv.h.
void format_line(const Solution& s, const LineContext& context, const common::geo::FlatEarthTables& tables,
                 SolutionLine& line);

// The line of reading `reading` of `in` (without its end) in the readings file, the
// columns in the order of the record common/solutions_csv.h gives that file.
void format_reading_line(const Solution& s, int reading, const EventReadings& in, const LineContext& context,
                         SolutionLine& line);

class SolutionsFile : public locate::LocationObserver {
 public:
  // `path` is the file to write: created (with its header) when the first block starts,
  // after the files of the run are connected, and refused when it names one of them.
  // A later run (after a " ***" card) that writes another catalogue file writes its
  // solutions to a file of their own, numbered: "sol.csv", then "sol.2.csv".
  // `given` is a pick-sigma table that is used as it is; `summary` receives the table
  // used (standard error).
  SolutionsFile(std::string path, std::optional<PickSigmas> given, std::ostream& summary);

  // Also write the readings of every second solution with a position to `path` (CSV,
  // one line per reading; numbered like the solutions file for a new catalogue file),
  // created, checked and put in place with the solutions file.
  void write_readings_to(std::string path);

  // Write what is held and close the files; throws cards::OutputError when that fails.
  void finish();

  void block_started(locate::RunData& rd) override;
  void event_located(locate::RunData& rd) override;
  void block_ended(locate::RunData& rd) override;

  const PickSigmas& sigmas() const { return sigmas_; }
  int written() const { return written_; }
  // "second solutions: 300 ok, 8 few_readings": the lines written so far by flag.
  std::string closing_summary() const override;

 private:
  // The line of a held earthquake besides its readings.
  struct Held {
    int number = 0, date = 0, hour = 0;
  };
  void prepare(const locate::RunData& rd);
  void solve(const EventReadings& in);
  void write(const locate::RunData& rd, const EventReadings& in, const Solution& s, const Held& place);
  void release(locate::RunData& rd);
  void print_table(const char* how, int events, int residuals);

  void open(const locate::RunData& rd);
  // The files take the place of yesterday's once the run's report and catalogue have,
  // and what is gathered is written; throws the failure of a write.
  void put_in_place_and_flush(const locate::RunData& rd);
  // The failure of a file, as the error that ends the run.
  cards::OutputError failure();
  bool failure_said_ = false;

  std::string path_;
  std::string current_path_ = path_;  // the file of the current catalogue file
  std::string catalogue_name_;        // the catalogue file whose earthquakes it holds
  int catalogue_files_ = 1;
  cards::Output out_;
  // The readings file beside it (empty: none), numbered like it for a new catalogue file.
  std::string readings_path_, current_readings_path_;
  cards::Output readings_;
  bool opened_ = false;
  bool placed_ = false;  // put in place: the run's first earthquake has been written
  std::ostream& summary_;
  PickSigmas sigmas_;
  bool refined_ = false;  // the table is final: earthquakes are written as they come
  Locator locator_;
  bool prepared_ = false;
  std::vector<EventReadings> held_readings_;  // REFINEMENT_EVENTS slots, allocated once
  std::vector<Held> held_;
  int held_count_ = 0;
  int events_ = 0, written_ = 0;
  std::array<int, FLAG_COUNT> written_by_flag_{};
  EventReadings current_;
  Solution solution_;
  PickSigmaRefinement refinement_{REFINEMENT_EVENTS};
};

}  // namespace solution
