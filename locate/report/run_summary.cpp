// Run summary at the end of a block of earthquakes: the number of events per quality
// class, the travel-time residuals of every station under both delay models and its
// magnitude residuals, and, when asked for, a new station list (with the delays and
// magnitude corrections revised by the mean residuals, or unchanged) that is printed
// and appended to the catalogue file in station-file layout.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "cards/cards.h"
#include "locate/report/event_fields.h"
#include "locate/report/report.h"

namespace locate {

namespace {

// Statistics kept per station: 1, 2 travel-time residuals under delay model 1 and 2,
// 3 X-magnitude residuals, 4 F-magnitude residuals.
constexpr int STATISTICS = 4;
using StationStatistics = std::array<std::array<float, STATION_LIMIT + 1>, STATISTICS + 1>;

constexpr int IPUN_REVISED_LIST = 3;
constexpr int IPUN_UNREVISED_LIST = 4;

struct Formats {
  cards::Format class_numbers{"(7X,'NUMBER:',5F6.1)"};
  cards::Format class_percentages{"(12X,'%:',4F6.1)"};
  cards::Format residual_line{"(4X,A4,2X,I5,3F8.2,6X,I5,3F8.2,6X,I5,2F8.2,6X,I5,2F8.2)"};
  cards::Format station_line_b{
      "(I5,2X,A4,I2,F5.2,A1,I4,F5.2,A1,I5,F6.2,4X,F5.2,2X,F5.2,I2,1X,F4.2,1X,F6.2,I2,5X,I6,I4)"};
  cards::Format station_line_a{"(I5,2X,A4,I3,'-',F5.2,A1,I4,'-',F5.2,A1,I5,I6,2F6.2,2F6.2,I2,F6.2,I2,2X,I6,I4)"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

const std::string RESIDUAL_TITLES = std::string(10, ' ') + "TRAVELTIME RESIDUALS (MODEL=1))" +
                                    std::string(5, ' ') + "TRAVELTIME RESIDUALS (MODEL=2)" +
                                    std::string(5, ' ') + "X-MAGNITUDE RESIDUALS" + std::string(6, ' ') +
                                    "F-MAGNITUDE RESIDUALS";
constexpr const char* RESIDUAL_HEADER =
    " STAITION  NRES    SRWT   AVRES    DRES      NRES    SRWT   AVRES   SDRES        NXM    AVXM    SDXM  "
    "       NFM    AVFM    SDFM";

char letter_or_blank(char c) { return c == '\0' ? ' ' : c; }

// Mean and spread of a sum of (weighted) values: sum / n and the root of the mean square
// less the squared mean. The 0.000001 keeps the root real when the spread is zero; a
// rounding below zero is cut off. A zero divisor leaves both at zero.
void mean_and_spread(float sum, float square_sum, float divisor, float& mean, float& spread) {
  if (divisor == 0.0f) {
    mean = 0.0f;
    spread = 0.0f;
    return;
  }
  mean = sum / divisor;
  const float variance = square_sum / divisor - mean * mean + 0.000001f;
  spread = std::sqrt(std::max(variance, 0.0f));
  if (!std::isfinite(mean) || !std::isfinite(spread)) {
    mean = 0.0f;
    spread = 0.0f;
  }
}

void print_class_table(RunData& rd, float total) {
  rd.report.line("1 ***** CLASS:     A     B     C     D TOTAL *****");
  rd.report.line("");
  rd.report.write(formats().class_numbers, rd.CLASS_COUNT(1), rd.CLASS_COUNT(2), rd.CLASS_COUNT(3), rd.CLASS_COUNT(4),
                  total);
  // The shares are printed, not kept: the counts stay counts for whoever reads them
  // after the summary.
  std::array<float, QUALITY_CLASSES + 1> percent{};
  for (int k = 1; k <= QUALITY_CLASSES; ++k) percent[k] = rd.CLASS_COUNT(k) * 100.0f / total;
  rd.report.line("");
  rd.report.write(formats().class_percentages, percent[1], percent[2], percent[3], percent[4]);
}

void print_residual_table(RunData& rd, StationStatistics& avg, StationStatistics& sd) {
  rd.report.line("");
  rd.report.line("");
  rd.report.line("");
  rd.report.line(RESIDUAL_TITLES);
  rd.report.line(RESIDUAL_HEADER);
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    for (int m = 1; m <= MODEL_COUNT; ++m) {
      if (rd.NRES(m, k) != 0) mean_and_spread(rd.RES_WSUM(m, k), rd.RES_WSQ_SUM(m, k), rd.SRWT(m, k), avg[m][k], sd[m][k]);
    }
    if (rd.NXM(k) != 0)
      mean_and_spread(rd.XMAG_RES_SUM(k), rd.XMAG_RES_SQ_SUM(k), float(rd.NXM(k)), avg[3][k], sd[3][k]);
    if (rd.NFM(k) != 0)
      mean_and_spread(rd.FMAG_RES_SUM(k), rd.FMAG_RES_SQ_SUM(k), float(rd.NFM(k)), avg[4][k], sd[4][k]);
    rd.report.write(formats().residual_line, rd.STN(k), rd.NRES(1, k), rd.SRWT(1, k), avg[1][k], sd[1][k], rd.NRES(2, k),
                    rd.SRWT(2, k), avg[2][k], sd[2][k], rd.NXM(k), avg[3][k], sd[3][k], rd.NFM(k), avg[4][k],
                    sd[4][k]);
  }
}

void print_station_list_header(RunData& rd, bool layout_a) {
  const char lat_letter = letter_or_blank(rd.LAT_HEMISPHERE(1));
  const char lon_letter = letter_or_blank(rd.LONG_HEMISPHERE(1));
  rd.report.line("1 ***** NEW STATION LIST *****");
  rd.report.line("");
  rd.report.line("");
  std::string header = "    ";
  if (layout_a) {
    header += "I   STN   LAT ";
    header += lat_letter;
    header += "     LONG ";
    header += lon_letter;
    header += "    ELV    M  DLY1   DLY2  XMGC  FMGC K  CALR IC  DATE HRMN";
  } else {
    header += "I   STN  LAT ";
    header += lat_letter;
    header += "    LONG ";
    header += lon_letter;
    header += "   ELV DELAY     FMGC  XMGC KL  PRR  CALR IC IS  DATE HRMN";
  }
  rd.report.line(header);
}

}  // namespace

void RUN_SUMMARY(RunData& rd) {
  StationStatistics avg{}, sd{};
  const float total = rd.CLASS_COUNT(1) + rd.CLASS_COUNT(2) + rd.CLASS_COUNT(3) + rd.CLASS_COUNT(4);

  if (total != 0.0f) {
    print_class_table(rd, total);
    print_residual_table(rd, avg, sd);
  }

  if (rd.IPUN != IPUN_REVISED_LIST && rd.IPUN != IPUN_UNREVISED_LIST) return;

  const bool layout_a = rd.per_station_model();
  print_station_list_header(rd, layout_a);
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    if (rd.IPUN == IPUN_REVISED_LIST) {
      // The mean residual of a station is what its delay (or correction) failed to
      // explain: it is added, and stays in the table for the rest of the run.
      rd.DLY(1, k) += avg[1][k];
      if (layout_a) rd.DLY(2, k) += avg[2][k];
      rd.XMGC(k) += avg[3][k];
      rd.FMGC(k) += avg[4][k];
    }
    // Degrees of a coordinate too large for the integers print as asterisks.
    const auto [lat_deg, lat_minutes] = common::geo::split_arc_minutes(rd.station_card_lat_min(k));
    const auto [lon_deg, lon_minutes] = common::geo::split_arc_minutes(rd.station_card_long_min(k));
    const char lat_letter = letter_or_blank(rd.LAT_HEMISPHERE(k));
    const char lon_letter = letter_or_blank(rd.LONG_HEMISPHERE(k));
    if (layout_a) {
      rd.report.write(formats().station_line_a, k, rd.STN(k), lat_deg, lat_minutes, lat_letter, lon_deg, lon_minutes,
                      lon_letter, rd.ELV(k), rd.M(k), rd.DLY(1, k), rd.DLY(2, k), rd.XMGC(k), rd.FMGC(k), rd.KL(k),
                      rd.CALR(k), rd.IC(k), rd.DATE(k), rd.HRMN(k));
    } else {
      rd.report.write(formats().station_line_b, k, rd.STN(k), lat_deg, lat_minutes, lat_letter, lon_deg, lon_minutes,
                      lon_letter, rd.ELV(k), rd.DLY(1, k), rd.FMGC(k), rd.XMGC(k), rd.KL(k), rd.PRR(k), rd.CALR(k),
                      rd.IC(k), rd.DATE(k), rd.HRMN(k));
    }
    WRITE_STATION_LIST_RECORD(rd, k);
  }
}

}  // namespace locate
