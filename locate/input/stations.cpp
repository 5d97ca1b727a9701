// The station list of the network, read from the station file at level 0.
//
// Layout A (TEST list ended by "1   ") carries each station's delay model and a delay
// for each of the two models; layout B one delay and a PRR value. Coordinates are kept
// as unsigned minutes of arc with separate hemisphere letters.
#include "cards/layouts.h"
#include "locate/input/input.h"

namespace locate {

void READ_STATION_LIST(RunData& rd) {
  const bool layout_a = rd.per_station_model();
  for (int l = 1;; ++l) {
    if (l > STATION_LIMIT) {
      for (int i = 0; i < 3; ++i) rd.report.line("");
      rd.report.line(" ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION");
      throw ProgramStop("more than 150 stations in " + rd.stations.name());
    }
    if (!rd.stations.next()) throw rd.stations.end_of_file_error("the station list (ended by a blank card)");

    Text4 stn;
    char mark = ' ', lat_hemisphere = ' ', long_hemisphere = ' ';
    int lat_deg = 0, long_deg = 0, elv = 0, m = 0, kl = 0, ic = 0, date = 0, hrmn = 0;
    float lat_minutes = 0, long_minutes = 0, dly1 = 0, dly2 = 0, xmgc = 0, fmgc = 0, prr = 0, calr = 0;
    if (layout_a) {
      rd.stations.parse(cards::layouts().station_a, stn, mark, lat_deg, lat_minutes, lat_hemisphere, long_deg,
                        long_minutes, long_hemisphere, elv, m, dly1, dly2, xmgc, fmgc, kl, calr, ic, date, hrmn);
    } else {
      rd.stations.parse(cards::layouts().station_b, mark, stn, lat_deg, lat_minutes, lat_hemisphere, long_deg,
                        long_minutes, long_hemisphere, elv, dly1, fmgc, xmgc, kl, prr, calr, ic, date, hrmn);
    }
    if (stn == BLANKS) {
      rd.STATION_COUNT = l - 1;
      return;
    }

    rd.STN(l) = stn;
    rd.STATION_MARK(l) = mark;
    rd.LAT_HEMISPHERE(l) = lat_hemisphere == ' ' ? 'N' : lat_hemisphere;
    rd.LONG_HEMISPHERE(l) = long_hemisphere == ' ' ? 'W' : long_hemisphere;
    // The hemisphere letters do not change the sign: minutes of arc stay unsigned.
    rd.STATION_LAT_MIN(l) = float(lat_deg) * 60.0f + lat_minutes;
    rd.STATION_LONG_MIN(l) = float(long_deg) * 60.0f + long_minutes;
    rd.ELV(l) = elv;
    rd.DLY(1, l) = dly1;
    rd.XMGC(l) = xmgc;
    rd.FMGC(l) = fmgc;
    rd.KL(l) = kl;
    rd.CALR(l) = calr;
    rd.IC(l) = ic;
    rd.DATE(l) = date;
    rd.HRMN(l) = hrmn;
    if (layout_a) {
      rd.M(l) = m;
      rd.DLY(2, l) = dly2;
      rd.PRR(l) = 0;
    } else {
      // Layout B has no delay model and no second delay; M and DLY2 are not used.
      rd.PRR(l) = prr;
    }
  }
}

}  // namespace locate
