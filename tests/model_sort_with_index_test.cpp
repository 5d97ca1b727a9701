// The sort with carried index: order, carried positions, the fixed gap sequence (seen
// in how equal values are permuted), and the bounds of the arrays.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "locate/model/model.h"

using locate::SORT_WITH_INDEX;

namespace {

// 1-based arrays with sentinels in slot 0 and behind slot n.
struct Arrays {
  std::vector<float> values;
  std::vector<int> key;
  explicit Arrays(const std::vector<float>& v) : values(v.size() + 2, -777.0f), key(v.size() + 2, -9) {
    std::copy(v.begin(), v.end(), values.begin() + 1);
  }
  void sort(int n) { SORT_WITH_INDEX(values.data(), key.data(), n); }
  std::vector<float> sorted(int n) const { return {values.begin() + 1, values.begin() + 1 + n}; }
  std::vector<int> keys(int n) const { return {key.begin() + 1, key.begin() + 1 + n}; }
};

}  // namespace

TEST(SortWithIndex, OrdersAndCarriesPositions) {
  struct Case {
    std::vector<float> in;
    std::vector<float> out;
    std::vector<int> key;
  };
  const Case cases[] = {
      // Equal values are permuted by the wide gaps: gap 3 exchanges 3.0 with the last 1.0.
      {{3.0f, 1.0f, 2.0f, 1.0f}, {1.0f, 1.0f, 2.0f, 3.0f}, {4, 2, 3, 1}},
      {{2, 1, 1}, {1, 1, 2}, {2, 3, 1}},
      {{5}, {5}, {1}},
      {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {{350, 10, 185.5f, -4, 90, 10}, {-4, 10, 10, 90, 185.5f, 350}, {4, 2, 6, 5, 3, 1}},
  };
  for (const Case& c : cases) {
    Arrays a(c.in);
    const int n = int(c.in.size());
    a.sort(n);
    EXPECT_EQ(a.sorted(n), c.out);
    EXPECT_EQ(a.keys(n), c.key);
    // Nothing outside 1..n is touched.
    EXPECT_EQ(a.values.front(), -777.0f);
    EXPECT_EQ(a.values.back(), -777.0f);
    EXPECT_EQ(a.key.front(), -9);
    EXPECT_EQ(a.key.back(), -9);
  }
}

TEST(SortWithIndex, NothingChangesForNoValues) {
  for (int n : {0, -1}) {
    Arrays a({4, 3, 2});
    a.sort(n);
    EXPECT_EQ(a.sorted(3), (std::vector<float>{4, 3, 2}));
    EXPECT_EQ(a.keys(3), (std::vector<int>{-9, -9, -9}));  // not even initialised
  }
}

// Long arrays (gaps 25, 7, 3, 1 for 100 values; 9, 5, 3, 1 for 32): sorted, and the key
// is a permutation that maps each sorted value back to its original slot.
TEST(SortWithIndex, LongArraysWithRepeatedValues) {
  for (int n : {15, 16, 32, 100, 101}) {
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i) in[i] = float((i * 37 + 11) % 23);  // many repeats
    Arrays a(in);
    a.sort(n);
    std::vector<float> expected = in;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(a.sorted(n), expected) << n;
    std::vector<int> k = a.keys(n);
    for (int i = 1; i <= n; ++i) EXPECT_EQ(a.values[i], in[k[i - 1] - 1]) << n << " " << i;
    std::sort(k.begin(), k.end());
    for (int i = 1; i <= n; ++i) EXPECT_EQ(k[i - 1], i);
  }
}
