// The command line and the console dialogue of catalog: options, the six answers, the
// opening of the files (the input first, then the document), and the run.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "cards/encoding.h"
#include "catalog/catalog.h"
#include "catalog/text.h"
#include "common/calendar.h"
#include "common/cli.h"
#include "common/console.h"
#include "common/error.h"
#include "common/files.h"

namespace catalog {

namespace {

// The console counts: an empty line, the counts, an empty line.
const cards::Format kConsoleCounts("(/' Read events ',I6,' Wrote events ',I6/)");
constexpr std::string_view kClosingLine = "Program catalog finished - normal terminate.";

// Code page of the answers typed on the console (and of the batch operands).
enum class AnswerEncoding {
  AsTyped,  // UTF-8 text is converted to the document's code page, other bytes kept as typed
  Utf8,
  Cp866,
};

struct Options {
  std::string settings_file;
  AnswerEncoding answers = AnswerEncoding::AsTyped;
  DocumentEncoding document = DocumentEncoding::Cp1251;
};

// ---- Console answers ---------------------------------------------------------------

// The first n characters of an answer: a UTF-8 answer is cut by characters, anything
// else (a single-byte code page) byte by byte.
std::string first_characters(std::string_view answer, std::size_t n, AnswerEncoding encoding) {
  if (encoding == AnswerEncoding::Cp866 || (encoding == AnswerEncoding::AsTyped && !is_utf8(answer)))
    return std::string(answer.substr(0, n));
  return std::string(answer.substr(0, prefix_bytes(answer, n)));
}

// An answer as document text (CP1251). A control character (an escape sequence, a form
// feed) typed or piped into the answer would act on the printer or the screen that shows
// the document: it becomes a blank.
template <std::size_t N>
cards::Text<N> document_text(std::string_view answer, AnswerEncoding encoding) {
  std::string head = first_characters(answer, N, encoding);
  for (char& c : head)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  switch (encoding) {
    case AnswerEncoding::Cp866:
      return cards::Text<N>(cards::utf8_to_cp1251(cards::cp866_to_utf8(head)));
    case AnswerEncoding::Utf8:
      return cards::Text<N>(cards::utf8_to_cp1251(head));
    case AnswerEncoding::AsTyped:
      break;
  }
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

// What is wrong with a window of two integer dates; empty when it is a window.
std::string window_fault(int begin, int end) {
  for (int date : {begin, end})
    if (!common::calendar::valid_date(date)) return "the date " + std::to_string(date) + " is not a day of the calendar (yyyymmdd)";
  if (end < begin)
    return "the window ends (" + std::to_string(end) + ") before it begins (" + std::to_string(begin) + ")";
  return {};
}

void echo_dates(std::ostream& console, const CatalogueRequest& r) {
  console << ' ' << r.BEGIN_DATE << ' ' << r.END_DATE << '\n';
}

void echo_title(std::ostream& console, std::string_view title_answer, AnswerEncoding encoding) {
  console << ' ' << trim_trailing(first_characters(title_answer, 30, encoding)) << '\n';
}

// ---- Files ---------------------------------------------------------------------------

// Opens the catalogue record file ("-": standard input); false with the reason when it
// cannot be read.
bool open_records(cards::CardReader& records, const std::string& name, std::string& reason) {
  if (name == "-") {
    records.attach(STDIN_FILENO, "standard input");
    return true;
  }
  if (records.open(name)) return true;
  reason = records.open_error();
  return false;
}

// True when the file is a regular file whose last byte ends no line (a run of locate
// that was stopped while writing leaves its last record torn so). Anything else is not
// opened again: a second opening of a named pipe would wait for a writer that is gone.
bool ends_inside_a_line(const std::string& name) {
  if (name == "-") return false;
  struct stat named {};
  if (::stat(name.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr) return false;
  bool torn = false;
  struct stat st {};
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      std::fseek(f, -1, SEEK_END) == 0) {
    const int last = std::fgetc(f);
    torn = last != EOF && last != '\n' && last != '\r';
  }
  std::fclose(f);
  return torn;
}

// ---- The run -------------------------------------------------------------------------

struct Run {
  Options options;
  CatalogueSettings settings = default_settings();
  CatalogueRequest request;
  cards::CardReader records;
  DocumentFile document;
};

// Header, earthquakes, console counts, legend and footer; the document is put in place
// only when all of it is written.
int compile(Run& run, std::ostream& console, std::ostream& err) {
  CatalogueCounts counts;
  try {
    write_page_header(run.document, run.request, run.settings);
    counts = write_earthquakes(run.records, run.document, run.request, err, ends_inside_a_line(run.request.input_name));
    if (counts.READ_COUNT == 0)
      throw common::Error(run.records.name() +
                          ": no earthquake record can be read; it is not a catalogue record file written by locate");
    console << cards::format(kConsoleCounts, counts.READ_COUNT, counts.WRITTEN_COUNT) << std::flush;
    if (!console) throw common::Error("cannot write the console output: " + std::string(std::strerror(errno != 0 ? errno : EIO)));
    if (counts.WRITTEN_COUNT == 0 && run.document.replaces_a_file()) {
      // A document without an earthquake would replace one that has them (a window
      // typed wrong, a record file that is not the one meant): the earlier one stays.
      run.document.discard();
      run.records.close();
      err << "catalog: no earthquake of the window to write; the document " << run.request.output_name
          << " is left as it was\n";
      console << kClosingLine << '\n' << std::flush;
      return EXIT_RECORDS_SKIPPED;
    }
    write_legend_and_footer(run.document, run.settings);
    run.records.close();
    run.document.commit();
  } catch (const common::Error&) {
    run.document.discard();  // the earlier document stays
    console.flush();
    throw;
  }
  int status = EXIT_COMPLETE;
  if (counts.SKIPPED_COUNT > 0) {
    console << "Program catalog finished - " << counts.SKIPPED_COUNT
            << (counts.SKIPPED_COUNT == 1 ? " record" : " records") << " of " << run.request.input_name
            << " skipped, see the messages.\n";
    status = EXIT_RECORDS_SKIPPED;
  } else {
    console << kClosingLine << '\n';
  }
  console.flush();
  if (!console) throw common::Error("cannot write the console output: " + std::string(std::strerror(errno != 0 ? errno : EIO)));
  return status;
}

// "-" names standard input or output on the command line only: in the dialogue they
// carry the answers and the prompts.
constexpr std::string_view kStreamsTaken =
    "Standard input and output carry the dialogue; enter the name of a file.";

// The dialogue's reading of one answer after its prompt; false at the end of input.
bool ask(std::istream& answers, common::console::AnswerState& state, std::ostream& console, std::string_view prompt,
         std::string& answer) {
  console << prompt << '\n' << std::flush;
  return common::console::read_answer(answers, state, answer);
}

// The console dialogue. On a terminal an unusable answer is asked again; with answers
// from a file or a pipe it ends the run (the answers that follow would land on the wrong
// questions).
int run_dialogue(Run& run, std::istream& answers, std::ostream& console, std::ostream& err, bool typed) {
  CatalogueRequest& request = run.request;
  std::string answer;
  common::console::AnswerState state;
  auto end_of_input = [&console] {
    console << " End of input before the dialogue was complete; no catalogue written.\n" << std::flush;
    return EXIT_DIALOGUE_ENDED;
  };
  // An unusable answer: asked again on a terminal, the end of the run otherwise.
  auto unusable = [&](std::string_view on_terminal, const std::string& otherwise) {
    if (!typed) throw common::Error(otherwise);
    console << ' ' << on_terminal << '\n';
  };

  for (;;) {
    if (!ask(answers, state, console, " Enter input file: ", answer)) return end_of_input();
    request.input_name = std::string(trim_trailing(answer));
    std::string reason;
    if (is_blank(request.input_name)) {
      unusable("The file name is blank; enter the name of the catalogue record file.",
               "the name of the catalogue record file is blank");
    } else if (request.input_name == "-") {
      unusable(kStreamsTaken, "standard input holds the answers of the dialogue; name the catalogue record file");
    } else if (!open_records(run.records, request.input_name, reason)) {
      unusable("Cannot open input file " + request.input_name + ": " + reason + "; enter another name.",
               "cannot open input file '" + request.input_name + "': " + reason);
    } else {
      break;
    }
  }
  for (;;) {
    if (!ask(answers, state, console, " Enter output file: ", answer)) return end_of_input();
    request.output_name = std::string(trim_trailing(answer));
    if (is_blank(request.output_name)) {
      unusable("The file name is blank; enter the name of the catalogue document.",
               "the name of the catalogue document is blank");
      continue;
    }
    if (request.output_name == "-") {
      unusable(kStreamsTaken, "standard output shows the dialogue; name the catalogue document");
      continue;
    }
    if (common::same_file(request.input_name, request.output_name)) {
      unusable("The output file would overwrite the input file; enter another name.",
               "the catalogue document '" + request.output_name + "' is the same file as the catalogue record file '" +
                   request.input_name + "'; nothing was written");
      continue;
    }
    if (!run.options.settings_file.empty() && common::same_file(run.options.settings_file, request.output_name)) {
      unusable("The output file would overwrite the settings file; enter another name.",
               "the catalogue document '" + request.output_name + "' is the same file as the settings file '" +
                   run.options.settings_file + "'; nothing was written");
      continue;
    }
    try {
      run.document.open(request.output_name, run.options.document);
      break;
    } catch (const common::Error& e) {
      std::string sentence = e.what();
      sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
      unusable(sentence + "; enter another name.", e.what());
    }
  }
  for (;;) {
    if (!ask(answers, state, console, " Enter Begin End data (YYYYMMHH YYYYMMHH )", answer)) return end_of_input();
    int dates[2] = {0, 0}, count = 0;
    const std::string first_line = answer;
    bool ok = take_free_integers(answer, dates, count);
    // A line with one date only: the second is read from the next line, without a prompt.
    while (ok && count < 2) {
      if (!common::console::read_answer(answers, state, answer)) return end_of_input();
      ok = take_free_integers(answer, dates, count);
    }
    if (!ok) {
      unusable("The dates must be two integers yyyymmdd, for example 20000101 20001231.",
               "the dates must be two integers yyyymmdd, not '" + first_line + "'");
      continue;
    }
    if (const std::string fault = window_fault(dates[0], dates[1]); !fault.empty()) {
      std::string sentence = fault;
      sentence[0] = char(std::toupper(static_cast<unsigned char>(sentence[0])));
      unusable(sentence + "; enter the dates again.", fault);
      continue;
    }
    request.BEGIN_DATE = dates[0];
    request.END_DATE = dates[1];
    break;
  }
  echo_dates(console, request);
  if (!ask(answers, state, console, " Enter Title catalogue :", answer)) return end_of_input();
  request.CATALOGUE_TITLE = document_text<30>(answer, run.options.answers);
  echo_title(console, answer, run.options.answers);
  if (!ask(answers, state, console, " Enter Number catalogue  :", answer)) return end_of_input();
  request.CATALOGUE_NUMBER = document_text<2>(answer, run.options.answers).view();

  return compile(run, console, err);
}

// The six operands INPUT OUTPUT BEGIN END TITLE NUMBER, without prompts.
int run_batch(Run& run, const char* const operands[], std::ostream& console, std::ostream& err) {
  CatalogueRequest& request = run.request;
  request.input_name = operands[0];
  request.output_name = operands[1];
  const std::string_view begin = operands[2], end = operands[3];
  std::size_t pos = 0;
  bool dates_ok = parse_integer(begin, pos, request.BEGIN_DATE) && pos == begin.size();
  pos = 0;
  dates_ok = dates_ok && parse_integer(end, pos, request.END_DATE) && pos == end.size();
  if (!dates_ok)
    throw common::UsageError("BEGIN and END must be integer dates yyyymmdd, not '" + std::string(begin) + "' and '" +
                             std::string(end) + "'");
  if (std::string fault = window_fault(request.BEGIN_DATE, request.END_DATE); !fault.empty())
    throw common::Error(fault);
  request.CATALOGUE_TITLE = document_text<30>(operands[4], run.options.answers);
  request.CATALOGUE_NUMBER = document_text<2>(operands[5], run.options.answers).view();

  std::string reason;
  if (is_blank(request.input_name)) throw common::Error("the input file name is blank");
  if (is_blank(request.output_name)) throw common::Error("the output file name is blank");
  common::check_distinct({{"catalogue record file", request.input_name}, {"settings file", run.options.settings_file}},
                         {{"catalogue document", request.output_name}});
  if (!open_records(run.records, request.input_name, reason))
    throw common::Error("cannot open input file '" + request.input_name + "': " + reason);
  run.document.open(request.output_name, run.options.document);
  echo_dates(console, request);
  echo_title(console, operands[4], run.options.answers);
  return compile(run, console, err);
}

const common::cli::Program kProgram{
    "catalog",
    {"[OPTION]...", "[OPTION]... INPUT OUTPUT BEGIN END TITLE NUMBER"},
    "Compiles the catalogue document (Russian text, CP1251).\n"
    "It holds the earthquakes whose dates fall from BEGIN to END,\n"
    "read from a catalogue record file written by locate.\n"
    "Without operands the program asks for its answers on the console.",
    {{"settings", 0, "FILE",
      "texts of the document from FILE:\n"
      "its heading, legend and footer.\n"
      "UTF-8 lines of KEY = value.\n"
      "Example: examples/catalog-settings.txt."},
     {"encoding", 0, "cp866|utf8",
      "code page of the typed answers; default:\n"
      "UTF-8 on a UTF-8 terminal, otherwise\n"
      "UTF-8 text as UTF-8, other bytes as typed"},
     {"document-encoding", 0, "cp1251|utf8", "code page of the document\n(default cp1251)"}},
    {{EXIT_COMPLETE, "the document is complete"},
     {EXIT_RECORDS_SKIPPED,
      "the document is written, but records that could not be read were\n"
      "skipped (each is named on standard error with its line)"},
     {EXIT_FAILED,
      "failure: bad usage, option or answer, a file that cannot be opened,\n"
      "read or written, an output that names an input, no earthquake record\n"
      "in the input (an earlier document of the same name is left as it was)"},
     {EXIT_DIALOGUE_ENDED, "the console answers ended during the dialogue"}},
    "Operands:\n"
    "  INPUT   the catalogue record file (earthquakes in chronological order); '-' reads standard input\n"
    "  OUTPUT  the catalogue document; an existing file is replaced when the document is complete; '-' writes standard output (the console lines then go to standard error)\n"
    "  BEGIN   first date of the window, yyyymmdd (included)\n"
    "  END     last date of the window, yyyymmdd (included)\n"
    "  TITLE   title of the catalogue (first 30 characters)\n"
    "  NUMBER  number of the catalogue (first 2 characters)\n"
    "  --      ends the options (before a TITLE that begins with '-')",
};

}  // namespace

int catalog_main(int argc, const char* const argv[], std::istream& in, std::ostream& out, std::ostream& err,
                 const Terminal& terminal) {
  return common::cli::run(
      "catalog",
      [&]() -> int {
        const common::cli::Args args = common::cli::parse(kProgram, argc, argv, out);
        if (args.finished()) return EXIT_COMPLETE;
        Run run;
        run.options.answers = terminal.utf8 ? AnswerEncoding::Utf8 : AnswerEncoding::AsTyped;
        run.options.settings_file = args.value_or("settings", "");
        if (const auto answers = args.choice<AnswerEncoding>("encoding", {{"cp866", AnswerEncoding::Cp866},
                                                                          {"utf8", AnswerEncoding::Utf8},
                                                                          {"utf-8", AnswerEncoding::Utf8}}))
          run.options.answers = *answers;
        if (const auto document = args.choice<DocumentEncoding>("document-encoding", {{"cp1251", DocumentEncoding::Cp1251},
                                                                                       {"utf8", DocumentEncoding::Utf8},
                                                                                       {"utf-8", DocumentEncoding::Utf8}}))
          run.options.document = *document;
        const std::vector<std::string>& operands = args.positional();
        if (!operands.empty() && operands.size() != 6)
          throw common::UsageError("expected no operands (the dialogue) or six: INPUT OUTPUT BEGIN END TITLE NUMBER");

        if (!run.options.settings_file.empty()) run.settings = read_settings(run.options.settings_file);
        if (operands.empty()) return run_dialogue(run, in, out, err, terminal.answers_typed);
        // With the document on standard output the console lines go to the error stream.
        std::ostream& console = operands[1] == "-" ? err : out;
        std::vector<const char*> words;
        for (const std::string& o : operands) words.push_back(o.c_str());
        return run_batch(run, words.data(), console, err);
      },
      err);
}

}  // namespace catalog
