// In-place ascending sort by diminishing-gap insertion, carrying the original positions.
#include "locate/model/model.h"

namespace locate {

void SORT_WITH_INDEX(float* values, int* key, int n) {
  if (n < 1) return;
  for (int i = 1; i <= n; ++i) key[i] = i;

  int m = n;
  for (;;) {
    // Gaps shrink to about a quarter (an eighth while wide), always odd, ending at 1.
    if (m > 15) {
      m = 2 * (m / 8) + 1;
    } else if (m >= 2) {
      m = 2 * (m / 4) + 1;
    } else {
      return;
    }
    for (int j = 1; j <= n - m; ++j) {
      // Strictly greater: equal neighbours at this gap are never exchanged.
      for (int i = j; i >= 1 && values[i] > values[i + m]; i -= m) {
        const float v = values[i];
        values[i] = values[i + m];
        values[i + m] = v;
        const int k = key[i];
        key[i] = key[i + m];
        key[i + m] = k;
      }
    }
  }
}

}  // namespace locate
