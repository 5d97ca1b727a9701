// Hand-made earthquakes for the event report and catalogue record tests: the run data
// as the location leaves it after its final pass, and the report and catalogue files
// in a scratch directory that the tests read back line by line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "locate/report/report.h"
#include "tests/scratch.h"

namespace report_test {

using scratch::read_lines;

// The run data with its report and catalogue files open in a scratch directory.
struct EventFiles {
  scratch::Dir dir;  // first, so that it outlives the files the run data keeps open
  std::unique_ptr<locate::RunData> owner = std::make_unique<locate::RunData>();
  locate::RunData& rd = *owner;
  std::string report_path, catalogue_path;

  EventFiles() {
    report_path = dir.file("report.prt");
    catalogue_path = dir.file("catalogue.cat");
    EXPECT_TRUE(rd.report.open(report_path));
    EXPECT_TRUE(rd.catalogue.open(catalogue_path));
  }
  std::vector<std::string> report() {
    rd.report.flush();
    return read_lines(report_path);
  }
  std::vector<std::string> catalogue() {
    rd.catalogue.flush();
    return read_lines(catalogue_path);
  }
};

// Station k of the table.
inline void station(locate::RunData& rd, int k, const char* code, char mark, float lat_min,
                    float lon_min, int kl, float delay) {
  rd.STN(k) = code;
  rd.STATION_MARK(k) = mark;
  rd.STATION_LAT_MIN(k) = lat_min;
  rd.LAT_HEMISPHERE(k) = 'N';
  rd.STATION_LONG_MIN(k) = lon_min;
  rd.LONG_HEMISPHERE(k) = 'E';
  rd.KL(k) = kl;
  rd.DLY(1, k) = delay;
  rd.STATION_COUNT = std::max(rd.STATION_COUNT, k);
}

// The event values of a final report: origin 10 h 05 min 05.00 s of 12 April 1988,
// epicentre 42-30.50 N 74-30.25 E, depth 8.50 km, RMS 0.12 s, ERH 0.5 km, ERZ 1.2 km,
// four iterations, no phase card yet.
inline void final_solution(locate::RunData& rd) {
  rd.HEADING = "TIEN SHAN NETWORK";
  rd.CODE(4) = 1;
  rd.IPRN = 0;
  rd.IPUN = 1;
  rd.FINAL_REPORT_FLAG = 1;
  rd.EVENT_DATE = 880412;
  rd.EVENT_HOUR = 10;
  rd.ORIG = 305.0f;
  rd.LAT = 2550.5f;
  rd.LON = 4470.25f;
  rd.Z = 8.5f;
  rd.KZ = 0;
  rd.KF = 2;
  rd.RMSSQ = 0.12f * 0.12f;
  rd.LAST_STEP_SQUARED = 0.03f * 0.03f;
  rd.STANDARD_ERROR(1) = 0.3f;
  rd.STANDARD_ERROR(2) = 0.4f;
  rd.STANDARD_ERROR(3) = 1.2f;
  rd.AVR = 0.01f;
  rd.AAR = 0.09f;
  rd.AVRPS = 0.0f;
  rd.P_WEIGHT_SUM = 2.0f;
  rd.MODEL_NUMBER = 1;
  rd.INSTRUCTION_CODE_18 = 1;
  rd.INSTRUCTION_CODE_19 = 0;
  rd.ITERATION_NUMBER = 4;
  rd.PREVIOUS_TIME_KEY = 0.0;
}

struct Reading {
  const char* stn;
  int station;
  const char* prmk;
  int minute;
  float p_sec;
  const char* p_text;  // columns 21-24 of the card
  float dx, dy, delta, ain_sine, tpcal, residual, wt;
  float amx, prx, calx, period;
  const char* srmk;
  float s_sec;
  int s_as_p;
  // the reading's own S row (0: none)
  int s_row;
  float s_residual, s_wt;
  const char* s_mark;
};

inline void add_reading(locate::RunData& rd, int i, const Reading& r) {
  rd.PHASE_STN(i) = r.stn;
  rd.PHASE_STATION_INDEX(i) = r.station;
  rd.PRMK(i) = r.prmk;
  rd.PHASE_MINUTE(i) = r.minute;
  rd.P_SEC(i) = r.p_sec;
  rd.P_SEC_TEXT(i) = r.p_text;
  rd.P_ARRIVAL(i) = 60.0f * static_cast<float>(r.minute) + r.p_sec;
  rd.DX(i) = r.dx;
  rd.DY(i) = r.dy;
  rd.DELTA(i) = r.delta;
  rd.AIN_SINE(i) = r.ain_sine;
  rd.TPCAL(i) = r.tpcal;
  rd.X(4, i) = r.residual;
  rd.WT(i) = r.wt;
  rd.RESIDUAL_MARK(i) = "    ";
  rd.AMX(i) = r.amx;
  rd.PRX(i) = r.prx;
  rd.CALX(i) = r.calx;
  rd.PERIOD(i) = r.period;
  rd.SRMK(i) = r.srmk;
  rd.S_SEC(i) = r.s_sec;
  rd.S_ARRIVAL(i) = 60.0f * static_cast<float>(r.minute) + r.s_sec;
  rd.S_MINUS_P_SEC(i) = r.s_sec - r.p_sec;
  rd.S_AS_P_FLAG(i) = r.s_as_p;
  rd.PHASE_HAS_S(i) = r.s_row != 0 ? 1 : 0;
  rd.S_READING_ROW(i) = r.s_row;
  if (r.s_row != 0) {
    rd.X(4, r.s_row) = r.s_residual;
    rd.WT(r.s_row) = r.s_wt;
    rd.RESIDUAL_MARK(r.s_row) = r.s_mark;
    rd.PHASE_STATION_INDEX(r.s_row) = r.station;
  }
}

// Five phase cards, one of each kind of station line, and their two S rows (6, 7):
//   1 ABC  P with its own S row        20 km, azimuth 36.87
//   2 DEF* S-P interval                50 km, azimuth 323.13
//   3 ABC  no P time, own S row        25 km, azimuth 253.74
//   4 DEF* P without S                 10 km, azimuth 126.87, horizontal ray
//   5 ABC  no P time, no S, unweighted  0 km, at the epicentre
// Only reading 1 has amplitudes: CALX 100 (0 dB), 1200 counts, S-P 12.5 s, period
// 0.5 s, so XMAG = 4.66 and FMAG = 3.65 + log10(2400) - 2 = 5.03.
inline void five_card_event(locate::RunData& rd) {
  station(rd, 1, "ABC ", ' ', 2550.0f, 4470.0f, 1, 0.15f);
  station(rd, 2, "DEF ", '*', 2560.0f, 4480.0f, 2, -0.10f);
  final_solution(rd);
  //                 stn     k  prmk   min  p_sec  text    dx     dy    delta  sine  tpcal resid  wt
  add_reading(rd, 1, {"ABC ", 1, "IPU0", 5, 12.34f, "2.34", 12.0f, 16.0f, 20.0f, 0.5f, 7.20f, 0.12f, 0.75f,
                      1200.0f, 0.0f, 100.0f, 0.5f, "ES 1", 24.84f, 0, 6, -0.05f, 0.5f, "****"});
  add_reading(rd, 2, {"DEF ", 2, "EP 9", 5, 15.00f, "5.00", -30.0f, 40.0f, 50.0f, -0.5f, 9.80f, 0.20f, 1.0f,
                      0.0f, 0.0f, 0.0f, 0.0f, "ES 0", 20.00f, 1, 0, 0.0f, 0.0f, "    "});
  add_reading(rd, 3, {"ABC ", 1, "    ", 6, 0.0f, "    ", -24.0f, -7.0f, 25.0f, 0.0f, 4.10f, 3.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f, "ES 2", 7.50f, 0, 7, 0.30f, 0.5f, "    "});
  add_reading(rd, 4, {"DEF ", 2, "IPD1", 5, 8.00f, "8.00", 8.0f, -6.0f, 10.0f, 1.0f, 2.95f, -0.07f, 0.25f,
                      0.0f, 0.0f, 0.0f, 0.0f, "    ", 0.0f, 0, 0, 0.0f, 0.0f, "    "});
  add_reading(rd, 5, {"ABC ", 1, "    ", 6, 0.0f, "0.  ", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 0.0f, 0.0f, "    ", 0.0f, 0, 0, 0.0f, 0.0f, "    "});
  rd.RESIDUAL_MARK(4) = "****";
  rd.PHASE_CARD_COUNT = 5;
  rd.NR = 7;
  rd.WEIGHTED_COUNT = 5.0f;
}

}  // namespace report_test
