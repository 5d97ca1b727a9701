// Writing values through a compiled list: report lines, catalogue records, prompts.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <limits>

#include "cards/cards.h"
#include "cards/engine.h"

namespace cards {

long Val::as_int(int e) const {
  switch (type_) {
    case Type::Int:
      return ints_ ? long(ints_[e]) : i_;
    case Type::Real: {
      double d = reals_ ? double(reals_[e]) : d_;
      if (!(std::fabs(d) < 9.0e18)) return 0;
      return long(d);
    }
    case Type::Chars:
      break;
  }
  return 0;
}

double Val::as_real(int e) const {
  switch (type_) {
    case Type::Int:
      return ints_ ? double(ints_[e]) : double(i_);
    case Type::Real:
      return reals_ ? double(reals_[e]) : d_;
    case Type::Chars:
      break;
  }
  return 0;
}

std::string_view Val::as_text(int e) const {
  if (type_ != Type::Chars || s_ == nullptr) return {};
  return std::string_view(s_ + std::size_t(e) * std::size_t(n_), std::size_t(n_));
}

namespace {

using Kind = Format::Kind;

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                             1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};
constexpr double kTwo52 = 4503599627370496.0;

// Adds one unit to the decimal digit string digits[0..n), carrying to the left;
// returns true when the carry runs out of the string (all nines).
bool increment(char* digits, int n) {
  for (int i = n - 1; i >= 0; --i) {
    if (digits[i] == '9') {
      digits[i] = '0';
    } else {
      ++digits[i];
      return false;
    }
  }
  return true;
}

// True when text[0..digits_end), the decimal text of ax >= 0 with `precision` digits
// (fixed or scientific, as to_chars writes it), is ax exactly and not only the decimal
// nearest to it: the full expansion of ax (a binary fraction ends after at most 1074
// decimals, 767 significant digits) has the same digits and only zeros after them.
bool exactly_decimal(double ax, std::chars_format form, int precision, const char* text, const char* digits_end) {
  constexpr int kAllDigits = 1100;
  char full[2 * kAllDigits];
  const auto r = std::to_chars(full, full + sizeof full, ax, form, precision + kAllDigits);
  if (r.ec != std::errc()) return false;
  const std::size_t n = std::size_t(digits_end - text);
  if (std::size_t(r.ptr - full) < n || std::memcmp(full, text, n) != 0) return false;
  for (const char* p = full + n; p < r.ptr && *p != 'e'; ++p)
    if (*p != '0') return false;
  return true;
}

// The decimal text of ax >= 0 with `precision` digits after the point (fixed or
// scientific), rounded to nearest; ties are reported instead of rounded: when ax lies
// exactly half-way, the text holds the value cut to `precision` digits and `tie` is set,
// so that the caller rounds away from zero. Returns the length, or -1 when the text
// does not fit in cap.
int decimal_text(double ax, std::chars_format form, int precision, char* buf, int cap, bool& tie) {
  tie = false;
  // With one digit more a tie is exact and ends in 5.
  auto r = std::to_chars(buf, buf + cap, ax, form, precision + 1);
  if (r.ec != std::errc()) return -1;
  char* end = r.ptr;
  char* last = end - 1;  // the extra digit
  if (form == std::chars_format::scientific) {
    last = buf;
    while (last + 1 < end && last[1] != 'e') ++last;
  }
  if (*last == '5') {
    double back = -1;
    std::from_chars(buf, end, back);
    if (back == ax && exactly_decimal(ax, form, precision + 1, buf, last + 1)) {
      std::memmove(last, last + 1, std::size_t(end - last - 1));
      tie = true;
      return int(end - buf) - 1;
    }
  }
  r = std::to_chars(buf, buf + cap, ax, form, precision);
  if (r.ec != std::errc()) return -1;
  return int(r.ptr - buf);
}

// ax * 10^d rounded to a whole number, half away from zero, where pow10 is 10^d and
// scaled their product rounded to double (below 2^52). The product rounds to a half only when it is
// one or lies within half a unit of one: its rounding error, exact by a fused
// multiply-add, then tells on which side of the half the value lies.
inline double rounded_half_away(double ax, double pow10, double scaled) {
  const double t = std::trunc(scaled);
  const double fraction = scaled - t;  // exact below 2^52
  if (fraction > 0.5) return t + 1.0;
  if (fraction == 0.5 && std::fma(ax, pow10, -scaled) >= 0.0) return t + 1.0;
  return t;
}

// Fw.d of large values and of many decimals: from the correctly rounded decimal text,
// an exact tie rounded away from zero. Same contract as fixed_text.
int fixed_text_wide(double ax, bool neg, int w, int d, char* buf, int cap) {
  char digits[400];
  int nd = 0;
  char tmp[450];
  bool tie = false;
  int n = decimal_text(ax, std::chars_format::fixed, d, tmp, int(sizeof tmp), tie);
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i)
    if (tmp[i] != '.') digits[nd++] = tmp[i];
  if (tie && increment(digits, nd)) {
    std::memmove(digits + 1, digits, std::size_t(nd));
    digits[0] = '1';
    ++nd;
  }
  // Strip leading zeros left of the units digit ("0" + d decimals stays).
  int lead = 0;
  while (lead < nd - d - 1 && digits[lead] == '0') ++lead;
  if (lead) {
    std::memmove(digits, digits + lead, std::size_t(nd - lead));
    nd -= lead;
  }
  // Pad so that at least one digit precedes the decimals.
  if (nd < d + 1) {
    int pad = d + 1 - nd;
    std::memmove(digits + pad, digits, std::size_t(nd));
    std::memset(digits, '0', std::size_t(pad));
    nd = d + 1;
  }
  int int_digits = nd - d;
  bool zero_int = int_digits == 1 && digits[0] == '0';
  int len = int(neg) + int_digits + 1 + d;
  bool drop_zero = false;
  if (len > w && zero_int && d > 0) {
    drop_zero = true;
    --len;
  }
  if (len > w || len > cap) return -1;
  int k = 0;
  if (neg) buf[k++] = '-';
  int first = drop_zero ? 1 : 0;
  for (int i = first; i < int_digits; ++i) buf[k++] = digits[i];
  buf[k++] = '.';
  for (int i = int_digits; i < nd; ++i) buf[k++] = digits[i];
  return k;
}

// Fw.d of x: the text (at most w characters, without padding) is built backwards so
// that it ends just before `end`; returns its length, or -1 when the value does not fit
// in w columns. The space before `end` must hold max(w, 48) characters.
int fixed_text(double x, int w, int d, char* end) {
  if (!std::isfinite(x)) return -1;
  bool neg = x < 0;  // -0.0 prints without its sign
  double ax = std::fabs(x);
  // Rough test first: more integer digits than columns can never fit.
  if (detail::shortcuts && w <= 16 && ax >= kPow10[w]) return -1;
  if (detail::shortcuts && d <= 16 && ax * kPow10[d] < kTwo52) {
    // The decimal digits of the rounded value ax * 10^d.
    const double scaled = ax * kPow10[d];
    const double t = rounded_half_away(ax, kPow10[d], scaled);
    unsigned long long m = (unsigned long long)t;
    char* p = end;
    for (int i = 0; i < d; ++i) {
      *--p = char('0' + m % 10);
      m /= 10;
    }
    *--p = '.';
    // The integer part: its digits, or a single zero that goes when there is no room.
    int int_digits = 0;
    if (m == 0) {
      int_digits = 1;
      int len = int(neg) + 2 + d;
      if (len > w && d > 0) --len;  // drop the zero
      else *--p = '0';
      if (len > w) return -1;
    } else {
      char* q = p;
      do {
        *--q = char('0' + m % 10);
        m /= 10;
      } while (m != 0);
      int_digits = int(p - q);
      p = q;
      if (int(neg) + int_digits + 1 + d > w) return -1;
    }
    if (neg) *--p = '-';
    return int(end - p);
  }
  char buf[512];
  int len = fixed_text_wide(ax, neg, w, d, buf, int(sizeof buf));
  if (len > 0) std::memcpy(end - len, buf, std::size_t(len));
  return len;
}

// Ew.d of x: [-][0].dddE+xx (or [-][0].ddd+xxx for three-digit exponents).
int exponent_text(double x, int w, int d, char* buf, int cap) {
  if (!std::isfinite(x)) return -1;
  bool neg = x < 0;
  double ax = std::fabs(x);
  char digits[64];
  int exp10 = 0;
  if (ax == 0) {
    std::memset(digits, '0', std::size_t(d));
  } else {
    char tmp[128];
    bool tie = false;
    int n = decimal_text(ax, std::chars_format::scientific, d - 1, tmp, int(sizeof tmp), tie);
    if (n < 0) return -1;
    // tmp = "D.DDDDe+XX" with d digits.
    int k = 0;
    int i = 0;
    for (; i < n && tmp[i] != 'e'; ++i)
      if (tmp[i] != '.') digits[k++] = tmp[i];
    int e = 0;
    const char* ep = tmp + i + 1;
    if (ep < tmp + n && *ep == '+') ++ep;
    std::from_chars(ep, tmp + n, e);
    exp10 = e + 1;
    if (tie && increment(digits, d)) {
      digits[0] = '1';
      ++exp10;
    }
  }
  int aexp = exp10 < 0 ? -exp10 : exp10;
  if (aexp > 999) return -1;
  const int exp_len = 4;  // "E+xx" or "+xxx"
  int len = int(neg) + 2 + d + exp_len;
  bool drop_zero = false;
  if (len > w) {
    drop_zero = true;
    --len;
  }
  if (len > w || len > cap) return -1;
  int k = 0;
  if (neg) buf[k++] = '-';
  if (!drop_zero) buf[k++] = '0';
  buf[k++] = '.';
  std::memcpy(buf + k, digits, std::size_t(d));
  k += d;
  if (aexp <= 99) {
    buf[k++] = 'E';
    buf[k++] = exp10 < 0 ? '-' : '+';
    buf[k++] = char('0' + aexp / 10);
    buf[k++] = char('0' + aexp % 10);
  } else {
    buf[k++] = exp10 < 0 ? '-' : '+';
    buf[k++] = char('0' + aexp / 100);
    buf[k++] = char('0' + aexp / 10 % 10);
    buf[k++] = char('0' + aexp % 10);
  }
  return k;
}

// Fields of at most 8 columns are built in a register, the leftmost character in its
// lowest byte, and stored in one piece: a field copied right after being written byte
// by byte would wait for those bytes to reach the cache.
constexpr int kRegisterWidth = 8;
constexpr std::uint64_t kBlankWord = 0x2020202020202020ULL;

// The w columns of a field whose text of len characters is in the low bytes of text.
inline std::uint64_t padded(std::uint64_t text, int w, int len) {
  const int pad = w - len;
  if (pad == 0) return text;
  return (text << (8 * pad)) | (kBlankWord >> (8 * (kRegisterWidth - pad)));
}

// Puts the decimal digits of m before the text in acc (the last digit first, each
// shifted in at the low end), counting them into len; false as soon as len passes w.
inline bool push_digits(unsigned long long m, int w, int& len, std::uint64_t& acc) {
  do {
    if (++len > w) return false;
    acc = (acc << 8) | std::uint64_t('0' + m % 10);
    m /= 10;
  } while (m != 0);
  return true;
}

// Fw.d of x into a register, for w <= 8 and d < w: the length of the text, -1 when it
// does not fit, -2 for a value the general fixed_text must take.
inline int fixed_word(double x, int w, int d, std::uint64_t& text) {
  if (!std::isfinite(x)) return -1;
  const bool neg = x < 0;  // -0.0 prints without its sign
  const double ax = std::fabs(x);
  if (ax >= kPow10[w]) return -1;
  if (!(ax * kPow10[d] < kTwo52)) return -2;
  const double scaled = ax * kPow10[d];
  const double t = rounded_half_away(ax, kPow10[d], scaled);
  unsigned long long m = (unsigned long long)t;
  std::uint64_t acc = 0;
  for (int i = 0; i < d; ++i) {
    acc = (acc << 8) | std::uint64_t('0' + m % 10);
    m /= 10;
  }
  acc = (acc << 8) | '.';
  int len;
  if (m == 0) {
    len = int(neg) + 2 + d;
    if (len > w && d > 0) {
      --len;  // no room for the zero before the point
    } else {
      acc = (acc << 8) | '0';
    }
    if (len > w) return -1;
  } else {
    len = int(neg) + 1 + d;
    if (!push_digits(m, w, len, acc)) return -1;
  }
  if (neg) acc = (acc << 8) | '-';
  text = acc;
  return len;
}

// Iw of n into a register, for w <= 8: the length of the text, or -1.
inline int integer_word(long n, int w, std::uint64_t& text) {
  const bool neg = n < 0;
  unsigned long long m = neg ? 0ULL - (unsigned long long)n : (unsigned long long)n;
  std::uint64_t acc = 0;
  int len = int(neg);
  if (!push_digits(m, w, len, acc)) return -1;
  if (neg) acc = (acc << 8) | '-';
  text = acc;
  return len;
}

// Iw of n: the text built backwards so that it ends just before `end`; its length, or
// -1 when it needs more than w columns.
int integer_text(long n, int w, char* end) {
  bool neg = n < 0;
  unsigned long long m = neg ? 0ULL - (unsigned long long)n : (unsigned long long)n;
  char* p = end;
  do {
    *--p = char('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (neg) *--p = '-';
  int len = int(end - p);
  return len > w ? -1 : len;
}

// Blanks kept before the end of the text of a field, so that a narrow field is copied
// with its padding in one piece.
constexpr std::size_t kBlankRoom = 32;
constexpr char kBlanks[kBlankRoom + 1] = "                                ";

// The record being written: it starts at out[rec] and its length is the furthest
// column written by a field or a literal (skips and tabs alone add nothing). The text
// beyond that length is blank room kept ahead of the writing, so that a field needs no
// growth of the text; it is cut off when the record ends or the writing stops.
class Record {
 public:
  Record(std::string& out) : out_(out), rec_(out.size()) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() { cut(); }

  void skip(std::size_t n) { col_ += n; }
  void tab(std::size_t column) { col_ = column; }
  // n columns at the current column, which moves past them.
  char* at(std::size_t n) {
    std::size_t need = rec_ + col_ + n;
    if (need > out_.size()) grow(need);
    char* p = out_.data() + rec_ + col_;
    col_ += n;
    if (col_ > length_) length_ = col_;
    return p;
  }
  void put(const char* s, std::size_t n) {
    if (n) std::memcpy(at(n), s, n);
  }
  // A field of w columns holding `len` characters right-justified (taken from the
  // `len` characters before `end`), or asterisks when len < 0.
  void field(std::size_t w, const char* end, int len) {
    if (w == 0) return;
    char* p = at(w);
    if (len < 0) {
      std::memset(p, '*', w);
    } else if (w <= kBlankRoom) {
      detail::copy_short(p, end - w, w);  // the text with its blanks before it
    } else {
      std::size_t pad = w - std::size_t(len);
      if (pad) std::memset(p, ' ', pad);
      std::memcpy(p + pad, end - len, std::size_t(len));
    }
  }
  // A field of w <= 8 columns from the low bytes of a word.
  void word(std::size_t w, std::uint64_t columns) {
    char* p = at(w);
    if constexpr (std::endian::native != std::endian::little) {
      for (std::size_t i = 0; i < w; ++i) p[i] = char(columns >> (8 * i));
    } else if (w == kRegisterWidth) {
      std::memcpy(p, &columns, kRegisterWidth);
    } else if (w >= 4) {
      const std::uint32_t low = std::uint32_t(columns), high = std::uint32_t(columns >> (8 * (w - 4)));
      std::memcpy(p, &low, 4);
      std::memcpy(p + w - 4, &high, 4);
    } else {
      for (std::size_t i = 0; i < w; ++i) p[i] = char(columns >> (8 * i));
    }
  }
  void end() {
    cut();
    out_.push_back('\n');
    rec_ = out_.size();
    col_ = 0;
    length_ = 0;
  }
  // The text ends with the record as written so far.
  void cut() {
    if (out_.size() > rec_ + length_) out_.resize(rec_ + length_);
  }

 private:
  void grow(std::size_t need) { out_.resize(need + 128, ' '); }

  std::string& out_;
  std::size_t rec_;
  std::size_t col_ = 0;
  std::size_t length_ = 0;
};

// Writes one value with a data descriptor.
inline void write_field(Record& r, const Format::Item& it, const Val& v, int e, Overflow rule) {
  constexpr int kRoom = 520;  // the longest text of a field: a wide F field
  char buf[kRoom];
  char* const end = buf + kRoom;
  std::memcpy(end - kBlankRoom, kBlanks, kBlankRoom);
  int len = -1;
  std::size_t w = std::size_t(it.width);
  switch (it.kind) {
    case Kind::A: {
      std::string_view text;
      char bytes[sizeof(float) > sizeof(int) ? sizeof(float) : sizeof(int)];
      if (v.type() == Val::Type::Chars) {
        text = v.as_text(e);
      } else if (v.type() == Val::Type::Real) {
        // A real holding text (the blank pattern) is written as its four characters.
        float f = float(v.as_real(e));
        std::memcpy(bytes, &f, sizeof f);
        text = std::string_view(bytes, sizeof f);
      } else {
        int i = int(v.as_int(e));
        std::memcpy(bytes, &i, sizeof i);
        text = std::string_view(bytes, sizeof i);
      }
      if (w == 0) {
        r.put(text.data(), text.size());
      } else if (w > text.size()) {
        char* p = r.at(w);
        std::size_t pad = w - text.size();
        std::memset(p, ' ', pad);
        if (!text.empty()) std::memcpy(p + pad, text.data(), text.size());
      } else {
        r.put(text.data(), w);
      }
      return;
    }
    case Kind::I: {
      if (v.type() == Val::Type::Chars) throw FormatError("a text value for an I field");
      long n = 0;
      if (v.type() == Val::Type::Real) {
        double d = v.as_real(e);
        if (!(std::fabs(d) < 9.0e18)) break;  // asterisks
        n = long(d);
      } else {
        n = v.as_int(e);
      }
      if (detail::shortcuts && it.width <= kRegisterWidth) {
        std::uint64_t text = 0;
        len = integer_word(n, it.width, text);
        if (len >= 0) {
          r.word(w, padded(text, it.width, len));
          return;
        }
        break;
      }
      len = integer_text(n, it.width, end);
      break;
    }
    case Kind::F: {
      if (v.type() == Val::Type::Chars) throw FormatError("a text value for an F field");
      double x = v.as_real(e);
      if (detail::shortcuts && it.width <= kRegisterWidth && it.decimals < it.width) {
        std::uint64_t text = 0;
        len = fixed_word(x, it.width, it.decimals, text);
        if (len >= 0) {
          r.word(w, padded(text, it.width, len));
          return;
        }
        if (len == -1 && rule == Overflow::Asterisks) break;
      }
      len = fixed_text(x, it.width, it.decimals, end);
      if (len < 0 && rule == Overflow::FewerDecimals) {
        for (int d = it.decimals - 1; d >= 0 && len < 0; --d) {
          std::memcpy(end - kBlankRoom, kBlanks, kBlankRoom);  // clear what the wider try left
          len = fixed_text(x, it.width, d, end);
        }
      }
      break;
    }
    case Kind::E:
      if (v.type() == Val::Type::Chars) throw FormatError("a text value for an E field");
      len = exponent_text(v.as_real(e), it.width, it.decimals, buf, kRoom);
      if (len > 0) {
        // exponent_text writes from the start of the buffer; the field wants the end.
        std::memmove(end - len, buf, std::size_t(len));
      }
      break;
    default:
      return;
  }
  r.field(w, end, len);
}

}  // namespace

void format_into(std::string& out, const Format& f, std::initializer_list<Val> values) {
  const Val* val = values.begin();
  const Val* val_end = values.end();
  int element = 0;
  auto skip_empty = [&] {
    while (val != val_end && element >= val->count()) {
      ++val;
      element = 0;
    }
  };
  skip_empty();

  detail::Cursor cursor(f);
  Record r(out);
  const Overflow rule = f.overflow();
  bool data_since_start = false;
  for (;;) {
    const Format::Item* it = cursor.next();
    if (it == nullptr) {
      if (val == val_end) break;
      if (!data_since_start)
        throw FormatError("edit-descriptor list \"" + std::string(f.text()) + "\" has no field for the values given");
      r.end();
      cursor.revert();
      data_since_start = false;
      continue;
    }
    switch (it->kind) {
      case Kind::X:
        r.skip(std::size_t(it->width));
        break;
      case Kind::T:
        r.tab(std::size_t(it->width - 1));
        break;
      case Kind::Slash:
        r.end();
        break;
      case Kind::Dollar:
        return;  // the line stays open (a prompt)
      case Kind::Literal: {
        std::string_view lit = f.literal(*it);
        r.put(lit.data(), lit.size());
        break;
      }
      default:
        if (val == val_end) {
          r.end();
          return;
        }
        write_field(r, *it, *val, element, rule);
        ++element;
        skip_empty();
        data_since_start = true;
        break;
    }
  }
  r.end();
}

}  // namespace cards
