// Reading the station file and the catalogue record file.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/calendar.h"
#include "common/file_kind.h"
#include "common/geo.h"
#include "tools/export/export.h"

namespace catexport {

namespace {

// Lengths of whole records: a last line without a line end that is shorter was cut off
// when the run that wrote it was interrupted.
constexpr std::size_t EVENT_RECORD_LENGTH = 80;
constexpr std::size_t STATION_RECORD_LENGTH = 75;
constexpr std::size_t STATION_LIST_RECORD_LENGTH = 80;

// Centiseconds of a day: the times of the records are counted in them, then made instants.
constexpr std::int64_t CS_PER_DAY = 8640000;

std::string trimmed(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return std::string(s.substr(0, n));
}

bool blank_line(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

template <std::size_t N>
std::string text(const cards::Text<N>& t) {
  return std::string(t.view());
}

// A numeric field that overflowed on output is filled with asterisks: it holds no value.
// Such a field is blanked in `card` so that the rest of the record can be read.
bool take_overflow(std::string& card, int first, int last) {
  // A field counts as overflowed only if all its columns, first to last inclusive, are asterisks;
  // otherwise the card is left unchanged. Blanking keeps the length, so later fields stay in their
  // columns.
  if (int(card.size()) < last) return false;
  for (int c = first; c <= last; ++c)
    if (card[c - 1] != '*') return false;
  for (int c = first; c <= last; ++c) card[c - 1] = ' ';
  return true;
}

// The values come from floats, and 0.1f widened to double is not equal to 0.1, hence the
// tolerance. It is far below the 0.1 step of the F5.1 fields tested.
bool is_no_value(double v) { return std::fabs(v - 0.1) < 1e-4; }

std::optional<double> nonzero(double v, bool overflowed) {
  if (overflowed || v == 0.0) return std::nullopt;
  return v;
}

// The first line of a file of cards that is an XML document: what it is and which
// program takes it, instead of the error of its first field.
void refuse_xml_document(LineReader& in, std::string_view expected) {
  if (in.number() != 1) return;
  const std::string message = common::xml_document_message(
      std::string(in.line()),
      [&in](std::string& text) {
        if (!in.next()) return false;
        text += '\n';
        text += in.line();
        return true;
      },
      expected);
  if (!message.empty()) throw FatalError(in.name() + ":1: " + message);
}

// The event's identifier: the origin time without separators, "20210430155158.6".
std::string time_key(common::calendar::Instant origin) {
  std::string key;
  for (char c : common::calendar::iso8601(origin, 1))
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') key += c;
  return key;
}

}  // namespace

int Event::full_date() const { return common::calendar::full_date(date); }

common::calendar::Instant Event::origin_time() const {
  const int d = full_date();
  const std::int64_t cs = common::calendar::days_from_civil(d / 10000, d / 100 % 100, d % 100) * CS_PER_DAY +
                          std::int64_t(hour) * 360000 + std::int64_t(minute) * 6000 + std::llround(seconds * 10.0) * 10;
  return cs * common::calendar::MICROS_PER_CENTISECOND;
}

common::calendar::Instant Event::phase_time(const Reading& r, double secs) const {
  const int d = full_date();
  std::int64_t t = common::calendar::days_from_civil(d / 10000, d / 100 % 100, d % 100) * CS_PER_DAY;
  if (r.hour < hour) t += CS_PER_DAY;  // the phases were timed in the hours after midnight
  t += std::int64_t(r.hour) * 360000 + std::int64_t(r.minute) * 6000 + std::llround(secs * 100.0);
  return t * common::calendar::MICROS_PER_CENTISECOND;
}

std::vector<Station> read_stations(const std::string& path, char layout, std::vector<Problem>& problems) {
  LineReader in;
  in.open(path, "station file");
  return read_stations(in, layout, problems);
}

std::vector<Station> read_stations(LineReader& in, char layout, std::vector<Problem>& problems) {
  std::vector<Station> stations;
  while (in.next()) {
    refuse_xml_document(in, "a station file");
    const std::string_view card = in.line();
    if (layout == 0) {
      if (blank_line(card)) break;
      layout = char(cards::recognise_station_layout(card));
    }
    cards::StationCard c;
    try {
      c.read(cards::StationLayout(layout), card);
    } catch (const cards::FieldError& e) {
      problems.push_back({in.number(), std::string("station card: ") + e.what(), echo(card, in.length())});
      continue;
    }
    if (c.stn.blank()) break;
    Station s;
    s.code = trimmed(c.stn.view());
    s.layout = layout;
    s.lat_deg = c.lat_degrees;
    s.lat_min = c.lat_minutes;
    s.lon_deg = c.long_degrees;
    s.lon_min = c.long_minutes;
    s.lat_hemisphere = c.lat_hemisphere == ' ' ? 'N' : c.lat_hemisphere;
    s.lon_hemisphere = c.long_hemisphere == ' ' ? 'W' : c.long_hemisphere;
    s.latitude = common::geo::signed_degrees(c.lat_degrees, c.lat_minutes, s.lat_hemisphere, 'S');
    s.longitude = common::geo::signed_degrees(c.long_degrees, c.long_minutes, s.lon_hemisphere, 'W');
    s.elevation = c.elv;
    s.card = c;
    s.line = in.number();
    stations.push_back(s);
  }
  if (stations.empty()) throw FatalError("the station file " + in.name() + " holds no station");
  return stations;
}

CatalogueReader::CatalogueReader(LineReader& in, const std::vector<Station>& stations)
    : in_(in), stations_(stations) {
  for (const Station& s : stations_)
    if (s.lat_hemisphere != stations_.front().lat_hemisphere || s.lon_hemisphere != stations_.front().lon_hemisphere)
      mixed_hemispheres_ = true;
}

// The next non-blank line, the event record read ahead first; false at the end.
bool CatalogueReader::take_line(std::string& card, int& line, bool& torn) {
  if (has_pending_) {
    has_pending_ = false;
    card = pending_;
    line = pending_line_;
    torn = pending_torn_;
    return true;
  }
  while (in_.next()) {
    refuse_xml_document(in_, "a catalogue record file");
    if (blank_line(in_.line())) continue;
    ++nonblank_lines_;
    card.assign(in_.line());
    line = in_.number();
    torn = false;
    last_line_ended_ = in_.has_line_end();
    if (!in_.has_line_end() && !cards::Terminator::is(card)) {
      const std::size_t whole = cards::StationRecord::is(card)        ? STATION_RECORD_LENGTH
                                : cards::StationListRecord::is(card) ? STATION_LIST_RECORD_LENGTH
                                                               : EVENT_RECORD_LENGTH;
      torn = in_.length() < whole;
    }
    return true;
  }
  return false;
}

// A station code as it may stand in a resource identifier: letters, digits and a few
// signs; anything else becomes '_'.
std::string id_part(const std::string& code) {
  std::string s = code.empty() ? "_" : code;
  for (char& c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || std::string_view("-.*()_~'").find(c) != std::string_view::npos))
      c = '_';
  return s;
}

std::string CatalogueReader::RecentKeys::unique(const std::string& base) {
  for (Seen& k : seen_)
    if (k.count > 0 && k.base == base) return base + "-" + std::to_string(++k.count);
  seen_[next_] = {base, 1};
  next_ = (next_ + 1) % seen_.size();
  return base;
}

// The event read whole: the hemispheres from its distances, its key from its readings
// (the earliest P or S; the first reading among equal times).
void CatalogueReader::finish_event(Event& e) {
  resolve_hemispheres_by_distances(e);
  const Reading* earliest = nullptr;
  common::calendar::Instant earliest_time = 0;
  for (const Reading& r : e.readings)
    for (const bool is_p : {true, false}) {
      if (is_p ? !r.has_p : !r.has_s) continue;
      const common::calendar::Instant t = e.phase_time(r, is_p ? r.p_seconds : r.s_seconds);
      if (!earliest || t < earliest_time) {
        earliest = &r;
        earliest_time = t;
      }
    }
  std::string base = e.key;
  if (earliest) {
    base.clear();
    for (char c : common::calendar::iso8601(earliest_time, 2))
      if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') base += c;
    base += '-';
    base += id_part(earliest->station);
  }
  e.event_key = event_keys_.unique(base);
}

bool CatalogueReader::next(Event& e) {
  std::string card;
  int line = 0;
  bool torn = false;
  bool in_event = false;
  int event_line = 0;
  std::string event_card;
  while (take_line(card, line, torn)) {
    if (torn) {
      problems_.push_back({line, "the file ends inside this record (its writing was interrupted)",
                           echo(card, in_.length())});
      if (cards::EventRecord::is(card)) ++event_records_;
      continue;
    }
    if (cards::Terminator::is(card)) {
      skipped_event_line_ = 0;
      if (in_event) {
        finish_event(e);
        return true;
      }
      continue;
    }
    if (cards::EventRecord::is(card)) {
      if (in_event) {  // the next event: kept for the next call
        pending_ = card;
        pending_line_ = line;
        pending_torn_ = false;
        has_pending_ = true;
        finish_event(e);
        return true;
      }
      ++event_records_;
      skipped_event_line_ = line;
      event_line = line;
      event_card = card;
      if (read_event_record(card, line, e)) {
        in_event = true;
        skipped_event_line_ = 0;
      }
      continue;
    }
    if (cards::StationListRecord::is(card)) continue;  // the station list of a block end
    if (cards::StationRecord::is(card)) {
      if (!in_event) {
        problems_.push_back({line,
                             skipped_event_line_ ? "station record of the skipped event record of line " +
                                                       std::to_string(skipped_event_line_)
                                                 : std::string("station record without its event record"),
                             echo(card, in_.length())});
        continue;
      }
      read_station_record(card, line, e);
      continue;
    }
    problems_.push_back({line, "not a record of the catalogue record file", echo(card, in_.length())});
  }
  if (in_event) {
    // The last record without its " SSS" and without a line end: its writing was
    // interrupted, and its station records may be missing.
    if (last_line_ended_) {
      finish_event(e);
      return true;
    }
    problems_.push_back({event_line,
                         "the file ends inside this earthquake record (no \" SSS\" line, and its last line has no "
                         "line end): not exported",
                         echo(event_card, event_card.size())});
  }
  if (event_records_ == 0)
    throw FatalError(in_.name() + " is not a catalogue record file: it holds no event record");
  return false;
}

bool CatalogueReader::read_event_record(const std::string& record, int line, Event& e) {
  std::string card = record;
  e.readings.clear();
  e.line = line;
  const bool depth_over = take_overflow(card, 32, 36), mag_over = take_overflow(card, 37, 41),
             clas_over = take_overflow(card, 42, 46), dmin_over = take_overflow(card, 55, 60),
             rms_over = take_overflow(card, 61, 66), erh_over = take_overflow(card, 67, 73),
             erz_over = take_overflow(card, 74, 80);
  cards::EventRecord rec;
  try {
    rec.read(card);
  } catch (const cards::FieldError& err) {
    problems_.push_back({line, std::string("event record: ") + err.what(), echo(record, record.size())});
    return false;
  }
  e.date = rec.date;
  e.hour = rec.hour;
  e.minute = rec.minute;
  e.weighted_readings = rec.weighted_readings;
  e.gap = rec.gap;
  const float sec = rec.seconds, z = rec.depth, mag = rec.mag, clas = rec.clas, dmin = rec.dmin, rms = rec.rms,
              erh = rec.erh, erz = rec.erz;
  if (!common::calendar::valid_date(e.full_date()) || e.hour < -1 || e.hour > 23 || e.minute < 0 || e.minute > 59 || sec < 0 ||
      sec >= 60.05f) {
    problems_.push_back({line, "event record: no valid date and time of the origin", echo(record, record.size())});
    return false;
  }
  e.seconds = sec;
  e.lat_deg = rec.lat_degrees;
  e.lat_min = rec.lat_minutes;
  e.lon_deg = rec.long_degrees;
  e.lon_min = rec.long_minutes;
  resolve_hemispheres(e);
  e.depth_km.reset();
  e.magnitude.reset();
  e.energy_class.reset();
  e.dmin_km.reset();
  e.rms.reset();
  if (!depth_over) e.depth_km = z;
  if (!mag_over && mag != 0.0f && !is_no_value(mag)) e.magnitude = mag;
  if (!clas_over && clas != 0.0f && !is_no_value(clas)) e.energy_class = clas;
  if (!dmin_over) e.dmin_km = dmin;
  if (!rms_over) e.rms = rms;
  e.erh_km = nonzero(erh, erh_over);
  e.erz_km = nonzero(erz, erz_over);
  e.sequence = event_records_;
  // The same origin time again among the recent events (an earthquake located twice):
  // the later ones are told apart by their count.
  e.key = origin_keys_.unique(time_key(e.origin_time()));
  return true;
}

void CatalogueReader::read_station_record(std::string card, int line, Event& e) {
  const std::string record = card;
  Reading r;
  r.line = line;
  const bool xmag_over = take_overflow(card, 19, 23), fmag_over = take_overflow(card, 24, 28),
             pres_over = take_overflow(card, 48, 54), sres_over = take_overflow(card, 69, 75);
  take_overflow(card, 7, 13);
  cards::StationRecord rec;
  try {
    rec.read(card);
  } catch (const cards::FieldError& err) {
    problems_.push_back({line, std::string("station record: ") + err.what(), echo(record, record.size())});
    return;
  }
  r.hour = rec.hour;
  r.minute = rec.minute;
  const cards::Text4 &stn = rec.stn, &prmk = rec.prmk, &srmk = rec.srmk;
  const float delta = rec.delta, azm = rec.azm, xmag = rec.xmag, fmag = rec.fmag, psec = rec.p_sec,
              pres = rec.p_residual, ssec = rec.s_sec, sres = rec.s_residual;
  if (stn.blank() || r.hour < 0 || r.hour > 23 || r.minute < 0) {
    problems_.push_back({line, "station record: no station code or no valid hour and minute",
                         echo(record, record.size())});
    return;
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
  // A reading has a P (or S) when it has its time or its remark names the phase: an
  // S-only card keeps only the weight code in its P remark ("   4") and 0.00 as P seconds,
  // which is no pick at the full minute.
  r.has_p = psec != 0.0f || prmk[1] != ' ';
  r.has_s = ssec != 0.0f || srmk[1] != ' ';
  e.readings.push_back(std::move(r));
}

// The record's minutes are unsigned, as `locate` computes in them: the epicentre lies in
// the hemispheres of the station nearest to it in those minutes, so a network that
// straddles the equator or the zero meridian keeps each epicentre on its side.
void CatalogueReader::resolve_hemispheres(Event& e) const {
  const double lat = e.lat_deg * 60.0 + e.lat_min, lon = e.lon_deg * 60.0 + e.lon_min;
  const Station* nearest = nullptr;
  double best = 0;
  for (const Station& s : stations_) {
    const double d = common::geo::flat_distance_km(lat, lon, s.lat_minutes_unsigned(), s.lon_minutes_unsigned());
    if (!nearest || d < best) nearest = &s, best = d;
  }
  e.lat_hemisphere = nearest ? nearest->lat_hemisphere : 'N';
  e.lon_hemisphere = nearest ? nearest->lon_hemisphere : 'W';
  e.latitude = common::geo::signed_degrees(e.lat_deg, e.lat_min, e.lat_hemisphere, 'S');
  e.longitude = common::geo::signed_degrees(e.lon_deg, e.lon_min, e.lon_hemisphere, 'W');
}

void CatalogueReader::resolve_hemispheres_by_distances(Event& e) const {
  if (!mixed_hemispheres_ || e.readings.empty()) return;
  const double lat = e.lat_deg * 60.0 + e.lat_min, lon = e.lon_deg * 60.0 + e.lon_min;
  double best = INFINITY;
  char best_lat = e.lat_hemisphere, best_lon = e.lon_hemisphere;
  for (const char lat_letter : {'N', 'S'})
    for (const char lon_letter : {'E', 'W'}) {
      // The candidate and the stations in signed minutes, north and east positive.
      const double la = lat_letter == 'S' ? -lat : lat, lo = lon_letter == 'W' ? -lon : lon;
      double misfit = 0;
      int used = 0;
      for (const Reading& r : e.readings) {
        const Station* s = nullptr;
        for (const Station& t : stations_)
          if (t.code == r.station) s = &t;
        if (s == nullptr) continue;
        const double sla = s->lat_hemisphere == 'S' ? -s->lat_minutes_unsigned() : s->lat_minutes_unsigned();
        double slo = s->lon_hemisphere == 'W' ? -s->lon_minutes_unsigned() : s->lon_minutes_unsigned();
        while (slo - lo > 10800) slo -= 21600;
        while (slo - lo < -10800) slo += 21600;
        misfit += std::fabs(common::geo::flat_distance_km(la, lo, sla, slo) - r.distance_km);
        ++used;
      }
      if (used > 0 && misfit < best) {
        best = misfit;
        best_lat = lat_letter;
        best_lon = lon_letter;
      }
    }
  e.lat_hemisphere = best_lat;
  e.lon_hemisphere = best_lon;
  e.latitude = common::geo::signed_degrees(e.lat_deg, e.lat_min, e.lat_hemisphere, 'S');
  e.longitude = common::geo::signed_degrees(e.lon_deg, e.lon_min, e.lon_hemisphere, 'W');
}

}  // namespace catexport
