// The command line of `locate`: its options, the five file names of the batch form, and
// the code page of the console.
#pragma once

#include <optional>
#include <string>

#include "common/cli.h"
#include "locate/driver/driver.h"

namespace locate {

// How the console prompts and messages are written: the program's CP866 bytes as they
// stand, or converted to UTF-8 for a terminal that shows UTF-8.
enum class ConsoleEncoding { Cp866, Utf8 };

// What the command line asks for.
struct Options {
  std::optional<ConsoleEncoding> encoding;  // not given: decided by the console
  std::optional<FileNames> names;           // the batch form: the files of the first run
  std::string solutions;                    // --solutions: the file of the second solutions
  std::string solution_readings;            // --solution-readings: their readings
  std::optional<std::string> pick_sigmas;   // --pick-sigmas: P sigmas of the second solution
};

// The description of the program for --help and the parser.
const common::cli::Program& program();

// The options of a parsed command line. Throws common::UsageError for a bad value or a
// wrong number of file names.
Options read_options(const common::cli::Args& args);

// The console's code page when no option chooses it: UTF-8 when the console is a
// terminal and the locale's character set is UTF-8, CP866 otherwise, so files and pipes
// get the program's own bytes.
ConsoleEncoding default_console_encoding(int console_fd);

}  // namespace locate
