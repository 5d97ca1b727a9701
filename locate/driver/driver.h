// The run driver of `locate`: the console dialogue for the five files, the reading of
// the run parameters, the blocks of earthquakes and their event loop.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "locate/rundata/rundata.h"

namespace locate {

// Exit statuses of the program.
inline constexpr int EXIT_NORMAL_END = 0;     // the data file ended
inline constexpr int EXIT_STOPPED = 1;        // a station or layer limit, or a rejected crustal model
inline constexpr int EXIT_INPUT_ERROR = 2;    // unreadable card, end of file inside the parameters,
                                              // a file that cannot be opened, bad arguments
inline constexpr int EXIT_DIALOGUE_ENDED = 3;  // the console input ended during the dialogue

// The five files of a run, in the order of the dialogue.
enum FileRole { REPORT_FILE = 0, DATA_FILE, STATION_FILE, MODEL_FILE, CATALOGUE_FILE, FILE_ROLE_COUNT };
using FileNames = std::array<std::string, FILE_ROLE_COUNT>;

// The console input ended while a file name was asked for.
class DialogueEnded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ask for the five file names on rd.console, reading the answers from `answers`, and
// connect each role as soon as its name is read: the report and catalogue files are
// created or overwritten, the input files read from their beginning. A role already
// connected to a file of the same name keeps that file at its position. A blank name
// or a file that cannot be opened gives a line on the console and the question again.
// Throws DialogueEnded at the end of `answers`.
void CONDUCT_DIALOGUE(RunData& rd, std::istream& answers);

// Connect the five roles to the given names without asking (command-line use). Throws
// cards::InputError naming the first file that cannot be opened.
void CONNECT_FILES(RunData& rd, const FileNames& names);

// The whole program after its arguments are known: fixed tables, dialogue (or the
// preset names for the first run), parameters, blocks and events, up to the end of the
// data file or a stop. rd.console must be connected (the user's console); later
// dialogues after a " ***" card read their answers from `answers`. Fatal errors are
// written to `errors`. Returns the exit status.
int run_locate(RunData& rd, std::istream& answers, std::ostream& errors, const FileNames* preset = nullptr);

}  // namespace locate
