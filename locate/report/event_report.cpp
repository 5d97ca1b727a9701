// The event report: page header, iteration lines, the final solution line and the
// station table of one earthquake, with the event values the other reports use
// (origin and epicentre split for printing, azimuths and angles of incidence, gap,
// nearest station, quality class, time key) and the catalogue records.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "common/calendar.h"
#include "locate/model/model.h"
#include "locate/report/event_fields.h"
#include "locate/report/report.h"

namespace locate {
namespace {

using report_detail::SKind;
using report_detail::trunc_to_int;

constexpr std::array<char, QUALITY_CLASSES + 1> CLASS_LETTERS = {' ', 'A', 'B', 'C', 'D'};  // slot 0 unused
constexpr float DEGREES_PER_RADIAN = 57.29578f;
// The S-P interval reading has no weight column of its own; this value cannot be
// shown in F4.2 and so fills the S-WT column with asterisks.
constexpr float INTERVAL_WEIGHT_MARK = 11111.0f;
// A rise of the time key by less than this (20 s) still counts as chronological.
constexpr double OUT_OF_ORDER_LIMIT = -20.0;

// Final solution line: the ERH and ERZ fields are F5.1, or five blank columns when
// the value is blank.
std::string final_line_layout(bool erh_blank, bool erz_blank) {
  return std::string("(1X,I6,A1,2I2,F6.2,I3,A1,F5.2,I3,A1,F5.2,A1,F5.2,A1,F3.1,2I3,I4,I2,F5.2,") +
         (erh_blank ? "  A5" : "F5.1") + ",   " + (erz_blank ? "  A5" : "F5.1") +
         ",2(1X,A1),2A1,F5.2,2I3,2F5.2,2(I3,2F5.1),I2)";
}

// Station line: the P residual is F6.2 or six blank columns when the card has no P
// time; the S block is 3F6.2 and the S weight F4.2, or blank columns when the reading
// has no S. The station mark is written last over column 6.
std::string station_line_layout(bool no_p, bool no_s) {
  return std::string("(1X,A4,F6.1,2I4,1X,A4,1X,2I2,4F6.2, ") + (no_p ? "A6  " : "F6.2") +
         ",A2,F4.2,I4,I4,F5.0,I2, F4.1,A1,1X,F7.2,I4, F4.1,A1,1X,A4, " + (no_s ? "3A6" : "3F6.2") +
         ",A2," + (no_s ? "A4  " : "F4.2") + ",   T6, A1)";
}

// A line whose layout has two slots that each take one of two forms: [first][second].
using FourWays = std::array<std::array<cards::Format, 2>, 2>;
FourWays four_ways(std::string (*layout)(bool, bool)) {
  return {{{cards::Format(layout(false, false)), cards::Format(layout(false, true))},
           {cards::Format(layout(true, false)), cards::Format(layout(true, true))}}};
}

struct Formats {
  cards::Format page_heading{"('1',/,/,30X,A48,33X,I2,'/',I2,'/',I2,4X,I2,':',I2)"};
  cards::Format out_of_order{"(' ***** FOLLOWING EVENT IS OUT OF ORDER *****')"};
  cards::Format iteration_header{
      "(/,58X,'  ADJUSTMENTS (KM)  PARTIAL F-VALUES STANDARD ERRORS  ADJUSTMENTS TAKEN',/,"
      "'  I  ORIG LAT ',A1,'    LONG ',A1,'   DEPTH  DM  RMS  AVRPS SKD   CF  DLAT  DLON   DZ"
      "  DLAT  DLON   DZ  DLAT  DLON    DZ  DLAT  DLON   DZ')"};
  cards::Format iteration_line{
      "(I3,F6.2,I3,'-',F5.2,I4,'-',F5.2,F6.2,A1,I3,F5.2,F6.2,1X,A1,I1,A1,F4.1,12F6.2)"};
  cards::Format solution_header{
      "(/,/,'  DATE    ORIGIN    LAT ',A1,'   LONG ',A1,'   DEPTH MAG NO DM GAP M  RMS  ERH  ERZ"
      " Q SQD  ADJ IN NR  AVR  AAR NM CLAS SDXM NF AVFA SDFM I')"};
  // final_line[ERH blank][ERZ blank]
  FourWays final_line = four_ways(final_line_layout);
  cards::Format station_header{
      "(/,'  STN  DIST AZM AIN PRMK HRMN P-SEC TPOBS TPCAL DLY/H1 P-RES P-WT AMX PRX CALX K XMAG"
      "   PERIOD FMP FMAG SRMK S-SEC TSOBS S-RES  S-WT')"};
  // station_line[no P time][no S]
  FourWays station_line = four_ways(station_line_layout);
};

const Formats& formats() {
  static const Formats f;
  return f;
}

// The reading takes part in the solution through its P row or through its S row.
bool weighted(const RunData& rd, int i) {
  if (rd.WT(i) != 0.0f) return true;
  return report_detail::s_kind(rd, i) == SKind::OwnRow && rd.WT(rd.S_READING_ROW(i)) != 0.0f;
}

bool positively_weighted(const RunData& rd, int i) {
  if (rd.WT(i) > 0.0f) return true;
  return report_detail::s_kind(rd, i) == SKind::OwnRow && rd.WT(rd.S_READING_ROW(i)) > 0.0f;
}

// Origin time as hour, minute and seconds of the origin's own hour and day. ORIG is
// counted from the full hour of the phase cards and may be negative; the origin then
// lies in an earlier hour, and before 00 h in the previous day. ORIG itself and
// EVENT_HOUR stay unchanged: the location goes on from them.
constexpr int MAX_HOURS_BEFORE_PHASES = 366 * 24;

void split_origin(RunData& rd) {
  float o = rd.ORIG;
  int hour = rd.EVENT_HOUR;
  int date = rd.EVENT_DATE;
  if (std::isfinite(o)) {
    // At most a year back: an origin further before the hour of the phase cards comes
    // only from a diverged solution, and stepping a value so large that adding an hour
    // no longer changes it would never end. Such an origin keeps its negative rest.
    for (int hours_back = 0; o < 0.0f && hours_back < MAX_HOURS_BEFORE_PHASES; ++hours_back) {
      o += 3600.0f;
      if (--hour < 0) {
        hour = 23;
        date = common::calendar::previous_day(date);
      }
    }
  }
  rd.ORIGIN_DATE = date;
  rd.ORIGIN_HOUR = hour;
  rd.ORIGIN_MINUTE = trunc_to_int(o / 60.0f);
  rd.ORIGIN_SECOND = o - 60.0f * static_cast<float>(rd.ORIGIN_MINUTE);
}

// Azimuth from the epicentre to the station of reading i and the angle of incidence
// of the ray at the source, both in degrees.
void azimuth_and_angle(RunData& rd, int i) {
  // The offsets are taken in the network's frame: its letters turn them to east and north.
  rd.AZM(i) =
      common::geo::station_azimuth(rd.DX(i), rd.DY(i), rd.network_lat_hemisphere(), rd.network_long_hemisphere());
  const float sine = rd.AIN_SINE(i);
  if (std::fabs(sine) > 0.9999999f) {
    // The ray leaves the source horizontally.
    rd.AIN(i) = 90.0f;
  } else {
    float theta = std::asin(sine) * DEGREES_PER_RADIAN;
    if (theta < 0.0f) theta += 180.0f;
    rd.AIN(i) = 180.0f - theta;
  }
}

// Largest azimuthal gap between the weighted readings, degrees, from the ascending
// USED_AZIMUTHS. Without any weighted reading the whole circle is open.
float azimuthal_gap(const RunData& rd) {
  const int n = rd.USED_AZIMUTH_COUNT;
  if (n < 1) return 360.0f;
  return common::geo::largest_gap({rd.USED_AZIMUTHS.data() + 1, static_cast<std::size_t>(n)}).degrees;
}

// Quality of the solution from its statistics (QS) and from the station geometry (QD).
void quality(RunData& rd, float gap) {
  const float ofdi = std::max(rd.Z, 5.0f);
  const float tfdi = std::max(2.0f * rd.Z, 10.0f);
  int qs = 4;
  if (rd.RMS < 0.5f && rd.ERH <= 5.0f) qs = 3;
  if (rd.RMS < 0.3f && rd.ERH <= 2.5f && rd.ERZ <= 5.0f) qs = 2;
  if (rd.RMS < 0.15f && rd.ERH <= 1.0f && rd.ERZ <= 2.0f) qs = 1;
  int qd = 4;
  if (rd.NO >= 6) {
    if (gap <= 180.0f && rd.DMIN <= 50.0f) qd = 3;
    if (gap <= 135.0f && rd.DMIN <= tfdi) qd = 2;
    if (gap <= 90.0f && rd.DMIN <= ofdi) qd = 1;
  }
  rd.QS = qs;
  rd.QD = qd;
  rd.QUALITY_INDEX = (qs + qd + 1) / 2;  // a tie goes to the lower class
  rd.Q = CLASS_LETTERS[rd.QUALITY_INDEX];
}

void page_header(RunData& rd) {
  rd.PAGE_HEADER_DONE = 1;
  if (rd.CODE(4) != 0) {
    const int date = rd.ORIGIN_DATE;
    rd.report.write(formats().page_heading, rd.HEADING, date / 10000, date / 100 % 100, date % 100,
                    rd.ORIGIN_HOUR, rd.ORIGIN_MINUTE);
  } else {
    for (int r = 0; r < 4; ++r) rd.report.line("");
  }
  if (rd.EVENT_TIME_KEY - rd.PREVIOUS_TIME_KEY <= OUT_OF_ORDER_LIMIT)
    rd.report.write(formats().out_of_order);
}

void iteration_line(RunData& rd) {
  rd.report.write(formats().iteration_line, rd.ITERATION_NUMBER, rd.ORIGIN_SECOND, rd.LAT_DEG,
                  rd.LAT_MINUTES, rd.LON_DEG, rd.LON_MINUTES, rd.Z, rd.DEPTH_MARK, rd.DM, rd.RMS,
                  rd.AVRPS, CLASS_LETTERS[rd.QS], rd.KF, CLASS_LETTERS[rd.QD], rd.CF,
                  rd.COMPUTED_ADJUSTMENT(2), rd.COMPUTED_ADJUSTMENT(1), rd.COMPUTED_ADJUSTMENT(3),
                  rd.REPORTED_PARTIAL_F(2), rd.REPORTED_PARTIAL_F(1), rd.REPORTED_PARTIAL_F(3),
                  rd.STANDARD_ERROR(2), rd.STANDARD_ERROR(1), rd.STANDARD_ERROR(3),
                  rd.ADJUSTMENT(2), rd.ADJUSTMENT(1), rd.ADJUSTMENT(3));
}

void final_solution(RunData& rd) {
  rd.IN = 10 * rd.INSTRUCTION_CODE_18 + rd.INSTRUCTION_CODE_19;
  if (rd.NF == 0) rd.AVFA = 0.0f;
  const bool erh_blank = report_detail::no_error_given(rd.ERH);
  const bool erz_blank = report_detail::no_error_given(rd.ERZ);

  const char lat_letter = report_detail::letter(rd.LAT_LETTER);
  const char lon_letter = report_detail::letter(rd.LON_LETTER);
  rd.report.write(formats().solution_header, lat_letter, lon_letter);
  static constexpr const char* BLANK_FIELD = "     ";
  rd.report.write(
      formats().final_line[erh_blank][erz_blank],
      {rd.ORIGIN_DATE, rd.DATE_MARK, rd.ORIGIN_HOUR, rd.ORIGIN_MINUTE, rd.ORIGIN_SECOND, rd.LAT_DEG,
       '-', rd.LAT_MINUTES, rd.LON_DEG, '-', rd.LON_MINUTES, ' ', rd.Z, rd.DEPTH_MARK, rd.MAG, rd.NO,
       rd.DM, rd.GAP, rd.MODEL_NUMBER, rd.RMS,
       erh_blank ? cards::Val(BLANK_FIELD) : cards::Val(rd.ERH),
       erz_blank ? cards::Val(BLANK_FIELD) : cards::Val(rd.ERZ), rd.Q, CLASS_LETTERS[rd.QS], '1',
       CLASS_LETTERS[rd.QD], rd.ADJ, rd.IN, rd.NR, rd.AVR, rd.AAR, rd.NM, rd.CLAS, rd.SDXM, rd.NF,
       rd.AVFA, rd.SDFM, rd.ITERATION_NUMBER});

  if (rd.IPUN != 0) WRITE_EVENT_RECORD(rd);
}

void station_line(RunData& rd, int i) {
  const int k = rd.PHASE_STATION_INDEX(i);
  const bool no_p = has_no_p_time(rd, i);

  float tpobs = rd.P_ARRIVAL(i) - rd.ORIG;
  if (tpobs < 0.0f) tpobs += 3600.0f;
  const float delay = rd.per_station_model() ? rd.FIRST_INTERFACE_DEPTH(rd.MODEL_NUMBER, k)
                                             : rd.DLY(rd.MODEL_NUMBER, k);
  const char xmag_mark = std::fabs(rd.XMAG(i) - rd.CLAS) >= 0.5f ? '*' : ' ';
  const char fmag_mark = std::fabs(rd.FMAG(i) - rd.AVFA) >= 0.5f ? '*' : ' ';

  const report_detail::SShown s = report_detail::s_shown(rd, i);
  float s_obs = 0.0f, s_wt = 0.0f;
  Text4 s_mark = BLANKS;
  switch (s.kind) {
    case SKind::OwnRow:
      s_obs = rd.S_ARRIVAL(i) - rd.ORIG;
      s_mark = rd.RESIDUAL_MARK(s.row);
      s_wt = rd.WT(s.row);
      break;
    case SKind::Interval:
      s_obs = rd.S_SEC(i) - rd.P_SEC(i);
      s_wt = INTERVAL_WEIGHT_MARK;
      break;
    case SKind::None:
      break;
  }
  const bool no_s = s.kind == SKind::None;
  const auto s_field = [no_s](float v) { return no_s ? cards::Val(BLANKS) : cards::Val(v); };

  rd.report.write(
      formats().station_line[no_p][no_s],
      {rd.PHASE_STN(i), rd.DELTA(i), trunc_to_int(rd.AZM(i) + 0.5f), trunc_to_int(rd.AIN(i) + 0.5f),
       rd.PRMK(i), rd.EVENT_HOUR, rd.PHASE_MINUTE(i), rd.P_SEC(i), tpobs, rd.TPCAL(i), delay,
       no_p ? cards::Val(BLANKS) : cards::Val(rd.X(RESIDUAL_VARIABLE, i)), rd.RESIDUAL_MARK(i), rd.WT(i),
       trunc_to_int(rd.AMX(i)), trunc_to_int(rd.PRX(i)), rd.CALX_COPY(i), rd.KL(k), rd.XMAG(i),
       xmag_mark, rd.PERIOD(i), trunc_to_int(rd.S_MINUS_P_SEC(i)), rd.FMAG(i), fmag_mark,
       rd.SRMK(i), s_field(s.seconds), s_field(s_obs), s_field(s.residual), s_mark, s_field(s_wt),
       rd.STATION_MARK(k)});
}

}  // namespace

void EVENT_REPORT(RunData& rd) {
  const bool final_report = rd.FINAL_REPORT_FLAG != 0;
  const int n = std::clamp(rd.PHASE_CARD_COUNT, 0, PHASE_LIMIT);

  if (rd.IPRN >= 2 || final_report) COMPUTE_MAGNITUDES(rd);

  // Epicentre in degrees and minutes; length of the last step and RMS.
  // In the letters of the cards: a position across the equator or a meridian of the
  // network's frame gets the other letter, one past 180 degrees of longitude is brought
  // round, and none beyond a pole is printed or written.
  const common::geo::CardPosition position =
      common::geo::card_position(rd.LAT, rd.LON, rd.network_lat_hemisphere(), rd.network_long_hemisphere());
  const common::geo::DegreesMinutes lat = common::geo::split_arc_minutes(position.lat_min);
  const common::geo::DegreesMinutes lon = common::geo::split_arc_minutes(position.lon_min);
  rd.LAT_LETTER = position.lat_hemisphere;
  rd.LON_LETTER = position.lon_hemisphere;
  rd.LAT_DEG = lat.degrees;
  rd.LAT_MINUTES = lat.minutes;
  rd.LON_DEG = lon.degrees;
  rd.LON_MINUTES = lon.minutes;
  rd.ADJ = std::sqrt(rd.LAST_STEP_SQUARED);
  rd.RMS = std::sqrt(rd.RMSSQ);

  split_origin(rd);

  rd.ERH = std::sqrt(rd.STANDARD_ERROR(1) * rd.STANDARD_ERROR(1) +
                     rd.STANDARD_ERROR(2) * rd.STANDARD_ERROR(2));
  rd.ERZ = rd.STANDARD_ERROR(3);
  rd.NO = trunc_to_int(rd.WEIGHTED_COUNT);
  rd.DATE_MARK = rd.P_WEIGHT_SUM == 0.0f ? '*' : ' ';  // no weighted P reading
  rd.DEPTH_MARK = rd.KZ == 1 ? '*' : ' ';              // depth held fixed

  // Azimuths and angles of incidence; the azimuths of the weighted readings.
  rd.USED_AZIMUTH_COUNT = 0;
  for (int i = 1; i <= n; ++i) {
    azimuth_and_angle(rd, i);
    if (weighted(rd, i)) rd.USED_AZIMUTHS(++rd.USED_AZIMUTH_COUNT) = rd.AZM(i);
  }

  std::array<int, PHASE_LIMIT + 2> azimuth_key{};
  SORT_WITH_INDEX(rd.USED_AZIMUTHS.data(), azimuth_key.data(), rd.USED_AZIMUTH_COUNT);
  const float gap = azimuthal_gap(rd);
  rd.GAP = trunc_to_int(gap + 0.5f);

  // Nearest weighted station; the distance order also orders the station table.
  std::array<float, PHASE_LIMIT + 1> distance_work{};
  std::array<int, PHASE_LIMIT + 1> sort_key{};
  for (int i = 1; i <= n; ++i) distance_work[i] = rd.DELTA(i);
  SORT_WITH_INDEX(distance_work.data(), sort_key.data(), n);
  // Without any weighted reading the nearest reading of all stands in.
  rd.DMIN = n >= 1 ? distance_work[1] : 0.0f;
  for (int j = 1; j <= n; ++j) {
    if (positively_weighted(rd, sort_key[j])) {
      rd.DMIN = distance_work[j];
      break;
    }
  }
  rd.DM = trunc_to_int(rd.DMIN + 0.5f);

  quality(rd, gap);

  rd.EVENT_TIME_KEY = static_cast<double>(rd.ORIGIN_DATE) * 1000000.0 + rd.ORIGIN_HOUR * 10000.0 +
                      rd.ORIGIN_MINUTE * 100.0 + static_cast<double>(rd.ORIGIN_SECOND);

  if (rd.IPRN == 0 ||
      (rd.ITERATION_NUMBER == 1 && rd.RMS_INCREASE_COUNT < 1 && rd.PAGE_HEADER_DONE != 1))
    page_header(rd);

  if (!(final_report && rd.IPRN == 0)) {
    if (rd.ITERATION_HEADER_DONE != 1) {
      rd.report.write(formats().iteration_header, report_detail::letter(rd.network_lat_hemisphere()),
                      report_detail::letter(rd.network_long_hemisphere()));
      if (rd.IPRN == 1) rd.ITERATION_HEADER_DONE = 1;
    }
    iteration_line(rd);
  }

  if (final_report) final_solution(rd);

  if (final_report || rd.IPRN >= 2) {
    rd.report.write(formats().station_header);
    const bool records = final_report && rd.IPUN == 2;
    for (int j = 1; j <= n; ++j) {
      const int i = rd.CODE(3) == 1 ? sort_key[j] : j;
      station_line(rd, i);
      if (records) WRITE_STATION_RECORD(rd, i);
    }
    if (records) WRITE_TERMINATOR(rd);
  }
}

}  // namespace locate
