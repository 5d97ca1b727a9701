// The one command-line scheme of all programs, on top of getopt_long.
//
// A program describes itself once: its name, usage lines, a summary, its options and its
// exit statuses. parse() then accepts "--opt value", "--opt=value", unambiguous abbreviations
// of long options ("--sta" for "--stations"), short letters ("-o FILE", "-oFILE"), and "--"
// to end the options; "-" is an ordinary positional value (standard input or output for the
// caller). "-h"/"--help" prints the usage, every option and the exit statuses on standard
// output, and "--version" prints "<program> <version>"; both end the program with status 0.
// A mistake on the command line prints
//     <program>: <message>
//     Try '<program> --help' for more information.
// on standard error and ends it with status 2.
//
// Usage:
//
//   const common::cli::Program kProgram{
//       "catalog-export",
//       {"[OPTION]... --stations FILE CATALOGUE"},
//       "Exports a catalogue record file written by locate.",
//       {{"stations", 's', "FILE", "station list of the network"},
//        {"text", 0, "FILE", "FDSN event text to write ('-' for standard output)"},
//        {"quiet", 'q', "", "no messages on standard error"}},
//       {{0, "all records exported"}, {1, "some records skipped"}, {2, "nothing could be done"}}};
//
//   int main(int argc, char** argv) {
//     return common::cli::run(kProgram, argc, argv, [](const common::cli::Args& args) {
//       if (args.positional().size() != 1) throw common::UsageError("expected one CATALOGUE");
//       std::string stations = args.value_or("stations", "");
//       ...
//       return 0;   // or a common::Exit
//     });
//   }
//
// run() also turns a common::Error thrown by the body into "<program>: <what>" on standard
// error and its exit status, and any other std::exception into status 2, after flushing
// standard output, so that every program reports a fatal error the same way.
#pragma once

#include <cstdio>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/error.h"

namespace common::cli {

// One option. `name` is the long name without "--"; `letter` the short option or 0 for none;
// `value_name` the placeholder of its value in the help ("FILE", "yyyymmdd"), empty for an
// option that takes no value; `help` one line or several separated by '\n'.
struct Option {
  std::string name;
  char letter = 0;
  std::string value_name;
  std::string help;
};

// One line of the exit-status table of the help.
struct ExitStatus {
  int status;
  std::string meaning;
};

// What a program says about itself. `usage` holds the lines after "Usage: <name> ";
// `details` is printed after the options (for example the meaning of the arguments);
// an empty `exits` prints standard_exits(). "--help" and "--version" are always added.
struct Program {
  std::string name;
  std::vector<std::string> usage;
  std::string summary;
  std::vector<Option> options;
  std::vector<ExitStatus> exits;
  std::string details;
};

// The exit statuses shared by all programs (see common/error.h).
std::vector<ExitStatus> standard_exits();

// ---- Typed option values -------------------------------------------------------------
//
// Every program reads the value of an option through these, so that the same mistake
// gets the same message everywhere:
//     invalid value 'VALUE' of --NAME: WHAT IS EXPECTED
// for example "invalid value 'C' of --layout: A or B", "invalid value 'x' of --events: a
// whole number of at least 0". A list says first what is wrong with it:
//     invalid value '0.1,0.2' of --classes: fewer than four numbers (four increasing
//     numbers above 0 separated by commas, for example 0.05,0.10,0.20,0.40)
// The error is a UsageError, so run() adds the hint to --help and ends with status 2.
//
//   const auto layout = args.choice<char>("layout", {{"A", 'A'}, {"B", 'B'}});  // std::optional
//   const long events = args.integer_or("events", 50, 0, common::cli::NO_LIMIT);
//   const double noise = args.number_or("noise", 0.0, 0.0, 5.0);
//   const auto sigmas = args.numbers("pick-sigmas", {.count = 4, .above = 0, .at_most = 100});
//
// A check of its own (a date, a code of letters and digits) throws invalid_value(...).

// The one message of a value an option does not take: `expected` says what it takes.
UsageError invalid_value(std::string_view option, std::string_view value, std::string_view expected);

// The upper bound of integer_or() for a count without a limit of its own: the message
// then says "of at least LO".
inline constexpr long NO_LIMIT = std::numeric_limits<long>::max();

// One word of a choice and the value it stands for. Case rule, for every choice of every
// program: the words match whatever the case of their ASCII letters ("utf8", "UTF8",
// "Utf8" are one word). Several words may stand for one value ("utf8" and "utf-8"):
// the message shows the first of them only.
template <class T>
struct Word {
  std::string_view word;
  T value;
};

// A list of numbers separated by commas (blanks around a number allowed): exactly
// `count` of them, each above `above` and at most `at_most`, and when `increasing` each
// greater than the one before; `example` is shown in the message.
struct NumberList {
  int count;
  double above;
  double at_most = std::numeric_limits<double>::infinity();
  bool increasing = false;
  std::string_view example = "";
};

// The numbers of `text`, the value of --option. Throws invalid_value() with what is wrong.
std::vector<double> parse_numbers(std::string_view option, std::string_view text, const NumberList& rule);

namespace detail {
// The index of the word that `value` is (see Word for the case rule); `shown` marks the
// words named in the message. Throws invalid_value().
std::size_t choose(std::string_view option, std::string_view value, const std::vector<std::string_view>& words,
                   const std::vector<bool>& shown);
}  // namespace detail

// The parsed command line: the options in the order given and the positional arguments.
class Args {
 public:
  // Whether the option (long name) was given at least once.
  bool has(std::string_view name) const;
  // The value of the last occurrence of the option, if it was given.
  std::optional<std::string> value(std::string_view name) const;
  std::string value_or(std::string_view name, std::string fallback) const;
  // Every value of an option that may be repeated, in order.
  std::vector<std::string> values(std::string_view name) const;
  // The value as a whole number in lo..hi, or `fallback` when the option is not given.
  // Throws invalid_value(): "a whole number from lo to hi" ("of at least lo" when hi is
  // NO_LIMIT).
  long integer_or(std::string_view name, long fallback, long lo, long hi) const;
  // The value as a finite decimal number in lo..hi, or `fallback` when not given.
  // Throws invalid_value(): "a number from lo to hi".
  double number_or(std::string_view name, double fallback, double lo, double hi) const;
  // The value of one of `words` (see Word), or none when the option is not given.
  // Throws invalid_value(): "A or B", "cp866, utf8 or koi8".
  template <class T>
  std::optional<T> choice(std::string_view name, std::initializer_list<Word<T>> words) const {
    const std::optional<std::string> v = value(name);
    if (!v) return std::nullopt;
    std::vector<std::string_view> texts;
    std::vector<bool> shown;
    for (const Word<T>& w : words) {
      bool first = true;
      for (const Word<T>& before : words) {
        if (&before == &w) break;
        if (before.value == w.value) first = false;
      }
      texts.push_back(w.word);
      shown.push_back(first);
    }
    return std::data(words)[detail::choose(name, *v, texts, shown)].value;
  }
  // The numbers of the value (see NumberList), or none when the option is not given.
  std::optional<std::vector<double>> numbers(std::string_view name, const NumberList& rule) const;
  const std::vector<std::string>& positional() const { return positional_; }
  // True when --help or --version has been answered: the program ends with status 0.
  bool finished() const { return finished_; }

 private:
  friend Args parse(const Program&, int, const char* const[], std::ostream&);
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> positional_;
  bool finished_ = false;
};

// Parses argv[1..argc-1]. Writes the help or the version to `out` when asked (finished()).
// Throws common::UsageError (message without the program name) on an unknown option, a
// missing value, a value given to an option that takes none, or an ambiguous abbreviation.
// argv itself is not reordered.
Args parse(const Program& program, int argc, const char* const argv[], std::ostream& out = std::cout);

// The full help text: usage, summary, options, details, exit statuses. The texts are
// reflowed to 80 columns, and a line breaks only between clauses: after ". ", "; ", ": "
// or ", ", or before an opening parenthesis, outside every parenthesis. A clause too long
// for its column is broken at a blank, so a text is written in clauses that fit (the
// default of an option in a sentence of its own, "Default: 2.", where it would not).
void print_help(const Program& program, std::ostream& out);

// The two lines printed for a mistake on the command line.
void print_usage_error(std::string_view program, std::string_view message, std::ostream& err);

namespace detail {
inline void flush_standard_output() {
  std::cout.flush();
  std::fflush(stdout);
}
template <class R>
int as_status(R r) {
  if constexpr (std::is_same_v<R, Exit>) return status_of(r);
  else return static_cast<int>(r);
}
}  // namespace detail

// Runs body() and returns its status (an int or a common::Exit). A common::UsageError is
// reported with the hint to --help, a common::Error as "<program>: <what>" with its status,
// any other std::exception as "<program>: <what>" with status 2.
template <class F>
int run(std::string_view program, F&& body, std::ostream& err = std::cerr) {
  try {
    return detail::as_status(body());
  } catch (const UsageError& e) {
    detail::flush_standard_output();
    print_usage_error(program, e.what(), err);
    return status_of(Exit::failure);
  } catch (const Error& e) {
    detail::flush_standard_output();
    err << program << ": " << e.what() << '\n' << std::flush;
    return e.status();
  } catch (const std::exception& e) {
    detail::flush_standard_output();
    err << program << ": " << e.what() << '\n' << std::flush;
    return status_of(Exit::failure);
  }
}

// Parses the command line and runs body(args) as above; --help and --version return 0
// without calling it.
template <class F>
int run(const Program& program, int argc, const char* const argv[], F&& body, std::ostream& out = std::cout,
        std::ostream& err = std::cerr) {
  return run(
      program.name,
      [&]() -> int {
        Args args = parse(program, argc, argv, out);
        if (args.finished()) return status_of(Exit::ok);
        return detail::as_status(body(static_cast<const Args&>(args)));
      },
      err);
}

}  // namespace common::cli
