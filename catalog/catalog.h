// The catalogue compiler `catalog`: turns the catalogue record file written by `locate`
// into the printable catalogue document (Russian text, CP1251) of a date window.
//
// One pass over the record file: the page header, then the earthquake records in file
// order until the first earthquake later than the window or the end of the readable
// records, then the counts on the console and the legend and footer in the document.
// The file is trusted to be in chronological order.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>

#include "cards/cards.h"
#include "common/calendar.h"

namespace catalog {

// The six answers of a run: typed in the dialogue or given on the command line.
struct CatalogueRequest {
  std::string input_name;             // the catalogue record file
  std::string output_name;            // the catalogue document
  int BEGIN_DATE = 0;                 // yyyymmdd, first day of the window (included)
  int END_DATE = 0;                   // yyyymmdd, last day of the window (included)
  cards::Text<30> CATALOGUE_TITLE;    // document text (CP1251), blank-padded
  cards::Text4 CATALOGUE_NUMBER;      // two characters and two blanks (CP1251)
};

// What the pass over the record file counted.
struct CatalogueCounts {
  int READ_COUNT = 0;     // earthquake lines read
  int WRITTEN_COUNT = 0;  // earthquakes written (the last running number NN)
};

// Most station codes kept for one earthquake: six document lines of eight codes.
inline constexpr int MAX_STATION_CODES = 48;

// The key that ends the station lines of an earthquake record.
inline constexpr cards::Text4 KEY_SSS{" SSS"};
// Printed in place of the terminator, so that the list of codes shows where it ends.
inline constexpr cards::Text4 END_MARKER{".   "};

// The eight-digit date yyyymmdd of a six-digit date yymmdd written by `locate`: years
// 00-79 are 2000-2079 (dates below 800000), years 80-99 are 1980-1999.
using common::calendar::full_date;

// Degrees from whole degrees and minutes of arc, rounded half up to 0.01 degree
// (43 deg 30.5 min -> 43.51, 43 deg 30.2 min -> 43.50, 43 deg 30.3 min -> 43.51).
// Minutes come from one-decimal card fields, so the sum is formed in double precision
// and a half that single precision puts a hair below .005 still rounds up.
double degrees_rounded(int degrees, float minutes);

// A depth or distance in km rounded half up to whole km: truncate, then add 1 when the
// remainder is at least 0.5 (9.5 -> 10, 9.49 -> 9).
int whole_km(float km);

// The document, written through `document` from the records read by `records`.
void write_page_header(cards::Output& document, const CatalogueRequest& request);
CatalogueCounts write_earthquakes(cards::CardReader& records, cards::Output& document,
                                  const CatalogueRequest& request);
void write_legend_and_footer(cards::Output& document);

// Runs the whole compilation for a request whose files are open: header, earthquakes,
// console counts, legend and footer; closes both files and writes the closing line.
CatalogueCounts compile_catalogue(cards::CardReader& records, cards::Output& document,
                                  const CatalogueRequest& request, std::ostream& console);

// The console dialogue: asks for the five answers (re-asking after a blank name, an
// input file that cannot be opened, an output file that cannot be created and dates
// that are not two integers), then compiles the catalogue. Returns the exit status:
// 0 after a complete run, 1 when the answers end before the dialogue is complete.
int run_catalog(std::istream& answers, std::ostream& console);

// The program with its command line: no arguments runs the dialogue on `in`; six
// arguments INPUT OUTPUT BEGIN END TITLE NUMBER run without prompts; "--help" and
// "--version" print the usage text or the version. Returns the exit status (0 success,
// 1 a file that cannot be opened or an incomplete dialogue, 2 bad usage).
int catalog_main(int argc, const char* const argv[], std::istream& in, std::ostream& out,
                 std::ostream& err);

}  // namespace catalog
