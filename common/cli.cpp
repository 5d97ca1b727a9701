// Command-line parsing shared by all programs.
#include "common/cli.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>

#include "common/files.h"
#include "common/version.h"

namespace common::cli {

namespace {

// getopt_long returns the short letter of an option, or kLongOnly + its index for an
// option without one.
constexpr int kLongOnly = 256;

struct Table {
  std::vector<Option> options;  // the program's options followed by help and version
  int help = 0;
  int version = 0;
};

Table full_table(const Program& p) {
  Table t;
  t.options = p.options;
  t.help = int(t.options.size());
  t.options.push_back({"help", 'h', "", "show this help and exit"});
  t.version = int(t.options.size());
  t.options.push_back({"version", 0, "", "show the version and exit"});
  return t;
}

int code_of(const Table& t, int i) {
  return t.options[std::size_t(i)].letter != 0 ? static_cast<unsigned char>(t.options[std::size_t(i)].letter)
                                                : kLongOnly + i;
}

int index_of_code(const Table& t, int code) {
  for (int i = 0; i < int(t.options.size()); ++i)
    if (code_of(t, i) == code) return i;
  return -1;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// The message for an option getopt_long refused; `arg` is the command-line word in question.
std::string refusal(const Table& t, int ret, int opt, std::string_view arg) {
  const bool long_form = arg.size() > 2 && arg.substr(0, 2) == "--";
  const int i = opt != 0 ? index_of_code(t, opt) : -1;
  if (ret == ':') {
    if (i >= 0 && long_form) return "option '--" + t.options[std::size_t(i)].name + "' requires an argument";
    return "option requires an argument -- '" + std::string(1, char(opt)) + "'";
  }
  if (long_form) {
    std::string_view word = arg.substr(2);
    word = word.substr(0, word.find('='));
    std::vector<std::string> matches;
    for (const Option& o : t.options)
      if (o.name.compare(0, word.size(), word) == 0) matches.push_back(o.name);
    if (i >= 0 && arg.find('=') != std::string_view::npos)
      return "option '--" + t.options[std::size_t(i)].name + "' doesn't allow an argument";
    if (matches.size() > 1) {
      std::string m = "option " + quoted(arg.substr(0, arg.find('='))) + " is ambiguous; possibilities:";
      for (const std::string& s : matches) m += " '--" + s + "'";
      return m;
    }
    return "unrecognized option " + quoted(arg.substr(0, arg.find('=')));
  }
  return "invalid option -- '" + std::string(1, char(opt)) + "'";
}

std::string option_left(const Option& o) {
  std::string s = o.letter != 0 ? std::string("  -") + o.letter + ", " : std::string("      ");
  s += "--" + o.name;
  if (!o.value_name.empty()) s += "=" + o.value_name;
  return s;
}

// Help texts fit an 80-column terminal, and a line is broken only where a reader may
// pause: after ". ", "; ", ": " or ", ", or before an opening parenthesis, and never
// inside a parenthesised group. A line takes as many such clauses as fit in the 80
// columns, but ends at the last sentence end (else the last "; ") within them when that
// still fills a third of its width, so that a line does not end one word into a new
// sentence. (A colon is as weak as a comma: after "Default:" the value is wanted on the
// same line.) The text goes on at `indent`. A clause longer than its column is a fault
// of the text (it wants rewording): it is broken at its last blank within the columns,
// so that no line is longer than the terminal.
constexpr std::size_t HELP_COLUMNS = 80;

void print_wrapped_line(std::ostream& out, std::string line, std::size_t indent) {
  constexpr std::size_t none = std::string::npos;
  int depth = 0;  // parentheses open at the start of `line`'s text
  while (line.size() > HELP_COLUMNS) {
    // last[k]: the last blank within the columns after which a break of strength k or
    // more may come (1: ", ", ": " or before "(", 2: "; ", 3: ". ").
    std::size_t last[4] = {none, none, none, none};
    std::size_t word = none;
    int d = depth, depth_at_word = 0;
    for (std::size_t i = indent; i < line.size() && i <= HELP_COLUMNS; ++i) {
      const char c = line[i];
      if (c == ' ' && i > indent && line[i - 1] != ' ') {
        std::size_t next = i;
        while (next < line.size() && line[next] == ' ') ++next;
        const char before = line[i - 1];
        const bool opening = next < line.size() && line[next] == '(';
        const int strength = before == '.' ? 3 : before == ';' ? 2 : before == ',' || before == ':' || opening ? 1 : 0;
        if (d == 0)
          for (int k = 1; k <= strength; ++k) last[k] = i;
        word = i, depth_at_word = d;
      }
      if (c == '(') ++d;
      if (c == ')' && d > 0) --d;
    }
    const std::size_t third = indent + (HELP_COLUMNS - indent) / 3;
    std::size_t cut = last[1];
    for (int k = 3; k >= 2; --k)
      if (last[k] != none && last[k] >= third) {
        cut = last[k];
        break;
      }
    depth = 0;
    if (cut == none) cut = word, depth = depth_at_word;
    if (cut == none) break;  // a word longer than the line
    std::size_t next = cut;
    while (next < line.size() && line[next] == ' ') ++next;
    out << std::string_view(line).substr(0, cut) << '\n';
    line = std::string(indent, ' ') + line.substr(next);
  }
  out << line << '\n';
}

// A free text (summary, details) reflowed to the columns: the lines of a paragraph are
// joined and broken again. A paragraph ends at an empty line or at a change of
// indentation; a line that begins with "- " starts a list item, whose lines go on two
// columns further in; a line with two blanks inside is a line of a table, kept as it is.
void print_text(std::ostream& out, std::string_view text) {
  std::string para;
  std::size_t rest_indent = 0;
  const auto flush = [&] {
    if (!para.empty()) print_wrapped_line(out, para, rest_indent);
    para.clear();
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    const std::string_view content = line.substr(lead);
    if (content.empty()) {
      flush();
      out << '\n';
      continue;
    }
    const std::size_t gap = content.find("  ");
    if (gap != std::string_view::npos) {
      // A line of a table (a name, two or more blanks, its text): a line of its own,
      // wrapped under its second column.
      flush();
      const std::size_t column = lead + content.find_first_not_of(' ', gap);
      print_wrapped_line(out, std::string(line), column < HELP_COLUMNS / 2 ? column : lead);
      continue;
    }
    const bool item = content.substr(0, 2) == "- ";
    if (!para.empty() && lead == rest_indent && !item) {
      para += ' ';
      para += content;
      continue;
    }
    flush();
    para.assign(lead, ' ');
    para += content;
    rest_indent = item ? lead + 2 : lead;
  }
  flush();
}

// `left` (an option's name, an exit status) and its text, reflowed as one paragraph in a
// column from `indent` on.
void print_indented(std::ostream& out, const std::string& left, std::string_view text, std::size_t indent) {
  std::string line = left;
  line.append(line.size() < indent ? indent - line.size() : 1, ' ');
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    if (!part.empty()) {
      if (!first) line += ' ';
      line += part;
      first = false;
    }
    start = end + 1;
  }
  print_wrapped_line(out, line, indent);
}

}  // namespace

std::vector<ExitStatus> standard_exits() {
  return {{0, "success"},
          {1, "finished but incomplete (stopped by a limit, or records skipped)"},
          {2, "failure: bad usage or value, a file that cannot be opened, read or written,\n"
              "an unreadable card, a refused output"},
          {3, "the console input ended during the dialogue"}};
}

bool Args::has(std::string_view name) const {
  return std::any_of(options_.begin(), options_.end(), [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> Args::value(std::string_view name) const {
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

std::string Args::value_or(std::string_view name, std::string fallback) const {
  std::optional<std::string> v = value(name);
  return v ? *v : fallback;
}

std::vector<std::string> Args::values(std::string_view name) const {
  std::vector<std::string> v;
  for (const auto& o : options_)
    if (o.first == name) v.push_back(o.second);
  return v;
}

UsageError invalid_value(std::string_view option, std::string_view value, std::string_view expected) {
  return UsageError("invalid value '" + std::string(value) + "' of --" + std::string(option) + ": " +
                    std::string(expected));
}

namespace {

// A number as the stream writes it by default: "5", "0.5", "1e+06".
std::string shown_number(double x) {
  std::ostringstream s;
  s << x;
  return s.str();
}

// The whole of `text` as a number of type T (a leading '+' allowed); none otherwise.
template <class T>
std::optional<T> number_of(std::string_view text) {
  T n{};
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+');
  const char* end = text.data() + text.size();
  const std::from_chars_result r = std::from_chars(begin, end, n);
  if (text.empty() || r.ec != std::errc() || r.ptr != end) return std::nullopt;
  return n;
}

const char* const COUNT_WORDS[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

std::string count_word(int n) { return n >= 0 && n < 10 ? COUNT_WORDS[n] : std::to_string(n); }

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

long Args::integer_or(std::string_view name, long fallback, long lo, long hi) const {
  const std::optional<std::string> v = value(name);
  if (!v) return fallback;
  const std::optional<long> n = number_of<long>(*v);
  if (!n || *n < lo || *n > hi)
    throw invalid_value(name, *v,
                        hi == NO_LIMIT ? "a whole number of at least " + std::to_string(lo)
                                       : "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return *n;
}

double Args::number_or(std::string_view name, double fallback, double lo, double hi) const {
  const std::optional<std::string> v = value(name);
  if (!v) return fallback;
  const std::optional<double> x = number_of<double>(*v);
  if (!x || !std::isfinite(*x) || *x < lo || *x > hi)
    throw invalid_value(name, *v, "a number from " + shown_number(lo) + " to " + shown_number(hi));
  return *x;
}

std::optional<std::vector<double>> Args::numbers(std::string_view name, const NumberList& rule) const {
  const std::optional<std::string> v = value(name);
  if (!v) return std::nullopt;
  return parse_numbers(name, *v, rule);
}

std::vector<double> parse_numbers(std::string_view option, std::string_view text, const NumberList& rule) {
  std::string expected = count_word(rule.count) + (rule.increasing ? " increasing" : "") + " numbers above " +
                         shown_number(rule.above);
  if (std::isfinite(rule.at_most)) expected += " and at most " + shown_number(rule.at_most);
  expected += " separated by commas";
  if (!rule.example.empty()) expected += ", for example " + std::string(rule.example);
  const auto fail = [&](const std::string& why) { return invalid_value(option, text, why + " (" + expected + ")"); };

  std::vector<double> numbers;
  std::size_t pos = 0;
  for (int i = 0; i < rule.count; ++i) {
    const std::size_t comma = text.find(',', pos);
    const bool last = i == rule.count - 1;
    if (!last && comma == std::string_view::npos) throw fail("fewer than " + count_word(rule.count) + " numbers");
    if (last && comma != std::string_view::npos) throw fail("more than " + count_word(rule.count) + " numbers");
    std::string_view item = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item.empty()) throw fail("number " + std::to_string(i + 1) + " is empty");
    std::string quoted_item(1, '"');
    quoted_item.append(item).push_back('"');
    const std::optional<double> x = number_of<double>(item);
    if (!x || !std::isfinite(*x)) throw fail(quoted_item + " is not a number");
    if (!(*x > rule.above)) throw fail(quoted_item + " is not above " + shown_number(rule.above));
    if (*x > rule.at_most) throw fail(quoted_item + " is above " + shown_number(rule.at_most));
    if (rule.increasing && i > 0 && !(*x > numbers.back()))
      throw fail(quoted_item + " is not greater than the number before it");
    numbers.push_back(*x);
    pos = comma + 1;
  }
  return numbers;
}

std::size_t detail::choose(std::string_view option, std::string_view value, const std::vector<std::string_view>& words,
                           const std::vector<bool>& shown) {
  for (std::size_t i = 0; i < words.size(); ++i)
    if (same_word(value, words[i])) return i;
  std::vector<std::string_view> named;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (shown[i]) named.push_back(words[i]);
  std::string expected;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (i > 0) expected += i + 1 == named.size() ? " or " : ", ";
    expected += named[i];
  }
  throw invalid_value(option, value, expected);
}

void print_help(const Program& p, std::ostream& out) {
  const Table t = full_table(p);
  for (std::size_t i = 0; i < p.usage.size(); ++i)
    out << (i == 0 ? "Usage: " : "       ") << p.name << ' ' << p.usage[i] << '\n';
  out << (p.usage.empty() ? "Usage: " : "       ") << p.name << " --help | --version\n";
  if (!p.summary.empty()) {
    out << '\n';
    print_text(out, p.summary);
  }
  std::size_t width = 0;
  for (const Option& o : t.options) width = std::max(width, option_left(o).size());
  width += 2;
  out << "\nOptions:\n";
  for (const Option& o : t.options) {
    print_indented(out, option_left(o), o.help, width);
  }
  if (!p.details.empty()) {
    out << '\n';
    print_text(out, p.details);
  }
  out << "\nExit status:\n";
  for (const ExitStatus& e : p.exits.empty() ? standard_exits() : p.exits) {
    print_indented(out, "  " + std::to_string(e.status), e.meaning, 5);
  }
}

void print_usage_error(std::string_view program, std::string_view message, std::ostream& err) {
  err << program << ": " << message << '\n'
      << "Try '" << program << " --help' for more information.\n"
      << std::flush;
}

Args parse(const Program& p, int argc, const char* const argv[], std::ostream& out) {
  const Table t = full_table(p);

  // getopt_long may reorder the words it is given, so it works on copies.
  std::vector<std::string> words(argv, argv + std::max(argc, 0));
  if (words.empty()) words.push_back(p.name);
  std::vector<char*> wargv;
  for (std::string& w : words) wargv.push_back(w.data());
  wargv.push_back(nullptr);

  std::string shorts = ":";
  std::vector<struct option> longs;
  for (int i = 0; i < int(t.options.size()); ++i) {
    const Option& o = t.options[std::size_t(i)];
    const bool takes = !o.value_name.empty();
    if (o.letter != 0) {
      shorts += o.letter;
      if (takes) shorts += ':';
    }
    longs.push_back({o.name.c_str(), takes ? required_argument : no_argument, nullptr, code_of(t, i)});
  }
  longs.push_back({nullptr, 0, nullptr, 0});

  Args args;
  bool help = false, version = false;
  optind = 0;  // full re-initialisation of getopt's state
  opterr = 0;
  const int n = int(wargv.size()) - 1;
  for (;;) {
    int index = -1;
    const int ret = getopt_long(n, wargv.data(), shorts.c_str(), longs.data(), &index);
    if (ret == -1) break;
    if (ret == '?' || ret == ':') {
      // The word in question is the last one getopt_long stepped over (or is still on).
      const int w = std::clamp(optind - 1, 1, n - 1);
      throw UsageError(refusal(t, ret, optopt, wargv[std::size_t(w)]));
    }
    const int i = index >= 0 ? index : index_of_code(t, ret);
    if (i == t.help) help = true;
    else if (i == t.version) version = true;
    else args.options_.emplace_back(t.options[std::size_t(i)].name, optarg != nullptr ? optarg : "");
  }
  for (int i = optind; i < n; ++i) args.positional_.emplace_back(wargv[std::size_t(i)]);

  errno = 0;  // the reason of a write that fails below
  if (help) {
    print_help(p, out);
    args.finished_ = true;
  } else if (version) {
    out << p.name << ' ' << kVersion << '\n';
    args.finished_ = true;
  }
  out.flush();
  // The help or the version that did not reach standard output (a full disk) is a failure.
  if (args.finished_ && !out) throw Error(file_error("standard output", errno));
  return args;
}

}  // namespace common::cli
