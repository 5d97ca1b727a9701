// The command line of every program, run as built: --help lists the usage, the options
// and the exit statuses; --version names the program and the project version; an option
// takes its value as "--opt=value" as well as "--opt value"; an unknown option or a
// missing value is refused with status 2 and a hint to --help on standard error; the same
// wrong value gets the same message from every program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "tests/run_program.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

using scratch::program_path;

using Result = scratch::RunResult;

// Runs a program in `dir` with standard input from /dev/null.
Result run(const scratch::Dir& dir, const std::string& name, const std::vector<std::string>& args) {
  return scratch::run_program(dir, program_path(name), args);
}

// One program (or command of a program) and an option of it that takes a value.
struct Case {
  std::string binary;
  std::string command;            // first word of the command line, or empty
  std::string option;             // long name of an option with a value
  std::string good;               // a value the program accepts
  std::string bad;                // a value it refuses (named in the message)
  std::vector<std::string> rest;  // further arguments of the runs that use the option
  // The name the program gives itself in its messages.
  std::string name() const { return command.empty() ? binary : binary + " " + command; }
};

const std::vector<Case>& cases() {
  static const std::vector<Case> c{
      {"locate", "", "encoding", "utf8", "klingon", {}},
      {"catalog", "", "document-encoding", "utf8", "klingon", {}},
      {"catalog-export", "", "begin", "20000101", "20001301", {"--stations", "stations.dat", "catalog.dat"}},
      {"cards-import", "stations", "layout", "A", "C", {"network.xml"}},
      {"cards-import", "phases", "default-code", "3", "9", {"picks.xml"}},
      {"synth", "", "events", "2", "many", {}},
      {"cards-import", "model", "max-depth", "40", "deep", {"model.txt"}},
      {"fit-model", "", "max-gap", "200", "wide", {"data.dat", "stations.dat", "model.dat", "--out", "out"}},
  };
  return c;
}

bool built(const Case& c) {
  if (fs::exists(program_path(c.binary))) return true;
  std::cerr << c.binary << " is not built: skipped\n";
  return false;
}

// Runs the case's program with the given words after its command.
Result run(const scratch::Dir& dir, const Case& c, std::vector<std::string> words) {
  if (!c.command.empty()) words.insert(words.begin(), c.command);
  return run(dir, c.binary, words);
}

TEST(ProgramCommandLine, HelpListsUsageOptionsAndExitStatuses) {
  scratch::Dir dir;
  for (const Case& c : cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    const Result r = run(dir, c, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: " + c.name() + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n       " + c.name() + " --help | --version\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nOptions:\n"), std::string::npos);
    EXPECT_NE(r.out.find("--" + c.option + "="), std::string::npos) << "the option is listed";
    EXPECT_NE(r.out.find("  -h, --help "), std::string::npos);
    EXPECT_NE(r.out.find("      --version "), std::string::npos);
    const std::size_t exits = r.out.find("\nExit status:\n");
    ASSERT_NE(exits, std::string::npos);
    EXPECT_NE(r.out.find("\n  0  ", exits), std::string::npos);
    EXPECT_NE(r.out.find("\n  2  ", exits), std::string::npos);
    const Result h = run(dir, c, {"-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, r.out);
  }
}

TEST(ProgramCommandLine, VersionNamesProgramAndProjectVersion) {
  scratch::Dir dir;
  for (const Case& c : cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    const Result r = run(dir, c, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.name() + " " + common::kVersion + "\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(ProgramCommandLine, OptionValueAfterAnEqualsSign) {
  scratch::Dir dir;
  for (const Case& c : cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    std::vector<std::string> joined{"--" + c.option + "=" + c.good}, apart{"--" + c.option, c.good};
    joined.insert(joined.end(), c.rest.begin(), c.rest.end());
    apart.insert(apart.end(), c.rest.begin(), c.rest.end());
    const Result a = run(dir, c, joined);
    const Result b = run(dir, c, apart);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(a.err.find("Try '"), std::string::npos) << a.err;  // not a usage error
    // A refused value is the one given after the equals sign.
    std::vector<std::string> refused{"--" + c.option + "=" + c.bad};
    refused.insert(refused.end(), c.rest.begin(), c.rest.end());
    const Result bad = run(dir, c, refused);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find(c.bad), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("--" + c.option), std::string::npos) << bad.err;
  }
}

TEST(ProgramCommandLine, UnknownOptionOrMissingValueIsRefused) {
  scratch::Dir dir;
  for (const Case& c : cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    const std::string hint = "Try '" + c.name() + " --help' for more information.\n";
    const Result r = run(dir, c, {"--no-such-option"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.name() + ": unrecognized option '--no-such-option'\n" + hint);
    const Result m = run(dir, c, {"--" + c.option});
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(m.err, c.name() + ": option '--" + c.option + "' requires an argument\n" + hint);
    // "--" ends the options: what follows is an argument, whatever it looks like.
    const Result d = run(dir, c, {"--", "--no-such-option"});
    EXPECT_EQ(d.err.find("unrecognized option"), std::string::npos) << d.err;
  }
}

// Every program and command whose help is printed; cards-import alone (without a
// command) prints the help of all its commands.
std::vector<Case> help_cases() {
  std::vector<Case> all = cases();
  all.push_back({"cards-import", "", "", "", "", {}});
  all.push_back({"relocate", "", "", "", "", {}});
  return all;
}

// The faults of a help text against its layout rule, one message per line at fault: a
// line longer than 80 columns, or a line that goes on in the next line (the same
// paragraph, list item, option or exit status) without ending where a reader may pause,
// that is after ". ", "; ", ": " or ", " or before an opening parenthesis, outside every
// parenthesised group. The structure is read from the text as a reader sees it: a
// paragraph goes on at its own indentation, an option, exit status, table line or "- "
// item (a line with two blanks inside or one that begins with "- ") goes on further in;
// a line less indented than the one before it, or one that starts an item, does not go
// on from it. The usage lines are lines of their own.
std::vector<std::string> help_layout_faults(const std::string& help, const std::string& binary) {
  std::vector<std::string> lines;
  std::istringstream in(help);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto indent = [](const std::string& l) { return std::min(l.find_first_not_of(' '), l.size()); };
  const auto usage = [&](const std::string& l) {
    return l.rfind("Usage: ", 0) == 0 || l.rfind("       " + binary + " ", 0) == 0;
  };
  const auto starts_item = [&](const std::string& l) {
    const std::string content = l.substr(indent(l));
    return content.rfind("- ", 0) == 0 || content.find("  ") != std::string::npos;
  };
  // Whether lines[i + 1] goes on from lines[i].
  const auto goes_on = [&](std::size_t i) {
    if (i + 1 >= lines.size()) return false;
    const std::string &l = lines[i], &next = lines[i + 1];
    if (l.empty() || next.empty() || usage(l) || usage(next) || starts_item(next)) return false;
    return indent(next) >= indent(l);
  };
  std::vector<std::string> faults;
  int depth = 0;  // parentheses open at the end of the line, counted from its paragraph or item's start
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() > 80) faults.push_back("longer than 80 columns: " + l);
    if (i == 0 || !goes_on(i - 1)) depth = 0;
    for (char c : l) depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (!goes_on(i)) continue;
    const std::string& next = lines[i + 1];
    const char last = l.empty() ? ' ' : l.back();
    const bool pause = last == '.' || last == ';' || last == ':' || last == ',' || next[indent(next)] == '(';
    if (!pause) faults.push_back("broken inside a clause: " + l + " / " + next.substr(indent(next)));
    else if (depth != 0) faults.push_back("broken inside parentheses: " + l + " / " + next.substr(indent(next)));
  }
  return faults;
}

// The check above finds what it is meant to find, and only that: each text with the
// faults it holds.
TEST(ProgramCommandLine, HelpLayoutCheckFindsBreaksInsideClauses) {
  const std::string wide(81, 'x');
  const std::vector<std::pair<std::string, std::size_t>> texts = {
      {"A paragraph broken in the middle\nof a phrase.\n", 1},
      {"A paragraph broken after a clause,\nand after a sentence.\nThen before\n(a group) and done.\n", 0},
      {"      --opt=N   text of the option (default\n                2)\n", 1},
      {"      --opt=N   text of the option (a list, broken at a comma,\n                inside the group)\n", 1},
      {"- an item that ends\n- where the next begins\n  0  an exit status\n  1  and another\n", 0},
      {"Usage: prog [OPTION]... FILE\n       prog --help | --version\nA summary.\n", 0},
      {"A paragraph that ends\n\nbefore an empty line, and a table:\n  NAME  its text\nback at the start\n", 0},
      {wide + "\n", 1},
  };
  for (const auto& [text, faults] : texts) EXPECT_EQ(help_layout_faults(text, "prog").size(), faults) << text;
}

// The help of every program fits an 80-column terminal and breaks its lines only between
// clauses.
TEST(ProgramCommandLine, HelpLinesFitEightyColumnsAndBreakBetweenClauses) {
  scratch::Dir dir;
  for (const Case& c : help_cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    const Result r = run(dir, c, {"--help"});
    EXPECT_EQ(r.status, 0);
    for (const std::string& fault : help_layout_faults(r.out, c.binary)) ADD_FAILURE() << fault;
  }
}

// A help or version text that cannot be written (a full disk) is a failure with the
// system's reason, not success.
TEST(ProgramCommandLine, HelpOrVersionOnAFullDiskIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  scratch::Dir dir;
  for (const Case& c : help_cases()) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name());
    for (const char* word : {"--help", "--version"}) {
      std::vector<std::string> words{word};
      if (!c.command.empty()) words.insert(words.begin(), c.command);
      const Result full =
          scratch::run_program(dir, program_path(c.binary), words, scratch::RunOptions{.output = "/dev/full"});
      EXPECT_EQ(full.status, 2) << word;
      EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << word;
    }
  }
}

// One mistake in an option's value, made with every program that has the option: each
// gives the same message, word for word, with the hint to --help and status 2.
TEST(ProgramCommandLine, SameWrongValueSameMessageInEveryProgram) {
  struct Use {
    std::string binary, command;
    std::vector<std::string> rest;  // further arguments, so that the value is what is refused
  };
  struct Mistake {
    std::string option, value, expected;
    std::vector<Use> uses;
  };
  const std::string four = "(four numbers above 0 and at most 100 separated by commas, for example 0.05,0.10,0.20,0.40)";
  const std::string four_increasing =
      "(four increasing numbers above 0 separated by commas, for example 0.05,0.10,0.20,0.40)";
  const std::vector<Mistake> mistakes = {
      {"layout", "C", "A or B", {{"synth", "", {}}, {"catalog-export", "", {}}, {"cards-import", "stations", {"x.xml"}}}},
      {"encoding", "koi8", "cp866 or utf8", {{"locate", "", {}}, {"catalog", "", {}}}},
      {"events", "x", "a whole number of at least 0", {{"synth", "", {}}}},
      {"stations", "19", "a whole number from 20 to 40", {{"synth", "", {}}}},
      {"max-stations", "0", "a whole number from 1 to 150", {{"cards-import", "stations", {"x.xml"}}}},
      {"default-code", "2.5", "a whole number from 0 to 4", {{"cards-import", "phases", {"x.xml"}}}},
      {"noise", "-1", "a number from 0 to 5", {{"synth", "", {}}}},
      {"classes", "0.1,0.2", "fewer than four numbers " + four_increasing,
       {{"catalog-export", "", {}}, {"cards-import", "phases", {"x.xml"}}}},
      {"pick-sigmas", "0.1,0.2", "fewer than four numbers " + four, {{"locate", "", {"--solutions", "s.csv"}}}},
      {"begin", "20210229", "a date yyyymmdd of the calendar", {{"catalog-export", "", {}}}},
  };
  scratch::Dir dir;
  for (const Mistake& m : mistakes) {
    for (const Use& u : m.uses) {
      const Case c{u.binary, u.command, m.option, "", m.value, u.rest};
      if (!built(c)) continue;
      SCOPED_TRACE(c.name() + " --" + m.option + " " + m.value);
      std::vector<std::string> words{"--" + m.option, m.value};
      words.insert(words.end(), u.rest.begin(), u.rest.end());
      const Result r = run(dir, c, words);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, c.name() + ": invalid value '" + m.value + "' of --" + m.option + ": " + m.expected + "\n" +
                           "Try '" + c.name() + " --help' for more information.\n");
    }
  }
}

// A choice matches whatever the case of its letters, in every program alike.
TEST(ProgramCommandLine, ChoicesIgnoreTheCaseOfTheirLetters) {
  scratch::Dir dir;
  const std::vector<Case> uses = {{"locate", "", "encoding", "CP866", "", {}},
                                  {"catalog", "", "encoding", "CP866", "", {}},
                                  {"catalog", "", "document-encoding", "UTF-8", "", {}},
                                  {"synth", "", "layout", "a", "", {"--events", "0", "--out", "."}}};
  for (const Case& c : uses) {
    if (!built(c)) continue;
    SCOPED_TRACE(c.name() + " --" + c.option + " " + c.good);
    const Result r = run(dir, c, {"--" + c.option, c.good});
    EXPECT_EQ(r.err.find("invalid value"), std::string::npos) << r.err;
  }
}

}  // namespace
