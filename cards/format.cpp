// Compiling an edit-descriptor list into the flat item list that the reader and the
// writer walk.
#include <algorithm>
#include <cctype>
#include <string>

#include "cards/cards.h"
#include "cards/engine.h"

namespace cards {

namespace {

// Turns the text of a list into items_ by recursive descent and, when the list is short enough,
// also into steps_, where repeats and groups are written out. Compiler appends items and literal
// characters straight into the Format being built, and group_body() calls itself for nested
// parentheses. The Format constructor then measures the items with unrolled_size() before unroll()
// copies them, so a long list is never expanded in memory. Both functions depend on the links that
// group_body() sets between the two ends of a group. A syntax error throws FormatError with its
// 1-based position.
class Compiler {
 public:
  Compiler(std::string_view list, std::string& literals, std::vector<Format::Item>& items, int& reversion)
      : s_(list), literals_(literals), items_(items), reversion_(reversion) {}

  void run() {
    skip_blanks();
    if (at_end() || s_[p_] != '(') fail("the list must begin with '('");
    ++p_;
    group_body(1);
    skip_blanks();
    if (!at_end()) fail("text after the closing ')'");
  }

 private:
  bool at_end() const { return p_ >= s_.size(); }
  void skip_blanks() {
    while (!at_end() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  [[noreturn]] void fail(const char* reason) const {
    throw FormatError("edit-descriptor list \"" + std::string(s_) + "\", position " + std::to_string(p_ + 1) +
                      ": " + reason);
  }
  // An unsigned number at the current position, or -1 when there is none.
  int number() {
    skip_blanks();
    if (at_end() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return -1;
    long v = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(s_[p_]))) {
      v = v * 10 + (s_[p_] - '0');
      // Tested after each digit, so v cannot overflow however many digits follow: 100000 passes
      // and 100001 fails.
      if (v > detail::kMaxWidth) fail("number too large");
      ++p_;
    }
    return int(v);
  }
  void add(Format::Kind kind, int repeat, int width = 0, int decimals = 0) {
    Format::Item it{};
    it.kind = kind;
    it.repeat = repeat;
    it.width = width;
    it.decimals = decimals;
    it.link = -1;
    items_.push_back(it);
  }

  // Items up to and including the ')' that closes the current group. depth 1 is the
  // outermost list, whose parentheses produce no items.
  void group_body(int depth) {
    if (depth > detail::kMaxDepth) fail("groups nested too deeply");
    for (;;) {
      skip_blanks();
      if (at_end()) fail("missing ')'");
      char c = s_[p_];
      if (c == ')') {
        ++p_;
        return;
      }
      // Commas only separate and may be left out or doubled: (I5,,I3) and (I5I3) compile alike.
      if (c == ',') {
        ++p_;
        continue;
      }
      std::size_t start = p_;
      int count = number();
      skip_blanks();
      if (at_end()) fail("missing ')'");
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])));
      if (count == 0) fail("a repeat count must be positive");
      // A count of -1 means none was written. It is kept apart from repeat because T and H must
      // tell a missing count from a written 1.
      int repeat = count < 0 ? 1 : count;
      switch (c) {
        case '(': {
          ++p_;
          int begin = int(items_.size());
          add(Format::Kind::GroupBegin, repeat);
          // Each group directly inside the outermost list overwrites this, so the last one wins:
          // (I5,2(F8.3),3(A4)) ends with 4, the index of the second GroupBegin. Deeper groups do
          // not qualify, since Cursor::revert() restarts at depth 0.
          if (depth == 1) reversion_ = begin;
          group_body(depth + 1);
          int end = int(items_.size());
          if (end == begin + 1) fail("empty group");
          add(Format::Kind::GroupEnd, 1);
          // The two ends are reached by index because the recursive call may have moved the
          // vector's storage.
          items_[begin].link = end;
          items_[end].link = begin;
          break;
        }
        case 'A': {
          ++p_;
          int w = number();
          if (w == 0) fail("A needs a positive width");
          // Width 0 stands for a bare A, whose width the reader and the writer take from the
          // value; that is why a written 0 is refused above.
          add(Format::Kind::A, repeat, w < 0 ? 0 : w);
          break;
        }
        case 'I': {
          ++p_;
          int w = number();
          if (w <= 0) fail("I needs a positive width");
          add(Format::Kind::I, repeat, w);
          break;
        }
        case 'F':
        case 'E':
        case 'D': {
          ++p_;
          int w = number();
          if (w <= 0) fail("a real descriptor needs a positive width");
          skip_blanks();
          if (at_end() || s_[p_] != '.') fail("a real descriptor needs '.d'");
          ++p_;
          int d = number();
          if (d < 0) fail("a real descriptor needs its number of decimals");
          if (d > detail::kMaxDecimals) fail("too many decimals");
          // The writer asks for d - 1 digits after the leading one, which would be negative for d
          // = 0. F has no such limit, so F8.0 is valid.
          if (c != 'F' && d == 0) fail("an exponent descriptor needs at least one digit");
          add(c == 'F' ? Format::Kind::F : Format::Kind::E, repeat, w, d);
          break;
        }
        case 'X':
          ++p_;
          // The count becomes the width, not a repeat: 5X is one item that moves five columns.
          add(Format::Kind::X, 1, count < 0 ? 1 : count);
          break;
        case 'T': {
          if (count >= 0) fail("T takes no repeat count");
          ++p_;
          int n = number();
          if (n <= 0) fail("T needs a positive column");
          // The column is stored 1-based as written; the reader and the writer subtract 1.
          add(Format::Kind::T, 1, n);
          break;
        }
        case '/':
          ++p_;
          add(Format::Kind::Slash, repeat);
          break;
        case '$':
          ++p_;
          add(Format::Kind::Dollar, 1);
          break;
        case '\'':
        case '"': {
          char q = s_[p_++];
          int begin = int(literals_.size());
          for (;;) {
            if (at_end()) fail("unterminated quoted text");
            if (s_[p_] == q) {
              // A doubled quote stands for one quote character, so 'it''s' stores the four
              // characters it's.
              if (p_ + 1 < s_.size() && s_[p_ + 1] == q) {
                literals_.push_back(q);
                p_ += 2;
                continue;
              }
              ++p_;
              break;
            }
            literals_.push_back(s_[p_++]);
          }
          add(Format::Kind::Literal, repeat);
          // An offset into literals_ stays valid while later literals make the string grow, which
          // a pointer would not.
          items_.back().literal_begin = begin;
          items_.back().literal_length = int(literals_.size()) - begin;
          items_.back().width = items_.back().literal_length;
          break;
        }
        case 'H': {
          // nH followed by n characters of text.
          if (count <= 0) fail("H needs a count of characters");
          ++p_;
          if (p_ + std::size_t(count) > s_.size()) fail("H text runs past the end of the list");
          int begin = int(literals_.size());
          // The text is taken by count alone, so quotes, commas and parentheses in it are plain
          // characters: 3Ha,) stores "a,)".
          literals_.append(s_.substr(p_, std::size_t(count)));
          p_ += std::size_t(count);
          add(Format::Kind::Literal, 1);
          items_.back().literal_begin = begin;
          items_.back().literal_length = count;
          items_.back().width = count;
          break;
        }
        default:
          p_ = start;
          fail("unknown edit descriptor");
      }
    }
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::string& literals_;
  std::vector<Format::Item>& items_;
  int& reversion_;
};

// Number of elementary edits of items [begin, end), capped at `cap` + 1.
long long unrolled_size(const std::vector<Format::Item>& items, int begin, int end, long long cap) {
  long long n = 0;
  for (int i = begin; i < end && n <= cap; ++i) {
    const Format::Item& it = items[std::size_t(i)];
    long long one = 1;
    if (it.kind == Format::Kind::GroupBegin) {
      one = unrolled_size(items, i + 1, it.link, cap);
      // Lands on the GroupEnd, which the loop's ++i then passes, so the end marker is not counted
      // as an edit.
      i = it.link;
    }
    n += std::min(one * it.repeat, cap + 1);
  }
  return std::min(n, cap + 1);
}

// Appends the edits in the order Cursor would return them from the items: 2(I5,X) becomes I5, X,
// I5, X.
void unroll(const std::vector<Format::Item>& items, int begin, int end, std::vector<Format::Item>& steps) {
  for (int i = begin; i < end; ++i) {
    const Format::Item& it = items[std::size_t(i)];
    if (it.kind == Format::Kind::GroupBegin) {
      for (int r = 0; r < it.repeat; ++r) unroll(items, i + 1, it.link, steps);
      i = it.link;
      continue;
    }
    Format::Item one = it;
    one.repeat = 1;
    for (int r = 0; r < it.repeat; ++r) steps.push_back(one);
  }
}

// Lists longer than this when unrolled are walked item by item.
constexpr long long kMaxSteps = 2048;

}  // namespace

Format::Format(std::string_view list, Overflow rule) : text_(list), overflow_(rule) {
  Compiler(list, literals_, items_, reversion_).run();
  const int n = int(items_.size());
  // Otherwise steps_ stays empty, which is how Cursor knows to walk items_ instead.
  if (unrolled_size(items_, 0, n, kMaxSteps) <= kMaxSteps) {
    // Unrolled in two parts to find where the reversion point falls among the steps: for
    // (3I5,2(F8.3)) it is item 1 but step 3, of five steps in all.
    unroll(items_, 0, reversion_, steps_);
    steps_reversion_ = int(steps_.size());
    unroll(items_, reversion_, n, steps_);
  }
  // Looks at items_ because steps_ is empty for a long list.
  for (const Item& it : items_) {
    if (it.kind == Kind::A || it.kind == Kind::I || it.kind == Kind::F || it.kind == Kind::E) {
      has_data_ = true;
      break;
    }
  }
}

}  // namespace cards
