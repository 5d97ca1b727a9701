// Energy class XMAG/CLAS and magnitude FMAG/MAG against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "locate/report/report.h"

namespace {

struct Card {
  float amx, prx, calx, s_minus_p, period, delta;
};

std::unique_ptr<locate::RunData> event(std::initializer_list<Card> cards) {
  auto rd = std::make_unique<locate::RunData>();
  rd->STATION_COUNT = 1;
  rd->FMGC(1) = 0.0f;
  int i = 0;
  for (const Card& c : cards) {
    ++i;
    rd->AMX(i) = c.amx;
    rd->PRX(i) = c.prx;
    rd->CALX(i) = c.calx;
    rd->S_MINUS_P_SEC(i) = c.s_minus_p;
    rd->PERIOD(i) = c.period;
    rd->DELTA(i) = c.delta;
    rd->PHASE_STATION_INDEX(i) = 1;
  }
  rd->PHASE_CARD_COUNT = i;
  return rd;
}

// XMAG of one reading. The ground amplitude A = (AMX + PRX) / G with the gain
// G = 1200 / 10^(dB/20); XMAG = 1.8 (log10(A/100) + 2.1 log10(8 T)) + 0.7.
TEST(Magnitudes, EnergyClassOfOneReading) {
  struct Case {
    Card card;
    float xmag;  // 0.1: no value
  };
  const Case cases[] = {
      // CALX 100 is 0 dB (G = 1200): A = 1, T = 12.5 s: 1.8 (-2 + 2.1 * 2) + 0.7 = 4.66.
      {{1200, 0, 100, 12.5f, 0, 50}, 4.66f},
      // Both amplitudes enter: 600 + 600 counts give the same A = 1.
      {{600, 600, 100, 12.5f, 0, 50}, 4.66f},
      // CALX 120 is 20 dB (G = 120): 60 + 60 counts give A = 1.
      {{60, 60, 120, 12.5f, 0, 50}, 4.66f},
      // CALX 0 is 30 dB (G = 37.947): 379.47 counts give A = 10: 1.8 (-1 + 4.2) + 0.7 = 6.46.
      {{379.47f, 0, 0, 12.5f, 0, 50}, 6.46f},
      // T = 1.25 s: log10(10) = 1, so 1.8 (-2 + 2.1) + 0.7 = 0.88.
      {{1200, 0, 100, 1.25f, 0, 50}, 0.88f},
      // No value: no amplitude, A not above 0.1, S-P interval not above 0.1 s.
      {{0, 0, 100, 12.5f, 0, 50}, 0.1f},
      {{120, 0, 100, 12.5f, 0, 50}, 0.1f},
      {{1200, 0, 100, 0.1f, 0, 50}, 0.1f},
      {{1200, 0, 100, -3.0f, 0, 50}, 0.1f},
  };
  for (const Case& c : cases) {
    auto rd = event({c.card});
    rd->CLAS = 9.9f;
    locate::COMPUTE_MAGNITUDES(*rd);
    EXPECT_NEAR(rd->XMAG(1), c.xmag, 1e-3) << c.card.amx << " " << c.card.calx << " " << c.card.s_minus_p;
    const bool has_value = c.xmag != 0.1f;
    EXPECT_EQ(rd->NM, has_value ? 1 : 0);
    // Without a value the event keeps the CLAS it had while it iterates; its final
    // magnitudes have CLAS 0.
    EXPECT_NEAR(rd->CLAS, has_value ? c.xmag : 9.9f, 1e-3);
    rd->FINAL_REPORT_FLAG = 1;
    locate::COMPUTE_MAGNITUDES(*rd);
    EXPECT_NEAR(rd->CLAS, has_value ? c.xmag : 0.0f, 1e-3);
    // The attenuation code is kept as read and copied for the report.
    EXPECT_EQ(rd->CALX(1), c.card.calx);
    EXPECT_EQ(rd->CALX_COPY(1), c.card.calx);
  }
}

// FMAG = FMGC + calibration(trunc(DELTA / 5)) + log10(AMX / PERIOD) - 2.
TEST(Magnitudes, MagnitudeOfOneReading) {
  struct Case {
    float delta, amx, period, fmgc;
    float fmag;  // 0.1: no value
  };
  const Case cases[] = {
      {12.0f, 10, 0.1f, 0.0f, 3.24f},     // entry 2: 3.24 + 2 - 2
      {300.0f, 10, 0.1f, 0.0f, 5.20f},    // entry 60, the last
      {299.9f, 10, 0.1f, 0.0f, 5.22f},    // entry 59
      {300.5f, 10, 0.1f, 0.0f, 0.1f},     // beyond the table: no value
      {3.0f, 10, 0.1f, 0.0f, 3.14f},      // closer than 5 km: the 5-10 km entry
      {5.0f, 10, 0.1f, 0.0f, 3.14f},      // entry 1
      {104.9f, 10, 0.1f, 0.0f, 4.67f},    // entry 20
      {12.0f, 1000, 1.0f, 0.0f, 4.24f},   // log10(1000) = 3
      {12.0f, 10, 0.1f, 0.35f, 3.59f},    // the station's FMGC is added
      {12.0f, 0, 0.1f, 0.0f, 0.1f},       // no amplitude
      {12.0f, 10, 0.0f, 0.0f, 0.1f},      // no period
  };
  for (const Case& c : cases) {
    auto rd = event({{c.amx, 0, 100, 0, c.period, c.delta}});
    rd->FMGC(1) = c.fmgc;
    rd->XMGC(1) = 7.0f;  // not used by either magnitude
    locate::COMPUTE_MAGNITUDES(*rd);
    EXPECT_NEAR(rd->FMAG(1), c.fmag, 1e-4) << c.delta << " " << c.amx << " " << c.period;
    EXPECT_NEAR(rd->MAG, c.fmag == 0.1f ? 0.0f : c.fmag, 1e-4) << c.delta;
  }
}

TEST(Magnitudes, EventMeansCountOnlyReadingsWithAValue) {
  auto rd = event({
      {1200, 0, 100, 12.5f, 0.1f, 12},   // XMAG 4.66; FMAG 3.24 + log10(12000) - 2 = 5.319
      {0, 0, 100, 12.5f, 0.0f, 40},      // neither
      {1200, 0, 100, 1.25f, 0.0f, 60},   // XMAG 0.88; no period, no FMAG
      {10, 0, 100, 0.0f, 0.1f, 12},      // no XMAG (S-P 0); FMAG 3.24
  });
  locate::COMPUTE_MAGNITUDES(*rd);
  EXPECT_EQ(rd->NM, 2);
  EXPECT_NEAR(rd->CLAS, (4.66 + 0.88) / 2, 1e-3);
  EXPECT_NEAR(rd->MAG, ((3.24 + std::log10(12000.0) - 2.0) + 3.24) / 2, 1e-3);
  EXPECT_FLOAT_EQ(rd->XMAG(2), 0.1f);
  EXPECT_FLOAT_EQ(rd->FMAG(2), 0.1f);
  EXPECT_FLOAT_EQ(rd->XMAG(4), 0.1f);
  EXPECT_FLOAT_EQ(rd->FMAG(3), 0.1f);
}

TEST(Magnitudes, NoPeriodAnywhereGivesMagZero) {
  auto rd = event({{1200, 0, 100, 12.5f, 0, 12}, {600, 600, 100, 12.5f, 0, 30}});
  rd->MAG = 3.3f;
  locate::COMPUTE_MAGNITUDES(*rd);
  EXPECT_EQ(rd->MAG, 0.0f);
  EXPECT_EQ(rd->NM, 2);
}

}  // namespace
