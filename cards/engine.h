// Internals of the card engine shared by the compiler, the reader and the writer.
#pragma once

#include <cstdint>
#include <cstring>

#include "cards/cards.h"

namespace cards::detail {

inline constexpr int kMaxDepth = 8;        // nesting of parenthesised groups
inline constexpr int kMaxWidth = 100000;   // widths, counts and columns
inline constexpr int kMaxDecimals = 40;

// Walks a compiled list item by item, expanding repeat counts and groups (or its
// unrolled steps, when it has them). next()
// returns the next elementary edit (a data descriptor, X, T, "/", a literal or "$"), or
// nullptr when the list is used up; revert() continues at the reversion point.
class Cursor {
 public:
  explicit Cursor(const Format& f) {
    if (!f.steps().empty()) {
      unrolled_ = true;
      items_ = f.steps().data();
      n_ = int(f.steps().size());
      rev_ = f.steps_reversion_point();
    } else {
      items_ = f.items().data();
      n_ = int(f.items().size());
      rev_ = f.reversion_point();
    }
  }

  const Format::Item* next() {
    if (unrolled_) return pos_ < n_ ? &items_[pos_++] : nullptr;
    for (;;) {
      if (pos_ >= n_) return nullptr;
      const Format::Item& it = items_[pos_];
      switch (it.kind) {
        case Format::Kind::GroupBegin:
          begin_[depth_] = pos_;
          left_[depth_] = it.repeat;
          ++depth_;
          ++pos_;
          continue;
        case Format::Kind::GroupEnd:
          if (--left_[depth_ - 1] > 0) {
            pos_ = begin_[depth_ - 1] + 1;
          } else {
            --depth_;
            ++pos_;
          }
          continue;
        default:
          if (done_ < it.repeat) {
            ++done_;
            return &it;
          }
          done_ = 0;
          ++pos_;
          continue;
      }
    }
  }

  void revert() {
    pos_ = rev_;
    depth_ = 0;
    done_ = 0;
  }

 private:
  bool unrolled_ = false;  // items_ are the steps of the list, every one of repeat 1
  const Format::Item* items_;
  int n_;
  int rev_;
  int pos_ = 0;
  int done_ = 0;  // repetitions of items_[pos_] already returned
  int depth_ = 0;
  int begin_[kMaxDepth + 1] = {};
  int left_[kMaxDepth + 1] = {};
};

// Copies n bytes of a field or a word: inline, without a library call, for n <= 16.
inline void copy_short(char* dst, const char* src, std::size_t n) {
  if (n >= 8) {
    if (n > 16) {
      std::memcpy(dst, src, n);
      return;
    }
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n > 0) {
    const char first = src[0], middle = src[n / 2], last = src[n - 1];
    dst[0] = first;
    dst[n / 2] = middle;
    dst[n - 1] = last;
  }
}

// The writer and the reader take shortcuts for the common fields beside their general
// conversions: the writer builds Iw and Fw.d of at most 8 columns in a register and
// rounds Fw.d of values whose scaled digits fit a double on that double; the reader
// scans fields of digits, blanks, a sign and a point in one pass, and scales a number
// whose digits and power of ten are exact in the destination's arithmetic by one
// multiplication or division. Off, every field goes through the
// general conversions: the tests that prove both give the same fields turn it off,
// nothing else does.
inline bool shortcuts = true;

inline bool is_data(Format::Kind k) {
  return k == Format::Kind::A || k == Format::Kind::I || k == Format::Kind::F || k == Format::Kind::E;
}

}  // namespace cards::detail
