// The catalogue compiler: page header, earthquake lines with their station codes, legend
// and footer. The dialogue and the command line are in command_line.cpp.
#include "catalog/catalog.h"

#include <climits>
#include <cmath>
#include <ostream>
#include <span>
#include <string>

#include "cards/encoding.h"
#include "cards/records.h"
#include "common/calendar.h"

namespace catalog {

namespace {

// ---- Record layouts ----------------------------------------------------------------

// The records are read through their types (cards/records.h): the earthquake line as
// cards::CompiledEventRecord (the hour and the minute digit by digit, the sign and tens
// digit of the magnitude dropped), a station line by its code in columns 1-4.
// The earthquake line of the document and its continuation lines of eight codes.
const cards::Format kDocumentLine(
    "(I3,1X,I8,2(1X,2I1),1X,F4.1,2(1X,F5.2),I3,1X,F4.1,I3,1X,F3.1,2X,I3,I5,1X,3F7.2,2X,8A5)");
const cards::Format kContinuationLine("(T85,8A5)");

constexpr int kCodesPerLine = 8;

// An earthquake line: the event record as the compiler reads it.
using EarthquakeLine = cards::CompiledEventRecord;

// Reads the current card as an earthquake line; false when it cannot be read so, with
// the message that names the card when `why` is given.
bool read_earthquake_line(const cards::CardReader& records, EarthquakeLine& e, std::string* why = nullptr) {
  try {
    e.read(records.card());
  } catch (const cards::FieldError& fe) {
    if (why != nullptr)
      *why = records.error(std::string("not an earthquake line: ") + fe.what(), fe.first_column, fe.last_column).what();
    return false;
  }
  // A date that is no day of the calendar (month 13, day 32) is a damaged line too: read
  // as a date, it would end the reading as an earthquake after the window.
  if (!common::calendar::valid_date(common::calendar::full_date(e.date))) {
    if (why != nullptr)
      *why = records.error("not an earthquake line: the date " + std::to_string(e.date) +
                               " (yymmdd) is not a day of the calendar",
                           1, 6)
                 .what();
    return false;
  }
  return true;
}

// A blank line holds no earthquake (all its fields would read as zero).
bool is_blank(std::string_view card) { return card.find_first_not_of(' ') == std::string_view::npos; }

cards::Text4 station_code(const cards::CardReader& records) { return cards::record_code(records.card()); }

// Reads the remaining lines of an earthquake record up to and including its " SSS"
// line; false when the file ends first.
bool skip_to_terminator(cards::CardReader& records) {
  while (records.next())
    if (station_code(records) == KEY_SSS) return true;
  return false;
}

// Whether the current card is the earthquake line of the next record.
bool is_earthquake_line(const cards::CardReader& records) {
  EarthquakeLine next;
  return !is_blank(records.card()) && station_code(records) != KEY_SSS && read_earthquake_line(records, next);
}

// Whether the current card, right after an earthquake line, shows a record written without
// station records (IPUN 1, 3 and 4): the next earthquake line, or the station list that
// a run writes after the events of a block (IPUN 3 and 4).
bool ends_a_record_without_stations(const cards::CardReader& records) {
  return is_earthquake_line(records) || cards::StationListRecord::is(records.card());
}

enum class RecordEnd { Terminator, NextEarthquake, EndOfFile };

// Passes over the station lines of an earthquake record that is not written: up to its
// " SSS" line, or up to the next earthquake line in a file without station records (the
// card then holds that line).
// `station_lines_seen` is set when the record has station lines.
RecordEnd skip_record(cards::CardReader& records, bool& station_lines_seen) {
  bool first = true;
  while (records.next()) {
    if (station_code(records) == KEY_SSS) return RecordEnd::Terminator;
    if (first && ends_a_record_without_stations(records)) return RecordEnd::NextEarthquake;
    first = false;
    station_lines_seen = true;
  }
  return first ? RecordEnd::NextEarthquake : RecordEnd::EndOfFile;
}

constexpr std::string_view kInterrupted = "; its last line has no line end, as a run that was stopped leaves it";

// ---- Document texts ----------------------------------------------------------------

// One line of the document in CP1251, with texts placed at given columns (1-based,
// counted in characters, which CP1251 holds one per byte).
class DocumentLine {
 public:
  DocumentLine& at(int column, std::string_view utf8) {
    pad_to(column);
    text_ += cards::utf8_to_cp1251(utf8);
    return *this;
  }
  // Text already in CP1251 (the title and number typed by the user).
  DocumentLine& raw(std::string_view bytes) {
    text_ += bytes;
    return *this;
  }
  DocumentLine& then(std::string_view utf8) {
    text_ += cards::utf8_to_cp1251(utf8);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  void pad_to(int column) {
    if (text_.size() < std::size_t(column - 1)) text_.resize(std::size_t(column - 1), ' ');
  }
  std::string text_;
};

const std::string kDashes(std::size_t(DOCUMENT_WIDTH), '-');

// The thirteen lines that explain the column names.
constexpr std::string_view kColumnLegend[] = {
    "  DATE   - дата ( год, месяц, день)",
    "  ORIGIN - время возникновения землетрясения ( час,мин,сек - по  Гринвичу )",
    "  LAT    - северная  широта  в градусах",
    "  LONG   - восточная долгота в градусах",
    "  H      - глубина в км",
    "  K      - энергетический класс",
    "  Nст    - число станций, участвующих в определении гипоцентра",
    "  MPSP   - магнитуда MPSP",
    "  DMIN   - минимальное эпицентральное расстояние в км",
    "  GAP    - наибольший азимутальный створ между станциями (в градусах)",
    "  RMS    - стандартная ошибка времени возникновения землетрясения в сек",
    "  ERH    - стандартная ошибка эпицентра в км",
    "  ERZ    - стандартная ошибка глубины в км",
};

}  // namespace

// ---- Rules of the document ---------------------------------------------------------

double degrees_rounded(int degrees, float minutes) {
  double hundredths = (double(degrees) + double(minutes) / 60.0) * 100.0;
  // A one-decimal minute value is a multiple of 1/6 of a hundredth; 1e-4 only absorbs
  // the error of its single-precision reading.
  return std::floor(hundredths + 0.5 + 1e-4) / 100.0;
}

int whole_km(float km) {
  // A value read from a damaged line may lie beyond the integers (or be no number); it
  // has no whole kilometres and fills its narrow field with asterisks either way.
  if (!(km >= -2147483648.0f && km < 2147483648.0f)) return km < 0.0f ? INT_MIN : INT_MAX;
  int whole = int(km);
  if (km - float(whole) >= 0.5f) ++whole;
  return whole;
}

// ---- The document ------------------------------------------------------------------

void write_page_header(DocumentFile& document, const CatalogueRequest& request, const CatalogueSettings& settings) {
  document.line(DocumentLine().at(40, settings.AGENCY).then(" ").text());
  document.line("");
  document.line(DocumentLine()
                    .at(31, "ОПЕРАТИВНЫЙ СЕЙСМОЛОГИЧЕСКИЙ  КАТАЛОГ N ")
                    .raw(request.CATALOGUE_NUMBER.view())
                    .text());
  document.line(DocumentLine().at(31, "       по региону  ").then(settings.REGION).then(" ").text());
  document.line(DocumentLine().at(30, "(Приложение к оперативному сейсмологическому").text());
  document.line(DocumentLine().at(31, "              каталогу   ").then(settings.AGENCY).then(")").text());
  document.line(DocumentLine().at(41, "").raw(request.CATALOGUE_TITLE.view()).text());
  document.line(kDashes);
  document.line(DocumentLine()
                    .at(13, "Основные параметры гипоцентра")
                    .at(66, "Статистические")
                    .at(85, " Коды станций")
                    .text());
  document.line(DocumentLine().at(66, "оценки решения").text());
  document.line(kDashes);
  document.line(DocumentLine()
                    .then("   NN  DATE    ORIGIN    LAT  LONG   H   K Nст MAG  DMIN GAP     RMS    ERH    ERZ")
                    .text());
  document.line(DocumentLine()
                    .then("      г м д   ч м сек   град  град  км         MPSP  км          сек    км     км ")
                    .text());
  document.line(kDashes);
  document.line("        1        2        3     4    5   6   7  8     9  10      11     12     13");
  document.line(kDashes);
}

CatalogueCounts write_earthquakes(cards::CardReader& records, DocumentFile& document, const CatalogueRequest& request,
                                  std::ostream& errors, bool ends_inside_a_line) {
  CatalogueCounts counts;
  EarthquakeLine e;
  // STATION_CODES(1..48), 1-based through code(i).
  std::array<cards::Text4, MAX_STATION_CODES> station_codes;
  auto code = [&station_codes](int i) -> cards::Text4& { return station_codes[std::size_t(i - 1)]; };
  std::string buffer;

  // The search for the " SSS" line of a record ran to the end of the file (a file written
  // without station records, or cut off): what it passed over is named, not lost in silence.
  // `stations` tells a record whose first 48 station lines were taken.
  auto passed_over_to_the_end = [&](int event_line, int first, bool stations) {
    ++counts.SKIPPED_COUNT;
    const int last = records.line_number();
    errors << "catalog: " << records.name() << ", line " << event_line << ": no \" SSS\" line ends the earthquake record"
           << (stations ? " after its 48 station lines" : "");
    if (last < first) {
      errors << "; the file ends there";
    } else {
      errors << "; line" << (last > first ? "s " : " ") << first;
      if (last > first) errors << '-' << last;
      errors << ", up to the end of the file, " << (last > first ? "were" : "was") << " passed over";
    }
    if (ends_inside_a_line) errors << kInterrupted;
    errors << '\n';
  };

  // After the first earthquake beyond the window's end the file is read on, since runs
  // appended out of time order may hold earthquakes of the window after it; only those
  // are written (and counted), and what is not in the window passes without a word.
  bool past_window = false;
  // Whether a record of the file had station lines: then an event line that the end of
  // the file follows is a record cut off, not one of a file without station records.
  bool station_lines_seen = false;
  int past_window_line = 0, past_window_date = 0, first_late_line = 0;
  auto finish = [&] {
    if (counts.LATE_COUNT == 0) return;
    errors << "catalog: " << records.name() << ", line " << first_late_line
           << ": the file goes back in time after the earthquake of " << past_window_date << " (line "
           << past_window_line << ") beyond the end of the window: " << counts.LATE_COUNT
           << " earthquake(s) of the window after it are written as well\n";
  };

  bool have = records.next();
  if (have) cards::refuse_xml_document(records, "a catalogue record file");
  while (have) {
    std::string why;
    if (is_blank(records.card()) || !read_earthquake_line(records, e, &why)) {
      // Not an earthquake line (or a blank line). The lines up to the " SSS" that ends the record, or up to
      // the next earthquake line, are passed over. A station list that a run appends to
      // the file (at its end, or at the end of a block) is passed over silently; anything
      // else is named and counted as a skipped record.
      const int first = records.line_number();
      int last = first;
      bool resumed = false;
      bool station_list = true;
      for (;;) {
        if (station_code(records) == KEY_SSS) {
          station_list = false;
          resumed = true;
          have = records.next();
          break;
        }
        station_list = station_list && (is_blank(records.card()) || cards::StationListRecord::is(records.card()));
        if (!(have = records.next())) break;
        if (!is_blank(records.card()) && read_earthquake_line(records, e)) {
          resumed = true;
          break;
        }
        last = records.line_number();
      }
      const bool torn = !resumed && ends_inside_a_line;
      if ((station_list && !torn) || past_window) continue;
      ++counts.SKIPPED_COUNT;
      errors << "catalog: " << why << "\n  skipped: line" << (last > first ? "s " : " ") << first;
      if (last > first) errors << '-' << last;
      if (!resumed) errors << " (the end of the file)";
      if (torn) errors << kInterrupted;
      errors << '\n';
      continue;
    }
    const int date = common::calendar::full_date(e.date);
    const bool in_window = date >= request.BEGIN_DATE && date <= request.END_DATE;
    if (!past_window || in_window) ++counts.READ_COUNT;
    if (!in_window) {
      if (date > request.END_DATE && !past_window) {
        past_window = true;
        past_window_line = records.line_number();
        past_window_date = date;
      }
      const int event_line = records.line_number();
      switch (skip_record(records, station_lines_seen)) {
        case RecordEnd::Terminator:
          have = records.next();
          continue;
        case RecordEnd::NextEarthquake:
          continue;
        case RecordEnd::EndOfFile:
          if (!past_window) passed_over_to_the_end(event_line, event_line + 1, false);
          break;
      }
      break;
    }
    if (past_window) {
      if (counts.LATE_COUNT++ == 0) first_late_line = records.line_number();
    }

    // The station codes, up to 48; the " SSS" line becomes the end marker of the list.
    // An event record followed at once by the next one, or by the end of the file, is of
    // a file written without station records (IPUN 1, 3 or 4): an earthquake without
    // station codes.
    const int event_line = records.line_number();
    const bool event_line_whole = !records.cut_off();
    int station_line_count = 0;
    bool terminated = false;
    bool cut_off = false;
    bool next_read = false;  // the line after the record is read already
    // No station records: the list of codes is the end marker alone.
    auto without_stations = [&](bool line_read) {
      code(1) = END_MARKER;
      for (int k = 2; k <= MAX_STATION_CODES; ++k) code(k) = cards::Text4();
      terminated = true;
      next_read = true;
      have = line_read;
    };
    for (int i = 1; i <= MAX_STATION_CODES; ++i) {
      if (!records.next()) {
        if (i == 1 && event_line_whole && !station_lines_seen) {
          without_stations(false);
          break;
        }
        cut_off = true;
        break;
      }
      if (i == 1 && ends_a_record_without_stations(records)) {
        without_stations(true);
        break;
      }
      code(i) = station_code(records);
      ++station_line_count;
      if (code(i) != KEY_SSS) station_lines_seen = true;
      if (code(i) == KEY_SSS) {
        code(i) = END_MARKER;
        --station_line_count;
        for (int k = i + 1; k <= MAX_STATION_CODES; ++k) code(k) = cards::Text4();
        terminated = true;
        break;
      }
    }
    if (cut_off) {  // a record cut off by the end of the file is not written
      if (past_window) --counts.LATE_COUNT;
      ++counts.SKIPPED_COUNT;
      errors << "catalog: " << records.name() << ", line " << event_line
             << ": the earthquake record is cut off by the end of the file (no \" SSS\" line), so it is not written";
      if (ends_inside_a_line) errors << kInterrupted;
      errors << '\n';
      break;
    }

    ++counts.WRITTEN_COUNT;
    const double lat = degrees_rounded(e.lat_degrees, e.lat_minutes);
    const double lon = degrees_rounded(e.long_degrees, e.long_minutes);
    buffer.clear();
    cards::format_into(buffer, kDocumentLine,
                       {counts.WRITTEN_COUNT, date, e.hour[0], e.hour[1], e.minute[0], e.minute[1], e.seconds, lat, lon,
                        whole_km(e.depth), e.energy_class, station_line_count, e.magnitude, whole_km(e.dmin), e.gap,
                        e.rms, e.erh, e.erz, std::span<const cards::Text4>(&code(1), kCodesPerLine)});
    for (int first = 1 + kCodesPerLine; first <= MAX_STATION_CODES; first += kCodesPerLine) {
      if (code(first).blank() || code(first) == END_MARKER) break;
      cards::format_into(buffer, kContinuationLine, {std::span<const cards::Text4>(&code(first), kCodesPerLine)});
    }
    document.text(buffer);

    // A record of more than 47 stations: its remaining station lines and its " SSS"
    // line are passed over, so that the next earthquake line is read as such.
    if (next_read) continue;
    const int after_stations = records.line_number() + 1;
    if (!terminated && !skip_to_terminator(records)) {
      passed_over_to_the_end(event_line, after_stations, true);
      break;
    }
    have = records.next();
  }
  finish();
  return counts;
}

void write_legend_and_footer(DocumentFile& document, const CatalogueSettings& settings) {
  document.line(kDashes);
  for (const std::string& line : settings.NETWORK_LEGEND) document.line(cards::utf8_to_cp1251(line));
  document.line(cards::utf8_to_cp1251("            E - промышленный взрыв"));
  document.line(cards::utf8_to_cp1251("            * - локализация события неуверенная"));
  document.line("");
  document.line(DocumentLine().at(8, "Условные  обозначения").text());
  for (std::string_view line : kColumnLegend) document.line(cards::utf8_to_cp1251(line));
  document.line(
      DocumentLine().at(35, settings.RESPONSIBLE_ROLE).then("   ").then(settings.RESPONSIBLE_PERSON).text());
  document.line(DocumentLine().at(50, settings.COMPILER_ROLE).then("   ").then(settings.COMPILER_PERSON).text());
  document.line("");
  document.line(DocumentLine().at(3, "Адрес: ").then(settings.POSTAL_ADDRESS).text());
}

}  // namespace catalog
