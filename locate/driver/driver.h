// The run driver of `locate`: the console dialogue for the five files, the reading of
// the run parameters, the blocks of earthquakes and their event loop.
#pragma once

#include <array>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "common/console.h"
#include "common/error.h"
#include "locate/rundata/rundata.h"

namespace locate {

// Exit statuses of the program, in the convention of all programs of the system.
inline constexpr int EXIT_NORMAL_END = common::status_of(common::Exit::ok);  // the data file ended
// a station or layer limit, or a rejected crustal model
inline constexpr int EXIT_STOPPED = common::status_of(common::Exit::incomplete);
// the data file ended, but no earthquake was located
inline constexpr int EXIT_NOTHING_LOCATED = common::status_of(common::Exit::incomplete);
// an unreadable card, an end of file inside the parameters, a file that cannot be opened,
// read or written, an output refused, bad arguments
inline constexpr int EXIT_INPUT_ERROR = common::status_of(common::Exit::failure);
// the console input ended during the dialogue
inline constexpr int EXIT_DIALOGUE_ENDED = common::status_of(common::Exit::console_ended);

// The five files of a run, in the order of the dialogue.
enum FileRole { REPORT_FILE = 0, DATA_FILE, STATION_FILE, MODEL_FILE, CATALOGUE_FILE, FILE_ROLE_COUNT };
using FileNames = std::array<std::string, FILE_ROLE_COUNT>;
// The file of a role as the messages name it: "report file", "data file", "station file",
// "crustal model file", "catalogue file".
std::string ROLE_FILE(int role);

// The console input ended while a file name was asked for.
class DialogueEnded : public common::Error {
 public:
  explicit DialogueEnded(const std::string& what) : common::Error(what, common::Exit::console_ended) {}
};

// Where the dialogue reads its answers.
struct Answers {
  std::istream& stream;
  // A person types the answers: a name that cannot be used is asked for again, and the
  // typed answer with its Enter ends the prompt's line. Answers from a pipe or a file
  // are not asked again: the first unusable name ends the run (status 2), so the later
  // answers never land on the wrong question.
  bool terminal = false;
  common::console::AnswerState state = {};  // a byte-order mark, a CR LF across two reads
};

// The file name given for standard input or output on the command line.
inline constexpr const char* STREAM_NAME = "-";

// Ask for the five file names on rd.console and connect each role. Every input is
// opened and checked, and every output checked, as its name is read; the report and
// catalogue files are created or overwritten only once all five are known, so a run
// that cannot start leaves the files as they were. An output that is the same file as
// an input or as the other output is refused (at a terminal the report is then asked
// for again, and the names after it), and so is a new output that names a file the run
// before still has open in another role. A role given the same name as the file it has
// open keeps that file at its position. Throws DialogueEnded at the end of the answers,
// common::Error for an unusable name when the answers are not typed.
void CONDUCT_DIALOGUE(RunData& rd, Answers& answers);

// Connect the five roles to the given names without asking (command-line use): all
// inputs opened and checked, the outputs refused when one names the same file as an
// input or as the other output, and only then the outputs created. "-" is standard
// input for one input, standard output for one output. Throws common::Error naming the
// first file that cannot be used.
void CONNECT_FILES(RunData& rd, const FileNames& names);

// The report and catalogue files of a new run are written beside their names and take
// the place of yesterday's files when the run's first earthquake has been written (its
// report and records flushed): a run whose inputs read fine but hold no earthquake (a
// data file without one, a defective first phase card, the wrong file given as the
// data file) leaves them as they were. An output that stays open into the new run (its
// name given again) holds the new run's text until then. A run that ends or fails
// before leaves the files as they were (ABANDON_OUTPUTS, true when it kept one; the
// run's report is then kept under the report's name with ".rejected", said in
// `report_kept_as`); where no file of the name was there, the text written up to the
// end is put in place.
void PUT_OUTPUTS_IN_PLACE(RunData& rd);
bool OUTPUTS_STAGED(const RunData& rd);
bool ABANDON_OUTPUTS(RunData& rd, std::string& report_kept_as);

// The whole program after its arguments are known: fixed tables, dialogue (or the
// preset names for the first run), parameters, blocks and events, up to the end of the
// data file or a stop. rd.console must be connected (the user's console); later
// dialogues after a " ***" card read their answers from `answers`. Fatal errors, the
// reason of a stop and a failed write are written to `errors`. Returns the exit status.
int run_locate(RunData& rd, Answers& answers, std::ostream& errors, const FileNames* preset = nullptr);
// The same with answers that are not typed at a terminal.
int run_locate(RunData& rd, std::istream& answers, std::ostream& errors, const FileNames* preset = nullptr);

}  // namespace locate
