// The card engine's shortcuts for common fields against its general conversions: every
// descriptor kind (I, F, E, A), every width from 1 to 24 and every number of decimals,
// with zeros, negative values, rounding ties, values near a tie, overflows, huge and
// tiny values, integers through real fields and reals through integer fields, blanks,
// signs, exponents and faults, written and read once with the shortcuts and once
// without. Both must give the same text, the same stored bits and the same errors, and
// the values they once disagreed on round on their exact binary value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "cards/engine.h"

namespace {

using cards::Format;

// The texts one after the other (built by appending, which optimised builds of string
// sums warn about falsely).
template <class... T>
std::string cat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}
std::string num(int n) { return std::to_string(n); }
using cards::Overflow;

// Runs f with the shortcuts on or off, and turns them back on afterwards.
template <class F>
auto with_shortcuts(bool on, F&& f) {
  struct Restore {
    ~Restore() { cards::detail::shortcuts = true; }
  } restore;
  cards::detail::shortcuts = on;
  return f();
}

// What writing gives: the text, or the error of a misuse.
std::string write_both(const Format& f, const cards::Val& v, bool shortcuts) {
  return with_shortcuts(shortcuts, [&] {
    try {
      std::string s;
      cards::format_into(s, f, {v});
      return s;
    } catch (const cards::FormatError& e) {
      return cat("FormatError: ", e.what());
    }
  });
}

// Real values: every class the writer distinguishes.
std::vector<double> real_values() {
  std::vector<double> v = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           0.5,
                           -0.5,
                           1.5,
                           2.5,
                           -2.5,
                           9.5,
                           99.5,
                           0.25,
                           0.75,
                           0.125,
                           -0.375,
                           0.0625,
                           0.95,
                           0.995,
                           1.005,
                           2.675,
                           0.145,
                           1.115,
                           123.456,
                           -123.456,
                           999.999,
                           1234567.0,
                           1e7,
                           1e10,
                           1e15,
                           4503599627370495.5,
                           4503599627370496.0,
                           9007199254740993.0,
                           1e20,
                           1e22,
                           1e23,
                           1e300,
                           1e-7,
                           1e-20,
                           5e-324,
                           3.4028234663852886e38,
                           1.35e-19,
                           std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  // Exact binary ties at every decimal position: odd multiples of 2^-k.
  for (int k = 1; k <= 12; ++k)
    for (int j : {1, 3, 5, 7, 1023, 4097}) {
      v.push_back(std::ldexp(double(j), -k));
      v.push_back(-std::ldexp(double(j), -k) * 3.0);
    }
  // Values a hair off a decimal tie, as doubles and as the floats the program holds:
  // (n + 1/2) / 10^d rounded to binary.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int d = 0; d <= 8; ++d)
    for (int i = 0; i < 12; ++i) {
      const double n = double(next() % 100000u);
      const double x = (n + 0.5) / std::pow(10.0, d);
      v.push_back(x);
      v.push_back(-x);
      v.push_back(double(float(x)));
      v.push_back(std::nextafter(x, 0.0));
      v.push_back(std::nextafter(x, 1e300));
    }
  // Near the overflow of every width.
  for (int w = 1; w <= 24; ++w) {
    const double p = std::pow(10.0, w);
    for (double x : {p, p - 0.5, p - 1.0, p / 10.0 - 0.5, p / 10.0 - 0.05, -p / 10.0, -p / 100.0 + 0.5}) v.push_back(x);
  }
  return v;
}

// Fw.d or Ew.d fields of every width and number of decimals, with both overflow rules.
void expect_real_fields_alike(char kind) {
  const std::vector<double> values = real_values();
  int compared = 0;
  for (int w = 1; w <= 24; ++w)
    for (int d = kind == 'E' ? 1 : 0; d <= w; ++d)
      for (Overflow rule : {Overflow::Asterisks, Overflow::FewerDecimals}) {
        const std::string list = cat("(", std::string(1, kind), num(w), ".", num(d), ")");
        const Format f(list, rule);
        for (double x : values) {
          for (const cards::Val& v : {cards::Val(x), cards::Val(float(x))}) {
            const std::string fast = write_both(f, v, true);
            const std::string general = write_both(f, v, false);
            if (fast != general) {
              ADD_FAILURE() << list << (rule == Overflow::FewerDecimals ? " fewer decimals" : "") << " of "
                            << std::hexfloat << v.as_real(0) << std::defaultfloat << " (" << v.as_real(0)
                            << "): shortcut \"" << fast << "\", general \"" << general << "\"";
              return;
            }
            ++compared;
          }
        }
      }
  EXPECT_GT(compared, 100000);
}

// Values the two ways once wrote differently, with their hand-rounded fields: a double a
// hair below a decimal tie whose product with 10^d rounds to the tie (the shortcut
// rounded it up), and one whose nearest decimal at one more digit ends in 5 without
// being its exact value (the general conversion took it for a tie).
TEST(CardsShortcuts, NearTiesRoundOnTheirExactValue) {
  struct Case {
    const char* list;
    double value;
    const char* field;
  };
  for (const Case& c : {Case{"(F2.1)", 0.95, ".9"}, Case{"(F4.1)", 0.95, " 0.9"}, Case{"(F3.2)", 0.145, ".14"},
                        Case{"(F5.2)", -0.145, "-0.14"}, Case{"(F4.2)", 0.125, "0.13"}, Case{"(F3.0)", 2.5, " 3."},
                        Case{"(F4.1)", double(0.95f), " 0.9"}, Case{"(F4.1)", double(0.25f), " 0.3"},
                        Case{"(E10.2)", 0.145, "  0.14E+00"}})
    for (bool shortcuts : {true, false})
      EXPECT_EQ(write_both(Format(c.list), cards::Val(c.value), shortcuts), cat(c.field, "\n"))
          << c.list << " " << c.value << (shortcuts ? " with" : " without") << " shortcuts";
}

TEST(CardsShortcuts, FixedFieldsAreWrittenAlikeBothWays) { expect_real_fields_alike('F'); }
TEST(CardsShortcuts, ExponentFieldsAreWrittenAlikeBothWays) { expect_real_fields_alike('E'); }

TEST(CardsShortcuts, IntegerAndTextFieldsAreWrittenAlikeBothWays) {
  std::vector<cards::Val> values;
  for (long n : {0L, 1L, -1L, 9L, 10L, -10L, 99L, 12345L, 2147483647L, -2147483647L - 1, 999999999999999999L,
                 -999999999999999999L, std::numeric_limits<long>::min(), std::numeric_limits<long>::max()})
    values.emplace_back(n);
  for (int k = 0; k <= 18; ++k) {
    long p = 1;
    for (int i = 0; i < k; ++i) p *= 10;
    values.emplace_back(p - 1);
    values.emplace_back(-p);
  }
  for (double x : {2.7, -2.7, 0.99, -0.0, 1e19, -1e19, 9.0e18, std::numeric_limits<double>::quiet_NaN()})
    values.emplace_back(x);
  const std::string long_text(30, 'Q');
  for (const char* t : {"", "A", "ABCD", "  X ", long_text.c_str()}) values.emplace_back(t);
  values.emplace_back(cards::Text4("STN1"));
  for (char kind : {'I', 'A'})
    for (int w = kind == 'A' ? 0 : 1; w <= 24; ++w) {
      const std::string list = cat("(", std::string(1, kind), w == 0 ? std::string() : num(w), ")");
      const Format f(list);
      for (const cards::Val& v : values) {
        const std::string fast = write_both(f, v, true), general = write_both(f, v, false);
        EXPECT_EQ(fast, general) << list << " of value " << int(v.type()) << " " << v.as_text(0);
      }
    }
}

// What reading gives: the stored bits, or the error with its columns.
template <class T>
std::string read_both(const Format& f, const std::string& card, bool shortcuts) {
  return with_shortcuts(shortcuts, [&] {
    T value{};
    try {
      cards::read(f, card, value);
    } catch (const cards::FieldError& e) {
      return cat("FieldError ", num(e.first_column), "-", num(e.last_column), " ", e.what());
    }
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::string s = "value";
    for (unsigned char b : bytes) s += cat(" ", num(int(b)));
    return s;
  });
}

// Fw.d and Iw fields of every width and number of decimals into integer, single and
// double destinations: digits, implied and explicit decimals, signs, blanks inside,
// exponents of every form, values beyond the exact range of a float or a double, and
// faults; right- and left-justified, on whole cards and on cards cut short inside or
// before the field.
TEST(CardsShortcuts, NumericFieldsAreReadAlikeBothWays) {
  const std::vector<std::string> fields = {
      "", "0", "5", "-5", "+5", "-0", "12", "123", "-123", "000123", "1.5", "-1.5", ".5", "-.5", "5.", "0.1", "1 2",
      " 1 . 5", "- 7", "12345678901234567890", "9999999999999999999", "99999999999999999999999", "16777216",
      "16777217", "123456789", "2147483647", "2147483648", "-2147483648", "-2147483649", "9007199254740993",
      "4294967296", "0.000001", "3.4028236E38", "1E39", "1E2", "1e2", "1.5E-3", "1.5D2", "1.5d2", "1.5+2", "1.5-2",
      "-1.5E+02", "1E", "E5", "-", "+", ".", "-.", "+-1", "1..2", "1-2", "1.2.3", "abc", "1x", "x1", "1,5", "\t5",
      "0.00000000000000000001", "12345.678901234567", "1E-45", "1E-400", "7E22", "7E23", "123456789012E-12"};
  int compared = 0;
  for (int w = 1; w <= 24; ++w) {
    for (int d = 0; d <= w; ++d) {
      const Format real(cat("(2X,F", num(w), ".", num(d), ")"));
      const Format integer(cat("(2X,I", num(w), ")"));
      for (const std::string& field : fields) {
        if (field.size() > std::size_t(w)) continue;
        const std::string pad(std::size_t(w) - field.size(), ' ');
        for (const std::string& columns : {cat(pad, field), cat(field, pad)}) {
          const std::string whole = cat("  ", columns, "  7");
          for (std::size_t length : {whole.size(), std::size_t(w) + 1, std::size_t(2), std::size_t(0)}) {
            const std::string card = whole.substr(0, std::min(length, whole.size()));
            SCOPED_TRACE(cat("F", num(w), ".", num(d), " card \"", card, "\""));
            EXPECT_EQ(read_both<float>(real, card, true), read_both<float>(real, card, false));
            EXPECT_EQ(read_both<double>(real, card, true), read_both<double>(real, card, false));
            EXPECT_EQ(read_both<int>(real, card, true), read_both<int>(real, card, false));
            if (d == 0) {
              EXPECT_EQ(read_both<int>(integer, card, true), read_both<int>(integer, card, false));
              EXPECT_EQ(read_both<float>(integer, card, true), read_both<float>(integer, card, false));
            }
            ++compared;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 10000);
}

}  // namespace
