// The console dialogue of catalog and its command line: prompts, echoes, re-asking
// after unusable answers, the end of the answers, batch arguments and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/catalog.h"
#include "tests/scratch.h"

namespace {

// Base directory of the record files and expected documents. It has to stay above kRecords, which
// is built from it: namespace-scope objects in one file are initialised from top to bottom.
const std::string kData = std::string(QL_SOURCE_DIR) + "/tests/data/catalog/";
const std::string kRecords = kData + "window.dat";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The dialogue with its answers typed at a terminal (asked again when unusable), or
// coming from a file.
Outcome dialogue(const std::string& answers, bool typed = true) {
  std::istringstream in(answers);
  std::ostringstream out, err;
  const char* argv[] = {"catalog"};
  int status = catalog::catalog_main(1, argv, in, out, err, catalog::Terminal{.answers_typed = typed});
  return {status, out.str(), err.str()};
}

// The pointers in argv borrow from args, which is held by value here and outlives the call. The
// input stream is empty, so a batch run cannot depend on typed answers.
Outcome command(std::vector<std::string> args) {
  std::vector<const char*> argv{"catalog"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ostringstream out, err;
  int status = catalog::catalog_main(int(argv.size()), argv.data(), in, out, err);
  return {status, out.str(), err.str()};
}

// Line n (1-based) of a document.
std::string line_of(const std::string& doc, int n) {
  // getline removes just the '\n', so the padding blanks at the end of a line survive for the
  // header checks.
  std::istringstream s(doc);
  std::string line;
  for (int i = 0; i < n; ++i) std::getline(s, line);
  return line;
}

TEST(CatalogDialogue, ReasksAfterUnusableAnswersThenCompiles) {
  const scratch::Dir dir;
  const std::string out = dir.file("reask.out");
  const std::string missing = dir.file("no-such-records.dat");
  const std::string answers =
      "   \n" +                            // a blank name
      missing + "\n" +                     // a file that does not exist
      "-\n" +                              // standard input holds the answers
      kRecords + "   \r\n" +               // trailing blanks and a CR are not part of the name
      "\n" +                               // a blank output name
      "-\n" +                              // standard output shows the dialogue
      "/no-such-directory/catalog.out\n" +  // cannot be created
      out + "\n" +
      "2000x\n" +                          // not an integer
      "20000101 x\n" +                     // the second is not an integer
      "20000101,\n" +                      // one date and a comma: the list goes on
      "20001231\r\n" +                     // on the next line, as free-form input does
      "Test catalogue 2000\n" +
      "07\n";
  Outcome r = dialogue(answers);
  EXPECT_EQ(r.status, 0);
  const std::string dates_again = " The dates must be two integers yyyymmdd, for example 20000101 20001231.\n"
                                  " Enter Begin End data (YYYYMMHH YYYYMMHH )\n";
  const std::string expected =
      " Enter input file: \n"
      " The file name is blank; enter the name of the catalogue record file.\n"
      " Enter input file: \n"
      " Cannot open input file " + missing + ": No such file or directory; enter another name.\n"
      " Enter input file: \n"
      " Standard input and output carry the dialogue; enter the name of a file.\n"
      " Enter input file: \n"
      " Enter output file: \n"
      " The file name is blank; enter the name of the catalogue document.\n"
      " Enter output file: \n"
      " Standard input and output carry the dialogue; enter the name of a file.\n"
      " Enter output file: \n"
      " Cannot write /no-such-directory/catalog.out: No such file or directory; enter another name.\n"
      " Enter output file: \n"
      " Enter Begin End data (YYYYMMHH YYYYMMHH )\n" +
      dates_again + dates_again +
      " 20000101 20001231\n"
      " Enter Title catalogue :\n"
      " Test catalogue 2000\n"
      " Enter Number catalogue  :\n"
      "\n"
      " Read events      7 Wrote events      5\n"
      "\n"
      "Program catalog finished - normal terminate.\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + "window.expected"));
}

// Answers saved by an editor: a byte-order mark before the first, and line ends of any
// kind (LF, CR LF, a lone CR), as the card files may have them.
TEST(CatalogDialogue, AnswersEndAtAnyLineEndAfterAByteOrderMark) {
  const scratch::Dir dir;
  const std::string out = dir.file("line-ends.out");
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(end));
    const std::string e = end;
    Outcome r = dialogue("\xEF\xBB\xBF" + kRecords + e + out + e + "20000101 20001231" + e + "Test catalogue 2000" + e +
                             "07" + e,
                         false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + "window.expected"));
  }
}

TEST(CatalogDialogue, RefusesToWriteOverTheInputFile) {
  const scratch::Dir dir;
  const std::string records = dir.file("own.dat");
  std::filesystem::copy_file(kRecords, records, std::filesystem::copy_options::overwrite_existing);
  const std::string out = dir.file("own.out");
  // The same file under another spelling of its name.
  const std::string same = std::filesystem::path(records).parent_path().string() + "/./own.dat";
  Outcome r = dialogue(records + "\n" + same + "\n" + out + "\n20000101 20001231\nT\n01\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(" Enter output file: \n The output file would overwrite the input file; enter another name.\n"
                       " Enter output file: \n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(scratch::read_file(records), scratch::read_file(kRecords));
}

TEST(CatalogDialogue, EndOfAnswersStopsWithItsOwnStatus) {
  const scratch::Dir dir;
  const std::string out = dir.file("eof.out");
  const std::string full[] = {kRecords, out, "20000101 20001231", "Title", "07"};
  const std::string message = " End of input before the dialogue was complete; no catalogue written.\n";
  // The answers end after 0..4 complete answers, and once after a rejected date line.
  for (int given = 0; given < 5; ++given) {
    std::string answers;
    for (int i = 0; i < given; ++i) answers += full[i] + "\n";
    SCOPED_TRACE(given);
    Outcome r = dialogue(answers);
    EXPECT_EQ(r.status, catalog::EXIT_DIALOGUE_ENDED);
    EXPECT_TRUE(r.out.ends_with(message)) << r.out;
    EXPECT_EQ(r.out.find("finished"), std::string::npos);
  }
  Outcome r = dialogue(kRecords + "\n" + out + "\n2000\n");
  EXPECT_EQ(r.status, catalog::EXIT_DIALOGUE_ENDED);
  EXPECT_TRUE(r.out.ends_with(" Enter Begin End data (YYYYMMHH YYYYMMHH )\n" + message)) << r.out;
}

TEST(CatalogDialogue, ImpossibleDatesAreAskedAgainOnATerminal) {
  const struct {
    const char* dates;
    const char* message;
  } cases[] = {
      {"20001301 20001231", " The date 20001301 is not a day of the calendar (yyyymmdd); enter the dates again.\n"},
      {"20000101 20000132", " The date 20000132 is not a day of the calendar (yyyymmdd); enter the dates again.\n"},
      {"20010229 20011231", " The date 20010229 is not a day of the calendar (yyyymmdd); enter the dates again.\n"},
      {"19000229,19001231", " The date 19000229 is not a day of the calendar (yyyymmdd); enter the dates again.\n"},
      {"20001231 20000101", " The window ends (20000101) before it begins (20001231); enter the dates again.\n"},
  };
  const scratch::Dir dir;
  const std::string out = dir.file("dates.out");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dates);
    Outcome r = dialogue(kRecords + "\n" + out + "\n" + c.dates + "\n20000101 20001231\nTest catalogue 2000\n07\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(" Enter Begin End data (YYYYMMHH YYYYMMHH )\n") + c.message +
                         " Enter Begin End data (YYYYMMHH YYYYMMHH )\n 20000101 20001231\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + "window.expected"));
  }
  // 29 February of a leap year (2000 is one, 1900 is not) is a date.
  Outcome r = dialogue(kRecords + "\n" + out + "\n20000229 20001231\nT\n07\n");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(CatalogDialogue, TitleAndNumberInTheHeader) {
  const scratch::Dir dir;
  const struct {
    const char* title;
    const char* number;
    std::string title_line;   // line 7: the title at column 41, 30 characters
    std::string number_line;  // line 3: "... КАТАЛОГ N " and four characters
  } cases[] = {
      {"Test catalogue 2000", "07", std::string(40, ' ') + "Test catalogue 2000" + std::string(11, ' '), "N 07  "},
      // Cyrillic typed in UTF-8 is written in CP1251: "Каталог 2000".
      {"Каталог 2000", "7", std::string(40, ' ') + "\xCA\xE0\xF2\xE0\xEB\xEE\xE3 2000" + std::string(18, ' '),
       "N 7   "},
      // Longer answers are cut: 30 characters of title, 2 of number.
      {"123456789012345678901234567890XYZ", "0712", std::string(40, ' ') + "123456789012345678901234567890",
       "N 07  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string out = dir.file(std::string("title-") + c.number + ".out");
    Outcome r = command({kRecords, out, "20020101", "20021231", c.title, c.number});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string doc = scratch::read_file(out);
    EXPECT_EQ(line_of(doc, 7), c.title_line);
    EXPECT_TRUE(line_of(doc, 3).ends_with("\xCA\xC0\xD2\xC0\xCB\xCE\xC3 " + c.number_line)) << line_of(doc, 3);
  }
}

TEST(CatalogCommandLine, ArgumentsAndExitStatus) {
  const scratch::Dir dir;
  const std::string out = dir.file("cli.out");
  const std::string own = dir.file("cli-own.dat");
  std::filesystem::copy_file(kRecords, own, std::filesystem::copy_options::overwrite_existing);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out_begins;  // expected start of standard output
    bool error_text;         // something on the error stream
  } cases[] = {
      {"version", {"--version"}, 0, "catalog 1.0.0\n", false},
      {"help", {"--help"}, 0, "Usage: catalog [OPTION]...\n", false},
      {"batch run, echoes without prompts", {kRecords, out, "20000101", "20001231", "Test catalogue 2000", "07"}, 0,
       " 20000101 20001231\n Test catalogue 2000\n\n Read events      7 Wrote events      5\n",
       true},  // the record of the window after 010105 is said
      {"unknown option", {"--verbose"}, 2, "", true},
      {"too few arguments", {kRecords, out, "20000101"}, 2, "", true},
      {"date not an integer", {kRecords, out, "2000-01-01", "20001231", "T", "01"}, 2, "", true},
      {"input missing", {dir.file("absent.dat"), out, "20000101", "20001231", "T", "01"}, 2, "", true},
      {"output cannot be created", {kRecords, "/no-such-directory/x.out", "20000101", "20001231", "T", "01"}, 2, "",
       true},
      {"output is the input", {own, own, "20000101", "20001231", "T", "01"}, 2, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome r = command(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.out.starts_with(c.out_begins)) << r.out;
    EXPECT_EQ(!r.err.empty(), c.error_text) << r.err;
  }
  EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + "window.expected"));
  EXPECT_EQ(scratch::read_file(own), scratch::read_file(kRecords));
}

}  // namespace
