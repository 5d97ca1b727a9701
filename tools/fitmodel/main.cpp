// fit-model: the network's own crustal model and station delays from the readings of
// locate's data file.
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/error.h"
#include "common/files.h"
#include "common/program.h"
#include "locate/solution/solutions_file.h"
#include "tools/fitmodel/fitmodel.h"
#include "tools/fitmodel/gather.h"

namespace {

// Turns the command line into a fit and its result files. The options fill an Options, gather runs
// the location to collect the readings, fit works on them, and the writers fill the outputs. The
// order matters: names are checked and the inputs read before the directory is made, the locks are
// taken before the fit, and the outputs are committed together at the end. A run without a fit
// still commits its report.
const common::cli::Program PROGRAM{
    "fit-model",
    {"[OPTION]... DATA STATIONS MODEL --out DIR"},
    "Fits the layer velocities, a Vp/Vs ratio and the station delays of a network,\n"
    "jointly with the hypocentres of its well-recorded earthquakes.",
    {{"out", 'o', "DIR", "directory of the results, created when missing:\n"
                         "model.dat, stations.dat, events.csv, report.txt"},
     {"min-readings", 0, "N", "readings of full robust weight,\n"
                              "the fewest an earthquake needs. Default: 8."},
     {"max-gap", 0, "DEG", "largest azimuthal gap of an earthquake used.\nDefault: 180."},
     {"min-events", 0, "N", "fewest usable earthquakes for a fit.\nDefault: 10."},
     {"min-rays", 0, "N", "rays that must sample a layer,\n"
                          "for its velocity to be fitted. Default: 50."},
     {"min-station-readings", 0, "N", "readings a station needs,\n"
                                      "for its delay to be fitted. Default: 3."},
     {"fixed-vpvs", 0, "", "hold the Vp/Vs ratio at POS of the control card"},
     {"s-delays", 0, "", "fit an S delay per station.\n"
                         "Default: the P delay times the Vp/Vs ratio,\n"
                         "as locate applies it."},
     {"reference", 0, "CODE", "hold this station's delay as given.\n"
                              "Default: the fitted delays have zero mean."},
     {"free-centroid", 0, "", "let the fit move a compact cluster's centroid,\n"
                              "a shift that station delays can mimic.\n"
                              "Default: held where the given model puts it."},
     {"iterations", 0, "N", "most iterations of a fit (default 12)"},
     {"damping", 0, "X", "damping of the normal equations,\n"
                         "as a share of their mean diagonal.\n"
                         "Default: the corner of the trade-off scan."},
     {"search-interfaces", 0, "", "search the depths of the interfaces too"},
     {"no-stability", 0, "", "skip the stability check\n(from shifted starting hypocentres)"},
     {"pick-sigmas", 0, "P0,P1,P2,P3", "P pick sigmas (s) of weight codes 0-3,\n"
                                       "used as given; S twice as large.\n"
                                       "Default: 0.05,0.10,0.20,0.40,\n"
                                       "refined from the residuals in the fitted model,\n"
                                       "as the second solution refines them."}},
    {{0, "the model and delays were fitted and written"},
     {1, "no fit was possible (too few usable earthquakes, nothing sampled); only report.txt is written"},
     {2, "nothing was written: bad usage or value, a file that cannot be read, a card that cannot be\n"
         "read, a crustal model refused, an output that names an input"}},
    "DATA, STATIONS and MODEL: the data, station and crustal model files of locate.\n"
    "Their run parameters are used as locate uses them\n"
    "(station layout, trial depth, distance taper, POS).\n"
    "The earthquakes are located by the second solution in the given model;\n"
    "those with enough readings and a small enough gap are used.\n"
    "Layers no ray samples, stations without readings and a reference station:\n"
    "these keep their values and are marked in the report.\n"
    "To locate with the results, give locate DIR/model.dat and DIR/stations.dat,\n"
    "and put the fitted Vp/Vs ratio of the report into POS of the control card."};

}  // namespace

// The lambda's return value is the exit status: 0 after a fit, 1 when only the report was written.
// Errors leave it as exceptions for cli::run to handle.
int main(int argc, char** argv) {
  common::setup_program();
  return common::cli::run(PROGRAM, argc, argv, [](const common::cli::Args& args) {
    if (args.positional().size() != 3) throw common::UsageError("expected DATA STATIONS MODEL");
    const std::string out_dir = args.value_or("out", "");
    if (out_dir.empty()) throw common::UsageError("--out DIR is required");
    fitmodel::Options o;
    // The defaults come from Options itself, so the figures quoted in the help text have to be
    // kept in step with that struct. The last two arguments are the accepted range.
    o.min_readings = int(args.integer_or("min-readings", o.min_readings, 4, 100));
    o.max_gap = args.number_or("max-gap", o.max_gap, 1, 360);
    o.min_events = int(args.integer_or("min-events", o.min_events, 1, 1000000));
    o.min_layer_rays = int(args.integer_or("min-rays", o.min_layer_rays, 1, 1000000));
    o.min_station_readings = int(args.integer_or("min-station-readings", o.min_station_readings, 1, 1000000));
    o.fit_vpvs = !args.has("fixed-vpvs");
    o.s_delays = args.has("s-delays");
    if (const auto ref = args.value("reference")) {
      if (ref->empty() || ref->size() > 4) throw common::UsageError("--reference: a station code of 1 to 4 characters");
      o.constraint = fitmodel::DelayConstraint::Reference;
      o.reference = *ref;
      // Blanks fill the code up to four characters, so "AB" becomes "AB  ". Longer codes were
      // refused above, so the resize never cuts one.
      o.reference.resize(4, ' ');
    }
    o.hold_centroid = !args.has("free-centroid");
    o.max_iterations = int(args.integer_or("iterations", o.max_iterations, 1, 100));
    // The default of -1 lies outside the accepted range of 0 to 1e6, so a negative damping can
    // only mean that the option was not given; 0 remains a value the user may ask for.
    o.damping = args.number_or("damping", -1, 0, 1e6);
    o.search_interfaces = args.has("search-interfaces");
    o.stability = !args.has("no-stability");
    if (const auto ps = args.value("pick-sigmas")) {
      // Sigmas given by the user are held as they are, so the refinement from the residuals is
      // switched off with them.
      o.sigmas = solution::parse_pick_sigmas(*ps);
      o.refine_sigmas = false;
    }

    const std::string& data = args.positional()[0];
    const std::string& stations = args.positional()[1];
    const std::string& model = args.positional()[2];
    const std::filesystem::path dir(out_dir);
    const std::string names[] = {"model.dat", "stations.dat", "events.csv", "report.txt"};
    // The roles are worded to fit into a message, as in "the data file must be a file, not
    // standard input".
    const std::vector<common::NamedFile> inputs = {
        {"data file", data}, {"station file", stations}, {"crustal model file", model}};
    std::vector<common::NamedFile> outputs;
    for (const std::string& n : names) outputs.push_back({"output " + n, (dir / n).string()});
    // The station file is read twice, by gather and by read_all, which standard input could not
    // serve.
    for (const auto& in : inputs)
      if (in.path == "-") throw common::UsageError("the " + in.role + " must be a file, not standard input");
    // This stops a run that would replace its own input, for instance MODEL given as DIR/model.dat
    // from an earlier run with the same DIR.
    common::check_distinct(inputs, outputs);

    // Read everything before anything is created.
    fitmodel::Gathered g = fitmodel::gather(data, stations, model);
    // The whole text is kept because station_file changes only the delay columns in it and copies
    // the rest.
    const std::string station_text = common::read_all(stations);

    std::error_code ec;
    // With an error_code the call reports failure through ec instead of throwing, and a directory
    // that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw common::Error("cannot create the directory " + out_dir + ": " + ec.message());
    for (const auto& out : outputs)
      if (const std::string why = common::unwritable_reason(out.path); !why.empty())
        throw common::Error("cannot write " + out.path + ": " + why);
    // A second run on the same directory is refused before the fit, so that its files are
    // never mixed with ours.
    std::vector<common::RunLock> locks;
    // One lock for each of the four outputs, even those a run without a fit leaves unwritten. The
    // vector is declared before files, so the locks are released after the outputs are destroyed.
    for (const auto& out : outputs) locks.emplace_back(out.path);

    // Both the report and standard error list r.messages, so the notes of gather have to be merged
    // in before write_report is called.
    fitmodel::Result r = fitmodel::fit(g.problem, o);
    for (const std::string& m : g.messages) r.messages.insert(r.messages.begin(), m);

    std::vector<std::unique_ptr<common::ReplacedOutput>> files;
    // The index refers to names, so the order there decides which writer fills which file. The
    // outputs are held by pointer, so a stream returned earlier stays valid when the vector grows.
    auto open = [&](int i) -> std::ostream& {
      files.push_back(std::make_unique<common::ReplacedOutput>((dir / names[i]).string()));
      return files.back()->stream();
    };
    // Without a fit the first three outputs are never opened, and files holds the report alone.
    if (r.fitted) {
      fitmodel::write_model(r.model, open(0));
      open(1) << fitmodel::station_file(station_text, g.problem, r, g.layout_a, g.delay_model);
      fitmodel::write_events(g.problem, r, open(2));
    }
    fitmodel::write_report(g.problem, o, r, open(3));
    std::vector<common::ReplacedOutput*> written;
    for (auto& f : files) written.push_back(f.get());
    // An exception from any writer above leaves before this call, so it cannot commit some of the
    // files without the others. The pointers only borrow; files keeps the ownership.
    common::commit_together(written);

    for (const std::string& m : r.messages) std::cerr << "fit-model: " << m << '\n';
    if (!r.fitted) {
      std::cerr << "fit-model: no fit; see " << (dir / "report.txt").string() << '\n';
      return 1;
    }
    // Both front and back need at least one iteration, which a fitted result must therefore hold.
    std::cerr << "fit-model: " << r.selected << " earthquakes, RMS " << r.iterations.front().misfit << " s -> "
              << r.iterations.back().misfit << " s; results in " << out_dir << '\n';
    return 0;
  });
}
