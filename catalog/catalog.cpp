// The catalogue compiler: dialogue, page header, earthquake lines with their station
// codes, legend and footer.
#include "catalog/catalog.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "cards/encoding.h"
#include "catalog/settings.h"
#include "common/version.h"

namespace catalog {

namespace {

// ---- Record layouts ----------------------------------------------------------------

// The fields of the earthquake line that the document uses. The hour and the minute are
// read digit by digit, so that " 5" comes out as "05"; column 11 and columns 37-38 and 42
// are skipped, which drops the sign and tens digit of a magnitude written in F5.1.
const cards::Format kEarthquakeLine("(I6,4I1,1X,F4.1,2(I4,F4.1),F5.2,2X,F3.1,1X,F4.1,2I4,2F6.2,2F7.2)");
// A station line: only its code in columns 1-4 is used.
const cards::Format kStationLine("(A4)");
// The earthquake line of the document and its continuation lines of eight codes.
const cards::Format kDocumentLine(
    "(I3,1X,I8,2(1X,2I1),1X,F4.1,2(1X,F5.2),I3,1X,F4.1,I3,1X,F3.1,2X,I3,I5,1X,3F7.2,2X,8A5)");
const cards::Format kContinuationLine("(T85,8A5)");
// The console counts: an empty line, the counts, an empty line.
const cards::Format kConsoleCounts("(/' Read events ',I6,' Wrote events ',I6/)");

constexpr int kCodesPerLine = 8;
constexpr int kDocumentWidth = 124;
constexpr std::string_view kClosingLine = "Program catalog finished - normal terminate.";

struct EarthquakeLine {
  int date = 0;  // yymmdd
  int hour[2] = {0, 0};
  int minute[2] = {0, 0};
  float seconds = 0;
  int lat_degrees = 0;
  float lat_minutes = 0;
  int lon_degrees = 0;
  float lon_minutes = 0;
  float depth = 0;  // km
  float magnitude = 0;
  float energy_class = 0;
  int weighted_readings = 0;  // read, not printed
  int gap = 0;                // degrees
  float dmin = 0;             // km
  float rms = 0;              // s
  float erh = 0;              // km
  float erz = 0;              // km
};

// Reads the current card as an earthquake line; false when it cannot be read so.
bool read_earthquake_line(const cards::CardReader& records, EarthquakeLine& e) {
  try {
    cards::read(kEarthquakeLine, records.card(), e.date, std::span<int>(e.hour), std::span<int>(e.minute),
                e.seconds, e.lat_degrees, e.lat_minutes, e.lon_degrees, e.lon_minutes, e.depth, e.magnitude,
                e.energy_class, e.weighted_readings, e.gap, e.dmin, e.rms, e.erh, e.erz);
  } catch (const cards::FieldError&) {
    return false;
  }
  return true;
}

cards::Text4 station_code(const cards::CardReader& records) {
  cards::Text4 code;
  cards::read(kStationLine, records.card(), code);  // a text field always reads
  return code;
}

// Reads the remaining lines of an earthquake record up to and including its " SSS"
// line; false when the file ends first.
bool skip_to_terminator(cards::CardReader& records) {
  while (records.next())
    if (station_code(records) == KEY_SSS) return true;
  return false;
}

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

const std::string kDashes(std::size_t(kDocumentWidth), '-');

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

// ---- Console answers ---------------------------------------------------------------

bool is_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The first n characters of an answer. A UTF-8 answer (the usual console) is cut by
// characters; anything else is taken byte by byte as it was typed.
std::string first_characters(std::string_view answer, std::size_t n) {
  if (!is_utf8(answer)) return std::string(answer.substr(0, n));
  std::size_t i = 0;
  for (std::size_t count = 0; i < answer.size() && count < n; ++count) {
    ++i;
    while (i < answer.size() && (static_cast<unsigned char>(answer[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(answer.substr(0, i));
}

// An answer as document text: UTF-8 Cyrillic becomes CP1251; other bytes stay as typed.
template <std::size_t N>
cards::Text<N> document_text(std::string_view answer) {
  std::string head = first_characters(answer, N);
  return cards::Text<N>(is_utf8(head) ? cards::utf8_to_cp1251(head) : head);
}

std::string_view trim_trailing(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

// One integer in free form; `pos` moves past it.
bool parse_integer(std::string_view s, std::size_t& pos, int& value) {
  if (pos < s.size() && s[pos] == '+') {  // from_chars takes '-' but not '+'
    ++pos;
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
  }
  auto r = std::from_chars(s.data() + pos, s.data() + s.size(), value);
  if (r.ec != std::errc()) return false;
  pos = std::size_t(r.ptr - s.data());
  return true;
}

void skip_blanks(std::string_view s, std::size_t& pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
}

// Free-form integers, as a list-directed read takes them: values separated by blanks
// or by one comma (with or without blanks around it). Adds the values of `s` to
// values[count..1] until two are held; what follows the second value is not read.
// False when the line holds something that is not an integer before the second value.
bool take_free_integers(std::string_view s, int (&values)[2], int& count) {
  std::size_t pos = 0;
  while (count < 2) {
    skip_blanks(s, pos);
    if (pos < s.size() && s[pos] == ',' && count > 0) {
      ++pos;
      skip_blanks(s, pos);
    }
    if (pos >= s.size()) return true;  // the line ends: the next line continues the list
    if (!parse_integer(s, pos, values[count])) return false;
    ++count;
    if (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != ',') return false;  // e.g. "2000x"
  }
  return true;
}

void echo_dates(std::ostream& console, const CatalogueRequest& r) {
  console << ' ' << r.BEGIN_DATE << ' ' << r.END_DATE << '\n';
}

void echo_title(std::ostream& console, std::string_view title_answer) {
  console << ' ' << trim_trailing(first_characters(title_answer, 30)) << '\n';
}

// True when both names lead to one existing file (writing the document would destroy
// the records being read).
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool openable_input(const std::string& name) {
  std::error_code ec;
  return !std::filesystem::is_directory(name, ec);
}

// The dialogue's reading of one answer after its prompt; false at the end of input.
bool ask(std::istream& answers, std::ostream& console, std::string_view prompt, std::string& answer) {
  console << prompt << '\n' << std::flush;
  if (!std::getline(answers, answer)) return false;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return true;
}

constexpr std::string_view kUsage =
    "Usage: catalog\n"
    "       catalog INPUT OUTPUT BEGIN END TITLE NUMBER\n"
    "       catalog --help | --version\n"
    "\n"
    "Compiles the catalogue document (Russian text, CP1251) of the earthquakes of a\n"
    "catalogue record file written by locate whose dates fall from BEGIN to END.\n"
    "Without arguments the program asks for its answers on the console.\n"
    "\n"
    "  INPUT   the catalogue record file (earthquakes in chronological order)\n"
    "  OUTPUT  the catalogue document to create (an existing file is overwritten)\n"
    "  BEGIN   first date of the window, yyyymmdd (included)\n"
    "  END     last date of the window, yyyymmdd (included)\n"
    "  TITLE   title of the catalogue (first 30 characters)\n"
    "  NUMBER  number of the catalogue (first 2 characters)\n";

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

void write_page_header(cards::Output& document, const CatalogueRequest& request) {
  document.line(DocumentLine().at(40, "КВАРТА ").text());
  document.line("");
  document.line(DocumentLine()
                    .at(31, "ОПЕРАТИВНЫЙ СЕЙСМОЛОГИЧЕСКИЙ  КАТАЛОГ N ")
                    .raw(request.CATALOGUE_NUMBER.view())
                    .text());
  document.line(DocumentLine().at(31, "       по региону  Северный Кавказ ").text());
  document.line(DocumentLine().at(30, "(Приложение к оперативному сейсмологическому").text());
  document.line(DocumentLine().at(31, "              каталогу   КВАРТА)").text());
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

CatalogueCounts write_earthquakes(cards::CardReader& records, cards::Output& document,
                                  const CatalogueRequest& request) {
  CatalogueCounts counts;
  EarthquakeLine e;
  // STATION_CODES(1..48), 1-based through code(i).
  std::array<cards::Text4, MAX_STATION_CODES> station_codes;
  auto code = [&station_codes](int i) -> cards::Text4& { return station_codes[std::size_t(i - 1)]; };

  while (records.next()) {
    if (!read_earthquake_line(records, e)) break;  // not an earthquake line: the records end here
    ++counts.READ_COUNT;
    const int date = full_date(e.date);
    if (date < request.BEGIN_DATE) {
      if (!skip_to_terminator(records)) break;
      continue;
    }
    if (date > request.END_DATE) break;  // the file is in time order: nothing later is read

    // The station codes, up to 48; the " SSS" line becomes the end marker of the list.
    int station_line_count = 0;
    bool terminated = false;
    bool cut_off = false;
    for (int i = 1; i <= MAX_STATION_CODES; ++i) {
      if (!records.next()) {
        cut_off = true;
        break;
      }
      code(i) = station_code(records);
      ++station_line_count;
      if (code(i) == KEY_SSS) {
        code(i) = END_MARKER;
        --station_line_count;
        for (int k = i + 1; k <= MAX_STATION_CODES; ++k) code(k) = cards::Text4();
        terminated = true;
        break;
      }
    }
    if (cut_off) break;  // a record cut off by the end of the file is not written

    ++counts.WRITTEN_COUNT;
    const double lat = degrees_rounded(e.lat_degrees, e.lat_minutes);
    const double lon = degrees_rounded(e.lon_degrees, e.lon_minutes);
    document.write(kDocumentLine, counts.WRITTEN_COUNT, date, e.hour[0], e.hour[1], e.minute[0], e.minute[1],
                   e.seconds, lat, lon, whole_km(e.depth), e.energy_class, station_line_count, e.magnitude,
                   whole_km(e.dmin), e.gap, e.rms, e.erh, e.erz,
                   std::span<const cards::Text4>(&code(1), kCodesPerLine));
    for (int first = 1 + kCodesPerLine; first <= MAX_STATION_CODES; first += kCodesPerLine) {
      if (code(first).blank() || code(first) == END_MARKER) break;
      document.write(kContinuationLine, std::span<const cards::Text4>(&code(first), kCodesPerLine));
    }

    // A record of more than 47 stations: its remaining station lines and its " SSS"
    // line are passed over, so that the next earthquake line is read as such.
    if (!terminated && !skip_to_terminator(records)) break;
  }
  return counts;
}

void write_legend_and_footer(cards::Output& document) {
  document.line(kDashes);
  for (std::string_view line : NETWORK_LEGEND) document.line(cards::utf8_to_cp1251(line));
  document.line(cards::utf8_to_cp1251("            E - промышленный взрыв"));
  document.line(cards::utf8_to_cp1251("            * - локализация события неуверенная"));
  document.line("");
  document.line(DocumentLine().at(8, "Условные  обозначения").text());
  for (std::string_view line : kColumnLegend) document.line(cards::utf8_to_cp1251(line));
  document.line(DocumentLine().at(35, "Ответственный за обработку").then("   ").then(RESPONSIBLE_PERSON).text());
  document.line(DocumentLine().at(50, "Составитель").then("   ").then(COMPILER_PERSON).text());
  document.line("");
  document.line(DocumentLine().at(3, "Адрес: ").then(POSTAL_ADDRESS).text());
}

CatalogueCounts compile_catalogue(cards::CardReader& records, cards::Output& document,
                                  const CatalogueRequest& request, std::ostream& console) {
  write_page_header(document, request);
  CatalogueCounts counts = write_earthquakes(records, document, request);
  console << cards::format(kConsoleCounts, counts.READ_COUNT, counts.WRITTEN_COUNT);
  write_legend_and_footer(document);
  records.close();
  document.close();
  console << kClosingLine << '\n' << std::flush;
  return counts;
}

// ---- Dialogue and command line -----------------------------------------------------

int run_catalog(std::istream& answers, std::ostream& console) {
  CatalogueRequest request;
  cards::CardReader records;
  cards::Output document;
  std::string answer;
  auto end_of_input = [&console] {
    console << " End of input before the dialogue was complete; no catalogue written.\n" << std::flush;
    return 1;
  };

  for (;;) {
    if (!ask(answers, console, " Enter input file: ", answer)) return end_of_input();
    request.input_name = std::string(trim_trailing(answer));
    if (is_blank(request.input_name)) {
      console << " The file name is blank; enter the name of the catalogue record file.\n";
    } else if (!openable_input(request.input_name) || !records.open(request.input_name)) {
      console << " Cannot open input file " << request.input_name << "; enter another name.\n";
    } else {
      break;
    }
  }
  for (;;) {
    if (!ask(answers, console, " Enter output file: ", answer)) return end_of_input();
    request.output_name = std::string(trim_trailing(answer));
    if (is_blank(request.output_name)) {
      console << " The file name is blank; enter the name of the catalogue document.\n";
    } else if (same_file(request.input_name, request.output_name)) {
      console << " The output file would overwrite the input file; enter another name.\n";
    } else if (!document.open(request.output_name)) {
      console << " Cannot create output file " << request.output_name << "; enter another name.\n";
    } else {
      break;
    }
  }
  for (;;) {
    if (!ask(answers, console, " Enter Begin End data (YYYYMMHH YYYYMMHH )", answer)) return end_of_input();
    int dates[2] = {0, 0}, count = 0;
    bool ok = take_free_integers(answer, dates, count);
    // A line with one date only: the second is read from the next line, without a prompt.
    while (ok && count < 2) {
      if (!std::getline(answers, answer)) return end_of_input();
      if (!answer.empty() && answer.back() == '\r') answer.pop_back();
      ok = take_free_integers(answer, dates, count);
    }
    if (ok) {
      request.BEGIN_DATE = dates[0];
      request.END_DATE = dates[1];
      break;
    }
    console << " The dates must be two integers yyyymmdd, for example 20000101 20001231.\n";
  }
  echo_dates(console, request);
  if (!ask(answers, console, " Enter Title catalogue :", answer)) return end_of_input();
  request.CATALOGUE_TITLE = document_text<30>(answer);
  echo_title(console, answer);
  if (!ask(answers, console, " Enter Number catalogue  :", answer)) return end_of_input();
  request.CATALOGUE_NUMBER = document_text<2>(answer).view();

  compile_catalogue(records, document, request, console);
  return 0;
}

namespace {

int run_batch(const char* const args[], std::ostream& out, std::ostream& err) {
  CatalogueRequest request;
  request.input_name = args[0];
  request.output_name = args[1];
  std::string_view begin = args[2];
  std::string_view end = args[3];
  std::size_t pos = 0;
  bool dates_ok = parse_integer(begin, pos, request.BEGIN_DATE) && pos == begin.size();
  pos = 0;
  dates_ok = dates_ok && parse_integer(end, pos, request.END_DATE) && pos == end.size();
  if (!dates_ok) {
    err << "catalog: BEGIN and END must be integer dates yyyymmdd, not '" << begin << "' and '" << end
        << "'\n";
    return 2;
  }
  request.CATALOGUE_TITLE = document_text<30>(args[4]);
  request.CATALOGUE_NUMBER = document_text<2>(args[5]).view();

  cards::CardReader records;
  cards::Output document;
  if (is_blank(request.input_name) || !openable_input(request.input_name) || !records.open(request.input_name)) {
    err << "catalog: cannot open input file '" << request.input_name << "'\n";
    return 1;
  }
  if (is_blank(request.output_name)) {
    err << "catalog: the output file name is blank\n";
    return 1;
  }
  if (same_file(request.input_name, request.output_name)) {
    err << "catalog: the output file '" << request.output_name << "' is the input file\n";
    return 1;
  }
  if (!document.open(request.output_name)) {
    err << "catalog: cannot create output file '" << request.output_name << "'\n";
    return 1;
  }
  echo_dates(out, request);
  echo_title(out, args[4]);
  compile_catalogue(records, document, request, out);
  return 0;
}

}  // namespace

int catalog_main(int argc, const char* const argv[], std::istream& in, std::ostream& out, std::ostream& err) {
  if (argc <= 1) return run_catalog(in, out);
  std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "-h")) {
    out << kUsage;
    return 0;
  }
  if (argc == 2 && first == "--version") {
    out << "catalog " << common::kVersion << '\n';
    return 0;
  }
  if (argc == 7) return run_batch(argv + 1, out, err);
  err << "catalog: expected no arguments, six arguments, --help or --version\n\n" << kUsage;
  return 2;
}

}  // namespace catalog
