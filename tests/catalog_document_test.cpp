// The catalogue document, compared byte for byte with hand-built expected documents
// (tests/data/catalog/*.expected, CP1251), and the rules that produce its numbers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "cards/encoding.h"
#include "catalog/catalog.h"
#include "tests/scratch.h"
#include "catalog/settings.h"
#include "common/calendar.h"

namespace {

const std::string kData = std::string(QL_SOURCE_DIR) + "/tests/data/catalog/";

struct DocumentCase {
  const char* what;
  const char* records;
  const char* begin;
  const char* end;
  const char* expected;
  int read;
  int written;
  int status;
  const char* note = nullptr;  // a part of the message on the error stream of a run of status 0
};

// Each fixture is described in tests/data/catalog/README.md.
const DocumentCase kDocuments[] = {
    // 991231 (before) is skipped, both window ends are written, 010105 lies beyond the
    // window and the in-window record after it is written too, and said; padding,
    // rounding, 8/9/0 codes.
    {"window", "window.dat", "20000101", "20001231", "window.expected", 7, 5, 0,
     "line 36: the file goes back in time after the earthquake of 20010105 (line 33) beyond the end of the window: 1 "
     "earthquake(s) of the window after it are written as well"},
    // Every earthquake before the window: all seven earthquake lines read, none written.
    {"empty window", "window.dat", "20020101", "20021231", "empty_window.expected", 7, 0, 0},
    // 48, 47 and 55 station lines, then an ordinary record: all four written; the
    // station list at the end of the file ends the reading.
    {"many stations", "many_stations.dat", "20000101", "20001231", "many_stations.expected", 4, 4, 0},
    // The second record ends with the file before its " SSS": not written, and named.
    {"cut off", "cut_off.dat", "20000101", "20001231", "cut_off.expected", 2, 1, 1},
    // Event records only (a run with IPUN 1, 3 or 4): earthquakes without station codes.
    {"events only, in window", "events_only.dat", "20000101", "20001231", "events_only.expected", 50, 50, 0},
    // Event records only, the first before the window.
    {"events only, before window", "events_only.dat", "20000102", "20001231", "events_only_late_start.expected", 50,
     49, 0},
};

TEST(CatalogDocument, MatchesHandBuiltDocuments) {
  const scratch::Dir dir;
  for (const DocumentCase& c : kDocuments) {
    SCOPED_TRACE(c.what);
    const std::string out = dir.file(std::string(c.expected) + "." + c.begin + ".out");
    const std::string records = kData + c.records;
    const char* argv[] = {"catalog", records.c_str(), out.c_str(), c.begin, c.end, "Test catalogue 2000", "07"};
    std::istringstream in;
    std::ostringstream console, err;
    ASSERT_EQ(catalog::catalog_main(7, argv, in, console, err), c.status) << err.str();
    if (c.note != nullptr)
      EXPECT_NE(err.str().find(c.note), std::string::npos) << err.str();
    else
      EXPECT_EQ(err.str().empty(), c.status == 0) << err.str();
    EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + c.expected));

    char counts[64];
    std::snprintf(counts, sizeof counts, "\n Read events %6d Wrote events %6d\n\n", c.read, c.written);
    EXPECT_NE(console.str().find(counts), std::string::npos) << console.str();
    EXPECT_EQ(console.str().ends_with("\nProgram catalog finished - normal terminate.\n"), c.status == 0)
        << console.str();
  }
}

// A record whose station lines run on without a " SSS" line: the reading passes over
// the rest of the file, and says which lines it did not read as earthquakes.
TEST(CatalogDocument, RecordWithoutTerminatorNamesWhatWasPassedOver) {
  const scratch::Dir dir;
  std::string text = "   1011030 15.0  43 0.0  47 0.010.00  2.0  9.0  10  90 20.00  0.10   1.00   2.00\n";
  for (int i = 0; i < 49; ++i) text += "MAK      95.1131.0  9.1  2.0  IPU0  1  2  26.03   0.05   ES    43.00  -0.10\n";
  const std::string records = dir.write("stations_run_on.dat", text);
  const struct {
    const char* begin;
    std::string message;
  } cases[] = {
      {"20000101", "catalog: " + records +
                       ", line 1: no \" SSS\" line ends the earthquake record after its 48 station lines; line 50, up "
                       "to the end of the file, was passed over\n"},
      {"20000102", "catalog: " + records +
                       ", line 1: no \" SSS\" line ends the earthquake record; lines 2-50, up to the end of the file, "
                       "were passed over\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.begin);
    const std::string out = dir.file(std::string("stations_run_on.") + c.begin + ".out");
    const char* argv[] = {"catalog", records.c_str(), out.c_str(), c.begin, "20001231", "T", "07"};
    std::istringstream in;
    std::ostringstream console, err;
    EXPECT_EQ(catalog::catalog_main(7, argv, in, console, err), catalog::EXIT_RECORDS_SKIPPED);
    EXPECT_EQ(err.str(), c.message);
  }
}

// An earthquake line whose date is no day of the calendar is a damaged record: named and
// skipped, and the reading goes on (read as a date after the window, it would end it).
TEST(CatalogDocument, ImpossibleDateIsADamagedRecord) {
  const scratch::Dir dir;
  const std::string tail = "10 0 15.0  43 0.0  47 0.010.00  2.0  9.0  10  90 20.00  0.10   1.00   2.00\nMAK\n SSS\n";
  for (const char* date : {"  1301", "  1232", " 10229"}) {  // 2000 month 13, 2000-12-32, 2001-02-29
    SCOPED_TRACE(date);
    const std::string records = dir.file("impossible.dat"), out = dir.file("impossible.out");
    {
      std::ofstream f(records, std::ios::binary);
      f << date << tail << scratch::read_file(kData + "window.dat");
    }
    const char* argv[] = {"catalog", records.c_str(), out.c_str(), "20000101", "20001231", "Test catalogue 2000", "07"};
    std::istringstream in;
    std::ostringstream console, err;
    EXPECT_EQ(catalog::catalog_main(7, argv, in, console, err), catalog::EXIT_RECORDS_SKIPPED);
    EXPECT_TRUE(err.str().starts_with("catalog: " + records + ", line 1, columns 1-6: not an earthquake line: the date " +
                                      std::string(date).substr(std::string(date).find_first_not_of(' ')) +
                                      " (yymmdd) is not a day of the calendar\n"))
        << err.str();
    EXPECT_NE(err.str().find("\n  skipped: lines 1-3\n"), std::string::npos) << err.str();
    EXPECT_NE(console.str().find(" Read events      7 Wrote events      5\n"), std::string::npos) << console.str();
    EXPECT_EQ(scratch::read_file(out), scratch::read_file(kData + "window.expected"));
  }
}

// A run that finds nothing to write keeps the document it would replace, and says so
// (status 1); where there is none, the document without earthquakes is written.
TEST(CatalogDocument, NothingToWriteKeepsYesterdaysDocument) {
  const scratch::Dir dir;
  const std::string records = kData + "window.dat";
  const std::string out = dir.write("kept.out", "yesterday's document\n");
  const char* argv[] = {"catalog", records.c_str(), out.c_str(), "20020101", "20021231", "Test catalogue 2000", "07"};
  std::istringstream in;
  std::ostringstream console, err;
  EXPECT_EQ(catalog::catalog_main(7, argv, in, console, err), catalog::EXIT_RECORDS_SKIPPED);
  EXPECT_EQ(err.str(), "catalog: no earthquake of the window to write; the document " + out + " is left as it was\n");
  EXPECT_EQ(scratch::read_file(out), "yesterday's document\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// Control characters of the title and number (an escape sequence, a form feed) become
// blanks in the document.
TEST(CatalogDocument, ControlCharactersOfTitleAndNumberAreBlanks) {
  const scratch::Dir dir;
  const std::string records = kData + "window.dat", out = dir.file("control.out");
  const char* argv[] = {"catalog", records.c_str(), out.c_str(), "20000101", "20001231", "Test\x1b[2J\f2000", "0\a"};
  std::istringstream in;
  std::ostringstream console, err;
  catalog::catalog_main(7, argv, in, console, err);
  const std::string doc = scratch::read_file(out);
  for (char c : doc) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  EXPECT_NE(doc.find("Test [2J 2000"), std::string::npos);
  EXPECT_NE(doc.find(" N 0   \n"), std::string::npos);
}

TEST(CatalogDocument, HeaderIsCp1251) {
  // "КВАРТА " at column 40 of the first line, as CP1251 bytes.
  std::string doc = scratch::read_file(kData + "window.expected");
  EXPECT_EQ(doc.substr(0, 46), std::string(39, ' ') + "\xCA\xC2\xC0\xD0\xD2\xC0 ");
}

TEST(CatalogDocument, CenturyOfTwoDigitYears) {
  const struct {
    int yymmdd, full;
  } cases[] = {{991231, 19991231}, {800101, 19800101}, {791231, 20791231}, {101, 20000101}, {0, 20000000}};
  for (const auto& c : cases) EXPECT_EQ(common::calendar::full_date(c.yymmdd), c.full) << c.yymmdd;
}

TEST(CatalogDocument, CoordinatesRoundHalfUpToHundredths) {
  // Expected values by hand: degrees + minutes / 60.
  const struct {
    int degrees;
    float minutes;
    double expected;
  } cases[] = {
      {43, 30.5f, 43.51},  // 43.5083
      {43, 30.2f, 43.50},  // 43.5033
      {43, 30.3f, 43.51},  // 43.505 exactly: half up
      {47, 0.9f, 47.02},   // 47.015 exactly: half up, although 0.9 is a little low in single precision
      {45, 59.9f, 46.00},  // 45.9983: carries into the degrees
      {44, 0.0f, 44.00},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(catalog::degrees_rounded(c.degrees, c.minutes), c.expected, 1e-9) << c.degrees << " " << c.minutes;
}

TEST(CatalogDocument, DepthAndDistanceRoundHalfUpToWholeKm) {
  const struct {
    float km;
    int expected;
  } cases[] = {{9.5f, 10}, {9.49f, 9}, {0.0f, 0}, {0.5f, 1}, {12.5f, 13}, {149.99f, 150}, {7.49f, 7}};
  for (const auto& c : cases) EXPECT_EQ(catalog::whole_km(c.km), c.expected) << c.km;
}

TEST(CatalogSettings, LegendFollowsItsLayout) {
  const std::string_view note = "ПРИМЕЧАНИЕ: ";
  const catalog::CatalogueSettings& settings = catalog::default_settings();
  ASSERT_FALSE(settings.NETWORK_LEGEND.empty());
  int groups = 0;
  int empty_lines = 0;
  std::string previous;
  for (std::size_t i = 0; i < settings.NETWORK_LEGEND.size(); ++i) {
    std::string_view utf8 = settings.NETWORK_LEGEND[i];
    std::string line = cards::utf8_to_cp1251(utf8);
    SCOPED_TRACE(std::string(utf8));
    // Every character has its CP1251 byte: the conversion gives no '?'.
    EXPECT_EQ(line.find('?'), std::string::npos);
    EXPECT_LE(int(line.size()), catalog::LEGEND_WIDTH);
    if (line.empty()) {
      ++empty_lines;
      previous.clear();
      continue;
    }
    if (i == 0) {
      EXPECT_TRUE(utf8.starts_with(note));
    } else {
      EXPECT_TRUE(line.starts_with(std::string(12, ' ')));
    }
    if (line.find(" - ") != std::string::npos) {
      ++groups;
      // Codes separated by single blanks between the 12-character margin and " - ".
      std::string codes = line.substr(12, line.find(" - ") - 12);
      EXPECT_EQ(codes.find("  "), std::string::npos);
      EXPECT_NE(codes.front(), ' ');
    } else {
      // A continued description ends under the end of the line above it.
      ASSERT_FALSE(previous.empty());
      EXPECT_EQ(line.size(), previous.size());
    }
    previous = line;
  }
  EXPECT_EQ(groups, 6);
  EXPECT_EQ(empty_lines, 1);
  for (const std::string& text : {settings.RESPONSIBLE_PERSON, settings.COMPILER_PERSON, settings.POSTAL_ADDRESS}) {
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(cards::utf8_to_cp1251(text).find('?'), std::string::npos) << text;
  }
}

}  // namespace
