// Line-by-line reading of the export's input files.
#include <unistd.h>

#include <string>

#include "common/files.h"
#include "tools/export/export.h"

namespace catexport {

namespace {
// echo() repeats this number as words in its message, so the two must change together.
constexpr std::size_t ECHO_COLUMNS = 80;
}  // namespace

void LineReader::open(const std::string& path, const std::string& what) {
  if (path == "-") {
    attach(STDIN_FILENO, "standard input");
    if (!check_readable()) throw FatalError(common::cannot_open("standard input", what, open_error()));
  } else if (!common::LineReader::open(path)) {
    throw FatalError(common::cannot_open(path, what, open_error()));
  }
}

// The full length is passed apart from the text because a reader may keep only the start of a long
// line. A line of 81 characters gives its first 80 and the count 81; one of 80 comes back
// unchanged.
std::string echo(std::string_view line, std::size_t full_length) {
  if (full_length <= ECHO_COLUMNS && line.size() <= ECHO_COLUMNS) return std::string(line);
  return std::string(line.substr(0, ECHO_COLUMNS)) + "... (a line of " + std::to_string(full_length) +
         " characters, the first 80 shown)";
}

}  // namespace catexport
