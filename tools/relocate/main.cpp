// relocate: relative relocation of a catalogue by double differences.
#include <iostream>
#include <string>

#include "common/cli.h"
#include "common/program.h"
#include "locate/solution/solutions_file.h"
#include "tools/relocate/run.h"

namespace {

// Turns the command line into a relocate::RunOptions and hands it to relocate::run. The table
// declares the options and their help text, and the handler in main looks each one up by the same
// long name, so a renamed option has to change in both places. File names are taken and checked
// before the numeric settings are read. A setting left out keeps the initial value from
// relocate::Options, and the defaults quoted in the help are plain text that has to be kept in
// step with those values by hand.
const common::cli::Program PROGRAM{
    "relocate",
    {"[OPTION]... DATA STATIONS MODEL START -o OUT.csv"},
    "Relocates the earthquakes of the data file DATA by double differences,\n"
    "relative to each other, from the absolute hypocentres of START\n"
    "(the CSV of locate --solutions, or the catalogue record file).\n"
    "The station file STATIONS and the crustal model file MODEL are those of the run.\n"
    "Writes the relocated catalogue as CSV; the report goes to standard error.",
    {{"out", 'o', "FILE", "the relocated catalogue (CSV), required"},
     {"dtcc", 0, "FILE", "differential times of a correlator (dt.cc layout)"},
     {"dtcc-events", 0, "FILE", "the event list the correlation times refer to,\nin event.dat layout"},
     {"aliases", 0, "FILE", "alias table of cards-import: station codes of the correlation file"},
     {"station-prefix", 0, "NET", "network prefix dropped from the station codes\n(those of the correlation file)"},
     {"write-dtct", 0, "FILE", "write the catalogue differential times (dt.ct layout)"},
     {"neighbours", 0, "N", "strong neighbours linked to each earthquake.\nDefault: 10."},
     {"max-separation", 0, "KM", "largest distance of a linked pair (default 10)"},
     {"min-links", 0, "N", "common readings of a strong pair (default 8)"},
     {"iterations", 0, "N", "largest number of iterations (default 20)"},
     {"bootstrap", 0, "N", "replicates of the residuals,\nfor the relative errors; 0: none. Default: 20."},
     {"cc-sigma", 0, "SECONDS", "uncertainty of a correlation time of weight 1.\nDefault: 0.005."},
     {"start-weight", 0, "W", "weight of the start's hypocentre, by its own 90 % errors, as a prior (default 0)"},
     {"ct-weight", 0, "W", "weight of the catalogue times,\nin a cluster with correlation times. Default: 3."},
     {"match-window", 0, "SECONDS", "event list matched to the start,\nwithin this origin time. Default: 3."},
     {"pick-sigmas", 0, "P0,P1,P2,P3", "pick sigmas (s) of weight codes 0-3; S twice.\nDefault: 0.05,0.10,0.20,0.40."},
     {"threads", 0, "N", "threads for the clusters (default: all cores)"},
     {"seed", 0, "N", "seed of the bootstrap (default 1)"}},
    {{0, "the relocated catalogue was written"},
     {1, "written, but lines of the start, the correlation file or the event list could not be read and were "
         "skipped (each named on standard error); or no earthquake could be relocated: each keeps its start"},
     {2, "failure: bad usage or value, a file that cannot be opened, read or written,\na refused output (the old "
         "output is left as it was)"}},
    "The CSV has per earthquake: event (its place among the located earthquakes), origin_time,\n"
    "latitude, longitude, depth_km, the 90 % relative errors ew_err_km, ns_err_km,\n"
    "depth_err_km, time_err_s, cluster, links by type, rms_before_s, rms_after_s and flag\n"
    "(relocated, unlinked, diverged, at_model_top, no_start)."};

}  // namespace

int main(int argc, char** argv) {
  common::setup_program();
  return common::cli::run(PROGRAM, argc, argv, [](const common::cli::Args& args) {
    relocate::RunOptions ro;
    const auto& p = args.positional();
    // The four names are told apart by position alone, so the order here has to match the usage
    // line.
    if (p.size() != 4) throw common::UsageError("expected DATA STATIONS MODEL START, got " + std::to_string(p.size()) + " file names");
    ro.data = p[0];
    ro.stations = p[1];
    ro.model = p[2];
    ro.start = p[3];
    ro.out = args.value_or("out", "");
    // A missing -o and an empty name both arrive here as an empty string and are refused alike.
    if (ro.out.empty()) throw common::UsageError("-o OUT.csv is required");
    ro.dtcc = args.value_or("dtcc", "");
    ro.dtcc_events = args.value_or("dtcc-events", "");
    // True when exactly one of the two is empty: the pair numbers in the correlation file mean
    // nothing without the event list they refer to. Giving neither is fine and leaves catalogue
    // times only.
    if (ro.dtcc.empty() != ro.dtcc_events.empty()) throw common::UsageError("--dtcc and --dtcc-events go together");
    ro.aliases = args.value_or("aliases", "");
    ro.station_prefix = args.value_or("station-prefix", "");
    ro.dtct = args.value_or("write-dtct", "");
    // Options not given are empty strings here and pass the test.
    for (const std::string* f : {&ro.data, &ro.stations, &ro.model, &ro.start, &ro.dtcc, &ro.dtcc_events})
      if (*f == "-") throw common::UsageError("the inputs are read more than once; '-' cannot name one");
    // A reference into ro, so what is set below reaches run(), and each current value serves as
    // the default of its own option.
    relocate::Options& o = ro.options;
    o.neighbours = int(args.integer_or("neighbours", o.neighbours, 1, 1000));
    o.max_separation = args.number_or("max-separation", o.max_separation, 0.01, 1000);
    o.min_links = int(args.integer_or("min-links", o.min_links, 1, 1000));
    // Weak pairs use up candidates without counting as strong neighbours, so more earthquakes are
    // searched than are linked. This has to follow the reading of neighbours: 20 gives max(30, 60)
    // = 60, while 5 leaves the 30.
    o.search_neighbours = std::max(o.search_neighbours, 3 * o.neighbours);
    o.iterations = int(args.integer_or("iterations", o.iterations, 0, 1000));
    o.bootstrap = int(args.integer_or("bootstrap", o.bootstrap, 0, 10000));
    o.cc_sigma = args.number_or("cc-sigma", o.cc_sigma, 1e-5, 10);
    o.start_weight = args.number_or("start-weight", o.start_weight, 0, 100);
    o.ct_weight = args.number_or("ct-weight", o.ct_weight, 0, 100);
    o.match_window_s = args.number_or("match-window", o.match_window_s, 0.001, 3600);
    // Replaced only when given, otherwise the standard sigmas stay. They set the uncertainty of
    // each catalogue link and also widen the limit beyond which a differential time is dropped.
    if (auto v = args.value("pick-sigmas")) o.sigmas = solution::parse_pick_sigmas(*v);
    o.threads = int(args.integer_or("threads", 0, 0, 1024));
    // The upper bound is the largest 32-bit unsigned value, so the cast loses nothing.
    o.seed = std::uint32_t(args.integer_or("seed", 1, 0, 4294967295LL));
    return relocate::run(ro, std::cerr);
  });
}
