// cards-import: FDSN StationXML to a station file, QuakeML or NLLOC_OBS picks to a data file.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/error.h"
#include "common/files.h"
#include "common/pick_classes.h"
#include "common/program.h"
#include "common/version.h"
#include "tools/import/import.h"

namespace {

using common::cli::Args;
using common::cli::Program;

// Runs the three commands stations, phases and model, which turn seismological files into the
// cards of locate. main picks the command by the first argument and passes the rest to
// common::cli::run with the command's Program table and its run function. A run function checks
// the file names before it opens a file, converts the input through the functions of import.h, and
// hands the finished texts to write_outputs. Notes gather in an Account and go to standard error,
// since the cards may go to standard output. The tables below are initialised in the order they
// stand, and PHASE_EXITS copies entries of EXITS, so EXITS must stay before it.
const std::vector<common::cli::ExitStatus> EXITS = {
    {0, "the file was written"},
    {2, "nothing was written: bad usage or value, a file that cannot be read, a file of another\n"
        "kind, malformed XML, a missing required element, two positions of one station, too many\n"
        "stations, an output that names an input"}};

// The phase import also ends with 1 when no earthquake is left to write.
const std::vector<common::cli::ExitStatus> PHASE_EXITS = {
    EXITS[0],
    {common::status_of(common::Exit::incomplete),
     "nothing was written: no earthquake is left to write.\n"
     "Every pick was left out; the counts on standard error say why.\n"
     "An earlier output stays as it was."},
    EXITS[1]};

// The option names are the strings run_stations asks Args for, so a renamed option must change in
// both places. The same holds for the default of 150 stations, which stands here as help text and
// again as a number in run_stations.
const Program STATIONS{
    "cards-import stations",
    {"[OPTION]... STATIONXML|GTSRCE..."},
    "Writes the stations of FDSN StationXML files (1.0 to 1.2),\n"
    "or of NonLinLoc GTSRCE station lines, as a station file of locate.",
    {{"layout", 0, "A|B", "station-card layout (default B)"},
     {"at", 0, "yyyy-mm-dd", "take the station epochs open on this date;\n"
                             "epochs closed or not yet begun are left out.\n"
                             "Default: the latest epoch of each station."},
     {"aliases", 0, "FILE", "alias table, lines \"NET.STATION ALIAS\": read when it exists, extended and\n"
                            "rewritten when new aliases are made"},
     {"max-stations", 0, "N", "most stations the station file may hold (default 150)"},
     {"metadata", 0, "FILE", "station metadata file (CSV) beside the station file,\n"
                             "for catalog-export --station-metadata.\n"
                             "It holds the network, own code, site name and channels,\n"
                             "per station written."},
     {"output", 'o', "OUT", "station file to write ('-' or none: standard output)"}},
    EXITS,
    "Each station is one card with its own latitude, longitude and elevation.\n"
    "Latitude and longitude are in degrees and minutes to two decimals, with hemisphere letters;\n"
    "the elevation is in metres.\n"
    "A station without coordinates of its own takes its first channel's, and says so.\n"
    "Delays, magnitude corrections, KL, PRR, CALR and IC are 0 (layout A: delay model 1);\n"
    "DATE and HRMN are the start of the epoch.\n"
    "An elevation beyond the four columns, -999 to 9999 m,\n"
    "is written as the nearest value that fits, and said.\n"
    "Codes of up to four characters are kept.\n"
    "A longer code, or one that a station of another network listed earlier has,\n"
    "gets a four-character alias, listed on standard error:\n"
    "its first four letters and digits, else the first three and a digit, and so on.\n"
    "A station whose chosen epochs give two positions is an error naming both."};

// The control card shown in the help comes from default_control_card_help, while the defaults in
// the option texts (10, 50, 200, 1.73) are typed by hand and must follow RunParameters. An option
// with an empty value name, such as no-s, is a flag that run_phases queries with has().
const Program PHASES{
    "cards-import phases",
    {"[OPTION]... FILE..."},
    "Writes the picks of QuakeML 1.2 or NLLOC_OBS files as a data file of locate.",
    {{"header", 0, "FILE", "copy the run-parameter cards from this data file:\n"
                           "TEST and HEAD cards, the card ending them,\n"
                           "the control card, its QSPA cards"},
     {"aliases", 0, "FILE", "alias table of the station import; new aliases are added to it"},
     {"classes", 0, "B0,B1,B2,B3", "upper bounds (s) of weight codes 0-3,\n"
                                   "for the time uncertainty; above B3: code 4.\n"
                                   "Default: 0.05,0.10,0.20,0.40."},
     {"default-code", 0, "N", "weight code of a pick without uncertainty.\nDefault: 2."},
     {"stations", 0, "STATIONS", "station file: picks of stations not in it are listed"},
     {"no-s", 0, "", "instruction cards that do not weight the S readings"},
     {"manual-only", 0, "", "leave out automatic picks"},
     {"ztr", 0, "KM", "trial depth of the built-in control card.\nDefault: 10."},
     {"xnear", 0, "KM", "distance up to which readings keep full weight.\nDefault: 50."},
     {"xfar", 0, "KM", "distance beyond which readings get no weight.\nDefault: 200."},
     {"pos", 0, "RATIO", "ratio of P to S velocity (default 1.73)"},
     {"start", 0, "LAT,LON", "starting epicentre in degrees;\n"
                             "the hemispheres are those of the station file.\n"
                             "Default: the station of the earliest arrival."},
     {"trial-origins", 0, "", "each earthquake's trial hypocentre, held:\n"
                              "the preferred origin of its QuakeML event,\n"
                              "on a trial-hypocentre card,\n"
                              "with digit 9 of the instruction card"},
     {"metadata", 0, "FILE", "pick metadata file (CSV) beside the data file,\n"
                             "for catalog-export --metadata.\n"
                             "It holds the waveform ID and uncertainty,\n"
                             "the evaluation, method and polarity,\n"
                             "and the public IDs of every reading written."},
     {"output", 'o', "OUT", "data file to write ('-' or none: standard output)"}},
    PHASE_EXITS,
    "Without --header the data file starts with a blank card and the control card.\n"
    "The blank card keeps the standard TEST values and station file layout B;\n"
    "when the --stations file is in layout A,\n"
    "a card with 1 in column 1 and the rest blank takes its place.\n"
    "The control card:\n"
    "  " + cardsimport::default_control_card_help() + ".\n\n"
    "One earthquake per QuakeML event or NLLOC_OBS block, in time order;\n"
    "blank lines separate the NLLOC_OBS events.\n"
    "Each earthquake ends with an instruction card with 10 in columns 18-19\n"
    "(S readings weighted; with --no-s a blank card).\n"
    "The cards of an earthquake are in time order;\n"
    "they carry the date and hour of its first card,\n"
    "and later readings count their minutes on from that hour.\n\n"
    "Choices:\n"
    "- P and S of one station share a card.\n"
    "  Of two P (or two S) picks of one station in one event,\n"
    "  the pick with the better weight code is kept, at equal codes the earlier.\n"
    "  Picks written by catalog-export carry the weight code of their card;\n"
    "  they keep a card each.\n"
    "- An S more than 99.99 s after the minute of its P card gets a card of its own,\n"
    "  as does an S without P: P remark 4 in column 8 (columns 5-7 blank) and blank P seconds.\n"
    "  An S before its station's P is left out.\n"
    "- Phases P, Pg, Pn, Pb, P* are P; S, Sg, Sn, Sb, S* are S (the arrival's phase before the\n"
    "  pick's phaseHint); other phases are left out and counted.\n"
    "- Readings more than 99 minutes after the hour of the first card are left out, and so are\n"
    "  cards beyond the 100 of one earthquake (the earliest 100 are kept).\n"
    "- Weight code from the time uncertainty: the mean of lowerUncertainty and upperUncertainty\n"
    "  when both are given, else uncertainty, else the one side given.\n"
    "  A weight code kept by catalog-export is taken as it stands,\n"
    "  an S-P interval's P code included.\n"
    "- Polarity positive, negative, undecidable: first motion C, D, blank; onset impulsive,\n"
    "  emergent: remark letter I, E (questionable: blank).\n"
    "- Amplitudes: the magnitude of the cards takes ground displacement as recorded, in\n"
    "  micrometres. A QuakeML amplitude of type A or without type, in metres, of a pick (else\n"
    "  of its station in the event) is written in columns 44-47, its period in columns 25-29.\n"
    "  Left out and counted are other types (Wood-Anderson AML, body-wave AMB or mb),\n"
    "  other units, and NLLOC_OBS amplitudes (the format gives no unit).\n"
    "- A pick with an uncertainty of 0 takes the --default-code, as one without. A warning says\n"
    "  when the classes put a fifth of the picks into code 4, or nearly all into one class,\n"
    "  and suggests --classes from the uncertainties seen.\n"
    "- QuakeML picks outside every event or that no arrival of their event uses (when it has\n"
    "  arrivals), rejected picks and, with --manual-only, automatic ones are left out and\n"
    "  counted; picks without evaluationMode and NLLOC_OBS readings count as manual.\n"
    "- Station codes: the alias table first; else the station's own code,\n"
    "  when it has at most four characters,\n"
    "  and no station of another network or of the table has it; else a new alias.\n"
    "  NLLOC_OBS\n"
    "  labels NET_STATION_LOCATION give network and station; a label without network goes\n"
    "  with the station of its code."};

// The defaults 60 and 2 in these texts repeat the initial values of ModelOptions, and the 20
// layers repeat MODEL_LAYERS; a change there has to be carried over here by hand.
const Program MODEL{
    "cards-import model",
    {"[OPTION]... FILE"},
    "Writes a velocity model as crustal model cards of locate.",
    {{"format", 0, "nlloc|tvel|nd|table", "format of FILE, by default found from it:\n"
                                            ".tvel and .nd by the extension,\n"
                                            "a file with LAYER lines NonLinLoc,\n"
                                            "anything else a table"},
     {"max-depth", 0, "KM", "deepest layer top taken (default 60)"},
     {"step", 0, "KM", "thickest layer a gradient is cut into.\nDefault: 2."},
     {"output", 'o', "OUT", "crustal model file to write ('-' or none: standard output)"}},
    EXITS,
    "Formats:\n"
    "- NonLinLoc LAYER lines: LAYER depth VpTop VpGrad VsTop VsGrad rhoTop rhoGrad;\n"
    "  the other statements of a control file are skipped.\n"
    "- TauP .tvel: two header lines, then depth Vp Vs density.\n"
    "- .nd: depth Vp Vs density [Qp Qs]; a line naming a discontinuity is skipped.\n"
    "- A table of \"velocity top\" lines (km/s, km).\n"
    "\"#\" and \"//\" start comments.\n"
    "The cards hold P velocities of constant-velocity layers, the last a half-space:\n"
    "- Between two depth points of a .tvel or .nd file the velocity changes linearly; a LAYER\n"
    "  gradient runs down to the next layer's top. A gradient is cut into layers of equal\n"
    "  thickness of at most --step km, each with the velocity that keeps its vertical travel\n"
    "  time (the logarithmic mean of its top and bottom velocities).\n"
    "- Layers whose top lies deeper than --max-depth are left out: the deepest layer whose top\n"
    "  lies at or above it is the half-space (the gradient of a last LAYER line is not used).\n"
    "- Neighbouring layers with velocities less than 0.02 km/s apart are one layer\n"
    "  (the vertical travel time kept).\n"
    "- locate holds 20 layers (21 slots with the end card): a model of more is cut below its\n"
    "  20th layer, which becomes the half-space, and this is said.\n"
    "A model in which a layer has the velocity of a layer above it is refused, as locate refuses\n"
    "it. The mean Vp/Vs of the model, where it gives S velocities, is said as a hint for POS."};

// Writes the output and, when new aliases were made, the alias table: both are written to
// temporary files first, so a failure leaves the old files; the table is put in place
// first, since aliases it keeps and no card uses do no harm.
void write_outputs(const std::string& path, const std::string& text, const std::optional<std::string>& alias_path,
                   const cardsimport::AliasTable& aliases,
                   const std::optional<std::pair<std::string, std::string>>& beside = std::nullopt) {
  // An optional left empty stands for a file that is not wanted. The alias table is written only
  // when a path was given and an alias was added, so an import that makes no new alias leaves the
  // table file untouched.
  std::optional<common::ReplacedOutput> table, metadata;
  if (alias_path && aliases.changed()) {
    table.emplace(*alias_path);
    table->write(aliases.text());
  }
  if (beside) {
    metadata.emplace(beside->first);
    metadata->write(beside->second);
  }
  // For "-" this stays empty, and the text goes to standard output in the last step instead.
  std::optional<common::ReplacedOutput> out;
  if (path != "-") {
    out.emplace(path);
    out->write(text);
  }
  // All texts have been written by now, so a failed write has thrown before the first old file is
  // replaced. The output is committed last: once it is in place, the alias table and the metadata
  // that belong to it are there too.
  if (table) table->commit();
  if (metadata) metadata->commit();
  if (out) {
    out->commit();
  } else {
    // Standard output cannot be swapped in as a whole like a file, so it is written after the
    // commits. The flush sends the text out here instead of leaving it in the buffer until the
    // program ends.
    common::write_all(stdout, text, "standard output");
    common::flush_file(stdout, "standard output");
  }
}

// The notes go to standard error with the command's name in front, so they do not mix with cards
// sent to standard output.
void say(const std::string& program, const cardsimport::Account& account) {
  for (const std::string& n : account.notes) std::cerr << program << ": " << n << '\n';
}

// The run parameters of the built-in control card; with --header the control card is the
// data file's, and these options have no card to go on.
cardsimport::RunParameters run_parameters(const Args& args, bool header) {
  // Starts from the values built into RunParameters; an option that is absent leaves its value as
  // it is.
  cardsimport::RunParameters run;
  // The presence of an option counts, not its value: --ztr 10 together with --header is refused
  // although 10 is the default.
  for (const char* name : {"ztr", "xnear", "xfar", "pos", "start"})
    if (header && args.value(name))
      throw common::UsageError(std::string("--") + name +
                               " sets the built-in control card; with --header the data file's control card is copied");
  // The current value is passed as the fallback, which keeps the defaults in RunParameters alone.
  // The last two arguments are the range accepted.
  run.ztr = args.number_or("ztr", run.ztr, 0, 999);
  run.xnear = args.number_or("xnear", run.xnear, 0, 9999);
  run.xfar = args.number_or("xfar", run.xfar, 0, 9999);
  run.pos = args.number_or("pos", run.pos, 1.01, 9.99);
  // Compared after the defaults are filled in, so one option can clash with the default of the
  // other: --xnear 250 alone fails against the built-in xfar of 200. Equal distances are refused
  // as well.
  if (run.xfar <= run.xnear) {
    char near[32];
    // "%g" prints 50 where std::to_string would print 50.000000.
    std::snprintf(near, sizeof near, "%g", run.xnear);
    throw common::UsageError("--xfar must lie beyond --xnear (" + std::string(near) + " km)");
  }
  // Without this option both start values stay empty; with it both are set, since a value that
  // lacks one of the two numbers is refused.
  if (const auto v = args.value("start")) {
    const std::size_t comma = v->find(',');
    // Each of the two numbers must fill its part of the value: "abc,5" is no latitude.
    const std::string lat_text = comma == std::string::npos ? std::string() : v->substr(0, comma);
    char* lat_end = nullptr;
    char* end = nullptr;
    // A missing comma gives NAN for both numbers, which the range test below turns into the usage
    // error.
    const double lat = comma == std::string::npos ? NAN : std::strtod(lat_text.c_str(), &lat_end);
    const double lon = comma == std::string::npos ? NAN : std::strtod(v->c_str() + comma + 1, &end);
    // The comparisons are negated because any comparison with NAN is false: !(fabs(lat) <= 90)
    // refuses it, while fabs(lat) > 90 would let it pass. The range tests must also come first,
    // because without a comma lat_end and end are still null and the later tests dereference them.
    // "47.5,8.25" passes with both end pointers on the terminating zero; "47.5,8.25x" stops at the
    // x and ",5" has no latitude digits, so both are refused.
    if (!(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180) || lat_end == lat_text.c_str() || *lat_end != '\0' ||
        end == v->c_str() + comma + 1 || *end != '\0')
      throw common::UsageError("--start " + *v + ": not LAT,LON in degrees (-90 to 90, -180 to 180)");
    run.start_latitude = lat;
    run.start_longitude = lon;
  }
  return run;
}

// Inputs that must not be written: every file read, and the alias table for the data or
// station file.
void refuse_clobbering(const std::vector<std::string>& inputs, const std::optional<std::string>& aliases,
                       const std::string& output, const std::optional<std::string>& metadata = std::nullopt) {
  // The alias table counts as an input here although write_outputs may rewrite it: what must not
  // happen is that the cards or the metadata land on it.
  std::vector<common::NamedFile> in;
  for (const std::string& p : inputs) in.push_back({"input", p});
  if (aliases) in.push_back({"alias table", *aliases});
  std::vector<common::NamedFile> out;
  // "-" is standard output and has no file that could coincide with an input.
  if (output != "-") out.push_back({"output", output});
  if (metadata) out.push_back({"pick metadata file", *metadata});
  common::check_distinct(in, out);
}

// A file named twice would be imported twice (every earthquake or station two times).
void refuse_repeated(const std::vector<std::string>& files) {
  // Each name is compared with those before it, so the error names the later mention and, when the
  // spelling differs, adds the earlier one. A name "-" is matched as text, which catches a second
  // "-" without asking same_file about it.
  for (std::size_t i = 0; i < files.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (files[i] == files[k] || (files[i] != "-" && common::same_file(files[k], files[i]) &&
                                   common::same_file(files[i], files[k])))
        throw common::UsageError("the file " + files[i] + " is named twice" +
                                 (files[i] == files[k] ? std::string() : " (as " + files[k] + ")") +
                                 "; each file is imported once");
}

// Works in stages: check options and names, read every file into one list of epochs, then choose
// stations and make codes under the lock of the alias table, and write last. An error in any input
// therefore ends the run before an output is touched.
int run_stations(const Args& args) {
  const std::string program = STATIONS.name;
  if (args.positional().empty()) throw common::UsageError("no StationXML or GTSRCE file given");
  cardsimport::StationOptions options;
  options.layout = args.choice<char>("layout", {{"A", 'A'}, {"B", 'B'}}).value_or('B');
  if (const auto at = args.value("at")) {
    // The length test admits a plain date alone: "2024-05-01" has 10 characters, while
    // "2024-05-01T12:00" has 16 and is refused before the ISO 8601 parser, which reads times too,
    // sees it.
    const std::optional<cardsimport::Instant> t =
        at->size() == 10 ? common::calendar::parse_iso8601(*at) : std::optional<cardsimport::Instant>();
    if (!t) throw common::cli::invalid_value("at", *at, "a date yyyy-mm-dd");
    options.at = t;
  }
  // The upper limit equals the default, so the option can lower the number of stations but not
  // raise it above 150.
  options.max_stations = int(args.integer_or("max-stations", 150, 1, 150));
  const std::string output = args.value_or("output", "-");
  const std::optional<std::string> alias_path = args.value("aliases");
  const std::optional<std::string> metadata_path = args.value("metadata");
  // Cards and CSV lines in one stream could not be told apart by the program that reads them.
  if (metadata_path && *metadata_path == "-")
    throw common::UsageError("--metadata -: the station metadata file is written beside the station file, not to standard output");
  // Both checks come before the first read, so a wrong command line fails without work done on
  // large files.
  refuse_clobbering(args.positional(), alias_path, output, metadata_path);
  refuse_repeated(args.positional());

  // Epochs of all files are pooled before any choice is made, so select_stations can compare
  // epochs of one station that come from different files.
  std::vector<cardsimport::StationEpoch> epochs;
  for (const std::string& path : args.positional()) {
    // The conversion has to precede is_gtsrce, which compares single bytes and would not recognise
    // UTF-16 text.
    std::string text = cardsimport::utf8_text(path, common::read_all(path));
    // Text that does not start with a GTSRCE line goes to the XML reader, which throws for a
    // document of another kind. The condition is evaluated before either branch, so moving the
    // text in the second one is sound.
    std::vector<cardsimport::StationEpoch> e = cardsimport::is_gtsrce(text)
                                                   ? cardsimport::read_gtsrce(path, text)
                                                   : cardsimport::read_stationxml(path, std::move(text));
    epochs.insert(epochs.end(), e.begin(), e.end());
  }
  // The alias table is held from its reading to its writing: a second import with the
  // same table at the same time would lose the aliases of one of the two.
  common::RunLock table_lock;
  // The lock object is declared outside the if, so it lives until the function returns and still
  // covers write_outputs. Without --aliases it stays in its default state and nothing is loaded.
  if (alias_path) table_lock = common::RunLock(*alias_path);
  cardsimport::AliasTable aliases;
  if (alias_path) aliases.load(*alias_path);
  cardsimport::Account account;
  // A StationCard refers to its chosen epoch by pointer, so the epochs vector must not grow or go
  // away while stations is in use; station_file and station_metadata still work from these cards.
  const std::vector<cardsimport::StationCard> stations =
      cardsimport::select_stations(epochs, options, aliases, account);
  // The notes are printed before the throw, because the exception would skip the say at the end
  // and the user would not learn why the epochs were left out.
  if (stations.empty()) {
    say(program, account);  // why: the epochs left out
    throw common::Error("no station to write");
  }
  const std::string text = cardsimport::station_file(stations, options.layout, account);
  std::optional<std::pair<std::string, std::string>> beside;
  // Built from the selected stations, not from the epochs read, so the CSV covers the same
  // stations as the cards.
  if (metadata_path) beside.emplace(*metadata_path, cardsimport::station_metadata(stations));
  write_outputs(output, text, alias_path, aliases, beside);
  // Added after write_outputs has returned, so a failed write is not reported as stations written.
  account.note(std::to_string(stations.size()) + " station(s) written");
  if (!alias_path && aliases.changed())
    account.note("the aliases are not kept: give --aliases FILE to keep them for the phase import");
  say(program, account);
  return 0;
}

// Reads all picks first, then turns them into cards in one call to phase_cards. Readers count what
// they leave out in ReadCounts, phase_cards notes what it leaves out in an Account, and both are
// reported at the end. With no reading written it returns the incomplete status and leaves the
// outputs alone.
int run_phases(const Args& args) {
  const std::string program = PHASES.name;
  if (args.positional().empty()) throw common::UsageError("no QuakeML or NLLOC_OBS file given");
  cardsimport::PhaseOptions options;
  if (const auto c = args.value("classes")) options.classes = common::parse_pick_classes(*c);
  options.default_code = int(args.integer_or("default-code", 2, 0, 4));
  options.no_s = args.has("no-s");
  options.manual_only = args.has("manual-only");
  options.trial_origins = args.has("trial-origins");
  const std::string output = args.value_or("output", "-");
  const std::optional<std::string> alias_path = args.value("aliases");
  const std::optional<std::string> header_path = args.value("header");
  const std::optional<std::string> stations_path = args.value("stations");
  const std::optional<std::string> metadata_path = args.value("metadata");
  if (metadata_path && *metadata_path == "-")
    throw common::UsageError("--metadata -: the pick metadata file is written beside the data file, not to standard output");
  // The header and station files join the inputs that must not be overwritten. The check for
  // repeated names further down takes the positional files alone, as only those are imported as
  // picks.
  std::vector<std::string> inputs = args.positional();
  if (header_path) inputs.push_back(*header_path);
  if (stations_path) inputs.push_back(*stations_path);
  refuse_clobbering(inputs, alias_path, output, metadata_path);
  refuse_repeated(args.positional());

  std::vector<std::string> known;
  char layout = 'B';
  // Has to run before the header is made: it also tells the layout of the station file, which
  // default_header needs. Without --stations the layout stays B.
  if (stations_path) known = cardsimport::station_codes(*stations_path, common::read_all(*stations_path), &layout);
  // Called with --header as well, although its result is then unused, because it refuses the
  // options that contradict --header.
  const cardsimport::RunParameters run = run_parameters(args, header_path.has_value());
  const std::string header = header_path ? cardsimport::read_header(*header_path, common::read_all(*header_path))
                                         : cardsimport::default_header(layout, run);
  // One set of counts is passed to the reader of every file, so the figures reported are totals
  // over the whole run.
  cardsimport::ReadCounts counts;
  std::vector<cardsimport::PickEvent> events;
  for (const std::string& path : args.positional()) {
    std::string text = cardsimport::utf8_text(path, common::read_all(path));
    std::string root;
    // The file kind follows from the content, not from the file name; root receives the name of
    // the document element for the error message below.
    const cardsimport::FileKind kind = cardsimport::file_kind(text, &root);
    std::vector<cardsimport::PickEvent> e;
    if (kind == cardsimport::FileKind::QuakeMl) e = cardsimport::read_quakeml(path, std::move(text), options, counts);
    else if (kind == cardsimport::FileKind::Text) e = cardsimport::read_nlloc(path, text, options, counts);
    else if (kind == cardsimport::FileKind::StationXml)
      throw common::Error(path + ":1: StationXML, not QuakeML or NLLOC_OBS: import it with cards-import stations");
    else
      throw common::Error(path + ":1: not QuakeML or NLLOC_OBS: the document element is <" + root + ">");
    // Events of all files end up in one list, so a single call to phase_cards orders them and
    // makes their station codes together.
    for (auto& ev : e) events.push_back(std::move(ev));
  }
  // The alias table is held from its reading to its writing: a second import with the
  // same table at the same time would lose the aliases of one of the two.
  common::RunLock table_lock;
  // Taken after the inputs have been read, so a second import waits or fails on the table's lock
  // for the card stage alone, not for the parsing.
  if (alias_path) table_lock = common::RunLock(*alias_path);
  cardsimport::AliasTable aliases;
  if (alias_path) aliases.load(*alias_path);
  cardsimport::Account account;
  // Every pick of the files: those the readers kept and those they left out.
  std::size_t picks = std::size_t(counts.unreferenced + counts.rejected + counts.automatic);
  // Adds the picks dropped for their phase name. With 40 picks kept, 3 rejected and 2 of phase Lg
  // the total is 45. Counts of missing_picks stay out, as those arrivals name a pick the file does
  // not have.
  for (const auto& [phase, n] : counts.unknown_phases) picks += std::size_t(n);
  // Must come before phase_cards, which takes the events by non-const reference and is free to
  // change them.
  for (const auto& e : events) picks += e.picks.size();
  int written = 0;
  std::vector<common::PickMetadata> metadata;
  // A null pointer switches a feature off: without --stations no pick is checked against a list,
  // which differs from passing an empty list, and without --metadata no records are collected.
  const std::string cards = cardsimport::phase_cards(events, options, aliases, stations_path ? &known : nullptr,
                                                     account, &written, metadata_path ? &metadata : nullptr);
  std::optional<std::pair<std::string, std::string>> beside;
  // The CSV is put together in memory, header line first, so that write_outputs can write it and
  // the data file before it replaces either.
  if (metadata_path) {
    std::string text = common::pick_metadata_header();
    for (const common::PickMetadata& m : metadata) text += common::pick_metadata_line(m);
    beside.emplace(*metadata_path, std::move(text));
  }
  // A data file without an earthquake would only stand in for an earlier one that has some.
  if (written > 0) write_outputs(output, header + cards, alias_path, aliases, beside);

  // The notes on reading are kept apart from those of phase_cards and printed first, so the
  // messages follow the order of the work although these are put together last.
  cardsimport::Account reading;
  if (counts.unreferenced) reading.note(std::to_string(counts.unreferenced) + " pick(s) that no arrival of an event uses left out");
  if (counts.rejected) reading.note(std::to_string(counts.rejected) + " rejected pick(s) left out");
  if (counts.automatic) reading.note(std::to_string(counts.automatic) + " automatic pick(s) left out (--manual-only)");
  for (const auto& [phase, n] : counts.unknown_phases)
    reading.note(std::to_string(n) + " pick(s) of phase " + phase + " left out (not a P or S the cards can hold)");
  if (counts.missing_picks)
    reading.note(std::to_string(counts.missing_picks) + " arrival(s) name a pick that is not in the file");
  if (counts.amplitudes_left) {
    std::string why;
    // Joins the reasons into one clause and skips those with a count of zero. The first is
    // introduced by ": " and the others by ", ": counts of 3 and 2 give "5 amplitude(s) left out:
    // 3 not in metres, 2 beyond the columns" and so on.
    auto part = [&](int n, const char* what) {
      if (n) why += (why.empty() ? ": " : ", ") + std::to_string(n) + " " + what;
    };
    part(counts.amplitudes_not_metres, "not in metres");
    // The string built for the call is a temporary that lasts until the call ends; that is enough,
    // because part copies its text into why. An amplitude without a type is shown as "(none)".
    for (const auto& [type, n] : counts.amplitudes_of_type)
      part(n, ("of type " + (type.empty() ? std::string("(none)") : type) +
               ", not ground displacement as recorded (type A or none)").c_str());
    part(counts.amplitudes_unplaced, "without their pick or a pick of their station");
    part(counts.amplitudes_beyond, "beyond the columns (0.005-9999 micrometres, period below 100 s)");
    part(counts.amplitudes_second, "a second one for the card of their pick or station");
    reading.note(std::to_string(counts.amplitudes_left) + " amplitude(s) left out" + why);
  }
  if (counts.amplitudes_without_unit)
    reading.note(std::to_string(counts.amplitudes_without_unit) +
                 " NLLOC_OBS amplitude(s) left out (the format gives no unit)");
  say(program, reading);
  say(program, account);
  // Printed even when nothing was written, so that the number of picks read stands beside the
  // zero.
  std::cerr << program << ": " << events.size() << " event(s), " << picks << " pick(s) read, " << written
            << " written\n";
  // An empty result is a status of its own, the one listed in PHASE_EXITS, and not an exception,
  // so a script can tell it from bad usage or an unreadable file. The text about an earlier output
  // is left out for "-", where there is none.
  if (written == 0) {
    std::cerr << program << ": no earthquake to write: every pick was left out (see the counts above); nothing was "
                            "written"
              << (output == "-" ? "" : ", " + output + " stays as it was") << '\n';
    return common::status_of(common::Exit::incomplete);
  }
  return 0;
}

// The usage lines repeat those in the three Program tables and have to be kept in step with them;
// the options themselves are printed from the tables by print_help.
void print_overview(std::ostream& out) {
  out << "Usage: cards-import stations [OPTION]... STATIONXML|GTSRCE...\n"
         "       cards-import phases [OPTION]... FILE...\n"
         "       cards-import model [OPTION]... FILE\n"
         "Turns FDSN StationXML or NonLinLoc GTSRCE lines into a station file of locate.\n"
         "Turns QuakeML or NLLOC_OBS picks into a data file of locate.\n"
         "Turns a velocity model into a crustal model file of locate.\n"
         "The options of each command follow.\n"
         "'cards-import stations --help' (phases, model) shows them one at a time.\n";
}

}  // namespace

// The pipeline is read_velocity_profile, constant_layers, model_cards: points at depths become
// layers of constant velocity, and these become cards. Exactly one file is taken, as two models
// cannot be joined.
int run_model(const Args& args) {
  const std::string program = MODEL.name;
  if (args.positional().size() != 1) throw common::UsageError("one model FILE expected");
  cardsimport::ModelOptions options;
  // Auto is not a word the option accepts; it stands for the absent option and is passed on to
  // read_velocity_profile.
  options.format = args.choice<cardsimport::ModelFormat>("format", {{"nlloc", cardsimport::ModelFormat::Nlloc},
                                                                     {"tvel", cardsimport::ModelFormat::Tvel},
                                                                     {"nd", cardsimport::ModelFormat::Nd},
                                                                     {"table", cardsimport::ModelFormat::Table}})
                       .value_or(cardsimport::ModelFormat::Auto);
  // The lower limits lie above zero. A step of zero would leave no finite number of layers to cut
  // a gradient into.
  options.max_depth = args.number_or("max-depth", options.max_depth, 0.001, 999);
  options.step = args.number_or("step", options.step, 0.01, 999);
  const std::string output = args.value_or("output", "-");
  const std::string& path = args.positional()[0];
  refuse_clobbering({path}, std::nullopt, output);
  const std::string text = common::read_all(path);
  cardsimport::Account account;
  // constant_layers notes in the account what it merged or cut, and the notes are printed at the
  // end of the run.
  const std::vector<cardsimport::ModelLayer> layers =
      cardsimport::constant_layers(cardsimport::read_velocity_profile(path, text, options.format), options, account);
  // Throws for a value that does not fit its card or a repeated velocity, and does so before
  // write_outputs runs, so an existing model file stays as it was.
  const std::string cards = cardsimport::model_cards(layers);
  // A model has no station codes: without an alias path write_outputs does not look at the table,
  // and an empty one fills the parameter.
  write_outputs(output, cards, std::nullopt, cardsimport::AliasTable());
  account.note(std::to_string(layers.size()) + " layer(s) written");
  say(program, account);
  return 0;
}

// The command must be the first argument, as nothing before it is parsed.
int main(int argc, char** argv) {
  common::setup_program();
  const std::string first = argc > 1 ? argv[1] : "";
  // Passing argc - 1 and argv + 1 puts the command word where the program name usually stands, so
  // the parser finds the command's own arguments after it.
  if (first == "model")
    return common::cli::run(MODEL, argc - 1, argv + 1, [](const Args& a) { return run_model(a); });
  if (first == "stations")
    return common::cli::run(STATIONS, argc - 1, argv + 1, [](const Args& a) { return run_stations(a); });
  if (first == "phases")
    return common::cli::run(PHASES, argc - 1, argv + 1, [](const Args& a) { return run_phases(a); });
  if (first == "--help" || first == "-h" || first == "--version") {
    // Help and version that do not reach standard output (a full disk) are a failure.
    return common::cli::run("cards-import", [&] {
      if (first == "--version") {
        std::cout << "cards-import " << common::kVersion << '\n';
      } else {
        print_overview(std::cout);
        std::cout << '\n';
        common::cli::print_help(STATIONS, std::cout);
        std::cout << '\n';
        common::cli::print_help(PHASES, std::cout);
        std::cout << '\n';
        common::cli::print_help(MODEL, std::cout);
      }
      // The stream buffers its text, so a write error may show only when the text is pushed out;
      // the flush therefore has to precede the check.
      std::cout.flush();
      common::check_stream(std::cout, "standard output");
      return 0;
    });
  }
  // Reached with no argument or an unknown word such as "station". The status 2 matches the entry
  // for bad usage in EXITS.
  common::cli::print_usage_error("cards-import",
                                 first.empty() ? "say what to import: stations, phases or model"
                                               : "unknown command '" + first + "': stations, phases or model",
                                 std::cerr);
  return 2;
}
