// The station list of the network, read from the station file at level 0.
//
// Layout A (TEST list ended by "1   ") carries each station's delay model and a delay
// for each of the two models; layout B one delay and a PRR value. Coordinates are kept
// in minutes of arc of the network's frame (common/geo.h) with each card's own letters.
#include "cards/records.h"
#include "common/geo.h"
#include "locate/input/input.h"

namespace locate {

namespace {

// The highest latitude of the distance tables (mean of station and epicentre).
constexpr int HIGHEST_LATITUDE = 70;

// A station card whose coordinates no place has (latitude beyond 90 degrees, minutes of
// 60 or more, a letter that is no hemisphere), or a station beyond the latitudes the
// distance tables hold, cannot be located from: refused with the card.
void check_coordinates(const RunData& rd, bool layout_a, int lat_deg, float lat_minutes, char lat_letter, int lon_deg,
                       float lon_minutes, char lon_letter) {
  // Columns of the latitude (degrees and minutes, letter) and the longitude in the two
  // layouts.
  const int lat_first = layout_a ? 6 : 7, lat_letter_column = 14;
  const int lon_first = 15, lon_last = layout_a ? 23 : 22, lon_letter_column = lon_last + 1;
  const float lat = float(lat_deg) * 60.0f + lat_minutes, lon = float(lon_deg) * 60.0f + lon_minutes;
  if (lat_letter != ' ' && lat_letter != 'N' && lat_letter != 'S')
    throw rd.stations.error("the latitude's letter is not N or S", lat_letter_column, lat_letter_column);
  if (lon_letter != ' ' && lon_letter != 'E' && lon_letter != 'W')
    throw rd.stations.error("the longitude's letter is not E or W", lon_letter_column, lon_letter_column);
  if (lat_deg < 0 || !(lat_minutes >= 0 && lat_minutes < 60) || !(lat <= common::geo::kMinutesPer90Degrees))
    throw rd.stations.error("not a latitude (0 to 90 degrees, minutes below 60)", lat_first, 13);
  if (lon_deg < 0 || !(lon_minutes >= 0 && lon_minutes < 60) || !(lon <= common::geo::kMinutesPer180Degrees))
    throw rd.stations.error("not a longitude (0 to 180 degrees, minutes below 60)", lon_first, lon_last);
  if (lat > float(HIGHEST_LATITUDE) * 60.0f)
    throw rd.stations.error("the station lies beyond " + std::to_string(HIGHEST_LATITUDE) +
                                " degrees of latitude, the highest the distance tables of the location hold",
                            lat_first, 13);
}

// The frame of the network (common/geo.h): the first station's letters; every station's
// minutes in their sense, longitudes unwrapped around the first station. A network in
// one quadrant keeps the minutes of its cards.
void set_network_frame(RunData& rd) {
  for (int k = 2; k <= rd.STATION_COUNT; ++k) {
    rd.STATION_LAT_MIN(k) =
        common::geo::frame_minutes(rd.STATION_LAT_MIN(k), rd.LAT_HEMISPHERE(k), rd.network_lat_hemisphere());
    rd.STATION_LONG_MIN(k) = common::geo::unwrapped_longitude(
        common::geo::frame_minutes(rd.STATION_LONG_MIN(k), rd.LONG_HEMISPHERE(k), rd.network_long_hemisphere()),
        rd.STATION_LONG_MIN(1));
  }
}

}  // namespace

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
      set_network_frame(rd);
      return;
    }
    check_coordinates(rd, layout == cards::StationLayout::A, card.lat_degrees, card.lat_minutes, card.lat_hemisphere,
                      card.long_degrees, card.long_minutes, card.long_hemisphere);

    rd.STN(l) = card.stn;
    rd.STATION_MARK(l) = card.mark;
    rd.LAT_HEMISPHERE(l) = card.lat_hemisphere == ' ' ? 'N' : card.lat_hemisphere;
    rd.LONG_HEMISPHERE(l) = card.long_hemisphere == ' ' ? 'W' : card.long_hemisphere;
    // Unsigned minutes of arc, as on the card; the frame is set when the list is read.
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
