// The command line of `locate`.
#include "locate/driver/options.h"

#include <string>

#include "common/console.h"

namespace locate {

const common::cli::Program& program() {
  static const common::cli::Program program{
      "locate",
      {"[OPTION]... [REPORT DATA STATIONS MODEL CATALOGUE]"},
      "Locates the earthquakes of a data file of phase cards and writes a report and a\n"
      "catalogue record file. Without file names the five names are asked for on the\n"
      "console; with five they are taken from the command line:\n"
      "  REPORT     report listing to write (created or overwritten)\n"
      "  DATA       data file: TEST cards, control card, QSPA cards, phase cards\n"
      "  STATIONS   station list\n"
      "  MODEL      crustal model file (one or more models)\n"
      "  CATALOGUE  catalogue record file to write (created or overwritten)\n"
      "'-' names standard input for one of the inputs or standard output for one of the\n"
      "outputs; the console lines then go to standard error when standard output is\n"
      "taken.",
      {{"encoding", 0, "cp866|utf8",
        "code page of the console prompts and messages;\n"
        "default utf8 when the console is a terminal\n"
        "of a UTF-8 locale, cp866 otherwise"},
       {"solutions", 0, "FILE",
        "write a second, robust solution of every\n"
        "located earthquake to FILE (CSV); the report\n"
        "and the catalogue records stay as they are.\n"
        "A run after \" ***\" that writes another\n"
        "catalogue file writes to FILE numbered before\n"
        "its last extension (sol.csv: sol.2.csv, then\n"
        "sol.3.csv), named on standard error"},
       {"pick-sigmas", 0, "P0,P1,P2,P3",
        "P pick sigmas (s) of weight classes 0-3 for\n"
        "the second solution (S twice as large), used\n"
        "as given; default 0.05,0.10,0.20,0.40 refined\n"
        "from the run"}},
      {{EXIT_NORMAL_END, "the data file was processed to its end"},
       {EXIT_STOPPED, "stopped by a limit (more than 150 stations, more than 20 layers) or a\n"
                      "rejected crustal model; or no earthquake was located"},
       {EXIT_INPUT_ERROR, "failure: bad usage, a file that cannot be opened, read or written,\n"
                          "an output that names an input or the other output, an unreadable card,\n"
                          "an end of file inside the run parameters"},
       {EXIT_DIALOGUE_ENDED, "the console input ended during the file-name dialogue"}},
      "The report and the catalogue record file are written beside their names and\n"
      "take the place of the files of those names only when the run's first\n"
      "earthquake has been written, so a run that cannot start or holds no earthquake\n"
      "leaves the files as they were (status 1 or 2); its report is then kept as\n"
      "REPORT.rejected (said on standard error), and where no file of the name was\n"
      "there it is put under its name. They are written after every earthquake; when a write fails the file ends with the last\n"
      "earthquake written whole. A second run on an output that a run still writes is\n"
      "refused. Answers from a pipe or a file are not asked again: a file name that\n"
      "cannot be used ends the run. A \" ***\" card in the data file asks for new files\n"
      "on the console; a file named again stays open and is read on from where the\n"
      "last run stopped (one station file may hold several lists, one after the other),\n"
      "and an output named again is written on after what the last run wrote.\n"
      "The run ends with one line on standard error: the earthquakes read, located and\n"
      "not located (with --solutions also the second solutions by flag)."};
  return program;
}

Options read_options(const common::cli::Args& args) {
  Options o;
  o.encoding = args.choice<ConsoleEncoding>(
      "encoding", {{"cp866", ConsoleEncoding::Cp866}, {"utf8", ConsoleEncoding::Utf8}, {"utf-8", ConsoleEncoding::Utf8}});
  o.solutions = args.value_or("solutions", "");
  if (args.has("solutions") && (o.solutions.empty() || o.solutions == STREAM_NAME))
    throw common::UsageError("--solutions needs a file name (not '-')");
  o.pick_sigmas = args.value("pick-sigmas");
  if (o.pick_sigmas && o.solutions.empty()) throw common::UsageError("--pick-sigmas goes with --solutions FILE");
  const auto& files = args.positional();
  if (files.size() == std::size_t(FILE_ROLE_COUNT)) {
    FileNames names;
    for (int i = 0; i < FILE_ROLE_COUNT; ++i) names[std::size_t(i)] = files[std::size_t(i)];
    o.names = names;
  } else if (!files.empty()) {
    throw common::UsageError("expected no file names or the five file names, not " + std::to_string(files.size()));
  }
  return o;
}

ConsoleEncoding default_console_encoding(int console_fd) {
  return common::console::shows_utf8(console_fd) ? ConsoleEncoding::Utf8 : ConsoleEncoding::Cp866;
}

}  // namespace locate
