// The command line of `locate`.
#include "locate/driver/options.h"

#include <string>

#include "common/console.h"

namespace locate {

// Describes the command line as one table of usage text, options, exit statuses and notes, and
// turns parsed arguments into an Options value. The two halves are tied only by the option names:
// each string that read_options looks up is spelled as in the table here, so a renamed or added
// option has to change in both places. read_options checks how options depend on each other and
// how many file names came, and reports a bad combination by throwing common::UsageError. The
// encoding may stay unset there; default_console_encoding supplies a value from the console's
// descriptor.
const common::cli::Program& program() {
  // Built once, on the first call, and kept until the program ends, so the returned reference
  // stays valid for callers that hold on to it.
  static const common::cli::Program program{
      "locate",
      {"[OPTION]... [REPORT DATA STATIONS MODEL CATALOGUE]"},
      "Locates the earthquakes of a data file of phase cards.\n"
      "Writes a report and a catalogue record file.\n"
      "Without file names the five names are asked for on the console;\n"
      "with five they are taken from the command line:\n"
      "  REPORT     report listing to write (created or overwritten)\n"
      "  DATA       data file: TEST cards, control card, QSPA cards, phase cards\n"
      "  STATIONS   station list\n"
      "  MODEL      crustal model file (one or more models)\n"
      "  CATALOGUE  catalogue record file to write (created or overwritten)\n"
      "'-' names standard input as an input, standard output as an output;\n"
      "the console lines then go to standard error when standard output is taken.",
      {{"encoding", 0, "cp866|utf8",
        "code page of the console prompts and messages.\n"
        "Default: utf8 on a terminal of a UTF-8 locale,\n"
        "cp866 otherwise."},
       {"solutions", 0, "FILE",
        "write the second solutions to FILE (CSV):\n"
        "a robust solution of each located earthquake.\n"
        "Report and catalogue records stay as they are.\n"
        "One FILE per catalogue file; after \" ***\",\n"
        "those of the next ones are numbered:\n"
        "sol.csv, then sol.2.csv, sol.3.csv, ...;\n"
        "standard error names each."},
       {"solution-readings", 0, "FILE",
        "with --solutions, write their readings to FILE\n"
        "(CSV), one a line: residual, weight used,\n"
        "distance, azimuth, takeoff angle."},
       {"pick-sigmas", 0, "P0,P1,P2,P3",
        "P pick sigmas (s) of weight classes 0-3,\n"
        "for the second solution; S twice as large.\n"
        "Used as given; without it 0.05,0.10,0.20,0.40,\n"
        "refined from the run."}},
      {{EXIT_NORMAL_END, "the data file was processed to its end"},
       {EXIT_STOPPED, "stopped by a limit (more than 150 stations, more than 20 layers),\n"
                      "or by a rejected crustal model; or no earthquake was located"},
       {EXIT_INPUT_ERROR, "failure: bad usage, a file that cannot be opened, read or written,\n"
                          "an output that names an input or the other output, an unreadable card,\n"
                          "an end of file inside the run parameters"},
       {EXIT_DIALOGUE_ENDED, "the console input ended during the file-name dialogue"}},
      "The report and the catalogue record file are written beside their names.\n"
      "They take the place of the files of those names,\n"
      "but only when the run's first earthquake has been written;\n"
      "so a run that cannot start or holds no earthquake leaves the files as they were\n"
      "(status 1 or 2).\n"
      "Its report is then kept as REPORT.rejected, said on standard error;\n"
      "where no file of the name was there, it is put under its name.\n"
      "They are written after every earthquake;\n"
      "when a write fails the file ends with the last earthquake written whole.\n"
      "A second run on an output that a run still writes is refused.\n"
      "Answers from a pipe or a file are not asked again:\n"
      "a file name that cannot be used ends the run.\n"
      "A \" ***\" card in the data file asks for new files on the console.\n"
      "A file named again stays open and is read on from where the last run stopped\n"
      "(one station file may hold several lists, one after the other);\n"
      "an output named again is written on after what the last run wrote.\n"
      "The run ends with one line on standard error.\n"
      "It counts the earthquakes read, located and not located;\n"
      "with --solutions also the second solutions by flag."};
  return program;
}

// Works in order: --solutions is settled first, because the checks of the two options that depend
// on it read o.solutions. Nothing is opened here; only the form of the arguments is judged.
Options read_options(const common::cli::Args& args) {
  Options o;
  // Both utf8 and utf-8 select the same value, though the help names only the first.
  o.encoding = args.choice<ConsoleEncoding>(
      "encoding", {{"cp866", ConsoleEncoding::Cp866}, {"utf8", ConsoleEncoding::Utf8}, {"utf-8", ConsoleEncoding::Utf8}});
  o.solutions = args.value_or("solutions", "");
  // value_or gives an empty string both for an absent option and for one given an empty value, so
  // has() is needed to tell them apart. Past this check an empty o.solutions can only mean that
  // the option was not given.
  if (args.has("solutions") && (o.solutions.empty() || o.solutions == STREAM_NAME))
    throw common::UsageError("--solutions needs a file name (not '-')");
  o.solution_readings = args.value_or("solution-readings", "");
  if (args.has("solution-readings")) {
    if (o.solution_readings.empty() || o.solution_readings == STREAM_NAME)
      throw common::UsageError("--solution-readings needs a file name (not '-')");
    // Relies on the check above: an empty name here means --solutions is absent, not that it was
    // given badly.
    if (o.solutions.empty()) throw common::UsageError("--solution-readings goes with --solutions FILE");
  }
  // Kept as an optional and as raw text: absence stays distinct from an empty value, and the four
  // numbers are not parsed or checked here.
  o.pick_sigmas = args.value("pick-sigmas");
  if (o.pick_sigmas && o.solutions.empty()) throw common::UsageError("--pick-sigmas goes with --solutions FILE");
  const auto& files = args.positional();
  // Five names or none: with none, o.names stays unset, which is what marks the dialogue form.
  if (files.size() == std::size_t(FILE_ROLE_COUNT)) {
    FileNames names;
    // Position alone gives a name its role, in the order of the usage line: index 0 is REPORT, 1
    // DATA, 4 CATALOGUE. A '-' is copied like any other name.
    for (int i = 0; i < FILE_ROLE_COUNT; ++i) names[std::size_t(i)] = files[std::size_t(i)];
    o.names = names;
  } else if (!files.empty()) {
    // Reached with one to four names or more than five; four names, for example, give a message
    // ending in "not 4".
    throw common::UsageError("expected no file names or the five file names, not " + std::to_string(files.size()));
  }
  return o;
}

// The answer holds only for the descriptor passed in, so it has to be the stream the console lines
// really go to, which is standard error when standard output carries a file.
ConsoleEncoding default_console_encoding(int console_fd) {
  return common::console::shows_utf8(console_fd) ? ConsoleEncoding::Utf8 : ConsoleEncoding::Cp866;
}

}  // namespace locate
