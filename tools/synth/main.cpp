// synth: writes a synthetic regional network with earthquakes of known hypocentres, as
// the station, crustal model and data files that `locate` reads.
#include <cstdlib>
#include <string>

#include "common/cli.h"
#include "common/program.h"
#include "tools/synth/synth.h"

namespace {

// Describes the command line as data and turns the parsed arguments into one synth::Options, which
// write_dataset then carries out. Defaults and ranges stand both in the help text here and in the
// calls inside main, and the defaults also in synth.h, so a change to one has to be made in the
// others.
const common::cli::Program PROGRAM{
    "synth",
    {"[OPTION]..."},
    "Writes into DIR: stations.dat, model.dat, data.dat, answers.txt\n"
    "(the five file names for the dialogue of locate) and truth.txt.\n"
    "truth.txt holds the true origin of each earthquake.\n"
    "Its time: date yymmdd, hour, origin seconds after the hour;\n"
    "its place: latitude and longitude in degrees, depth in km.\n"
    "The same seed always gives the same files;\n"
    "the earthquakes are written one at a time, so any number of them can be made.",
    {{"seed", 0, "N", "seed of the random numbers (default 1)"},
     {"events", 0, "N", "number of earthquakes (default 50)"},
     {"stations", 0, "N", "number of stations, 20 to 40 (default 30)"},
     {"layout", 0, "A|B", "station-file layout (default B)"},
     {"noise", 0, "SECONDS", "standard deviation of the pick errors (default 0)"},
     {"gross", 0, "SHARE", "share of the picks moved by 0.5-3 s of random sign, 0 to 1\n"
                           "(default 0); the other picks stay as without it"},
     {"out", 0, "DIR", "directory of the files (default .).\n"
                       "With '-' the data file goes to standard output,\n"
                       "the other files into ."},
     {"ipun", 0, "N", "IPUN of the control card (default 2)"},
     {"iprn", 0, "N", "IPRN of the control card (default 0)"},
     {"instruction", 0, "NN", "digits of columns 18-19 of every instruction card\n"
                              "(10: S readings keep their weights; default blank)"}},
    // synth either writes all its files or none.
    {{0, "the files were written"},
     {2, "failure: bad usage or value, a file that cannot be written (no file is left behind)"}},
    ""};

}  // namespace

int main(int argc, char** argv) {
  common::setup_program();
  return common::cli::run(PROGRAM, argc, argv, [](const common::cli::Args& args) {
    // Every input is a named option, so a stray word ends the run before anything is written.
    if (!args.positional().empty()) throw common::UsageError("unexpected argument '" + args.positional()[0] + "'");
    synth::Options opt;
    // The upper bound is 2^32 - 1, the largest std::uint32_t, so the cast cannot wrap two
    // different seeds onto the same one.
    opt.seed = std::uint32_t(args.integer_or("seed", 1, 0, 4294967295LL));
    opt.events = args.integer_or("events", 50, 0, common::cli::NO_LIMIT);
    opt.stations = int(args.integer_or("stations", 30, 20, 40));
    // choice yields no value when the option is absent, and value_or then supplies layout B.
    opt.layout = args.choice<char>("layout", {{"A", 'A'}, {"B", 'B'}}).value_or('B');
    opt.noise = args.number_or("noise", 0.0, 0.0, 5.0);
    // A fraction, not a percentage: 0.1 moves a tenth of the picks.
    opt.gross = args.number_or("gross", 0.0, 0.0, 1.0);
    opt.out = args.value_or("out", ".");
    // -9999 to 99999 are the whole numbers that fit in five characters, the minus sign included.
    opt.ipun = int(args.integer_or("ipun", 2, -9999, 99999));
    opt.iprn = int(args.integer_or("iprn", 0, -9999, 99999));
    // 0 means a blank card, so giving 0 explicitly is the same as leaving the option out.
    opt.instruction = int(args.integer_or("instruction", 0, 0, 99));
    // sort_chunk keeps its default from Options, as it bounds memory and does not alter the files.
    // An exception from here skips the return of 0.
    synth::write_dataset(opt);
    return 0;
  });
}
