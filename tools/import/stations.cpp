// Choosing one epoch per station and writing the station file.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/calendar.h"
#include "common/geo.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

// The same card: coordinates to 0.01 minute with their hemispheres, elevation to the metre.
bool same_position(const StationEpoch& a, const StationEpoch& b) {
  using common::geo::card_coordinate;
  // Minutes are compared as whole hundredths, so 12.336 and 12.344 are equal (both give 1234),
  // while 12.344 and 12.346 differ (1234 against 1235).
  auto same = [](const common::geo::CardCoordinate& x, const common::geo::CardCoordinate& y) {
    return x.degrees == y.degrees && std::lround(x.minutes * 100) == std::lround(y.minutes * 100) &&
           x.hemisphere == y.hemisphere;
  };
  return same(card_coordinate(a.latitude, 'N', 'S'), card_coordinate(b.latitude, 'N', 'S')) &&
         same(card_coordinate(a.longitude, 'E', 'W'), card_coordinate(b.longitude, 'E', 'W')) &&
         std::round(a.elevation) == std::round(b.elevation);
}

std::string position(const StationEpoch& e) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.6f, %.6f, %.0f m", e.latitude, e.longitude, e.elevation);
  return buf;
}



// The columns kept by catalog-export must fit the card's fields again: a value edited
// beyond them would be written as asterisks, which locate cannot read.
void check_fits(const StationCard& s, const CardColumns& k, char layout) {
  // The width counts both end columns; decimals is 0 for a whole attribute and 2 for a real one.
  struct Field { const char* name; double value; int width, decimals; };
  std::vector<Field> fields;
  for (std::size_t i = 0; i < cards::STATION_CARD_ATTRIBUTES.size(); ++i) {
    const cards::StationCardAttribute& a = cards::STATION_CARD_ATTRIBUTES[i];
    // An attribute that this layout has no columns for is not tested. The index i serves both the
    // attribute table and k.written, which card_columns fills in the same order.
    if (!a.in(cards::StationLayout(layout))) continue;
    const cards::Columns c = a.columns(cards::StationLayout(layout));
    fields.push_back({a.name, k.written[i], c.last - c.first + 1, a.whole ? 0 : 2});
  }
  for (const Field& f : fields) {
    const double unit = std::pow(10.0, -f.decimals);
    // A field of 5 columns with 2 decimals gives 5 - 3 = 2 digits before the point, because the
    // point takes a column too.
    const int digits = f.width - (f.decimals > 0 ? f.decimals + 1 : 0);  // before the point
    // With 2 digits and 2 decimals the range is -9.99 to 99.99, as the minus sign costs one digit.
    // With a single digit there is no column for a sign, so the lowest value is 0.
    const double high = std::pow(10.0, digits) - unit, low = digits > 1 ? -(std::pow(10.0, digits - 1) - unit) : 0.0;
    // The value is rounded as it would be printed before it is tested: 99.994 becomes 99.99 and
    // fits, 99.996 becomes 100.00 and does not. The half unit of slack below absorbs binary
    // rounding error in the limits.
    const double rounded = std::round(f.value / unit) * unit;
    if (rounded < low - unit / 2 || rounded > high + unit / 2) {
      char range[96];
      std::snprintf(range, sizeof range, "%.*f to %.*f", f.decimals, low, f.decimals, high);
      char shown[64];
      std::snprintf(shown, sizeof shown, "%g", f.value);
      throw ImportError(s.file + ":" + std::to_string(s.line) + ": station " + s.network + "." + s.source_code +
                        ": " + f.name + "=\"" + shown + "\" of its card does not fit the columns of layout " +
                        std::string(1, layout) + " (" + range + ")");
    }
  }
}

// The start belongs to the epoch and the end does not, so at the instant where one epoch ends and
// the next begins only the later one is open. A missing bound is unlimited.
bool open_at(const StationEpoch& e, Instant at) { return (!e.start || *e.start <= at) && (!e.end || at < *e.end); }

}  // namespace

std::vector<StationCard> select_stations(const std::vector<StationEpoch>& epochs, const StationOptions& options,
                                         AliasTable& aliases, Account& account) {
  // Epochs of each station, stations in the order they first appear.
  std::vector<std::string> order;
  // The lists hold pointers into the caller's vector, and the returned cards keep such a pointer
  // in epoch. The vector must therefore outlive the cards and must not be resized while they are
  // in use.
  std::map<std::string, std::vector<const StationEpoch*>> by_station;
  for (const StationEpoch& e : epochs) {
    const std::string key = e.network + "." + e.code;
    auto& list = by_station[key];
    if (list.empty()) order.push_back(key);
    list.push_back(&e);
  }

  std::vector<const StationEpoch*> chosen;
  int left_out_epochs = 0;
  std::vector<std::string> without_epoch;
  for (const std::string& key : order) {
    const auto& list = by_station[key];
    std::vector<const StationEpoch*> set;
    if (options.at) {
      for (const StationEpoch* e : list)
        if (open_at(*e, *options.at)) set.push_back(e);
    } else {
      // The latest epoch: the one that starts last (an epoch without start is the oldest).
      auto later = [](const StationEpoch* a, const StationEpoch* b) {
        return a->start.value_or(INT64_MIN) < b->start.value_or(INT64_MIN);
      };
      // Every list has at least one epoch, so the iterator can be dereferenced. All epochs that
      // share the latest start are then collected, not just this one, so that the position check
      // below sees duplicates.
      const StationEpoch* latest = *std::max_element(list.begin(), list.end(), later);
      for (const StationEpoch* e : list)
        if (e->start == latest->start) set.push_back(e);
    }
    left_out_epochs += int(list.size() - set.size());
    // This happens only with options.at, since the other branch keeps at least the latest epoch
    // itself. The note on without_epoch relies on this when it dereferences options.at.
    if (set.empty()) {
      without_epoch.push_back(key);
      continue;
    }
    // Several epochs may remain if they agree on the position as the card shows it. The first in
    // input order then supplies everything else, such as the site, the channels and the kept card
    // columns.
    for (const StationEpoch* e : set)
      if (!same_position(*set.front(), *e))
        throw ImportError("station " + key + " has two positions in the chosen epochs: " + position(*set.front()) +
                          " (" + set.front()->file + ":" + std::to_string(set.front()->line) + ") and " +
                          position(*e) + " (" + e->file + ":" + std::to_string(e->line) +
                          (set.front()->start == e->start
                               ? "); the two begin at the same time, so no date chooses between them: leave one "
                                 "out of the StationXML"
                               : "); choose one epoch with --at yyyy-mm-dd"));
    chosen.push_back(set.front());
  }
  if (left_out_epochs > 0)
    account.note(std::to_string(left_out_epochs) + " station epoch(s) left out: " +
                 (options.at ? "not open at " + common::calendar::iso8601_date(*options.at) : std::string("older than a later epoch")));
  if (!without_epoch.empty()) {
    std::string list;
    for (const std::string& k : without_epoch) list += " " + k;
    account.note(std::to_string(without_epoch.size()) + " station(s) left out, no epoch open at " +
                 common::calendar::iso8601_date(*options.at) + ":" + list);
  }
  // The limit applies to stations after the choice of epochs, not to epochs read, and is tested
  // before any new alias is made.
  if (int(chosen.size()) > options.max_stations)
    throw ImportError(std::to_string(chosen.size()) + " stations were chosen, but the station file holds at most " +
                      std::to_string(options.max_stations) +
                      "; select fewer: import the StationXML files of fewer networks, ask the data centre for a "
                      "smaller region or network, or pick the epochs of one date with --at");

  // Codes: a table alias first; then the station's own code when it fits and no station
  // before it took that code; the others get new aliases.
  std::vector<StationCard> out(chosen.size());
  // Holds own codes and new aliases given out in this run. Aliases found in the table are not
  // added, so the test of a station's own code asks find_alias as well.
  std::vector<std::string> taken;
  std::vector<bool> needs_alias(chosen.size(), false);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const StationEpoch& e = *chosen[i];
    StationCard& c = out[i];
    c.network = e.network;
    c.source_code = e.code;
    c.latitude = e.latitude;
    c.longitude = e.longitude;
    c.elevation = e.elevation;
    c.start = e.start;
    c.card = e.card;
    // station_metadata reads the site, start text and channels through this pointer.
    c.epoch = &e;
    c.file = e.file;
    c.line = e.line;
    if (const auto a = aliases.find(e.network, e.code)) c.code = *a;
  }
  // If two networks both have a station ABC, the first in order keeps ABC and the second is marked
  // for an alias. A code of five characters is marked even when nobody else uses it.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    StationCard& c = out[i];
    if (!c.code.empty()) continue;
    const bool fits = c.source_code.size() <= 4;
    const bool free = std::find(taken.begin(), taken.end(), c.source_code) == taken.end() &&
                      !aliases.find_alias(c.source_code);
    if (fits && free) {
      c.code = c.source_code;
      taken.push_back(c.code);
    } else {
      needs_alias[i] = true;
    }
  }
  // New aliases wait until all own codes are settled. Made in the loop above, an alias could take
  // the code of a station further down the list.
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    if (!needs_alias[i]) continue;
    StationCard& c = out[i];
    c.code = aliases.make(c.network, c.source_code, taken);
    taken.push_back(c.code);
  }
  for (const StationCard& c : out)
    if (c.code != c.source_code) account.note("alias " + c.code + " for station " + c.network + "." + c.source_code);
  for (const StationEpoch* e : chosen)
    if (e->from_channel)
      account.note("station " + e->network + "." + e->code + " (" + e->file + ":" + std::to_string(e->line) +
                   ") has no coordinates of its own: those of its first channel are written");
  return out;
}

std::string station_file(const std::vector<StationCard>& stations, char layout, Account& account) {
  std::string out;
  for (const StationCard& s : stations) {
    const common::geo::CardCoordinate lat = common::geo::card_coordinate(s.latitude, 'N', 'S');
    const common::geo::CardCoordinate lon = common::geo::card_coordinate(s.longitude, 'E', 'W');
    // Rounded and clamped as a real: an absurd elevation (1e20 m) has no long to round to.
    const double metres = std::round(s.elevation);
    // The limits are what four columns hold with a sign: 1e20 becomes 9999 and -1200 becomes -999.
    // Clamping comes before the conversion, because converting a real beyond the range of long is
    // undefined.
    long elevation = long(std::clamp(metres, -999.0, 9999.0));
    // Both sides are whole numbers here, so they differ only when the clamp changed the value.
    if (metres != double(elevation)) {
      char shown[64];
      std::snprintf(shown, sizeof shown, "%.0f", metres);
      account.note("station " + s.network + "." + s.source_code + ": elevation " + shown +
                   " m does not fit the four columns; written as " + std::to_string(elevation));
    }
    // The other columns: as catalog-export kept them, else those of a new station.
    CardColumns k;
    k.card.m = 1;  // a new station: delay model 1, no delays or corrections
    if (s.card) {
      // The kept columns replace the defaults entirely, delay model and date included; the start
      // of the epoch is then not used.
      k = *s.card;
      check_fits(s, k, layout);
    } else if (s.start) {
      // Set by day_of as a second result, so it may be read only after the call below.
      std::int64_t micros_of_day;
      int y, m, d;
      common::calendar::civil_from_days(common::calendar::day_of(*s.start, micros_of_day), y, m, d);
      const std::int64_t in_day = micros_of_day / common::calendar::MICROS_PER_SECOND;
      // Packed as yymmdd without the century: 1998-07-05 gives 980705, and 2003-04-05 gives 30405
      // because an int has no leading zero.
      k.card.date = (y % 100) * 10000 + m * 100 + d;
      // Packed as hhmm with the seconds dropped, not rounded: 13:45:59 is 49559 s, which gives
      // 1300 + 45 = 1345.
      k.card.hrmn = int(in_day / 3600) * 100 + int(in_day % 3600 / 60);
    }
    // Code, position and elevation are set after the kept columns are copied, so the values of the
    // Station element win over anything the kept card held there.
    cards::StationCard card = k.card;
    card.stn = cards::Text4(s.code);
    card.lat_degrees = lat.degrees;
    card.lat_minutes = float(lat.minutes);
    card.lat_hemisphere = lat.hemisphere;
    card.long_degrees = lon.degrees;
    card.long_minutes = float(lon.minutes);
    card.long_hemisphere = lon.hemisphere;
    card.elv = int(elevation);
    card.write(cards::StationLayout(layout), out);
  }
  // A blank line ends the station list; with no stations it is the whole result.
  out += '\n';
  return out;
}

std::string station_metadata(const std::vector<StationCard>& stations) {
  std::string out = common::station_metadata_header();
  for (const StationCard& s : stations) {
    common::StationMetadata m;
    // The code on the card stands beside the network and original code, so a station written under
    // an alias can be traced back. Coordinates and elevation are passed on without the card's
    // rounding.
    m.card_station = s.code;
    m.network = s.network;
    m.station = s.source_code;
    m.latitude = s.latitude;
    m.longitude = s.longitude;
    m.elevation_m = s.elevation;
    if (s.epoch) {
      m.site = s.epoch->site;
      m.start = s.epoch->start_text;
    }
    // A station without channels gets one line with its own position; otherwise there is one line
    // for each channel and none for the station itself.
    if (!s.epoch || s.epoch->channels.empty()) {
      out += common::station_metadata_line(m);
      continue;
    }
    for (const ChannelEpoch& c : s.epoch->channels) {
      common::StationMetadata k = m;
      k.location = c.location;
      k.channel = c.code;
      // A channel without a start date keeps the station's. Its coordinates need no such test,
      // since read_station has already filled them from the station where they were missing.
      if (!c.start.empty()) k.start = c.start;
      k.latitude = c.latitude;
      k.longitude = c.longitude;
      k.elevation_m = c.elevation;
      k.depth_m = c.depth;
      out += common::station_metadata_line(k);
    }
  }
  return out;
}

}  // namespace cardsimport
