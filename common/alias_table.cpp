// The alias table of station codes that do not fit the four columns of a card.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <sstream>

#include "common/alias_table.h"
#include "common/error.h"
#include "common/files.h"
#include "common/lines.h"

namespace common {

// Fills four structures from each entry: original_ keeps the text, entries_ the order, and the two
// maps serve lookups by station and by alias. Nothing read here goes into made_, so changed()
// stays false until make() adds an alias.
void AliasTable::load(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return;  // a new table
  const std::string text = read_all(path, SIZE_MAX, "alias table");
  // Lines end at LF, CR LF or a lone CR, as in the card files.
  LineReader lines;
  lines.open_memory(text, path);
  while (lines.next()) {
    const std::string line(lines.line());
    // Kept before the line is parsed, so that comments and blank lines come back from text(). The
    // added line feed also ends a last line that had none, so a new alias starts on its own line.
    original_ += line + "\n";
    std::istringstream words(line);
    std::string station, alias, rest;
    if (!(words >> station) || station[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(lines.number()) + ": ";
    // The read of a third word must fail: a line with anything after the alias is refused.
    if (!(words >> alias) || (words >> rest) || station.find('.') == std::string::npos || alias.size() > 4)
      throw Error(where + "not an alias line \"NET.STATION ALIAS\" (an alias of one to four characters): " +
                  (line.size() > 80 ? line.substr(0, 80) + "... (" + std::to_string(line.size()) + " characters)"
                                    : line));
    if (by_station_.count(station)) throw Error(where + station + " is given a second alias");
    if (by_alias_.count(alias))
      throw Error(where + "alias " + alias + " is already the alias of " + by_alias_[alias]);
    entries_.emplace_back(station, alias);
    by_station_[station] = alias;
    by_alias_[alias] = station;
  }
}

// With a network the lookup is exact; without one, every station is scanned and the part after its
// first dot compared with the code.
std::optional<std::string> AliasTable::find(const std::string& network, const std::string& code) const {
  if (!network.empty()) {
    const auto it = by_station_.find(network + "." + code);
    if (it == by_station_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> found;
  for (const auto& [station, alias] : by_station_) {
    if (station.compare(station.find('.') + 1, std::string::npos, code) != 0) continue;
    if (found) return std::nullopt;  // two networks: which one is meant cannot be told
    found = alias;
  }
  return found;
}

// For "NP_AMJG1" the candidates are NPAM, NPA1 to NPA9, NP01 to NP99, N001 to N999 and 0001 to
// 9999. The table is not searched for the station itself, so call find() first: a second call
// would record a second alias, which load() refuses.
std::string AliasTable::make(const std::string& network, const std::string& source,
                             const std::vector<std::string>& taken) {
  // Letters and digits of the code make the alias ("NP_AMJG1" -> "NPAM").
  std::string code;
  for (char c : source)
    if (std::isalnum(static_cast<unsigned char>(c))) code += c;
  // A code without letters or digits starts from "S", giving S001 first.
  if (code.empty()) code.push_back('S');
  auto free = [&](const std::string& a) {
    if (by_alias_.count(a)) return false;
    for (const std::string& t : taken)
      if (t == a) return false;
    return true;
  };
  std::string alias;
  // A code of exactly four characters skips this step and goes straight to numbered aliases.
  if (code.size() > 4 && free(code.substr(0, 4))) alias = code.substr(0, 4);
  for (int keep = std::min<int>(3, int(code.size())); alias.empty() && keep >= 0; --keep) {
    const int width = 4 - keep;
    int limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    for (int n = 1; n < limit && alias.empty(); ++n) {
      std::string digits = std::to_string(n);
      // Zeros fill the number to its width, so each numbered alias has four characters.
      digits.insert(0, std::size_t(width) - digits.size(), '0');
      const std::string a = code.substr(0, keep) + digits;
      if (free(a)) alias = a;
    }
  }
  // Thrown before anything is recorded, so the table is unchanged.
  if (alias.empty()) throw Error("no four-character alias is left for " + network + "." + source);
  const std::string station = network + "." + source;
  entries_.emplace_back(station, alias);
  made_.emplace_back(station, alias);
  by_station_[station] = alias;
  by_alias_[alias] = station;
  return alias;
}

// Only made_ is appended, because the entries that were read are already in original_.
std::string AliasTable::text() const {
  std::string out = original_;
  for (const auto& [station, alias] : made_) out += station + " " + alias + "\n";
  return out;
}

}  // namespace common
