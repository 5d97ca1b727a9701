// The shared command-line scheme: option forms, help and version, refusals.
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/cli.h"
#include "common/version.h"

namespace {

using common::cli::Args;
using common::cli::Program;

// Checks how command words become option values and positionals, how those values are converted,
// and how errors, help and version text reach the output streams. The parser tests share this
// description and go through parse(), which supplies the program name and can hand back the
// printed text; refusal() turns a thrown usage error into its message, so that a table can compare
// it. The run tests pass a whole command through common::cli::run with streams of their own and
// compare status and texts. The help tests print descriptions of their own and search the result
// for the expected lines.
const Program kProg{"prog",
                    {"[OPTION]... INPUT [OUTPUT]"},
                    "Does one thing well.",
                    {{"stations", 's', "FILE", "station list"},
                     {"station-layout", 0, "A|B", "layout of the station list"},
                     {"text", 0, "FILE", "event text to write"},
                     {"quiet", 'q', "", "no messages\non standard error"}},
                    {{0, "all done"}, {2, "nothing done"}},
                    ""};

// The words are taken by value, so inserting the program name in the place of argv[0] leaves the
// caller's table row unchanged. The count is taken after the insertion: parse({"in"}) passes two
// words.
Args parse(std::vector<const char*> words, std::string* out = nullptr) {
  words.insert(words.begin(), "prog");
  std::ostringstream o;
  Args a = common::cli::parse(kProg, int(words.size()), words.data(), o);
  // Reached only when the parser returns: after a refusal the caller's string keeps its former
  // contents.
  if (out != nullptr) *out = o.str();
  return a;
}

// An accepted command gives a text that matches no expected message, so it shows up as an ordinary
// mismatch in the comparison. An exception of an unrelated type is not caught here and fails the
// test.
std::string refusal(std::vector<const char*> words) {
  try {
    parse(words);
  } catch (const common::UsageError& e) {
    // EXPECT rather than ASSERT: ASSERT returns without a value, which a function returning a
    // string cannot do, and the message is still wanted when the status is wrong.
    EXPECT_EQ(e.status(), 2);
    return e.what();
  }
  return "(accepted)";
}

TEST(CliParse, OptionFormsAndPositionals) {
  struct Case {
    std::vector<const char*> words;
    std::string stations, layout;
    bool quiet;
    std::vector<std::string> positional;
  };
  // An abbreviation has to fit one option only. "--station-l" can only be station-layout, because
  // "stations" differs from it at the character after "station"; "--qu" fits quiet alone.
  const Case cases[] = {
      {{"--stations", "st.dat", "in"}, "st.dat", "", false, {"in"}},
      {{"--stations=st.dat", "in", "out"}, "st.dat", "", false, {"in", "out"}},
      {{"-s", "st.dat", "in"}, "st.dat", "", false, {"in"}},
      {{"-sst.dat", "-q", "in"}, "st.dat", "", true, {"in"}},
      {{"--stations=x", "--station-l", "B", "--qu", "in"}, "x", "B", true, {"in"}},  // abbreviations
      {{"in", "--quiet", "out"}, "", "", true, {"in", "out"}},           // options after positionals
      {{"-", "-"}, "", "", false, {"-", "-"}},                            // '-' is a value
      {{"--", "--quiet", "-s"}, "", "", false, {"--quiet", "-s"}},        // '--' ends the options
      {{"--stations", "-", "in"}, "-", "", false, {"in"}},
      {{"--stations=", "in"}, "", "", false, {"in"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "" : c.words[0]);
    Args a = parse(c.words);
    EXPECT_FALSE(a.finished());
    // With "" as the fallback, an option left out and one given an empty value look the same here,
    // so the row with "--stations=" shows that the form is accepted, not that the two can be told
    // apart.
    EXPECT_EQ(a.value_or("stations", ""), c.stations);
    EXPECT_EQ(a.value_or("station-layout", ""), c.layout);
    EXPECT_EQ(a.has("quiet"), c.quiet);
    EXPECT_EQ(a.positional(), c.positional);
  }
}

TEST(CliParse, RepeatedOptionKeepsEveryValueAndTheLastWins) {
  // One value comes as a separate word and one after "=", so the test also shows that both forms
  // add to the same list, in command order.
  Args a = parse({"--text", "a", "--text=b", "x"});
  EXPECT_EQ(a.values("text"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a.value("text"), "b");
  // An option that was not given has no value at all, which differs from an empty string.
  EXPECT_FALSE(a.value("stations").has_value());
}

// Each row is read twice from the same option, as a whole number and as a number with a fraction,
// both limited to 0 to 100. As no accepted value can be negative, -1 is free to mark a refusal.
TEST(CliParse, NumericValues) {
  struct Case {
    const char* value;
    long integer;   // -1: refused
    double number;  // -1: refused
  };
  // The two readings part at "2.5" and "1e1": both are refused as whole numbers but give 2.5 and
  // 10 as numbers. "100" is accepted and "101" refused, so the upper bound is inclusive. A leading
  // plus sign is allowed, while a leading blank or trailing letters are not.
  for (const Case& c : {Case{"12", 12, 12}, Case{"+7", 7, 7}, Case{"0", 0, 0}, Case{"100", 100, 100},
                        Case{"101", -1, -1}, Case{"-3", -1, -1}, Case{"2.5", -1, 2.5}, Case{"1e1", -1, 10},
                        Case{"", -1, -1}, Case{"12x", -1, -1}, Case{" 12", -1, -1}, Case{"nan", -1, -1},
                        Case{"99999999999999999999", -1, -1}}) {
    // The string is a named variable so that the pointer handed to the parser stays valid through
    // both conversions below.
    const std::string word = std::string("--text=") + c.value;
    Args a = parse({word.c_str()});
    if (c.integer >= 0) {
      // The fallback 5 is not the expected result of any row, so a conversion that quietly fell
      // back to it would be noticed.
      EXPECT_EQ(a.integer_or("text", 5, 0, 100), c.integer) << c.value;
    } else {
      try {
        a.integer_or("text", 5, 0, 100);
        // This records a failure without leaving the loop, so the remaining rows are still tried.
        ADD_FAILURE() << c.value << " accepted";
      } catch (const common::UsageError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string("invalid value '") + c.value + "' of --text: a whole number from 0 to 100");
      }
    }
    if (c.number >= 0) {
      EXPECT_DOUBLE_EQ(a.number_or("text", 5, 0, 100), c.number) << c.value;
    } else {
      EXPECT_THROW(a.number_or("text", 5, 0, 100), common::UsageError) << c.value;
    }
  }
  try {
    // Without an upper limit the message names the lower bound only, "at least 0" in place of
    // "from 0 to 100".
    parse({"--text=-1"}).integer_or("text", 5, 0, common::cli::NO_LIMIT);
    ADD_FAILURE() << "-1 accepted";
  } catch (const common::UsageError& e) {
    EXPECT_STREQ(e.what(), "invalid value '-1' of --text: a whole number of at least 0");
  }
  // With the option absent the fallback is returned as it stands, for both kinds of number.
  Args none = parse({});
  EXPECT_EQ(none.integer_or("text", 5, 0, 100), 5);
  EXPECT_EQ(none.number_or("text", 0.5, 0, 1), 0.5);
}

// A choice: any case of the letters, several words for one value, the message naming
// the first word of each value only.
TEST(CliParse, ChoiceOfWords) {
  enum class Page { Cp866, Utf8 };
  // Builds a one-word command and converts its value. Two words lead to Utf8, so the table has
  // three entries but only two results.
  const auto page = [](const char* value) {
    const std::string word = std::string("--text=") + value;
    return parse({word.c_str()}).choice<Page>("text", {{"cp866", Page::Cp866}, {"utf8", Page::Utf8}, {"utf-8", Page::Utf8}});
  };
  // The result may be empty, and an empty one compares unequal to any Page, so these lines check
  // both that a value is there and which one it is.
  EXPECT_EQ(page("cp866"), Page::Cp866);
  EXPECT_EQ(page("CP866"), Page::Cp866);
  EXPECT_EQ(page("Utf-8"), Page::Utf8);
  // A missing option gives an empty result, while a word outside the table throws: the caller can
  // tell "not given" from "wrong".
  EXPECT_FALSE(parse({}).choice<Page>("text", {{"cp866", Page::Cp866}}).has_value());
  // Words of a choice must match in full, unlike option names: "utf" is the beginning of two
  // entries and is still refused, as are the longer "utf88", the inner blank of "cp 866" and an
  // empty value.
  for (const char* bad : {"koi8", "", "utf", "utf88", "cp 866"}) {
    try {
      page(bad);
      ADD_FAILURE() << bad << " accepted";
    } catch (const common::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("invalid value '") + bad + "' of --text: cp866 or utf8");
    }
  }
  try {
    // Three words are joined as "A, B or C", where the two of the case above have only "or"
    // between them.
    parse({"--text=D"}).choice<char>("text", {{"A", 'A'}, {"B", 'B'}, {"C", 'C'}});
    ADD_FAILURE() << "D accepted";
  } catch (const common::UsageError& e) {
    EXPECT_STREQ(e.what(), "invalid value 'D' of --text: A, B or C");
  }
}

// A list of numbers: the count, the bounds and the order, each said with the rule.
TEST(CliParse, ListOfNumbers) {
  // The lower bound is exclusive and the upper one inclusive: 0 is refused below, while 10 is
  // accepted in the next line.
  const common::cli::NumberList rule{.count = 3, .above = 0, .at_most = 10, .increasing = true, .example = "1,2,3"};
  // Blanks around a number are skipped, at both ends of the text as well as after a comma.
  EXPECT_EQ(common::cli::parse_numbers("text", " 0.5, 2,10 ", rule), (std::vector<double>{0.5, 2, 10}));
  // This tail is the rule put into words, with the count written out as "three" and the example at
  // the end. It follows the particular reason in every message of the table.
  const std::string expected = " (three increasing numbers above 0 and at most 10 separated by commas, for example 1,2,3)";
  struct Case {
    const char* text;
    const char* why;
  };
  // Each row breaks one part of the rule, so its reason is unambiguous: "1,2,11" increases as
  // required but passes the upper bound. Places are counted from 1, so the gap in "1,,3" is number
  // 2.
  for (const Case& c : {Case{"1,2", "fewer than three numbers"}, Case{"1,2,3,4", "more than three numbers"},
                        Case{"1,,3", "number 2 is empty"}, Case{"1,2,x", "\"x\" is not a number"},
                        Case{"0,2,3", "\"0\" is not above 0"}, Case{"1,2,11", "\"11\" is above 10"},
                        Case{"1,3,2", "\"2\" is not greater than the number before it"}}) {
    try {
      common::cli::parse_numbers("text", c.text, rule);
      ADD_FAILURE() << c.text << " accepted";
    } catch (const common::UsageError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("invalid value '") + c.text + "' of --text: " + c.why + expected);
    }
  }
  // The count is demanded only of a list that was given; without the option the result is empty
  // and nothing is thrown.
  EXPECT_FALSE(parse({}).numbers("text", rule).has_value());
}

TEST(CliParse, Refusals) {
  struct Case {
    std::vector<const char*> words;
    std::string message;
  };
  // Long options are quoted with their dashes, short ones by the bare letter. For "--bogus=1" the
  // message stops before the "=". The prefix "--st" fits two options, which are listed in the
  // order of the description.
  const Case cases[] = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"--bogus=1", "in"}, "unrecognized option '--bogus'"},
      {{"in", "-x"}, "invalid option -- 'x'"},
      {{"in", "--stations"}, "option '--stations' requires an argument"},
      {{"in", "-s"}, "option requires an argument -- 's'"},
      {{"--quiet=yes", "in"}, "option '--quiet' doesn't allow an argument"},
      {{"--st", "x", "in"}, "option '--st' is ambiguous; possibilities: '--stations' '--station-layout'"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.words), c.message);
}

TEST(CliParse, HelpListsUsageOptionsAndExitStatuses) {
  // Help is found after a positional as well, and by its abbreviation "--he".
  for (const char* word : {"--help", "-h", "--he"}) {
    std::string out;
    Args a = parse({"in", word}, &out);
    // Tells the caller that the command has been dealt with and there is no work left to do.
    EXPECT_TRUE(a.finished());
    // The longest option, "--station-layout=A|B", ends in column 26, so after two blanks every
    // option text starts in column 29. The line break inside the text of quiet comes out as a
    // blank. The help and version lines are added by the printer; kProg does not list them.
    EXPECT_EQ(out,
              "Usage: prog [OPTION]... INPUT [OUTPUT]\n"
              "       prog --help | --version\n"
              "\n"
              "Does one thing well.\n"
              "\n"
              "Options:\n"
              "  -s, --stations=FILE       station list\n"
              "      --station-layout=A|B  layout of the station list\n"
              "      --text=FILE           event text to write\n"
              "  -q, --quiet               no messages on standard error\n"
              "  -h, --help                show this help and exit\n"
              "      --version             show the version and exit\n"
              "\n"
              "Exit status:\n"
              "  0  all done\n"
              "  2  nothing done\n");
  }
}

TEST(CliParse, VersionNamesProgramAndProjectVersion) {
  std::string out;
  EXPECT_TRUE(parse({"--version"}, &out).finished());
  EXPECT_EQ(out, std::string("prog ") + common::kVersion + "\n");
  // An empty version would satisfy the comparison above, since both sides are built from the same
  // constant.
  EXPECT_STRNE(common::kVersion, "");
}

TEST(CliRun, ReportsErrorsOneWay) {
  struct Case {
    std::vector<const char*> words;
    // A plain function pointer is enough because the lambdas capture nothing. Those that only
    // throw spell out "-> int", as their deduced return type would otherwise be void and would not
    // convert.
    int (*body)(const Args&);
    int status;
    std::string out, err;
  };
  // A returned number becomes the status unchanged. A usage error adds the line pointing to
  // --help; other errors print their message alone. An Error has status 2 unless it carries an
  // Exit value, as console_ended does with 3. In the "--bogus" row the body would return 0, so the
  // 2 comes from the refusal.
  const Case cases[] = {
      {{"in"}, [](const Args&) { return 0; }, 0, "", ""},
      {{"in"}, [](const Args& a) { return int(a.positional().size()); }, 1, "", ""},
      {{"--bogus"}, [](const Args&) { return 0; }, 2, "",
       "prog: unrecognized option '--bogus'\nTry 'prog --help' for more information.\n"},
      {{}, [](const Args&) -> int { throw common::UsageError("expected an INPUT"); }, 2, "",
       "prog: expected an INPUT\nTry 'prog --help' for more information.\n"},
      {{"in"}, [](const Args&) -> int { throw common::Error("data.dat: line 3: unreadable card"); }, 2, "",
       "prog: data.dat: line 3: unreadable card\n"},
      {{"in"}, [](const Args&) -> int { throw common::Error("stopped", common::Exit::console_ended); }, 3, "",
       "prog: stopped\n"},
      {{"in"}, [](const Args&) -> int { throw std::runtime_error("boom"); }, 2, "", "prog: boom\n"},
  };
  for (const Case& c : cases) {
    // The row is const, so the program name goes into a copy.
    std::vector<const char*> words = c.words;
    words.insert(words.begin(), "prog");
    std::ostringstream out, err;
    EXPECT_EQ(common::cli::run(kProg, int(words.size()), words.data(), c.body, out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
}

// Standard output on a full disk: every write fails as it does on /dev/full.
class FullDevice : public std::streambuf {
 protected:
  // No buffer is ever set up, so each single character arrives here. The end-of-file result tells
  // the stream that the write failed, and errno carries the reason expected in the message.
  int_type overflow(int_type) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
  // Whole strings come this way. Accepting 0 characters is a short write, which the stream records
  // as a failure.
  std::streamsize xsputn(const char*, std::streamsize) override {
    errno = ENOSPC;
    return 0;
  }
};

TEST(CliRun, HelpOrVersionThatCannotBeWrittenIsAFailure) {
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    FullDevice full;
    std::ostream out(&full);
    std::ostringstream err;
    const char* words[] = {"prog", word};
    // The body would return 0, so a status of 2 shows that the failed write was noticed. The error
    // text has a stream of its own and still gets through.
    EXPECT_EQ(common::cli::run(kProg, 2, words, [](const Args&) { return 0; }, out, err), 2);
    EXPECT_EQ(err.str(), "prog: standard output: No space left on device\n");
  }
}

TEST(CliRun, BodyMayReturnAnExitValue) {
  std::ostringstream err;
  // This form takes no command words: the body has no parameter and returns an Exit value, which
  // becomes the status. An incomplete run counts as 1 and prints no message by itself.
  EXPECT_EQ(common::cli::run("prog", [] { return common::Exit::incomplete; }, err), 1);
  EXPECT_EQ(err.str(), "");
}

TEST(CliHelp, StandardExitTableCoversAllStatuses) {
  // The table of exit statuses is left empty, which makes the printer fall back to the standard
  // one; kProg brings its own and gets only its two lines.
  Program p{"p", {"FILE"}, "", {}, {}, ""};
  std::ostringstream out;
  common::cli::print_help(p, out);
  // The leading line break ties each text to the start of a line. Three of them stop short of the
  // line's end, so the rest of the wording is left open.
  for (const char* s : {"\n  0  success\n", "\n  1  finished but incomplete", "\n  2  failure",
                        "\n  3  the console input ended"})
    EXPECT_NE(out.str().find(s), std::string::npos) << s;
}

// Help texts are reflowed to 80 columns: paragraphs joined and broken at blanks, list
// items going on two columns in, table lines kept, option texts under their column.
TEST(CliHelp, TextsAreReflowedToEightyColumns) {
  // 66 columns wide: it fits on a line alone, but two of them joined by a blank need 66 + 1 + 66 =
  // 133 and have to be broken.
  const std::string words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu";
  Program p{"p",
            {"FILE"},
            words + "\n" + words + "\n  NAME   a table line\n- " + words + " " + words,
            {{"long", 0, "N", words + "\n" + words}},
            {{0, words}},
            ""};
  std::ostringstream out;
  common::cli::print_help(p, out);
  const std::string text = out.str();
  std::istringstream lines(text);
  // size() counts bytes, which equals columns for these plain ASCII words.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
  // The two summary lines are one paragraph of 24 words (133 columns): broken after the
  // second "beta" (77 columns; "gamma" would make 83).
  EXPECT_NE(text.find("\n" + words + " alpha beta\ngamma delta epsilon zeta eta theta iota kappa lambda mu\n"
                      "  NAME   a table line\n"),
            std::string::npos)
      << text;
  // The list item: broken after the second "beta" (79 columns), going on two columns in.
  EXPECT_NE(text.find("\n- " + words + " alpha beta\n  gamma delta"), std::string::npos) << text;
  // The option texts start in column 18 (after "      --version" and two blanks); the
  // first line ends with "lambda" in column 80 and the text goes on in column 18.
  EXPECT_NE(text.find("\n      --long=N   alpha beta gamma delta epsilon zeta eta theta iota kappa lambda\n"
                      "                 mu alpha"),
            std::string::npos)
      << text;
}

// Where a paragraph of a help text is broken: only after ". ", "; ", ": " or ", ", or
// before an opening parenthesis, never inside a parenthesised group; at a sentence end
// rather than a later comma when the sentence end fills a third of the line. Each case gives
// the paragraph and the lines it must come out as (candidates counted by hand).
TEST(CliHelp, LinesBreakBetweenClauses) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
  };
  // Worked widths: in the first case the text before the group takes 76 columns and the group 29,
  // too much for 80. The sentence end in the third fills 36 columns, over a third of the line, but
  // "Short." only 6, so that line runs on to the comma in column 69. In the last, "commas," would
  // reach column 85, so the line ends at the blank after "with".
  const std::vector<Case> cases = {
      {"a group that does not fit goes to the next line whole",
       "The upper bounds of the time uncertainty of the weight codes nought to three (default 0.05,0.10,0.20,0.40) "
       "follow.",
       {"The upper bounds of the time uncertainty of the weight codes nought to three",
        "(default 0.05,0.10,0.20,0.40) follow."}},
      {"no break at the commas inside a group",
       "A clause that runs on for a while before its group (one, two, three, four, five, six, seven) and goes on.",
       {"A clause that runs on for a while before its group", "(one, two, three, four, five, six, seven) and goes on."}},
      {"a sentence end that fills a third of the line before later commas",
       "The first sentence ends here, early. Then a second clause, with a comma, goes on past the end of the line.",
       {"The first sentence ends here, early.",
        "Then a second clause, with a comma, goes on past the end of the line."}},
      {"not a sentence end that leaves the line nearly empty",
       "Short. Then a long clause that runs well past the middle of the line, and then it goes on further still.",
       {"Short. Then a long clause that runs well past the middle of the line,", "and then it goes on further still."}},
      {"a clause longer than the line at its last blank, and the group it is in followed to its end",
       "Before (a group of words that is much longer than any one line could ever hold, with commas, inside it, on "
       "and on) after it, the text ends.",
       {"Before", "(a group of words that is much longer than any one line could ever hold, with",
        "commas, inside it, on and on) after it, the text ends."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream out;
    common::cli::print_help(Program{"p", {"FILE"}, c.text, {}, {}, ""}, out);
    // Together with the heading "Options:" after it, this pins the paragraph at both ends, so an
    // additional or missing line fails as well.
    std::string expected = "\n\n";
    for (const std::string& line : c.lines) expected += line + "\n";
    EXPECT_NE(out.str().find(expected + "\nOptions:\n"), std::string::npos) << out.str();
  }
  // In the column of an option's text the same: the default goes whole to the next line.
  std::ostringstream out;
  // The text starts in column 18 and has 63 columns. The part before the parenthesis takes 61, and
  // with " (default 200)" it would take 75.
  common::cli::print_help(
      Program{"p", {"FILE"}, "", {{"long", 0, "N", "distance beyond which the readings of a station get no weight (default 200)"}}, {}, ""},
      out);
  EXPECT_NE(out.str().find("\n      --long=N   distance beyond which the readings of a station get no weight\n"
                           "                 (default 200)\n"),
            std::string::npos)
      << out.str();
}

}  // namespace
