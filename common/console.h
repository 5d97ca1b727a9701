// The console of the dialogues: whether a terminal shows UTF-8, and the reading of the
// answers typed or piped into a dialogue.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace common::console {

// Whether `fd` is a terminal whose user's locale (LC_ALL, LC_CTYPE, LANG) has the character
// set UTF-8. The locale is asked without making it the program's own, so nothing else
// (number formats, character classes) changes. A file or a pipe is never a terminal.
bool shows_utf8(int fd);

// Where a dialogue is in its answers.
struct AnswerState {
  bool started = false;   // an answer has been read (a byte-order mark may begin the first)
  bool after_cr = false;  // the last answer ended at a CR (a LF right after it belongs to it)
};

// Bytes of an answer kept: far more than the longest path the system opens.
inline constexpr std::size_t kLongestAnswer = 1 << 16;

// Reads one answer into `line`: the text up to a line end (LF, CR LF or a lone CR, as in
// the card files), without it, cut to kLongestAnswer bytes. A UTF-8 byte-order mark
// before the first answer is no part of it. A LF right after a CR is taken with the next
// answer, so a terminal is never waited on for it. False at the end of the input with
// nothing read. A read error of the standard input is no end of it: it throws
// common::Error "cannot read the console input: <reason>".
bool read_answer(std::istream& in, AnswerState& state, std::string& line);

}  // namespace common::console
