// The alias table: the four-character card codes of stations whose own codes do not fit
// the cards. Written by cards-import (stations and phases), read by catalog-export to give
// the stations and picks their own codes back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace common {

// The alias table: "NET.STATION ALIAS" per line. Station codes of more than four
// characters, and a code that another network already uses, are written under a
// four-character alias; the table keeps the alias of each station from one import to the next.
class AliasTable {
 public:
  // Reads the table; a missing file is an empty table. Throws common::Error for a line that
  // is not "NET.STATION ALIAS" or an alias given twice.
  void load(const std::string& path);
  // The alias of NET.STATION, if the table has one. A station without network code matches
  // the one entry of its code, if there is exactly one.
  std::optional<std::string> find(const std::string& network, const std::string& code) const;
  // Makes an alias of NET.STATION that is none of `taken` nor another alias: the first four
  // letters and digits of the code, else its first three and a digit, its first two and
  // two digits, and so on. Returns it and records it as new.
  std::string make(const std::string& network, const std::string& code, const std::vector<std::string>& taken);
  // Whether some station already has this alias.
  bool find_alias(const std::string& alias) const { return by_alias_.count(alias) > 0; }
  // The station "NET.STATION" of an alias, if the table has it.
  std::optional<std::string> station_of(const std::string& alias) const {
    const auto it = by_alias_.find(alias);
    if (it == by_alias_.end()) return std::nullopt;
    return it->second;
  }
  bool changed() const { return !made_.empty(); }
  // Every entry ("NET.STATION", alias), those read first.
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  const std::vector<std::pair<std::string, std::string>>& made() const { return made_; }
  // The whole table as text: the lines read (comments included), then the new aliases.
  std::string text() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // "NET.STATION", alias
  std::vector<std::pair<std::string, std::string>> made_;
  std::string original_;
  std::map<std::string, std::string> by_station_;
  std::map<std::string, std::string> by_alias_;
};

}  // namespace common
