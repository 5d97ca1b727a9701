// catalog-export: exports a catalogue record file written by `locate` as QuakeML 1.2, as
// FDSN event text and as an SVG map, and its station file as FDSN StationXML 1.2.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "common/cli.h"
#include "common/error.h"
#include "common/files.h"
#include "common/program.h"
#include "common/repeated_messages.h"
#include "tools/export/export.h"

namespace {

using namespace catexport;

constexpr std::int64_t SOLUTION_TIME_TOLERANCE_MS = 60000;  // a second solution belongs to its record within 60 s
constexpr std::size_t FLUSH_SIZE = 1 << 16;                // bytes gathered before an output is written
constexpr std::size_t NEAREST_STATIONS = 3;                // stations the map's own area takes in around the earthquakes

// options_of() looks the options up by the names in this table, so an option added or renamed here
// must be changed there too. The defaults quoted in the help are plain text; those of the network,
// the agency and the layout are set in Options and options_of().
const common::cli::Program PROGRAM{
    "catalog-export",
    {"[OPTION]... --stations STATIONS CATALOGUE", "--stations STATIONS --stationxml OUT.xml"},
    "Exports the catalogue record file CATALOGUE written by locate as QuakeML, FDSN event text\n"
    "or an SVG map, and the station file STATIONS as FDSN StationXML.",
    {{"stations", 0, "FILE", "station file of the run (layout A or B), required"},
     {"layout", 0, "A|B", "layout of the station file (default: recognised from its cards)"},
     {"quakeml", 0, "FILE", "QuakeML 1.2: events, origins, picks, arrivals, magnitudes"},
     {"text", 0, "FILE", "FDSN event text, one line per earthquake"},
     {"map", 0, "FILE", "SVG map of stations and epicentres, with a depth section"},
     {"coast", 0, "FILE.geojson", "coastlines or borders drawn on the map (GeoJSON lines and polygons)"},
     {"region", 0, "S,N,W,E", "area of the map in degrees.\n"
                              "Default: the earthquakes and nearest stations."},
     {"stationxml", 0, "FILE", "the station file as FDSN StationXML 1.2"},
     {"begin", 0, "yyyymmdd", "first date of the earthquakes exported (included)"},
     {"end", 0, "yyyymmdd", "last date of the earthquakes exported (included)"},
     {"network", 0, "CODE", "network code of stations and picks, 1-8 letters and digits (default XX)"},
     {"agency", 0, "ID", "agency of the creation information (default: the network code)"},
     {"classes", 0, "B0,B1,B2,B3",
      "pick-time uncertainty (s) of weight codes 0-3; code 4 gets 2*B3\n(default 0.05,0.10,0.20,0.40)"},
     {"solutions", 0, "FILE",
      "second solutions (CSV) of locate --solutions:\n"
      "each becomes a second origin of its event,\n"
      "the preferred one"},
     {"solution-readings", 0, "FILE",
      "with --solutions, the readings of the second solutions:\n"
      "the CSV of locate --solution-readings.\n"
      "Their arrivals get residual, weight used,\n"
      "distance, azimuth and takeoff angle."},
     {"relocated", 0, "FILE",
      "CSV of relocate: a double-difference origin,\n"
      "for each earthquake relocated,\n"
      "preferred over the others"},
     {"metadata", 0, "FILE",
      "the file of cards-import phases --metadata.\n"
      "Picks, arrivals and stations get their own:\n"
      "waveform IDs and uncertainties, evaluation and public IDs."},
     {"aliases", 0, "FILE", "alias table of cards-import: stations and picks under their own codes"},
     {"station-metadata", 0, "FILE", "the file of cards-import stations --metadata:\n"
                                     "StationXML with the stations' own codes,\n"
                                     "site names and channels"},
     {"model", 0, "FILE", "crustal model file of the run (its first model):\n"
                          "takeoff angles of the second solutions' arrivals"},
     {"report", 0, "FILE", "report of the locate run of CATALOGUE.\n"
                           "It gives the arrivals and origins:\n"
                           "the angles of incidence,\n"
                           "the weights used and the held depths."},
     {"qc", 0, "",
      "list on standard output, worst first,\n"
      "the events whose two solutions disagree:\n"
      "they differ by more than their 90 % uncertainty.\n"
      "Goes with --solutions."}},
    {{0, "every record was exported"},
     {1, "finished, but records were skipped or second solutions did not match\n(each named on standard error)"},
     {2, "failure: bad usage or value, a file that cannot be opened, read or written,\na file that is no catalogue "
         "record file, a refused output"}},
    "'-' as CATALOGUE, STATIONS or the solution file reads standard input (one of them, and\n"
    "not with --map, which reads them twice); '-' as an output writes standard output (one\n"
    "at most). When none of --quakeml, --text, --map, --stationxml and --qc is given,\n"
    "the event text goes to standard output. Each output file is written beside its place and replaces it only\n"
    "when complete; an output may not name an input or another output.\n"
    "SOURCE_DATE_EPOCH, when set, gives the creation time written into the files.\n"
    "Two-digit years 00-79 are 2000-2079, 80-99 are 1980-1999."};

// An empty string means that the option was not given, and "-" stands for standard input or
// output. A layout of 0 leaves the layout to be recognised from the cards, and a date of 0 leaves
// that end of the window open.
struct Options {
  std::string stations, catalogue, quakeml, text, map, coast, stationxml, solutions, solution_readings, metadata, aliases, report, station_metadata, model, relocated;
  std::string network = "XX", agency;
  char layout = 0;
  int begin = 0, end = 0;
  bool qc = false;
  common::PickClasses classes;
  std::optional<MapRegion> region;
};

// Text that is not exactly eight digits leaves v at 0 and relies on valid_date() to refuse it, so
// one message serves malformed text and impossible dates alike. Eight digits fit an int, so atoi
// cannot overflow.
int parse_date(const std::string& option, const std::string& s) {
  int v = 0;
  if (s.size() == 8 && s.find_first_not_of("0123456789") == std::string::npos) v = std::atoi(s.c_str());
  if (!common::calendar::valid_date(v)) throw common::cli::invalid_value(option, s, "a date yyyymmdd of the calendar");
  return v;
}

// Settles the combinations of options before run() opens any file. run() relies on the result: a
// station file is named, and a catalogue is named whenever an output made from earthquakes is
// wanted.
Options options_of(const common::cli::Args& args) {
  Options o;
  o.stations = args.value_or("stations", "");
  o.layout = args.choice<char>("layout", {{"A", 'A'}, {"B", 'B'}}).value_or(0);
  o.quakeml = args.value_or("quakeml", "");
  o.text = args.value_or("text", "");
  o.map = args.value_or("map", "");
  o.coast = args.value_or("coast", "");
  if (auto v = args.value("region")) {
    double b[4];
    int n = 0;
    std::size_t at = 0;
    while (n < 4 && at <= v->size()) {
      const std::size_t comma = v->find(',', at);
      const std::string part = v->substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      char* end = nullptr;
      b[n] = std::strtod(part.c_str(), &end);
      // strtod stops at the terminator of an empty part just as after a good number, so emptiness
      // is tested apart. isfinite keeps out "inf" and "nan", which strtod reads as numbers. A bad
      // part ends the loop before n is raised, so n counts the good numbers only.
      if (part.empty() || *end != '\0' || !std::isfinite(b[n])) break;
      ++n;
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    if (n != 4 || v->find(',', at) != std::string::npos || !(b[0] < b[1]) || b[0] < -90 || b[1] > 90 ||
        std::fabs(b[2]) > 180 || std::fabs(b[3]) > 180 || b[2] == b[3])
      throw common::UsageError("bad value for --region: '" + *v +
                               "' (south,north,west,east in degrees, south below north)");
    // The latitudes must rise from south to north, but the longitudes only have to differ: a west
    // of 170 with an east of -170 is accepted.
    o.region = MapRegion{b[0], b[1], b[2], b[3]};
  }
  o.stationxml = args.value_or("stationxml", "");
  o.solutions = args.value_or("solutions", "");
  o.relocated = args.value_or("relocated", "");
  o.solution_readings = args.value_or("solution-readings", "");
  if (!o.solution_readings.empty() && o.solutions.empty()) throw common::UsageError("--solution-readings needs --solutions");
  o.metadata = args.value_or("metadata", "");
  o.aliases = args.value_or("aliases", "");
  o.report = args.value_or("report", "");
  o.station_metadata = args.value_or("station-metadata", "");
  o.model = args.value_or("model", "");
  for (const std::string* p : {&o.metadata, &o.aliases, &o.report, &o.station_metadata, &o.model, &o.solution_readings})
    if (*p == "-")
      throw common::UsageError(
          "--metadata, --station-metadata, --aliases, --model, --report and --solution-readings cannot be standard "
          "input");
  o.qc = args.has("qc");
  if (auto v = args.value("begin")) o.begin = parse_date("begin", *v);
  if (auto v = args.value("end")) o.end = parse_date("end", *v);
  if (auto v = args.value("network")) {
    if (v->empty() || v->size() > 8 ||
        v->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
      throw common::cli::invalid_value("network", *v, "1 to 8 letters and digits");
    o.network = *v;
  }
  // Read after the network code, which is its default. That default has 1 to 8 characters, so the
  // length test below can fail only for an agency given on the command line.
  o.agency = args.value_or("agency", o.network);
  if (o.agency.empty() || o.agency.size() > 64)
    throw common::cli::invalid_value("agency", o.agency, "1 to 64 characters");
  if (auto v = args.value("classes")) o.classes = common::parse_pick_classes(*v);
  const auto& positional = args.positional();
  if (positional.size() > 1) throw common::UsageError("only one catalogue record file can be given");
  if (positional.size() == 1) o.catalogue = positional[0];
  if (o.stations.empty()) throw common::UsageError("--stations STATIONS is required");
  // Without a catalogue the run can write StationXML and nothing else, so that output must be
  // asked for and each output made from earthquakes is refused.
  if (o.catalogue.empty() && (o.stationxml.empty() || !o.quakeml.empty() || !o.text.empty() || !o.map.empty() || o.qc))
    throw common::UsageError("no catalogue record file given");
  // Dates written yyyymmdd compare in calendar order as plain integers, 20191231 being less than
  // 20200101. The test applies only when both ends are set, as 0 means an open end.
  if (o.begin && o.end && o.end < o.begin)
    throw common::UsageError("the date window ends (" + std::to_string(o.end) + ") before it begins (" +
                             std::to_string(o.begin) + ")");
  if (o.qc && o.solutions.empty()) throw common::UsageError("--qc needs --solutions");
  if (!o.coast.empty() && o.map.empty()) throw common::UsageError("--coast needs --map");
  if (o.region && o.map.empty()) throw common::UsageError("--region needs --map");
  if (!o.map.empty() && (o.catalogue == "-" || o.solutions == "-" || o.relocated == "-"))
    throw common::UsageError(
        "--map reads the catalogue and the solutions twice (the map's extent first); they cannot be standard input");

  int stdin_users = (o.stations == "-") + (o.catalogue == "-") + (o.solutions == "-") + (o.relocated == "-");
  if (stdin_users > 1) throw common::UsageError("only one input can be read from standard input ('-')");
  // Each comparison adds 0 or 1. The event text written by default is not counted, as it is chosen
  // only when no other output is asked for.
  int stdout_users = o.qc + (o.quakeml == "-") + (o.text == "-") + (o.map == "-") + (o.stationxml == "-");
  if (stdout_users > 1)
    throw common::UsageError(o.qc ? "--qc writes to standard output; no other output can be '-'"
                                  : "only one output can be written to standard output ('-')");
  // Outputs must differ from the inputs and from each other; refused before anything is
  // opened, so that no input and no earlier output is lost.
  // Standard output counts too: redirected into an input it would be lost as well.
  const bool default_text = o.quakeml.empty() && o.text.empty() && o.map.empty() && o.stationxml.empty() && !o.qc;
  // Outputs that go to standard output without a path of their own, the default event text and the
  // quality-control list, are entered as "-" so that they are compared with the inputs like the
  // named ones.
  common::check_distinct({{"station file", o.stations}, {"catalogue record file", o.catalogue},
                          {"solution file", o.solutions}, {"relocated catalogue", o.relocated}, {"solution readings file", o.solution_readings}, {"coast file", o.coast},
                          {"pick metadata file", o.metadata}, {"alias table", o.aliases}, {"report", o.report},
                          {"station metadata file", o.station_metadata}, {"crustal model file", o.model}},
                         {{"QuakeML output", o.quakeml}, {"text output", default_text ? "-" : o.text}, {"map", o.map},
                          {"StationXML output", o.stationxml}, {"quality-control list", o.qc ? "-" : ""}});
  return o;
}

// With SOURCE_DATE_EPOCH set, repeated runs write the same creation time and their outputs can be
// compared byte for byte. A value that cannot be used stops the run instead of falling back to the
// clock, which would hide the mistake.
std::string creation_time() {
  std::time_t now = std::time(nullptr);
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    // strtoll answers an overflow with the nearest limit and tells it only through errno, which it
    // never resets to 0; without this line an older ERANGE would be taken for its own.
    errno = 0;
    const long long v = std::strtoll(epoch, &end, 10);
    if (*epoch == '\0' || *end != '\0' || errno == ERANGE || v < 0 || v > 253402300799LL)
      throw common::Error(std::string("SOURCE_DATE_EPOCH is not a number of seconds since 1970: ") + epoch);
    now = std::time_t(v);
  }
  return common::calendar::iso8601(std::int64_t(now) * common::calendar::MICROS_PER_SECOND, 0);
}

// Prints the problems and empties the list, so a caller can hand over the same list after each
// record without a message appearing twice. `incomplete` is only ever raised here: an empty list
// does not undo what an earlier file has set.
void report(const std::string& file, std::vector<Problem>& problems, bool& incomplete) {
  for (const Problem& p : problems)
    std::fprintf(stderr, "catalog-export: %s:%d: %s; skipped: %s\n", file.c_str(), p.line, p.reason.c_str(),
                 p.text.c_str());
  incomplete |= !problems.empty();
  problems.clear();
}

// What of a solution file does not match the records: the line (or the event record)
// named, and the kind of mismatch, for the count of those beyond the first few.
struct Unmatched {
  Problem problem;  // text: the file the line number belongs to
  std::string kind;
};

// A CSV of origins beside the records (the second solutions, the relocated catalogue):
// a line belongs to the event record of its place in the file when their origin times
// agree. What does not match is named.
class SolutionFile {
 public:
  // `catalogue` and `origin` serve the messages only: the first is the file named when an event
  // record lacks its line, the second says what was left out when the times disagree.
  SolutionFile(const std::string& path, const char* what, std::string catalogue, std::string origin)
      : path_(path), catalogue_(std::move(catalogue)), origin_(std::move(origin)) {
    in_.open(path, what);
    reader_ = std::make_unique<SolutionReader>(in_);
  }
  const std::string& path() const { return path_; }
  std::vector<Problem>& problems() { return reader_->problems(); }
  std::vector<Unmatched>& unmatched() { return unmatched_; }

  std::optional<Solution> for_event(const Event& e) {
    while (!done_ && (!pending_ || pending_->event < e.sequence)) {
      if (pending_) name_line(*pending_, " matches no readable event record", NO_EVENT_RECORD);
      pending_.reset();
      read_ahead();
    }
    // A line of a later event stays in pending_ for the call that reaches its record.
    if (!pending_ || pending_->event != e.sequence) {
      unmatched_.push_back({{e.line, "event " + std::to_string(e.sequence) + " (" + e.key +
                                         ") has no line in the solution file " + path_,
                             catalogue_},
                            "event records without a line in the solution file " + path_});
      return std::nullopt;
    }
    // A moved-from optional still counts as holding a value, so pending_ has to be reset too;
    // otherwise the next call would take the emptied line for an unread one.
    std::optional<Solution> s = std::move(pending_);
    pending_.reset();
    // origin_time() is in microseconds and is brought to milliseconds for the comparison. A
    // difference of exactly 60 000 ms still agrees, 60 001 ms does not. A line without a time is
    // accepted on its event number alone. A line refused here is used up all the same, so its
    // record gets no other.
    if (s->has_time &&
        std::llabs(s->origin_ms - e.origin_time() / common::calendar::MICROS_PER_MILLISECOND) > SOLUTION_TIME_TOLERANCE_MS) {
      name_line(*s, ": origin time " + s->origin_text + " is more than 60 s from that of the event record (" +
                        common::calendar::iso8601(e.origin_time(), 1) + ", line " + std::to_string(e.line) + "); " +
                        origin_ + " left out",
                TIME_MISMATCH);
      return std::nullopt;
    }
    return s;
  }
  // Names the lines left over once the records have ended. Each read_ahead() either fills pending_
  // or sets done_, so the loop ends with the file, and a line still pending from the last
  // for_event() is named first.
  void finish() {
    for (;;) {
      if (pending_) name_line(*pending_, " matches no readable event record", NO_EVENT_RECORD);
      pending_.reset();
      if (done_) return;
      read_ahead();
    }
  }

 private:
  // The kinds are the keys under which EventSource counts repeated messages. They hold no event or
  // line number, because a text that differed from line to line would make each mismatch a kind of
  // its own and nothing would be summed up.
  static constexpr const char* OUT_OF_ORDER = "solution lines out of order";
  static constexpr const char* NO_EVENT_RECORD = "solution lines that match no readable event record";
  static constexpr const char* TIME_MISMATCH =
      "solution lines more than 60 s from the origin time of their event record";
  // The line number belongs to the solution file, so path_ goes with it. The record without a line
  // in for_event() is numbered in the catalogue and carries catalogue_ instead.
  void name_line(const Solution& s, const std::string& why, const char* kind) {
    unmatched_.push_back({{s.line, "solution line of event " + std::to_string(s.event) + why, path_}, kind});
  }
  // The next line of the file in increasing order of events into pending_.
  void read_ahead() {
    Solution s;
    while (reader_->next(s)) {
      // An equal number is refused as well, so the first line of an event wins over a repeated
      // one. In the order 5, 3, 7 the 3 is named and 7 becomes pending. As last_event_ starts at
      // 0, event numbers below 1 are refused too. for_event() depends on this rising order to stop
      // reading in time.
      if (s.event <= last_event_) {
        name_line(s, " out of order (after event " + std::to_string(last_event_) + ")", OUT_OF_ORDER);
        continue;
      }
      last_event_ = s.event;
      pending_ = s;
      return;
    }
    done_ = true;
  }
  std::string path_, catalogue_, origin_;
  LineReader in_;
  // Reads from in_, and is declared after it so that it is destroyed first.
  std::unique_ptr<SolutionReader> reader_;
  std::optional<Solution> pending_;
  int last_event_ = 0;
  bool done_ = false;
  std::vector<Unmatched> unmatched_;
};

// The earthquakes of the record file one at a time, each with its second solution and its
// relocated origin when those files are read. What does not match is named (unless
// `quiet`, for the first pass of the map).
class EventSource {
 public:
  // Opens each input at once, so that a missing file shows itself when the object is made and not
  // at the first event. The options are kept by reference and must outlive this object.
  EventSource(const Options& o, const std::vector<Station>& stations, bool quiet)
      : o_(o), quiet_(quiet) {
    catalogue_in_.open(o.catalogue, "catalogue record file");
    reader_ = std::make_unique<CatalogueReader>(catalogue_in_, stations);
    if (!o.solutions.empty())
      solutions_ = std::make_unique<SolutionFile>(o.solutions, "solution file", o.catalogue, "second solution");
    if (!o.relocated.empty())
      relocated_ = std::make_unique<SolutionFile>(o.relocated, "relocated catalogue", o.catalogue, "relocated origin");
    if (!o.solution_readings.empty()) {
      readings_in_.open(o.solution_readings, "solution readings file");
      readings_ = std::make_unique<SolutionReadingsReader>(readings_in_);
    }
  }

  bool next(Event& e, std::optional<Solution>& second) {
    std::optional<Solution> relocated;
    return next(e, second, relocated);
  }
  // Reads one record and then asks each solution file for its line, at the end of the records for
  // its leftovers. Records outside the date window must pass through here as well: if they were
  // dropped earlier, their solution lines would be named as matching no record. Both optionals are
  // cleared first, as callers reuse them from one event to the next.
  bool next(Event& e, std::optional<Solution>& second, std::optional<Solution>& relocated) {
    second.reset();
    relocated.reset();
    const bool got = reader_->next(e);
    speak(o_.catalogue, reader_->problems());
    for (SolutionFile* f : {solutions_.get(), relocated_.get()}) {
      if (!f) continue;
      std::optional<Solution>& out = f == solutions_.get() ? second : relocated;
      if (got) out = f->for_event(e);
      else f->finish();
      speak(f->path(), f->problems());
      // In a quiet pass the test stops before count(), so nothing is counted or printed. The
      // mismatches still mark the run as incomplete, also those that are only counted and not
      // named in full.
      for (const Unmatched& u : f->unmatched())
        if (!quiet_ && repeats_.count(u.kind))
          std::fprintf(stderr, "catalog-export: %s:%d: %s\n", u.problem.text.c_str(), u.problem.line,
                       u.problem.reason.c_str());
      incomplete_ |= !f->unmatched().empty();
      f->unmatched().clear();
    }
    // Only a second solution that for_event() has accepted takes readings; the relocated origin
    // gets none from this file.
    if (readings_ && second) {
      readings_->attach(*second);
      speak(o_.solution_readings, readings_->problems());
    }
    // Only a relocated earthquake has a relocated origin; the others kept their start.
    if (relocated && (!relocated->has_position || (relocated->flag != "relocated" && relocated->flag != "at_model_top")))
      relocated.reset();
    return got;
  }
  bool incomplete() const { return incomplete_; }
  // After the last event: how many there were of each kind of mismatch beyond the few
  // named in full (a solution file of another run mismatches on every line).
  void summarise() const {
    if (quiet_) return;
    for (const std::string& line : repeats_.summary()) std::fprintf(stderr, "catalog-export: %s\n", line.c_str());
  }

 private:
  // The quiet pass has to empty the list as well, or the problems would pile up over the whole
  // catalogue. They are not printed because the later pass over the same files names them.
  void speak(const std::string& file, std::vector<Problem>& problems) {
    if (quiet_) {
      incomplete_ |= !problems.empty();
      problems.clear();
    } else {
      report(file, problems, incomplete_);
    }
  }

  const Options& o_;
  bool quiet_;
  LineReader catalogue_in_;
  std::unique_ptr<CatalogueReader> reader_;
  std::unique_ptr<SolutionFile> solutions_, relocated_;
  LineReader readings_in_;
  std::unique_ptr<SolutionReadingsReader> readings_;
  common::RepeatedMessages repeats_;
  bool incomplete_ = false;
};

// Both ends belong to the window, and 0 leaves an end open: with begin 20200101 and end 0, each
// event from that day on is kept.
bool in_window(const Options& o, const Event& e) {
  const int d = e.full_date();
  return !((o.begin && d < o.begin) || (o.end && d > o.end));
}

// Holds copies, because the event and the solution it is made from are overwritten by the next
// read while the list waits for its sort.
struct QcEntry {
  double misfit;
  std::string key;
  double shift_km, dz_km;
  std::string flag;
};

// An output that may not be asked for.
using Output = std::unique_ptr<common::ReplacedOutput>;
// An empty path gives a null pointer, and run() tests that pointer wherever it would prepare,
// write or commit the output.
Output open_output(const std::string& path) {
  return path.empty() ? nullptr : std::make_unique<common::ReplacedOutput>(path);
}
// With FLUSH_SIZE the buffer is written once it holds 65 536 bytes; with the default of 0 whatever
// is left goes out, as needed after the last event. Without an output the buffer is left as it is.
void flush(const Output& out, std::string& buffer, std::size_t at_least = 0) {
  if (out && buffer.size() >= at_least) {
    out->write(buffer);
    buffer.clear();
  }
}

// Works in a fixed order: station file and naming files, a first pass for the map's extent,
// opening of the event inputs, opening of the outputs, one pass over the events that feeds all
// their outputs, and the commits. An exception before the commits leaves by way of main() with no
// output committed.
int run(const Options& o) {
  QuakemlOptions qo;
  qo.network = o.network;
  qo.agency = o.agency;
  qo.classes = o.classes;
  qo.creation_time = creation_time();
  bool incomplete = false;

  std::vector<Problem> station_problems;
  std::vector<Station> stations;
  try {
    stations = read_stations(o.stations, o.layout, station_problems);
  } catch (const FatalError&) {
    // The cards already found bad are named before the fatal error is passed on; they may explain
    // it, and the list is lost once the exception leaves this function.
    report(o.stations, station_problems, incomplete);
    throw;
  }
  report(o.stations, station_problems, incomplete);
  Identities identities;
  const bool named = !o.metadata.empty() || !o.aliases.empty() || !o.station_metadata.empty();
  if (!o.station_metadata.empty()) {
    std::vector<Problem> metadata_problems;
    identities.read_station_metadata(o.station_metadata, metadata_problems);
    report(o.station_metadata, metadata_problems, incomplete);
  }
  if (!o.aliases.empty()) identities.read_aliases(o.aliases);
  if (!o.metadata.empty()) {
    std::vector<Problem> metadata_problems;
    identities.read_metadata(o.metadata, metadata_problems);
    report(o.metadata, metadata_problems, incomplete);
  }
  if (named) {
    // Runs once, after all the naming files are read, since a station's code comes from the
    // station metadata first, then from the pick metadata, then from the alias table. A second
    // call would append the channels of the station metadata again. It must also come before the
    // list is used for the map or the StationXML.
    identities.name_stations(stations);
    qo.identities = &identities;
  }
  qo.stations = &stations;
  // Declared outside the condition because qo keeps a pointer to it, as it does to the stations
  // and the identities; all three must live as long as quakeml_event() is called.
  traveltime::LayerModel model;
  if (!o.model.empty()) {
    model = read_model(o.model);
    qo.model = &model;
  }
  MapOptions map_options;
  if (!o.coast.empty()) map_options.coast = read_coast(o.coast);

  // The same condition as in options_of(), where the implied "-" was checked against the inputs.
  // The two must stay alike, or an output could be opened that was never checked.
  const bool default_text = o.quakeml.empty() && o.text.empty() && o.map.empty() && o.stationxml.empty() && !o.qc;
  // A catalogue given with --stationxml as the only output is not read, since nothing would be
  // made from it.
  const bool events_wanted = !o.catalogue.empty() && (default_text || !o.quakeml.empty() || !o.text.empty() ||
                                                      !o.map.empty() || o.qc);

  // The map must know its extent before it draws: a first pass over the records (and
  // the solutions, whose preferred origins it shows) keeps only the extent.
  // Without --region the map shows the earthquakes and the stations nearest to them.
  MapExtent extent;
  if (!o.map.empty()) {
    EventSource first(o, stations, true);
    Event e;
    std::optional<Solution> second, relocated;
    // Window and choice of origin, relocated before second before the record's own, must be the
    // same as where the map is drawn below; otherwise an epicentre could be drawn that the extent
    // never took in.
    while (first.next(e, second, relocated))
      if (in_window(o, e)) extent.include(preferred(e, relocated ? &*relocated : second ? &*second : nullptr));
    // Comes after the loop, because the nearest stations are sought around the earthquakes
    // gathered by then.
    extent.include_nearest(stations, NEAREST_STATIONS);
  }
  map_options.region = o.region;
  map_options.ellipses = !o.solutions.empty();

  // Inputs are opened before any output, so a file that cannot be read stops the run
  // while every old output is still in place.
  std::unique_ptr<EventSource> source;
  if (events_wanted) source = std::make_unique<EventSource>(o, stations, false);
  std::unique_ptr<ReportReader> locate_report;
  if (events_wanted && !o.report.empty()) locate_report = std::make_unique<ReportReader>(o.report);
  long without_table = 0;

  Output quakeml = open_output(o.quakeml), text = open_output(default_text ? "-" : o.text),
         map = open_output(o.map), stationxml = open_output(o.stationxml), qc = open_output(o.qc ? "-" : "");

  if (stationxml) {
    // StationXML holds latitudes of -90 to 90 degrees: a card beyond a pole names no place
    // and is left out, said with its line.
    std::vector<Station> placed;
    // Only the StationXML goes without these stations; the map and QuakeML still work from the
    // full list. station_problems was emptied by the earlier report(), so the call below prints
    // just the cards left out here.
    for (const Station& s : stations)
      if (std::fabs(s.latitude) <= 90.0) {
        placed.push_back(s);
      } else {
        char reason[128];
        std::snprintf(reason, sizeof reason, "latitude %.6f lies beyond the pole: not written to the StationXML",
                      s.latitude);
        station_problems.push_back({s.line, reason, s.code});
      }
    report(o.stations, station_problems, incomplete);
    std::string doc;
    write_stationxml(doc, placed, o.network, o.agency, qo.creation_time);
    stationxml->write(doc);
  }

  std::string qbuf, tbuf;
  std::ostringstream svg;
  std::optional<MapWriter> map_writer;
  if (quakeml) quakeml_begin(qbuf, qo);
  if (text) text_header(tbuf);
  if (map) map_writer.emplace(svg, stations, extent, map_options);
  std::vector<QcEntry> qc_entries;

  if (source) {
    Event e;
    std::optional<Solution> second, relocated;
    while (source->next(e, second, relocated)) {
      if (!in_window(o, e)) continue;
      // An earthquake without its table is exported all the same. It is only counted, and the
      // count does not change the exit status.
      if (locate_report && !locate_report->attach(e)) ++without_table;
      const Solution* s = second ? &*second : nullptr;
      const Solution* r = relocated ? &*relocated : nullptr;
      // QuakeML can hold several origins for one event and so gets both solutions. The text has
      // one line per event and takes a single origin, the relocated one if there is one, else the
      // second.
      if (quakeml) quakeml_event(qbuf, e, s, qo, r);
      if (text) text_line(tbuf, e, r ? r : s, qo.identities);
      if (map_writer) {
        // A relocated epicentre is drawn without the circle of the linearised location's
        // error, which is not its own.
        Event shown = preferred(e, r ? r : s);
        if (r) shown.erh_km.reset();
        map_writer->add(shown);
      }
      if (o.qc && s && s->has_position) {
        // The list compares the record with its second solution and never with the relocated
        // origin. A solution without a position cannot be compared, and a misfit of exactly 1 is
        // still agreement. A shift or depth difference that is absent is listed as 0.00.
        const double m = solution_misfit(e, *s);
        if (m > 1.0) qc_entries.push_back({m, e.key, s->shift_km.value_or(0.0), s->dz_km.value_or(0.0), s->flag});
      }
      flush(quakeml, qbuf, FLUSH_SIZE);
      flush(text, tbuf, FLUSH_SIZE);
      // Emptying the stream with str("") also sets its write position back to the start, so
      // tellp() measures only what has gathered since the last write. On a failed stream tellp()
      // gives -1, which skips this write and leaves the failure to the check after finish().
      if (map && svg.tellp() >= std::streampos(FLUSH_SIZE)) {
        map->write(svg.str());
        svg.str("");
      }
    }
    // Must follow the last event, when the counts of repeated mismatches are final.
    source->summarise();
    incomplete |= source->incomplete();
  }
  if (without_table)
    std::fprintf(stderr, "catalog-export: %ld earthquake(s) without their station table in the report %s: exported "
                 "without angles of incidence and the weights used\n", without_table, o.report.c_str());

  // Closes what quakeml_begin() opened, also when no event fell into the window.
  if (quakeml) quakeml_end(qbuf);
  flush(quakeml, qbuf);
  flush(text, tbuf);
  if (map_writer) {
    map_writer->finish();
    // Checked before the last piece is written, so that a drawing cut short by a failed stream
    // does not reach the commit.
    common::check_stream(svg, o.map);
    map->write(svg.str());
  }
  if (qc) {
    // The stable sort keeps events of equal misfit in catalogue order, so the same input gives the
    // same list.
    std::stable_sort(qc_entries.begin(), qc_entries.end(),
                     [](const QcEntry& a, const QcEntry& b) { return a.misfit > b.misfit; });
    std::string out = "#EventID|Misfit|Shift/km|DepthDifference/km|Flag\n";
    char buf[128];
    for (const QcEntry& q : qc_entries) {
      // Only the three numbers pass through the fixed buffer, for instance "|1.35|4.20|-2.10|".
      // Key and flag are joined as strings, since nothing here bounds their length.
      std::snprintf(buf, sizeof buf, "|%.2f|%.2f|%.2f|", q.misfit, q.shift_km, q.dz_km);
      out += q.key + buf + q.flag + "\n";
      flush(qc, out, FLUSH_SIZE);
    }
    flush(qc, out);
  }
  // The commits wait until each output is fully written, so an error in the last of them does not
  // leave the others replaced. Skipped records do not hold them back: the files are put in place
  // and the exit status tells of the gaps.
  for (const Output* out : {&stationxml, &quakeml, &text, &map, &qc})
    if (*out) (*out)->commit();
  return status_of(incomplete ? common::Exit::incomplete : common::Exit::ok);
}

}  // namespace

int main(int argc, char** argv) {
  common::setup_program();
  // options_of() finishes before run() starts, so a usage error ends the program before any input
  // or output is opened.
  return common::cli::run(PROGRAM, argc, argv, [](const common::cli::Args& args) { return run(options_of(args)); });
}
