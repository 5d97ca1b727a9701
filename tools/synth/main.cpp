// synth: writes a synthetic regional network with earthquakes of known hypocentres, as
// the station, crustal model and data files that `locate` reads.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "tools/synth/synth.h"

namespace {

// Turns command-line options into a synth::Options, then has synth::generate build the data set in
// memory and synth::write_dataset put it on disk. Options come as name-value pairs, except for
// help, and a later repeat overrides an earlier one. Exit status is 2 for a bad command line, 1
// for an exception while generating or writing, and 0 otherwise.
const char* const USAGE =
    "usage: synth [--seed N] [--events N] [--stations N (20-40)] [--layout A|B]\n"
    "             [--noise SECONDS] [--out DIR] [--ipun N] [--iprn N]\n"
    "             [--instruction NN]\n"
    "Writes into DIR: stations.dat, model.dat, data.dat, answers.txt (the five file names\n"
    "for the dialogue of locate) and truth.txt (per earthquake: date yymmdd, hour, origin\n"
    "seconds after the hour, latitude and longitude in degrees, depth in km).\n"
    "--instruction NN puts the digits NN in columns 18-19 of every instruction card (10: S\n"
    "readings keep their weights).\n"
    "Defaults: --seed 1 --events 50 --stations 30 --layout B --noise 0 --out . --ipun 2 --iprn 0\n";

// Succeeds only if strtol consumes the whole string: "12x" stops at x and an empty string leaves
// end at s, so both fail. A number too big for long saturates and still returns true, which leaves
// rejection to the caller's range test.
bool parse_int(const char* s, long& v) {
  char* end = nullptr;
  v = std::strtol(s, &end, 10);
  return end != s && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  synth::Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "synth: %s needs a value\n%s", a.c_str(), USAGE);
      return 2;
    }
    // Takes the next argument whatever it looks like, so "--ipun -5" reads -5 as the value.
    const char* v = argv[++i];
    long n = 0;
    bool ok = true;
    if (a == "--seed") {
      ok = parse_int(v, n) && n >= 0 && n <= 4294967295L;
      opt.seed = std::uint32_t(n);
    } else if (a == "--events") {
      ok = parse_int(v, n) && n >= 0 && n <= 100000;
      opt.events = int(n);
    } else if (a == "--stations") {
      ok = parse_int(v, n) && n >= 20 && n <= 40;
      opt.stations = int(n);
    } else if (a == "--layout") {
      ok = (std::string(v) == "A" || std::string(v) == "B");
      opt.layout = v[0];
    } else if (a == "--noise") {
      char* end = nullptr;
      opt.noise = std::strtod(v, &end);
      // The two comparisons also reject the "nan" and "inf" that strtod accepts.
      ok = end != v && *end == '\0' && opt.noise >= 0.0 && opt.noise <= 5.0;
    } else if (a == "--out") {
      opt.out = v;
    } else if (a == "--ipun") {
      ok = parse_int(v, n) && n >= -9999 && n <= 99999;
      opt.ipun = int(n);
    } else if (a == "--instruction") {
      ok = parse_int(v, n) && n >= 0 && n <= 99;
      opt.instruction = int(n);
    } else if (a == "--iprn") {
      ok = parse_int(v, n) && n >= -9999 && n <= 99999;
      opt.iprn = int(n);
    } else {
      std::fprintf(stderr, "synth: unknown option %s\n%s", a.c_str(), USAGE);
      return 2;
    }
    // The branches store into opt before validity is known; returning here keeps a rejected value
    // from reaching generate.
    if (!ok) {
      std::fprintf(stderr, "synth: bad value for %s: %s\n%s", a.c_str(), v, USAGE);
      return 2;
    }
  }
  try {
    // generate finishes before write_dataset starts, so if it throws, nothing is written.
    synth::write_dataset(opt, synth::generate(opt));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "synth: %s\n", e.what());
    return 1;
  }
  return 0;
}
