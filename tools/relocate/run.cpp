// A whole run of relocate after its command line is read.
#include "tools/relocate/run.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#include "common/error.h"
#include "common/files.h"
#include "tools/relocate/input.h"

namespace relocate {

// Drives one relocation from input files to exit status. Picks and starting positions fill one
// catalogue, catalogue and optional correlation links gather in one shared list, and the solver
// turns both into one set of results and a summary. The order matters: names are checked and
// outputs locked before reading, and the links are complete before they are counted, written or
// solved. Output files are put in place together at the very end, so an exception on the way
// leaves the earlier ones standing.
int run(const RunOptions& ro, std::ostream& report) {
  const auto started = std::chrono::steady_clock::now();
  common::check_distinct({{"data file", ro.data},
                          {"station file", ro.stations},
                          {"crustal model file", ro.model},
                          {"start file", ro.start},
                          {"correlation file", ro.dtcc},
                          {"event list", ro.dtcc_events},
                          {"alias table", ro.aliases}},
                         {{"relocated catalogue", ro.out}, {"dt.ct output", ro.dtct}});
  // A second run on the same outputs is refused from the start, not after its work.
  const common::RunLock out_lock(ro.out);
  common::RunLock dtct_lock;
  // An empty name means that no dt.ct file is wanted, and the lock then stays in its default
  // state. It is declared outside the condition so that it is held until run returns, past the
  // final commit.
  if (!ro.dtct.empty()) dtct_lock = common::RunLock(ro.dtct);
  Catalogue cat = read_picks(ro.data, ro.stations, ro.model, report);
  const int started_events = read_start(ro.start, ro.stations, cat, report);
  if (cat.events.empty()) throw common::Error("the data file " + ro.data + " holds no located earthquake");
  std::vector<Link> links;
  Counts counts;
  build_catalogue_links(cat, ro.options, links, counts);
  if (!ro.dtcc.empty()) {
    // The matcher is built from the catalogue, so the picks must have been read by now.
    const StationMatcher matcher(cat, ro.aliases, ro.station_prefix);
    read_correlations(ro.dtcc, ro.dtcc_events, matcher, cat, ro.options, links, counts, report);
    // Correlation links are tallied from the list itself, which also holds the catalogue links
    // made above; the test on the type keeps those from being counted again.
    for (const Link& l : links)
      if (l.type == CC_P || l.type == CC_S) ++counts.links[l.type];
  }
  // The outputs are opened once every input has been read.
  std::unique_ptr<common::ReplacedOutput> dtct;
  // The pointer stays null when no dt.ct file is asked for. The links are written out before the
  // solver runs, but the file replaces an older one only at the commit below.
  if (!ro.dtct.empty()) {
    dtct = std::make_unique<common::ReplacedOutput>(ro.dtct);
    write_dtct(dtct->stream(), cat, links);
  }
  std::vector<Result> results;
  const Summary s = relocate_all(cat, links, ro.options, results);

  // The buffer is reused for each formatted line; snprintf would cut a line at 255 characters and
  // lose its newline. File names, whose length is not bounded, go straight to the stream instead.
  char buf[256];
  std::snprintf(buf, sizeof buf, "relocate: %zu earthquakes located in the data file, %d with a start\n",
                cat.events.size(), started_events);
  report << buf;
  std::snprintf(buf, sizeof buf,
                "relocate: pairs tried %ld, linked %ld, too few common readings %ld, no common station %ld\n",
                counts.pairs_tried, counts.pairs_linked, counts.pairs_weak, counts.pairs_no_common);
  report << buf;
  std::snprintf(buf, sizeof buf, "relocate: links: catalogue P %ld, S %ld; correlation P %ld, S %ld\n",
                counts.links[CT_P], counts.links[CT_S], counts.links[CC_P], counts.links[CC_S]);
  report << buf;
  if (counts.beyond_distance)
    report << "relocate: " << counts.beyond_distance
           << " catalogue differential times longer than the separation allows, left out\n";
  if (!ro.dtcc.empty()) {
    std::snprintf(buf, sizeof buf,
                  "relocate: correlation pairs %ld (%ld naming an unknown earthquake), times of unknown stations %ld, "
                  "without an origin correction %ld, unreadable lines %ld\n",
                  counts.cc_pairs, counts.cc_pairs_unknown, counts.cc_unknown_station, counts.cc_unknown_origin,
                  counts.cc_bad_lines);
    report << buf;
    if (counts.cc_beyond_distance)
      report << "relocate: " << ro.dtcc << ": " << counts.cc_beyond_distance
             << " correlation times longer than the separation of their starts allows, left out\n";
  }
  int shown = 0;
  for (const IterationReport& it : s.iterations) {
    // Leaving the loop, rather than skipping the entry, relies on the iterations being ordered by
    // cluster number.
    if (it.cluster > 10) break;  // the ten largest clusters
    std::snprintf(buf, sizeof buf,
                  "relocate: cluster %d iteration %2d: rms ct P %.4f S %.4f cc P %.4f S %.4f s, links used %ld, "
                  "mean shift %.4f km, largest %.4f km\n",
                  it.cluster, it.iteration, it.rms[CT_P], it.rms[CT_S], it.rms[CC_P], it.rms[CC_S], it.used,
                  it.mean_shift_km, it.max_shift_km);
    report << buf;
    ++shown;
  }
  int diverged = 0, at_top = 0;
  // Each comparison adds 0 or 1, so one pass over the results gives both counts.
  for (const Result& r : results) diverged += r.flag == Flag::Diverged, at_top += r.flag == Flag::Airquake;
  std::snprintf(buf, sizeof buf,
                "relocate: %d clusters; %d earthquakes relocated, %d kept their start (too few links), %d diverged "
                "(start kept), %d held at the model top, %d without a start; %d singular systems\n",
                s.clusters, s.relocated, s.unlinked, diverged, at_top, cat.without_start, s.singular);
  report << buf;
  // The time is taken before the catalogue is written and committed, so it covers reading, linking
  // and solving but not that last step.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::snprintf(buf, sizeof buf, "relocate: done in %.2f s\n", seconds);
  report << buf;

  common::ReplacedOutput out(ro.out);
  write_csv(out.stream(), cat, results);
  common::commit_together({&out, dtct.get()});
  // Lines of an input that could not be read were skipped (each said above): the run
  // is complete only without them. A catalogue in which no earthquake could be relocated
  // (every one kept at its start) is written, but the run did not do its work.
  const bool skipped = cat.start_skipped > 0 || counts.cc_bad_lines > 0 || counts.event_list_bad_lines > 0;
  if (s.relocated == 0) report << "relocate: no earthquake was relocated; every one keeps its start\n";
  // One unreadable correlation line is enough for the incomplete status, even if hundreds of
  // earthquakes were relocated. Pairs naming an unknown earthquake and times of unknown stations
  // are reported but do not change the status.
  return common::status_of(skipped || s.relocated == 0 ? common::Exit::incomplete : common::Exit::ok);
}

}  // namespace relocate
