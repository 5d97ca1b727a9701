// The one error type of all programs and the exit statuses they end with.
//
// A fatal error is a common::Error carrying its message and its exit status; the names
// cards::InputError, cards::OutputError, catexport::FatalError and
// cardsimport::ImportError are this same type. New code throws common::Error itself.
// The few types that carry more:
//   common::UsageError     a mistake on the command line: reported with a hint to --help;
//   cards::FieldError      a field that cannot be read, with its columns (made into an
//                          Error naming the file, the line and the card by CardReader);
//   cards::FormatError     a fault of an edit-descriptor list, a fault of the program;
//   locate::ProgramStop    a limit of locate exceeded: status incomplete;
//   locate::DialogueEnded  the console input ended during the dialogue: status
//                          console_ended.
#pragma once

#include <stdexcept>
#include <string>

namespace common {

// Exit statuses shared by every program of the system:
//   ok             the run processed its input to the end;
//   incomplete     the run finished but not everything was done (locate stopped by a station
//                  or layer limit, records skipped by catalog or the export);
//   failure        bad usage or value, a file that cannot be opened, read or written, an
//                  unreadable card, a refused output;
//   console_ended  the console input ended during the dialogue.
enum class Exit : int { ok = 0, incomplete = 1, failure = 2, console_ended = 3 };

constexpr int status_of(Exit e) { return static_cast<int>(e); }

// A fatal error: the message says what and where (file, line, columns, text); the program
// prints it once, after flushing what it has written, and ends with status().
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& what, Exit status = Exit::failure)
      : std::runtime_error(what), status_(status) {}
  Exit exit() const { return status_; }
  int status() const { return status_of(status_); }

 private:
  Exit status_;
};

// Wrong use of the command line (an unknown option, a missing or bad value, wrong number of
// arguments): reported with a hint to --help, status failure.
class UsageError : public Error {
 public:
  explicit UsageError(const std::string& what) : Error(what, Exit::failure) {}
};

}  // namespace common
