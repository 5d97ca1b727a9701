// The station list of the network, read from the station file at level 0.
//
// Layout A (TEST list ended by "1   ") carries each station's delay model and a delay
// for each of the two models; layout B one delay and a PRR value. Coordinates are kept
// as unsigned minutes of arc with separate hemisphere letters.
#include "cards/records.h"
#include "locate/input/input.h"

namespace locate {

void READ_STATION_LIST(RunData& rd) {
  const cards::StationLayout layout = rd.station_layout();
  for (int l = 1;; ++l) {
    if (l > STATION_LIMIT) {
      for (int i = 0; i < 3; ++i) rd.report.line("");
      rd.report.line(" ***** ERROR: STAITION LIST EXCEEDS ARRAY DIMENSION");
      throw ProgramStop("more than 150 stations in " + rd.stations.name());
    }
    if (!rd.stations.next()) throw rd.stations.end_of_file_error("the station list (ended by a blank card)");
    cards::refuse_xml_document(rd.stations, "a station file");

    cards::StationCard card;
    cards::read_card(rd.stations, card, layout);
    if (card.stn == BLANKS) {
      rd.STATION_COUNT = l - 1;
      return;
    }

    rd.STN(l) = card.stn;
    rd.STATION_MARK(l) = card.mark;
    rd.LAT_HEMISPHERE(l) = card.lat_hemisphere == ' ' ? 'N' : card.lat_hemisphere;
    rd.LONG_HEMISPHERE(l) = card.long_hemisphere == ' ' ? 'W' : card.long_hemisphere;
    // The hemisphere letters do not change the sign: minutes of arc stay unsigned.
    rd.STATION_LAT_MIN(l) = float(card.lat_degrees) * 60.0f + card.lat_minutes;
    rd.STATION_LONG_MIN(l) = float(card.long_degrees) * 60.0f + card.long_minutes;
    rd.ELV(l) = card.elv;
    rd.DLY(1, l) = card.dly1;
    rd.XMGC(l) = card.xmgc;
    rd.FMGC(l) = card.fmgc;
    rd.KL(l) = card.kl;
    rd.CALR(l) = card.calr;
    rd.IC(l) = card.ic;
    rd.DATE(l) = card.date;
    rd.HRMN(l) = card.hrmn;
    if (layout == cards::StationLayout::A) {
      rd.M(l) = card.m;
      rd.DLY(2, l) = card.dly2;
      rd.PRR(l) = 0;
    } else {
      // Layout B has no delay model and no second delay; M and DLY2 are not used.
      rd.PRR(l) = card.prr;
    }
  }
}

}  // namespace locate
