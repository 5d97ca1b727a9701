// Energy class and magnitude of the current earthquake.
//
// Per reading: XMAG, an energy-class value from the two trace amplitudes reduced by the
// channel attenuation and scaled with the S-P interval; FMAG, a magnitude from
// amplitude over period with a distance calibration and the station's FMGC. Per event:
// CLAS and MAG, the means of the readings that gave a value, and NM. A reading that
// gives no value carries the number 0.1.
#include <array>
#include <cmath>

#include "locate/report/event_fields.h"
#include "locate/report/report.h"

namespace locate {
namespace {

// Distance calibration of FMAG: entry K serves epicentral distances with
// trunc(DELTA / 5 km) = K, i.e. 5 km steps from 5 km to 300 km. Slot 0 is unused.
constexpr std::array<float, 61> DISTANCE_CALIBRATION = {
    0.0f,
    3.14f, 3.24f, 3.40f, 3.65f, 3.74f, 3.86f, 3.94f, 3.99f, 4.04f, 4.09f,  //   5- 50 km
    4.20f, 4.31f, 4.36f, 4.41f, 4.43f, 4.46f, 4.50f, 4.54f, 4.61f, 4.67f,  //  55-100 km
    4.65f, 4.64f, 4.64f, 4.64f, 4.66f, 4.69f, 4.73f, 4.78f, 4.77f, 4.77f,  // 105-150 km
    4.78f, 4.80f, 4.80f, 4.80f, 4.80f, 4.80f, 4.79f, 4.78f, 4.81f, 4.85f,  // 155-200 km
    4.92f, 5.00f, 5.02f, 5.04f, 5.02f, 5.00f, 5.04f, 5.09f, 5.15f, 5.20f,  // 205-250 km
    5.22f, 5.24f, 5.21f, 5.18f, 5.20f, 5.22f, 5.23f, 5.25f, 5.22f, 5.20f,  // 255-300 km
};
constexpr int CALIBRATION_ENTRIES = 60;
constexpr float FARTHEST_CALIBRATED_KM = 300.0f;
constexpr float NO_MAGNITUDE = 0.1f;  // the per-reading mark of "no value"

// Calibration term for an epicentral distance of at most 300 km. Readings closer than
// 5 km fall below the first step of the table; they take the 5-10 km value, the
// nearest calibrated distance.
float distance_calibration(float delta_km) {
  int k = report_detail::trunc_to_int(delta_km / 5.0f);
  if (k < 1) k = 1;
  if (k > CALIBRATION_ENTRIES) k = CALIBRATION_ENTRIES;
  return DISTANCE_CALIBRATION[k];
}

// Energy-class value of reading i; false when its data give none.
bool energy_class_value(const RunData& rd, int i, float& value) {
  const float amx = rd.AMX(i), prx = rd.PRX(i), calx = rd.CALX(i);
  if (amx + prx < 0.001f) return false;
  // The attenuation code holds decibels: 100 + dB for settings of 100 and above,
  // dB - 30 below that.
  const float db = calx >= 100.0f ? calx - 100.0f : calx + 30.0f;
  const float gain = 1200.0f / std::pow(10.0f, db / 20.0f);
  const float ground = amx / gain + prx / gain;
  if (!(ground > 0.1f)) return false;
  const float s_minus_p = rd.S_MINUS_P_SEC(i);
  if (!(s_minus_p > 0.1f)) return false;
  value = 1.8f * (std::log10(ground / 100.0f) + 2.1f * std::log10(8.0f * s_minus_p)) + 0.7f;
  return true;
}

}  // namespace

void COMPUTE_MAGNITUDES(RunData& rd) {
  const int n = rd.PHASE_CARD_COUNT;

  float sum = 0.0f;
  int count = 0;
  for (int i = 1; i <= n; ++i) {
    rd.CALX_COPY(i) = rd.CALX(i);
    float value = NO_MAGNITUDE;
    if (energy_class_value(rd, i, value)) {
      sum += value;
      ++count;
    }
    rd.XMAG(i) = value;
  }
  // With no value the event keeps its previous CLAS while it iterates; its final
  // magnitudes have CLAS 0, which the report prints and the station statistics use.
  if (count != 0)
    rd.CLAS = sum / static_cast<float>(count);
  else if (rd.FINAL_REPORT_FLAG != 0)
    rd.CLAS = 0.0f;
  rd.NM = count;

  sum = 0.0f;
  count = 0;
  for (int i = 1; i <= n; ++i) {
    rd.FMAG(i) = NO_MAGNITUDE;
    const float delta = rd.DELTA(i);
    if (rd.AMX(i) > 0.0f && rd.PERIOD(i) > 0.0f && delta <= FARTHEST_CALIBRATED_KM) {
      const int j = rd.PHASE_STATION_INDEX(i);
      const float value =
          rd.FMGC(j) + distance_calibration(delta) + std::log10(rd.AMX(i) / rd.PERIOD(i)) - 2.0f;
      rd.FMAG(i) = value;
      sum += value;
      ++count;
    }
  }
  rd.MAG = count != 0 ? sum / static_cast<float>(count) : 0.0f;
}

}  // namespace locate
