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

#include "cards/records.h"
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
  cards::EventRecord r;
  r.date = rd.ORIGIN_DATE;
  r.hour = rd.ORIGIN_HOUR;
  r.minute = rd.ORIGIN_MINUTE;
  r.seconds = rd.ORIGIN_SECOND;
  r.lat_degrees = rd.LAT_DEG;
  r.lat_minutes = rd.LAT_MINUTES;
  r.long_degrees = rd.LON_DEG;
  r.long_minutes = rd.LON_MINUTES;
  r.depth = rd.Z;
  r.mag = rd.MAG;
  r.clas = rd.CLAS;
  r.weighted_readings = rd.NO;
  r.gap = rd.GAP;
  r.dmin = rd.DMIN;
  r.rms = rd.RMS;
  r.erh = rd.ERH;
  r.erz = rd.ERZ;
  r.write(rd.catalogue);
}

void WRITE_STATION_RECORD(RunData& rd, int reading) {
  if (!writes_stations(rd.IPUN) || !rd.catalogue.is_open()) return;
  const int i = reading;
  // A missing P or S time is written as 0.00 in its numeric fields.
  const float p_residual = has_no_p_time(rd, i) ? 0.0f : rd.X(RESIDUAL_VARIABLE, i);
  const report_detail::SShown s = report_detail::s_shown(rd, i);
  cards::StationRecord r;
  r.stn = rd.PHASE_STN(i);
  r.delta = rd.DELTA(i);
  r.azm = rd.AZM(i);
  r.xmag = rd.XMAG(i);
  r.fmag = rd.FMAG(i);
  r.prmk = rd.PRMK(i);
  r.hour = rd.EVENT_HOUR;
  r.minute = rd.PHASE_MINUTE(i);
  r.p_sec = rd.P_SEC(i);
  r.p_residual = p_residual;
  r.srmk = rd.SRMK(i);
  r.s_sec = s.seconds;
  r.s_residual = s.residual;
  r.write(rd.catalogue);
}

void WRITE_TERMINATOR(RunData& rd) {
  if (!writes_stations(rd.IPUN) || !rd.catalogue.is_open()) return;
  cards::Terminator::write(rd.catalogue);
}

void WRITE_STATION_LIST_RECORD(RunData& rd, int station) {
  if (!writes_station_list(rd.IPUN) || !rd.catalogue.is_open()) return;
  const int k = station;
  // Coordinates back to degrees and minutes, as the station file holds them.
  const auto [lat_deg, lat_min] = common::geo::split_arc_minutes(rd.station_card_lat_min(k));
  const auto [lon_deg, lon_min] = common::geo::split_arc_minutes(rd.station_card_long_min(k));
  cards::StationListRecord r;
  cards::StationCard& s = r.station;
  s.stn = rd.STN(k);
  s.lat_degrees = lat_deg;
  s.lat_minutes = lat_min;
  s.lat_hemisphere = report_detail::letter(rd.LAT_HEMISPHERE(k));
  s.long_degrees = lon_deg;
  s.long_minutes = lon_min;
  s.long_hemisphere = report_detail::letter(rd.LONG_HEMISPHERE(k));
  s.elv = rd.ELV(k);
  s.m = rd.M(k);
  s.dly1 = rd.DLY(1, k);
  s.dly2 = rd.DLY(2, k);
  s.xmgc = rd.XMGC(k);
  s.fmgc = rd.FMGC(k);
  s.kl = rd.KL(k);
  s.prr = rd.PRR(k);
  s.calr = rd.CALR(k);
  s.ic = rd.IC(k);
  s.date = rd.DATE(k);
  s.hrmn = rd.HRMN(k);
  r.write(rd.station_layout(), rd.catalogue);
}

}  // namespace locate
