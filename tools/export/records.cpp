// Reading the station file and the catalogue record file.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "cards/cards.h"
#include "common/calendar.h"
#include "common/geo.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

const cards::Format STATION_CARD_A(
    "(A4,A1,I2,1X,F5.2,A1,I3,1X,F5.2,A1,I4,5X,I1,4F6.2,1X,I1,F6.2,1X,I1,2X,I6,I4)");
const cards::Format STATION_CARD_B(
    "(1X,A1,A4,I2,F5.2,A1,I3,F5.2,A1,I4,F6.2,4X,F5.2,2X,F5.2,1X,I1,F5.2,F7.2,1X,I1,5X,I6,I4)");
const cards::Format EVENT_RECORD("(I6,2I2,F5.1,2(I4,F4.1),F5.2,2F5.1,2I4,2F6.2,2F7.2)");
const cards::Format STATION_RECORD("(A4,2X,F7.1,3F5.1,2X,A4,1X,I2,1X,I2,2F7.2,3X,A4,2F7.2)");

constexpr std::int64_t CS_PER_DAY = 8640000;

char col(std::string_view card, int c) { return c <= int(card.size()) ? card[c - 1] : ' '; }

std::string trimmed(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

template <std::size_t N>
std::string text(const cards::Text<N>& t) {
  return std::string(t.view());
}

using common::calendar::days_from_civil;
using common::calendar::valid_date;

// A numeric field that overflowed on output is filled with asterisks: it holds no value.
// Such a field is blanked in `card` so that the rest of the record can be read.
bool take_overflow(std::string& card, int first, int last) {
  if (int(card.size()) < last) return false;
  for (int c = first; c <= last; ++c)
    if (card[c - 1] != '*') return false;
  for (int c = first; c <= last; ++c) card[c - 1] = ' ';
  return true;
}

bool is_no_value(double v) { return std::fabs(v - 0.1) < 1e-4; }

std::optional<double> nonzero(double v, bool overflowed) {
  if (overflowed || v == 0.0) return std::nullopt;
  return v;
}

bool is_terminator(std::string_view card) { return card.substr(0, std::min<std::size_t>(4, card.size())) == " SSS"; }

bool is_event_record(std::string_view card) {
  if (card.size() < 46) return false;
  for (int c = 1; c <= 6; ++c)
    if (!(std::isdigit(static_cast<unsigned char>(col(card, c))) || col(card, c) == ' ')) return false;
  return std::isdigit(static_cast<unsigned char>(col(card, 6))) && col(card, 14) == '.' && col(card, 22) == '.' &&
         col(card, 30) == '.';
}

bool is_station_record(std::string_view card) {
  return card.size() >= 47 && (col(card, 12) == '.' || col(card, 12) == '*') && col(card, 17) == '.' &&
         col(card, 45) == '.';
}

// The station list that `locate` may append to the record file, in layout A or B.
bool is_station_list_record(std::string_view card) {
  const bool b = col(card, 1) == ' ' && col(card, 2) == ' ' && col(card, 11) == '.' && col(card, 20) == '.' &&
                 !std::isdigit(static_cast<unsigned char>(col(card, 14))) &&
                 !std::isdigit(static_cast<unsigned char>(col(card, 23)));
  const bool a = col(card, 8) == '-' && col(card, 18) == '-' && col(card, 11) == '.' && col(card, 21) == '.';
  return a || b;
}

using common::geo::signed_degrees;

}  // namespace

int Event::full_date() const { return common::calendar::full_date(date); }

std::int64_t Event::origin_centiseconds() const {
  const int d = full_date();
  return days_from_civil(d / 10000, d / 100 % 100, d % 100) * CS_PER_DAY + std::int64_t(hour) * 360000 +
         std::int64_t(minute) * 6000 + std::llround(seconds * 10.0) * 10;
}

std::int64_t Event::phase_centiseconds(const Reading& r, double secs) const {
  const int d = full_date();
  std::int64_t t = days_from_civil(d / 10000, d / 100 % 100, d % 100) * CS_PER_DAY;
  if (r.hour < hour) t += CS_PER_DAY;  // the phases were timed in the hours after midnight
  return t + std::int64_t(r.hour) * 360000 + std::int64_t(r.minute) * 6000 + std::llround(secs * 100.0);
}

std::string iso_time(std::int64_t cs, int decimals) {
  std::int64_t days = cs >= 0 ? cs / CS_PER_DAY : -((-cs + CS_PER_DAY - 1) / CS_PER_DAY);
  std::int64_t rest = cs - days * CS_PER_DAY;
  int year, month, day;
  common::calendar::civil_from_days(days, year, month, day);
  const int h = int(rest / 360000), mi = int(rest / 6000 % 60);
  const int s = int(rest / 100 % 60), frac = int(rest % 100);
  char buf[48];
  if (decimals == 1)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%01dZ", year, month, day, h, mi, s, frac / 10);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%02dZ", year, month, day, h, mi, s, frac);
  return buf;
}

std::vector<Station> read_stations(const std::string& path, char layout, std::vector<Problem>& problems) {
  cards::CardReader in;
  if (!in.open(path)) throw FatalError("cannot open the station file " + path);
  std::vector<Station> stations;
  while (in.next()) {
    const std::string_view card = in.card();
    if (layout == 0) {
      if (trimmed(card).empty()) break;
      // Layout A ends the longitude minutes in column 23 and has its hemisphere letter in
      // column 24; layout B has the letter in column 23 and the elevation after it.
      const char c23 = col(card, 23), c24 = col(card, 24);
      layout = (std::isdigit(static_cast<unsigned char>(c23)) || (c23 == ' ' && std::isalpha(static_cast<unsigned char>(c24))))
                   ? 'A' : 'B';
    }
    cards::Text4 stn;
    char mark = ' ', ns = ' ', ew = ' ';
    int lat_deg = 0, lon_deg = 0, elv = 0, m = 0, kl = 0, ic = 0, date = 0, hrmn = 0;
    float lat_m = 0, lon_m = 0, dly1 = 0, dly2 = 0, xmgc = 0, fmgc = 0, prr = 0, calr = 0;
    try {
      if (layout == 'A')
        cards::read(STATION_CARD_A, card, stn, mark, lat_deg, lat_m, ns, lon_deg, lon_m, ew, elv, m, dly1, dly2, xmgc,
                    fmgc, kl, calr, ic, date, hrmn);
      else
        cards::read(STATION_CARD_B, card, mark, stn, lat_deg, lat_m, ns, lon_deg, lon_m, ew, elv, dly1, fmgc, xmgc,
                    kl, prr, calr, ic, date, hrmn);
    } catch (const cards::FieldError& e) {
      problems.push_back({in.line_number(), std::string("station card: ") + e.what(), std::string(card)});
      continue;
    }
    if (stn.blank()) break;
    Station s;
    s.code = trimmed(stn.view());
    s.lat_hemisphere = ns == ' ' ? 'N' : ns;
    s.lon_hemisphere = ew == ' ' ? 'W' : ew;
    s.latitude = signed_degrees(lat_deg, lat_m, s.lat_hemisphere, 'S');
    s.longitude = signed_degrees(lon_deg, lon_m, s.lon_hemisphere, 'W');
    s.elevation = elv;
    stations.push_back(s);
  }
  if (stations.empty()) throw FatalError("the station file " + path + " holds no station");
  return stations;
}

Catalogue read_catalogue(const std::string& path, const Station& first) {
  cards::CardReader in;
  if (!in.open(path)) throw FatalError("cannot open the catalogue record file " + path);
  Catalogue cat;
  bool in_event = false;          // station records now belong to the last event
  int skipped_event_line = 0;     // station records of a skipped event record are skipped too
  int nonblank_lines = 0;
  while (in.next()) {
    std::string card(in.card());
    if (trimmed(card).empty()) continue;
    ++nonblank_lines;
    const int line = in.line_number();
    if (is_terminator(card)) {
      in_event = false;
      skipped_event_line = 0;
      continue;
    }
    if (is_event_record(card)) {
      in_event = false;
      skipped_event_line = line;
      Event e;
      e.line = line;
      const bool depth_over = take_overflow(card, 32, 36), mag_over = take_overflow(card, 37, 41),
                 clas_over = take_overflow(card, 42, 46), dmin_over = take_overflow(card, 55, 60),
                 rms_over = take_overflow(card, 61, 66), erh_over = take_overflow(card, 67, 73),
                 erz_over = take_overflow(card, 74, 80);
      int lat_deg = 0, lon_deg = 0;
      float sec = 0, lat_m = 0, lon_m = 0, z = 0, mag = 0, clas = 0, dmin = 0, rms = 0, erh = 0, erz = 0;
      try {
        cards::read(EVENT_RECORD, card, e.date, e.hour, e.minute, sec, lat_deg, lat_m, lon_deg, lon_m, z, mag, clas,
                    e.weighted_readings, e.gap, dmin, rms, erh, erz);
      } catch (const cards::FieldError& err) {
        cat.problems.push_back({line, std::string("event record: ") + err.what(), std::string(in.card())});
        continue;
      }
      if (!valid_date(e.full_date()) || e.hour < -1 || e.hour > 23 || e.minute < 0 || e.minute > 59 || sec < 0 ||
          sec >= 60.05f) {
        cat.problems.push_back({line, "event record: no valid date and time of the origin", std::string(in.card())});
        continue;
      }
      e.seconds = sec;
      e.latitude = signed_degrees(lat_deg, lat_m, first.lat_hemisphere, 'S');
      e.longitude = signed_degrees(lon_deg, lon_m, first.lon_hemisphere, 'W');
      if (!depth_over) e.depth_km = z;
      if (!mag_over && mag != 0.0f && !is_no_value(mag)) e.magnitude = mag;
      if (!clas_over && clas != 0.0f && !is_no_value(clas)) e.energy_class = clas;
      if (!dmin_over) e.dmin_km = dmin;
      if (!rms_over) e.rms = rms;
      e.erh_km = nonzero(erh, erh_over);
      e.erz_km = nonzero(erz, erz_over);
      e.sequence = int(cat.events.size()) + 1;
      cat.events.push_back(e);
      in_event = true;
      skipped_event_line = 0;
      continue;
    }
    if (is_station_list_record(card)) continue;  // the station list of a block end
    if (is_station_record(card)) {
      if (!in_event) {
        cat.problems.push_back({line,
                                skipped_event_line ? "station record of the skipped event record of line " +
                                                         std::to_string(skipped_event_line)
                                                   : std::string("station record without its event record"),
                                std::string(in.card())});
        continue;
      }
      Reading r;
      r.line = line;
      const bool xmag_over = take_overflow(card, 19, 23), fmag_over = take_overflow(card, 24, 28),
                 pres_over = take_overflow(card, 48, 54), sres_over = take_overflow(card, 69, 75);
      take_overflow(card, 7, 13);
      cards::Text4 stn, prmk, srmk;
      float delta = 0, azm = 0, xmag = 0, fmag = 0, psec = 0, pres = 0, ssec = 0, sres = 0;
      try {
        cards::read(STATION_RECORD, card, stn, delta, azm, xmag, fmag, prmk, r.hour, r.minute, psec, pres, srmk, ssec,
                    sres);
      } catch (const cards::FieldError& err) {
        cat.problems.push_back({line, std::string("station record: ") + err.what(), std::string(in.card())});
        continue;
      }
      if (stn.blank() || r.hour < 0 || r.hour > 23 || r.minute < 0) {
        cat.problems.push_back({line, "station record: no station code or no valid hour and minute",
                                std::string(in.card())});
        continue;
      }
      r.station = trimmed(stn.view());
      r.distance_km = delta;
      if (std::fabs(azm - 999.0f) > 0.05f) r.azimuth = azm;
      if (!xmag_over && !is_no_value(xmag)) r.energy_class = xmag;
      if (!fmag_over && !is_no_value(fmag)) r.magnitude = fmag;
      r.p_remark = text(prmk);
      r.s_remark = text(srmk);
      r.p_seconds = psec;
      r.s_seconds = ssec;
      if (!pres_over) r.p_residual = pres;
      if (!sres_over) r.s_residual = sres;
      r.has_p = !prmk.blank() || psec != 0.0f;
      r.has_s = !srmk.blank() || ssec != 0.0f;
      cat.events.back().readings.push_back(r);
      continue;
    }
    cat.problems.push_back({line, "not a record of the catalogue record file", std::string(in.card())});
  }
  if (nonblank_lines > 0 && cat.events.empty())
    throw FatalError(path + " is not a catalogue record file: it holds no event record");
  return cat;
}

void select_dates(Catalogue& cat, int begin, int end) {
  std::vector<Event> kept;
  for (Event& e : cat.events)
    if ((begin == 0 || e.full_date() >= begin) && (end == 0 || e.full_date() <= end)) kept.push_back(std::move(e));
  cat.events = std::move(kept);
}

}  // namespace catexport
