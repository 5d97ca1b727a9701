// The catalogue record file: event records, station records, the " SSS" terminator
// and station-list records.
//
// Which records reach the file depends on IPUN at the moment they would be written:
//   IPUN 0: nothing;  1 and values above 4: event records;
//   2: event record, one station record per phase card and the terminator;
//   3, 4: event records, and the station list at the end of each block.
//
// The file is read back: event records by the catalogue compiler, the station-list
// tail as a station file. Its numeric fields therefore never overflow into asterisks
// while the value can still be shown in the field's columns: a value too wide for its
// decimals is written with fewer of them (a depth of 123.456 km in F5.2 is "123.5").
#include <cmath>

#include "cards/layouts.h"
#include "locate/report/event_fields.h"
#include "locate/report/report.h"

namespace locate {
namespace {

bool writes_events(int ipun) { return ipun != 0; }
bool writes_stations(int ipun) { return ipun == 2; }
bool writes_station_list(int ipun) { return ipun == 3 || ipun == 4; }

}  // namespace

void WRITE_EVENT_RECORD(RunData& rd) {
  if (!writes_events(rd.IPUN) || !rd.catalogue.is_open()) return;
  rd.catalogue.write(cards::layouts().event_record, rd.ORIGIN_DATE, rd.ORIGIN_HOUR, rd.ORIGIN_MINUTE,
                     rd.ORIGIN_SECOND, rd.LAT_DEG, rd.LAT_MINUTES, rd.LON_DEG, rd.LON_MINUTES, rd.Z,
                     rd.MAG, rd.CLAS, rd.NO, rd.GAP, rd.DMIN, rd.RMS, rd.ERH, rd.ERZ);
}

void WRITE_STATION_RECORD(RunData& rd, int reading) {
  if (!writes_stations(rd.IPUN) || !rd.catalogue.is_open()) return;
  const int i = reading;
  // A missing P or S time is written as 0.00 in its numeric fields.
  const float p_residual = has_no_p_time(rd, i) ? 0.0f : rd.X(RESIDUAL_VARIABLE, i);
  const report_detail::SShown s = report_detail::s_shown(rd, i);
  rd.catalogue.write(cards::layouts().station_record, rd.PHASE_STN(i), rd.DELTA(i), rd.AZM(i), rd.XMAG(i),
                     rd.FMAG(i), rd.PRMK(i), rd.EVENT_HOUR, rd.PHASE_MINUTE(i), rd.P_SEC(i),
                     p_residual, rd.SRMK(i), s.seconds, s.residual);
}

void WRITE_TERMINATOR(RunData& rd) {
  if (!writes_stations(rd.IPUN) || !rd.catalogue.is_open()) return;
  rd.catalogue.write(cards::layouts().terminator);
}

void WRITE_STATION_LIST_RECORD(RunData& rd, int station) {
  if (!writes_station_list(rd.IPUN) || !rd.catalogue.is_open()) return;
  const int k = station;
  // Coordinates back to degrees and minutes, as the station file holds them.
  const auto [lat_deg, lat_min] = common::geo::split_arc_minutes(rd.STATION_LAT_MIN(k));
  const auto [lon_deg, lon_min] = common::geo::split_arc_minutes(rd.STATION_LONG_MIN(k));
  if (rd.per_station_model()) {
    rd.catalogue.write(cards::layouts().station_list_a, rd.STN(k), lat_deg, lat_min,
                       report_detail::letter(rd.LAT_HEMISPHERE(k)), lon_deg, lon_min,
                       report_detail::letter(rd.LONG_HEMISPHERE(k)), rd.ELV(k), rd.M(k), rd.DLY(1, k), rd.DLY(2, k),
                       rd.XMGC(k), rd.FMGC(k), rd.KL(k), rd.CALR(k), rd.IC(k), rd.DATE(k), rd.HRMN(k));
  } else {
    rd.catalogue.write(cards::layouts().station_list_b, rd.STN(k), lat_deg, lat_min,
                       report_detail::letter(rd.LAT_HEMISPHERE(k)), lon_deg, lon_min,
                       report_detail::letter(rd.LONG_HEMISPHERE(k)), rd.ELV(k), rd.DLY(1, k), rd.FMGC(k), rd.XMGC(k),
                       rd.KL(k), rd.PRR(k), rd.CALR(k), rd.IC(k), rd.DATE(k), rd.HRMN(k));
  }
}

}  // namespace locate
