// Fixed-column cards and report lines, read and written by edit-descriptor lists.
//
// A layout is an edit-descriptor list, for example
//   "(I6,4I1,1X,F4.1,2(I4,F4.1),F5.2,2X,F3.1,1X,F4.1,2I4,2F6.2,2F7.2)"
// compiled once into a Format, which is then used for every card of that kind (the
// cards and records of the system are in cards/layouts.h).
//
// Descriptors: Aw (text of w columns; plain A takes the length of the value), Iw, Fw.d,
// Ew.d (output only), nX, Tn, "/", quoted literals ('...' or "..."), "$" (end the
// output line without a line end), repeat counts on descriptors and on parenthesised
// groups, nesting; blanks between descriptors are ignored. When the list is used up
// while values remain, it starts again at its last parenthesised group (or at its
// beginning) on a new line or card, as classic formatted I/O does.
//
// Input: blanks inside a numeric field are ignored, an all-blank field reads as zero,
// a line shorter than the columns read counts as padded with blanks, a leading sign is
// allowed, Fw.d without a decimal point has d implied decimals and an explicit point
// overrides them; an exponent (E or D, or a sign alone: "1.5E2", "1.5D2", "1.5+2") may
// follow. Iw takes digits only. Aw into a text of len characters takes the rightmost
// len columns of a wider field, or the w columns and blanks after them. A field that is
// not a number raises FieldError with its columns.
//
// Output: numbers right-justified and rounded to d decimals (half away from zero, on
// the exact binary value); Fw.d always writes its decimal point ("10." for d = 0) and
// drops the zero before the point when the field has no room for it; a value that
// does not fit fills the field with asterisks. Aw with w larger than the text writes
// it right-justified after w - len blanks; with w smaller, the first w characters.
// Ew.d writes 0.ddddE+xx (E18.8 of 12.5 is "    0.12500000E+02"); a three-digit
// exponent takes the place of the E (0.dddd+xxx). A record is as long as the furthest
// column a field or a quoted text wrote: skips and tabs at its end add no blanks. The
// writing stops at the first data descriptor left without a value, after the quoted
// texts, skips and slashes before it.
// Neither reading nor writing allocates per field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/files.h"
#include "common/lines.h"

namespace cards {

// A text value of exactly N characters, blank-padded: station codes, remarks and keys
// (N = 4), the 48-character heading, the 80-column card image.
template <std::size_t N>
struct Text {
  std::array<char, N> c;

  constexpr Text() { c.fill(' '); }
  constexpr Text(std::string_view s) {  // NOLINT: implicit from literals is intended
    c.fill(' ');
    for (std::size_t i = 0; i < N && i < s.size(); ++i) c[i] = s[i];
  }
  constexpr Text(const char* s) : Text(std::string_view(s)) {}  // NOLINT
  std::string_view view() const { return std::string_view(c.data(), N); }
  constexpr bool blank() const {
    for (char ch : c)
      if (ch != ' ') return false;
    return true;
  }
  constexpr char operator[](std::size_t i) const { return c[i]; }
  friend constexpr bool operator==(const Text&, const Text&) = default;
};
using Text4 = Text<4>;

// A defect of the edit-descriptor list itself (a fault of the program, not of input).
class FormatError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// A field of a card that cannot be read as its descriptor asks (for example letters
// in an Iw field). Columns are 1-based and inclusive.
class FieldError : public std::runtime_error {
 public:
  FieldError(const std::string& what, int first_column, int last_column)
      : std::runtime_error(what), first_column(first_column), last_column(last_column) {}
  int first_column;
  int last_column;
};

// A fatal input error, with everything the user needs to find it: file name, line
// number, columns and the card's text; the one error type of every program under the
// name its readers use.
using InputError = common::Error;

// What Fw.d writes for a value that does not fit its field: asterisks (the listing's
// mark of an overflow), or the same value with fewer decimals, for records that are read
// back by a program (123.456 in F5.2 -> "123.5"; asterisks only when not even "123." fits).
enum class Overflow : std::uint8_t { Asterisks, FewerDecimals };

// A compiled edit-descriptor list.
class Format {
 public:
  explicit Format(std::string_view list, Overflow rule = Overflow::Asterisks);  // throws FormatError
  std::string_view text() const { return text_; }
  Overflow overflow() const { return overflow_; }

  // Compiled form (used by the reader and writer; not part of the interface for users).
  enum class Kind : std::uint8_t { A, I, F, E, X, T, Slash, Literal, Dollar, GroupBegin, GroupEnd };
  struct Item {
    Kind kind;
    int repeat;   // repeat count (groups: on GroupBegin)
    int width;    // w (A: 0 for "A" without width); X: n; T: column
    int decimals; // d
    int link;     // GroupBegin: index of its GroupEnd; GroupEnd: index of its GroupBegin
    int literal_begin, literal_length;  // Literal: slice of literals_
  };
  const std::vector<Item>& items() const { return items_; }
  std::string_view literal(const Item& it) const {
    return std::string_view(literals_).substr(it.literal_begin, it.literal_length);
  }
  int reversion_point() const { return reversion_; }
  bool has_data_descriptors() const { return has_data_; }
  // The same list with repeat counts and groups unrolled into elementary edits of
  // repeat 1 (empty when it would be very long), and where the reversion resumes in it.
  const std::vector<Item>& steps() const { return steps_; }
  int steps_reversion_point() const { return steps_reversion_; }

 private:
  std::string text_;
  std::string literals_;
  std::vector<Item> items_;
  std::vector<Item> steps_;
  int reversion_ = 0;
  int steps_reversion_ = 0;
  Overflow overflow_ = Overflow::Asterisks;
  bool has_data_ = false;
};

// A text read or written as consecutive words of W characters, one descriptor each:
// the 48-character heading through "12A4", the 80-column card image through "20A4".
struct Words {
  char* p;
  int count, size;
};
struct ConstWords {
  const char* p;
  int count, size;
};
template <std::size_t W, std::size_t N>
Words words(Text<N>& t) {
  static_assert(N % W == 0, "the text must be a whole number of words");
  return {t.c.data(), int(N / W), int(W)};
}
template <std::size_t W, std::size_t N>
ConstWords words(const Text<N>& t) {
  static_assert(N % W == 0, "the text must be a whole number of words");
  return {t.c.data(), int(N / W), int(W)};
}

// A destination of one input field, or of several (a span consumes one descriptor per
// element).
class Ref {
 public:
  enum class Type : std::uint8_t { Int, Float, Double, Chars };
  Ref(int& v) : type_(Type::Int), p_(&v), count_(1), size_(0) {}        // NOLINT
  Ref(float& v) : type_(Type::Float), p_(&v), count_(1), size_(0) {}    // NOLINT
  Ref(double& v) : type_(Type::Double), p_(&v), count_(1), size_(0) {}  // NOLINT
  Ref(char& v) : type_(Type::Chars), p_(&v), count_(1), size_(1) {}     // NOLINT
  template <std::size_t N>
  Ref(Text<N>& v) : type_(Type::Chars), p_(v.c.data()), count_(1), size_(N) {}  // NOLINT
  Ref(std::span<int> v) : type_(Type::Int), p_(v.data()), count_(int(v.size())), size_(0) {}  // NOLINT
  Ref(std::span<float> v) : type_(Type::Float), p_(v.data()), count_(int(v.size())), size_(0) {}  // NOLINT
  template <std::size_t N>
  Ref(std::span<Text<N>> v)  // NOLINT
      : type_(Type::Chars), p_(v.data() ? v.data()->c.data() : nullptr), count_(int(v.size())), size_(N) {}

  Ref(Words w) : type_(Type::Chars), p_(w.p), count_(w.count), size_(w.size) {}  // NOLINT

  Type type() const { return type_; }
  int count() const { return count_; }
  // Element e (0-based) of the destination.
  void* element(int e) const;
  int text_size() const { return size_; }

 private:
  Type type_;
  void* p_;
  int count_;
  int size_;  // Chars: characters per element
};

// A source of one output value, or of several (a span).
class Val {
 public:
  enum class Type : std::uint8_t { Int, Real, Chars };
  Val(int v) : type_(Type::Int), i_(v), count_(1) {}             // NOLINT
  Val(long v) : type_(Type::Int), i_(v), count_(1) {}            // NOLINT
  Val(long long v) : type_(Type::Int), i_(long(v)), count_(1) {}  // NOLINT
  Val(unsigned v) : type_(Type::Int), i_(long(v)), count_(1) {}   // NOLINT
  Val(unsigned long v) : type_(Type::Int), i_(long(v)), count_(1) {}       // NOLINT
  Val(unsigned long long v) : type_(Type::Int), i_(long(v)), count_(1) {}  // NOLINT
  Val(float v) : type_(Type::Real), d_(v), count_(1) {}          // NOLINT
  Val(double v) : type_(Type::Real), d_(v), count_(1) {}         // NOLINT
  Val(char v) : type_(Type::Chars), s_(&ch_), n_(1), count_(1) { ch_ = v; }  // NOLINT
  Val(const Val& o) : type_(o.type_), i_(o.i_), d_(o.d_), s_(o.s_), n_(o.n_), count_(o.count_), ch_(o.ch_),
                      ints_(o.ints_), reals_(o.reals_) { if (o.s_ == &o.ch_) s_ = &ch_; }
  Val(std::string_view v) : type_(Type::Chars), s_(v.data()), n_(int(v.size())), count_(1) {}  // NOLINT
  Val(const char* v) : Val(std::string_view(v)) {}                // NOLINT
  template <std::size_t N>
  Val(const Text<N>& v) : type_(Type::Chars), s_(v.c.data()), n_(int(N)), count_(1) {}  // NOLINT
  Val(std::span<const int> v) : type_(Type::Int), count_(int(v.size())), ints_(v.data()) {}      // NOLINT
  Val(std::span<const float> v) : type_(Type::Real), count_(int(v.size())), reals_(v.data()) {}  // NOLINT
  template <std::size_t N>
  Val(std::span<const Text<N>> v)  // NOLINT
      : type_(Type::Chars), s_(v.data() ? v.data()->c.data() : nullptr), n_(int(N)), count_(int(v.size())) {}

  Val(Words w) : type_(Type::Chars), s_(w.p), n_(w.size), count_(w.count) {}       // NOLINT
  Val(ConstWords w) : type_(Type::Chars), s_(w.p), n_(w.size), count_(w.count) {}  // NOLINT

  Type type() const { return type_; }
  int count() const { return count_; }
  long as_int(int e) const;           // element e, converted when real (truncated)
  double as_real(int e) const;        // element e, converted when integer
  std::string_view as_text(int e) const;

 private:
  Type type_;
  long i_ = 0;
  double d_ = 0;
  const char* s_ = nullptr;
  int n_ = 0;
  int count_;
  char ch_ = ' ';
  const int* ints_ = nullptr;
  const float* reals_ = nullptr;
};

// Parse one card with a format. Destinations are filled in the order of the data
// descriptors; descriptors left without a destination end the reading. One card is one
// record: a slash in the list, or more destinations than the list reads from the card,
// is a FormatError. Throws FieldError for a field that does not hold its number.
void read(const Format& f, std::string_view card, std::initializer_list<Ref> dests);
template <class... D>
void read(const Format& f, std::string_view card, D&&... dests) {
  read(f, card, {Ref(dests)...});
}

// Format values into text. Records are separated by '\n'; a record that is ended by
// "$" gets no '\n'; every other record, the last included, ends with '\n'. The text is
// appended to `out`, whose capacity is reused.
void format_into(std::string& out, const Format& f, std::initializer_list<Val> values);
template <class... V>
std::string format(const Format& f, const V&... values) {
  std::string s;
  format_into(s, f, {Val(values)...});
  return s;
}

// A sequential text file of cards, read line by line by the one line reader of the
// system (common/lines.h: LF, CR LF or a lone CR, a byte-order mark, lines kept to their
// first megabyte, read errors told from the end), with the card's file name, line number,
// columns and text in its error messages.
class CardReader : public common::LineReader {
 public:
  std::string_view card() const { return line(); }
  int line_number() const { return number(); }
  // The current card is the last line of the file and has no line end: the file may
  // have been cut in the middle of it.
  bool cut_off() const { return !has_line_end(); }
  // Whether the file stays open into a new run (its name was given again) and is read on
  // from where the last run stopped: an end of the file then says so.
  void set_named_again(bool again) { named_again_ = again; }

  // Parse the current card; a FieldError becomes an InputError naming the file, the
  // line, the columns and the card's text.
  void parse(const Format& f, std::initializer_list<Ref> dests) const;
  template <class... D>
  void parse(const Format& f, D&&... dests) const {
    parse(f, {Ref(dests)...});
  }
  // next() then parse(); false (nothing parsed) at the end of the file.
  template <class... D>
  bool read(const Format& f, D&&... dests) {
    if (!next()) return false;
    parse(f, {Ref(dests)...});
    return true;
  }
  // An InputError for the current card (or for the end of the file when no card). The
  // card is shown up to its 80th column; a longer one is said to be cut.
  InputError error(const std::string& reason, int first_column = 0, int last_column = 0) const;
  InputError end_of_file_error(const std::string& what_was_expected) const;

 private:
  bool named_again_ = false;
};

// A write, flush or close of an output that failed. The message is "<file>: <reason>"
// with the system's reason ("No space left on device", "File too large"); the one error
// type of every program under the name its writers use.
using OutputError = common::Error;

// A sequential text output file (the report, the catalogue file, the console).
//
// The text is gathered in memory and written at every flush() (and whenever a large
// amount has gathered). A program flushes after each complete unit (an earthquake's
// report and records), so the file always ends with a whole unit: when a write fails,
// a file opened here is cut back to its length at the last successful flush, and the
// output takes no more text. The failure is kept: ok() and error() tell it, flush()
// and close() return false, check() throws it as an OutputError.
// Destroyed without close() (an exception leaving the program), the output keeps what
// was flushed and nothing of the unit after it, like common::ReplacedOutput destroyed
// without commit(): the pending text is let go, never half written.
class Output {
 public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output();

  // Create or overwrite; false on failure, open_error() says why.
  bool open(const std::string& path);
  // Create the file beside its name: the text goes to a temporary file in the same
  // directory, and the file named takes its place only at put_in_place(), so a run that
  // fails before that leaves yesterday's file as it was. The file named is locked for as
  // long as this output has it open: a second run on it is refused (open_error() says
  // "in use by another run"). A device or FIFO is written in place.
  bool open_beside(const std::string& path);
  // The text written from now on waits in memory until put_in_place() (an output that
  // stays open into a new run: the new run touches it only once it has started).
  void hold() { held_ = true; }
  // The file opened beside its name takes its place, and held text is let go to the
  // file. Throws OutputError when the rename fails.
  void put_in_place();
  // Whether put_in_place() is still to come.
  bool staged() const { return held_ || !temp_.empty(); }
  // A run that could not start: the file named stays as it was; the output is closed
  // unless it was held. The text of the run goes to the side name `keep_as` when one is
  // given (the temporary file renamed to it, or the held text written to it; kept_as()
  // then names it), else it is let go. Where no file of that name was there, nothing can
  // be lost: the text written so far is put in place instead (a report that shows how
  // far the run came). True when a file was kept as it was.
  bool abandon(const std::string& keep_as = {});
  // Where abandon() put the run's text; empty when it went nowhere.
  const std::string& kept_as() const { return kept_as_; }
  // An open stream (standard output or error, a test's file), named `name` in messages;
  // what it buffered is flushed first; it is not closed by us.
  void attach(std::FILE* f, const std::string& name);
  // Write what is gathered and close the file. False when this or an earlier write,
  // or the close itself, failed.
  bool close();
  bool is_open() const { return fd_ >= 0; }
  // Writing a stream given by attach() (standard output), not a file opened by name.
  bool is_stream() const { return fd_ >= 0 && !owned_; }
  const std::string& name() const { return name_; }
  const std::string& open_error() const { return open_error_; }

  // The console of a UTF-8 terminal: the program's CP866 texts are converted to UTF-8
  // as they are written.
  void convert_cp866_to_utf8(bool on) { to_utf8_ = on; }

  // Write values through a format; "/" in the list starts a new record.
  void write(const Format& f, std::initializer_list<Val> values);
  template <class... V>
  void write(const Format& f, const V&... values) {
    write(f, {Val(values)...});
  }
  // Write one record as it stands (a line end is added).
  void line(std::string_view text);
  // The same, never converted: a message that echoes what the user typed (a file name
  // in the terminal's own code page).
  void line_unconverted(std::string_view text);
  // Write what is gathered; false when this or an earlier write failed.
  bool flush();
  // Let go of what is gathered since the last flush, unwritten.
  void discard() { pending_.clear(); }
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // Throws the kept failure, if any, as an OutputError.
  void check() const;
  // True unless the last thing written was a record ended by "$" (a console prompt
  // still waiting on its line).
  bool at_line_start() const { return at_line_start_; }
  // The line was ended outside this output (a terminal echoes the answer and its Enter).
  void mark_line_start() { at_line_start_ = true; }

 private:
  void append(std::string_view text);
  bool drain();
  void fail(int err);
  void cut_back();  // a file opened here back to its length at the last flush

  int fd_ = -1;
  bool owned_ = false;
  bool held_ = false;
  std::string temp_;  // the temporary file of open_beside(), until it is put in place
  std::string dest_;  // the file it replaces
  std::string kept_as_;  // the side name the text of an abandoned run went to
  common::RunLock lock_;
  bool to_utf8_ = false;
  bool at_line_start_ = true;
  long long written_ = 0;    // bytes written to the file
  long long committed_ = 0;  // bytes written at the last successful flush
  std::string name_;
  std::string open_error_;
  std::string error_;
  std::string pending_;  // text gathered and not yet written
  std::string scratch_;  // one formatted write before its conversion
};

}  // namespace cards
