// The stations' own codes and the readings' metadata: the alias table and the pick
// metadata file that cards-import wrote beside the cards.
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {

// The lines of a metadata file written by cards-import, each given to `take`: the header
// checked first (a file of another kind stops the run), lines that cannot be read named.
template <class Reader, class Record, class Take>
void read_lines(const std::string& path, const std::string& kind, const std::string& writer,
                std::vector<Problem>& problems, Take take) {
  const std::string what = kind + " file";
  LineReader in;
  in.open(path, what);
  in.keep(8192);
  Reader reader;
  std::string why;
  if (!in.next() || !reader.header(in.line(), why))
    throw FatalError("the " + what + " " + path + " is no " + what + " (" + writer + "): " +
                     (why.empty() ? std::string("it is empty") : why + ": " + echo(in.line(), in.length())));
  Record m;
  while (in.next()) {
    if (in.line().find_first_not_of(" \t") == std::string_view::npos) continue;
    if (in.cut() || !reader.line(in.line(), m, why)) {
      problems.push_back(
          {in.number(), kind + " line: " + (in.cut() ? std::string("too long") : why), echo(in.line(), in.length())});
      continue;
    }
    take(m);
  }
}

}  // namespace

void Identities::read_aliases(const std::string& path) {
  common::AliasTable table;
  try {
    table.load(path);
  } catch (const common::Error& e) {
    throw FatalError(std::string("alias table: ") + e.what());
  }
  for (const auto& [station, alias] : table.entries()) {
    const std::size_t dot = station.find('.');
    alias_of_[alias] = {station.substr(0, dot), station.substr(dot + 1)};
  }
}

void Identities::read_metadata(const std::string& path, std::vector<Problem>& problems) {
  read_lines<common::PickMetadataReader, common::PickMetadata>(
      path, "pick metadata", "cards-import phases --metadata", problems, [&](common::PickMetadata& m) {
        if (!m.station.empty()) station_of_[m.card_station] = {m.network, m.station};
        if (!m.channel.empty()) channels_[m.card_station].insert({m.location, m.channel});
        by_key_[ReadingKey{m.card_station, m.phase, m.time_cs}] = std::move(m);
      });
}

const common::PickMetadata* Identities::find(const std::string& card_station, char phase, std::int64_t cs) const {
  const auto it = by_key_.find(ReadingKey{card_station, phase, cs});
  return it == by_key_.end() ? nullptr : &it->second;
}

void Identities::read_station_metadata(const std::string& path, std::vector<Problem>& problems) {
  read_lines<common::StationMetadataReader, common::StationMetadata>(
      path, "station metadata", "cards-import stations --metadata", problems,
      [&](const common::StationMetadata& m) { station_lines_[m.card_station].push_back(m); });
}

std::optional<std::pair<std::string, std::string>> Identities::station(const std::string& card_station) const {
  if (const auto it = station_lines_.find(card_station); it != station_lines_.end())
    return std::pair{it->second.front().network, it->second.front().station};
  if (const auto it = station_of_.find(card_station); it != station_of_.end()) return it->second;
  if (const auto it = alias_of_.find(card_station); it != alias_of_.end()) return it->second;
  return std::nullopt;
}

void Identities::name_stations(std::vector<Station>& stations) const {
  for (Station& s : stations) {
    if (const auto own = station(s.code)) {
      s.network = own->first;
      s.own_code = own->second;
    }
    // The channels of the station metadata at their places, then those that picks were
    // read on and the inventory does not list, at the station's place.
    if (const auto it = station_lines_.find(s.code); it != station_lines_.end()) {
      s.site = it->second.front().site;
      s.start = it->second.front().start;
      for (const common::StationMetadata& m : it->second)
        if (!m.channel.empty())
          s.channels.push_back({m.location, m.channel, m.start, m.latitude, m.longitude, m.elevation_m, m.depth_m});
    }
    if (const auto ch = channels_.find(s.code); ch != channels_.end())
      for (const auto& [location, channel] : ch->second) {
        bool listed = false;
        for (const Station::Channel& c : s.channels) listed |= c.location == location && c.code == channel;
        if (!listed) s.channels.push_back({location, channel, "", {}, {}, {}, {}});
      }
  }
}

}  // namespace catexport
