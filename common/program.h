// The set-up every program makes first thing in main(), before its command line is read.
//
//   int main(int argc, char** argv) {
//     common::setup_program();
//     return common::cli::run(PROGRAM, argc, argv, [](const common::cli::Args& args) { ... });
//   }
#pragma once

namespace common {

// - SIGXFSZ is ignored: a write beyond a file-size limit (ulimit -f) then fails with
//   "File too large" and is reported like a full disk, with the exit status of a failure,
//   the written part kept or the temporary file removed, instead of the signal ending the
//   program without a word in the middle of a record.
// - The C library and the C++ streams work in the "C" locale whatever LANG or LC_ALL say,
//   so numbers are read and written with a decimal point and character classes are those
//   of ASCII. (The user's locale is asked only for the character set of the console; see
//   common/console.h.)
// - Standard input, output and error are open: one that the caller closed is opened on
//   /dev/null, so that no file the program opens later takes its number and receives the
//   console's text or is read as the answers.
void setup_program();

}  // namespace common
