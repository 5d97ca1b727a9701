// Reading the fields of one card through a compiled list.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "cards/cards.h"
#include "cards/engine.h"

namespace cards {

void* Ref::element(int e) const {
  char* base = static_cast<char*>(p_);
  switch (type_) {
    case Type::Int:
      return base + std::size_t(e) * sizeof(int);
    case Type::Float:
      return base + std::size_t(e) * sizeof(float);
    case Type::Double:
      return base + std::size_t(e) * sizeof(double);
    case Type::Chars:
      return base + std::size_t(e) * std::size_t(size_);
  }
  return base;
}

namespace {

using Kind = Format::Kind;

// Column c (0-based) of the card; columns past its end are blank.
inline char column(std::string_view card, std::size_t c) { return c < card.size() ? card[c] : ' '; }

[[noreturn]] void field_error(std::string_view card, std::size_t col, int w, const char* reason) {
  std::string text;
  text.reserve(std::size_t(w) + 2);
  text.push_back('"');
  for (int i = 0; i < w; ++i) {
    unsigned char ch = static_cast<unsigned char>(column(card, col + std::size_t(i)));
    text.push_back(ch < 0x20 || ch == 0x7f ? '?' : char(ch));
  }
  text.push_back('"');
  throw FieldError(text + " " + reason, int(col) + 1, int(col) + w);
}

// The field without its blanks. Returns false when it holds more characters than fit
// the buffer (no number has that many).
constexpr int kDigitsCap = 120;
bool compact(std::string_view card, std::size_t col, int w, char* buf, int& n) {
  n = 0;
  if (col + std::size_t(w) <= card.size() && w <= kDigitsCap) {
    const char* p = card.data() + col;
    for (int i = 0; i < w; ++i) {
      char ch = p[i];
      buf[n] = ch;
      n += ch != ' ';
    }
    return true;
  }
  for (int i = 0; i < w; ++i) {
    char ch = column(card, col + std::size_t(i));
    if (ch == ' ') continue;
    if (n >= kDigitsCap) return false;
    buf[n++] = ch;
  }
  return true;
}

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten exact in single and in double precision.
constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void store_number(const Ref& dest, int e, double value, float fvalue, bool have_float) {
  void* p = dest.element(e);
  switch (dest.type()) {
    case Ref::Type::Int: {
      double t = std::trunc(value);
      int i = t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? int(-2147483647 - 1) : int(t);
      std::memcpy(p, &i, sizeof i);
      break;
    }
    case Ref::Type::Float: {
      float f = have_float ? fvalue : float(value);
      std::memcpy(p, &f, sizeof f);
      break;
    }
    case Ref::Type::Double:
      std::memcpy(p, &value, sizeof value);
      break;
    case Ref::Type::Chars:
      throw FormatError("a numeric field read into a text destination");
  }
}

void read_integer(std::string_view card, std::size_t col, int w, const Ref& dest, int e) {
  char buf[kDigitsCap];
  int n = 0;
  if (!compact(card, col, w, buf, n)) field_error(card, col, w, "is not an integer");
  int k = 0;
  bool neg = false;
  if (k < n && (buf[k] == '+' || buf[k] == '-')) neg = buf[k++] == '-';
  for (int i = k; i < n; ++i)
    if (!digit(buf[i])) field_error(card, col, w, "is not an integer");
  long long v = 0;
  for (int i = k; i < n; ++i) {
    v = v * 10 + (buf[i] - '0');
    if (v > 2147483648LL) field_error(card, col, w, "is out of range");
  }
  if (!neg && v > 2147483647LL) field_error(card, col, w, "is out of range");
  if (neg) v = -v;
  if (dest.type() == Ref::Type::Int) {
    int i = int(v);
    std::memcpy(dest.element(e), &i, sizeof i);
  } else {
    store_number(dest, e, double(v), float(v), true);
  }
}

// Fw.d: [sign] digits [. digits] [exponent], the exponent being E, D (either case) or a
// bare sign followed by its digits. Without a point the last d digits are decimals.
void read_real(std::string_view card, std::size_t col, int w, int d, const Ref& dest, int e) {
  char buf[kDigitsCap];
  int n = 0;
  if (!compact(card, col, w, buf, n)) field_error(card, col, w, "is not a number");
  // The number rewritten for from_chars: "-ddd.ddde<exp>".
  char num[kDigitsCap + 16];
  int m = 0;
  int k = 0;
  bool negative = false;
  if (k < n && (buf[k] == '+' || buf[k] == '-')) {
    negative = buf[k] == '-';
    if (negative) num[m++] = '-';
    ++k;
  }
  int mantissa_digits = 0;
  bool point = false;
  // The digits as an integer too, while it is exact (at most 19 significant digits),
  // and the number of them after the point.
  unsigned long long mantissa_value = 0;
  int significant = 0;
  int after_point = 0;
  auto take_digit = [&](char c) {
    num[m++] = c;
    ++mantissa_digits;
    if (significant < 20 && (significant > 0 || c != '0')) {
      ++significant;
      mantissa_value = mantissa_value * 10 + unsigned(c - '0');
    }
  };
  while (k < n && digit(buf[k])) take_digit(buf[k++]);
  if (k < n && buf[k] == '.') {
    point = true;
    num[m++] = buf[k++];
    while (k < n && digit(buf[k])) {
      take_digit(buf[k++]);
      ++after_point;
    }
  }
  long exponent = 0;
  if (k < n) {
    char c = buf[k];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++k;
    } else if (c != '+' && c != '-') {
      field_error(card, col, w, "is not a number");
    }
    bool eneg = false;
    if (k < n && (buf[k] == '+' || buf[k] == '-')) eneg = buf[k++] == '-';
    if (k >= n) field_error(card, col, w, "is not a number");
    for (; k < n; ++k) {
      if (!digit(buf[k])) field_error(card, col, w, "is not a number");
      if (exponent < 100000) exponent = exponent * 10 + (buf[k] - '0');
    }
    if (eneg) exponent = -exponent;
  }
  if (mantissa_digits == 0) {
    // All blank, or a sign alone: zero. A point or an exponent without digits is not.
    bool only_sign = n == 1 && (buf[0] == '+' || buf[0] == '-');
    if (n != 0 && !only_sign) field_error(card, col, w, "is not a number");
    store_number(dest, e, 0.0, 0.0f, true);
    return;
  }
  if (!point) exponent -= d;
  // The value is mantissa_value * 10^scale. While both factors are exact in the
  // destination's arithmetic, one multiplication or division rounds it correctly, as
  // the general conversion below does.
  if (detail::shortcuts && significant < 20) {
    const long scale = exponent - after_point;
    if (dest.type() == Ref::Type::Float) {
      if (mantissa_value <= (1ULL << 24) && scale >= -10 && scale <= 10) {
        float f = float(mantissa_value);
        f = scale >= 0 ? f * kPow10f[scale] : f / kPow10f[-scale];
        if (negative) f = -f;
        store_number(dest, e, double(f), f, true);
        return;
      }
    } else if (mantissa_value <= (1ULL << 53) && scale >= -22 && scale <= 22) {
      double dv = double(mantissa_value);
      dv = scale >= 0 ? dv * kPow10d[scale] : dv / kPow10d[-scale];
      if (negative) dv = -dv;
      if (dest.type() == Ref::Type::Int && !(std::fabs(dv) < 2147483648.0))
        field_error(card, col, w, "is out of range");
      store_number(dest, e, dv, float(dv), false);
      return;
    }
  }
  const int mantissa_end = m;
  num[m++] = 'e';
  auto r = std::to_chars(num + m, num + sizeof num, exponent);
  m = int(r.ptr - num);

  // Beyond the range of the destination: too large is an error, too small is zero.
  auto beyond_range = [&] {
    double mantissa = 0;
    std::from_chars(num, num + mantissa_end, mantissa);
    if (mantissa != 0 && std::log10(std::fabs(mantissa)) + double(exponent) > 0)
      field_error(card, col, w, "is out of range");
  };
  // The number correctly rounded to float or to double.
  auto convert = [&](auto& v) {
    auto res = std::from_chars(num, num + m, v);
    if (res.ec == std::errc::result_out_of_range) {
      beyond_range();
      v = 0;
    } else if (res.ec != std::errc() || res.ptr != num + m) {
      field_error(card, col, w, "is not a number");
    }
  };
  if (dest.type() == Ref::Type::Float) {
    float f = 0;
    convert(f);
    store_number(dest, e, double(f), f, true);
  } else {
    double dv = 0;
    convert(dv);
    if (dest.type() == Ref::Type::Int && !(std::fabs(dv) < 2147483648.0)) field_error(card, col, w, "is out of range");
    store_number(dest, e, dv, float(dv), false);
  }
}

// Aw into a text of len characters: the rightmost len columns when the field is at
// least as wide, else the w columns followed by blanks. Numeric destinations hold
// their four characters (the blank pattern of a real).
void read_text(std::string_view card, std::size_t col, int w, const Ref& dest, int e) {
  int len = dest.type() == Ref::Type::Chars ? dest.text_size() : 4;
  char tmp[8];
  char* p = dest.type() == Ref::Type::Chars ? static_cast<char*>(dest.element(e)) : tmp;
  if (w >= len) {
    std::size_t first = col + std::size_t(w - len);
    if (first + std::size_t(len) <= card.size())
      detail::copy_short(p, card.data() + first, std::size_t(len));
    else
      for (int i = 0; i < len; ++i) p[i] = column(card, first + std::size_t(i));
  } else {
    for (int i = 0; i < w; ++i) p[i] = column(card, col + std::size_t(i));
    for (int i = w; i < len; ++i) p[i] = ' ';
  }
  if (dest.type() != Ref::Type::Chars) std::memcpy(dest.element(e), tmp, 4);
}

// The columns of a field when they can be taken as they stand: inside the card, or
// wholly past its end (blank). nullptr for a field that runs over the end of the card.
constexpr int kQuickWidth = 32;
constexpr char kBlankField[kQuickWidth + 1] = "                                ";
inline const char* quick_columns(std::string_view card, std::size_t col, int w) {
  if (col + std::size_t(w) <= card.size()) return card.data() + col;
  if (col >= card.size() && w <= kQuickWidth) return kBlankField;
  return nullptr;
}

// The common shapes of numeric fields, read without branching on each column: digits
// and blanks with a leading sign and, for reals, one decimal point. Returns false for
// anything else (an exponent, too many digits, a value not exact in the destination's
// arithmetic, a fault), which the general readers above then take.
//
// Each character has a class bit (none for a blank) and the classes it rules out for the
// characters after it: a sign only comes first, a point only once, and a character of
// no class is never allowed.
enum : std::uint8_t { kDigitBit = 1, kPointBit = 2, kSignBit = 4, kOtherBit = 8 };
struct ColumnClass {
  std::uint8_t bit;
  std::uint8_t rules_out;
};
constexpr std::array<ColumnClass, 256> make_column_classes() {
  std::array<ColumnClass, 256> t{};
  for (int c = 0; c < 256; ++c) t[std::size_t(c)] = {kOtherBit, 0};
  t[' '] = {0, 0};
  for (int c = '0'; c <= '9'; ++c) t[std::size_t(c)] = {kDigitBit, kSignBit};
  t['.'] = {kPointBit, kSignBit | kPointBit};
  t['+'] = t['-'] = {kSignBit, kSignBit};
  return t;
}
constexpr std::array<ColumnClass, 256> kColumnClass = make_column_classes();
// Fields no wider than this hold at most 19 digits, which an unsigned 64-bit integer
// keeps exactly.
constexpr int kQuickDigits = 19;

struct QuickNumber {
  unsigned long long value = 0;  // the digits as an integer
  unsigned after_point = 0;      // digits after the point
  unsigned seen = 0;             // class bits met
  bool negative = false;
};

// false when the field is not of the common shape.
inline bool scan_number(const char* p, int w, QuickNumber& q) {
  unsigned long long v = 0;
  unsigned after = 0, seen = 0, bad = 0, ruled_out = kOtherBit, minus = 0;
  for (int i = 0; i < w; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    const ColumnClass k = kColumnClass[c];
    bad |= k.bit & ruled_out;
    ruled_out |= k.rules_out;
    seen |= k.bit;
    minus |= c == '-';
    const unsigned is_digit = k.bit & kDigitBit;
    const unsigned long long next = v * 10 + (c - '0');
    v = is_digit ? next : v;
    after += is_digit & (seen >> 1);  // kPointBit, once the point has been met
  }
  q.value = v;
  q.after_point = after;
  q.seen = seen;
  q.negative = minus != 0;
  return bad == 0;
}

bool quick_integer(const char* p, int w, const Ref& dest, int e) {
  if (dest.type() == Ref::Type::Chars || w > kQuickDigits) return false;
  QuickNumber q;
  if (!scan_number(p, w, q) || (q.seen & kPointBit) || q.value > 2147483647ULL + q.negative) return false;
  const long long n = q.negative ? -(long long)q.value : (long long)q.value;
  if (dest.type() == Ref::Type::Int) {
    int i = int(n);
    std::memcpy(dest.element(e), &i, sizeof i);
  } else {
    store_number(dest, e, double(n), float(n), true);
  }
  return true;
}

bool quick_real(const char* p, int w, int d, const Ref& dest, int e) {
  if (dest.type() == Ref::Type::Chars || w > kQuickDigits) return false;
  QuickNumber q;
  if (!scan_number(p, w, q)) return false;
  const bool point = (q.seen & kPointBit) != 0;
  if (!(q.seen & kDigitBit)) {
    if (point) return false;  // a point without digits is not a number
    store_number(dest, e, 0.0, 0.0f, true);
    return true;
  }
  const unsigned decimals = point ? q.after_point : unsigned(d);
  const unsigned long long v = q.value;
  if (dest.type() == Ref::Type::Float) {
    if (v > (1ULL << 24) || decimals > 10) return false;
    float f = float(v) / kPow10f[decimals];
    if (q.negative) f = -f;
    store_number(dest, e, double(f), f, true);
    return true;
  }
  if (v > (1ULL << 53) || decimals > 22) return false;
  double dv = double(v) / kPow10d[decimals];
  if (q.negative) dv = -dv;
  if (dest.type() == Ref::Type::Int && !(std::fabs(dv) < 2147483648.0)) return false;
  store_number(dest, e, dv, float(dv), false);
  return true;
}

}  // namespace

void read(const Format& f, std::string_view card, std::initializer_list<Ref> dests) {
  const Ref* dest = dests.begin();
  const Ref* dest_end = dests.end();
  int element = 0;
  auto skip_empty = [&] {
    while (dest != dest_end && element >= dest->count()) {
      ++dest;
      element = 0;
    }
  };
  skip_empty();

  detail::Cursor cursor(f);
  std::size_t col = 0;
  for (;;) {
    const Format::Item* it = cursor.next();
    if (it == nullptr) {
      if (dest == dest_end) return;
      throw FormatError("edit-descriptor list \"" + std::string(f.text()) +
                        "\" has fewer fields than destinations on one card");
    }
    switch (it->kind) {
      case Kind::X:
        col += std::size_t(it->width);
        break;
      case Kind::T:
        col = std::size_t(it->width - 1);
        break;
      case Kind::Literal:
        col += std::size_t(it->literal_length);
        break;
      case Kind::Dollar:
        break;
      case Kind::Slash:
        throw FormatError("edit-descriptor list \"" + std::string(f.text()) + "\": '/' is not used on input");
      default: {
        if (dest == dest_end) return;
        int w = it->width;
        switch (it->kind) {
          case Kind::A:
            if (w == 0) w = dest->type() == Ref::Type::Chars ? dest->text_size() : 4;
            read_text(card, col, w, *dest, element);
            break;
          case Kind::I: {
            const char* p = detail::shortcuts ? quick_columns(card, col, w) : nullptr;
            if (p == nullptr || !quick_integer(p, w, *dest, element)) read_integer(card, col, w, *dest, element);
            break;
          }
          default: {
            const char* p = detail::shortcuts ? quick_columns(card, col, w) : nullptr;
            if (p == nullptr || !quick_real(p, w, it->decimals, *dest, element))
              read_real(card, col, w, it->decimals, *dest, element);
            break;
          }
        }
        col += std::size_t(w);
        ++element;
        skip_empty();
        break;
      }
    }
  }
}

}  // namespace cards
