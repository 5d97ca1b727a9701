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
#include "catalog/document_file.h"
#include "common/error.h"
#include "catalog/settings.h"

namespace catalog {

// Exit statuses of the program.
inline constexpr int EXIT_COMPLETE = common::status_of(common::Exit::ok);  // the document is complete
// Written, but records that could not be read were skipped.
inline constexpr int EXIT_RECORDS_SKIPPED = common::status_of(common::Exit::incomplete);
// Bad usage or answer, a file that cannot be read or written, no earthquake record.
inline constexpr int EXIT_FAILED = common::status_of(common::Exit::failure);
// The console answers ended during the dialogue.
inline constexpr int EXIT_DIALOGUE_ENDED = common::status_of(common::Exit::console_ended);

// The six answers of a run: typed in the dialogue or given on the command line.
struct CatalogueRequest {
  std::string input_name;             // the catalogue record file ("-": standard input)
  std::string output_name;            // the catalogue document ("-": standard output)
  int BEGIN_DATE = 0;                 // yyyymmdd, first day of the window (included)
  int END_DATE = 0;                   // yyyymmdd, last day of the window (included)
  cards::Text<30> CATALOGUE_TITLE;    // document text (CP1251), blank-padded
  cards::Text4 CATALOGUE_NUMBER;      // two characters and two blanks (CP1251)
};

// What the pass over the record file counted.
struct CatalogueCounts {
  int READ_COUNT = 0;     // earthquake lines read
  int WRITTEN_COUNT = 0;  // earthquakes written (the last running number NN)
  int SKIPPED_COUNT = 0;  // records that could not be read, named on the error stream
  // Earthquakes of the window that the file holds after one beyond the window's end (a
  // file of runs appended out of time order): written too, and said on the error stream.
  int LATE_COUNT = 0;
};

// Most station codes kept for one earthquake: six document lines of eight codes.
inline constexpr int MAX_STATION_CODES = 48;

// The key that ends the station lines of an earthquake record.
inline constexpr cards::Text4 KEY_SSS{" SSS"};
// Printed in place of the terminator, so that the list of codes shows where it ends.
inline constexpr cards::Text4 END_MARKER{".   "};

// Degrees from whole degrees and minutes of arc, rounded half up to 0.01 degree
// (43 deg 30.5 min -> 43.51, 43 deg 30.2 min -> 43.50, 43 deg 30.3 min -> 43.51).
// Minutes come from one-decimal card fields, so the sum is formed in double precision
// and a half that single precision puts a hair below .005 still rounds up.
double degrees_rounded(int degrees, float minutes);

// A depth or distance in km rounded half up to whole km: truncate, then add 1 when the
// remainder is at least 0.5 (9.5 -> 10, 9.49 -> 9).
int whole_km(float km);

// The document, written through `document` from the records read by `records`. A record
// that cannot be read is named on `errors` and counted in SKIPPED_COUNT; a file whose last
// line has no line end (`ends_inside_a_line`) has its torn tail named as well. Read and
// write failures throw common::Error.
void write_page_header(DocumentFile& document, const CatalogueRequest& request, const CatalogueSettings& settings);
CatalogueCounts write_earthquakes(cards::CardReader& records, DocumentFile& document,
                                  const CatalogueRequest& request, std::ostream& errors,
                                  bool ends_inside_a_line = false);
void write_legend_and_footer(DocumentFile& document, const CatalogueSettings& settings);

// Where the console is: whether the answers are typed at a terminal (then an unusable
// answer is asked again; otherwise it ends the run), and whether the terminal shows
// UTF-8 (the default encoding of typed answers then).
struct Terminal {
  bool answers_typed = false;
  bool utf8 = false;
};

// The program with its command line: no operands runs the dialogue on `in`; six operands
// INPUT OUTPUT BEGIN END TITLE NUMBER run without prompts; options --help, --version,
// --settings FILE, --encoding cp866|utf8, --document-encoding cp1251|utf8. Returns the
// exit status.
int catalog_main(int argc, const char* const argv[], std::istream& in, std::ostream& out, std::ostream& err,
                 const Terminal& terminal = {});

}  // namespace catalog
