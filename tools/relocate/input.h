// The inputs of relocate: the picks (through locate's own reading of its data, station and
// crustal model files), the start hypocentres, and a correlator's differential times.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/alias_table.h"
#include "tools/relocate/relocate.h"

namespace relocate {

// Run locate's reading and linearised location over the three files (its report and
// catalogue records go to a private temporary directory that is removed afterwards) and
// keep every located earthquake's readings. Messages of the run go to `messages`.
// Throws common::Error when the files cannot be used.
Catalogue read_picks(const std::string& data, const std::string& stations, const std::string& model,
                     std::ostream& messages);

// Take the start hypocentres from the second-solutions CSV of `locate --solutions` or
// from a catalogue record file (recognised from its first line), matched to the
// earthquakes by their place and origin time; what cannot be matched is said on
// `messages`. Returns the earthquakes given a start.
int read_start(const std::string& path, const std::string& stations, Catalogue& cat, std::ostream& messages);

// Station codes of a correlator's file matched to the station file: through the alias
// table of cards-import (NET.STATION ALIAS) when one is given, else with `prefix` dropped
// from the front of the code, else as they stand.
class StationMatcher {
 public:
  StationMatcher(const Catalogue& cat, const std::string& aliases, std::string prefix);
  int find(const std::string& code) const;  // -1: unknown

 private:
  const Catalogue& cat_;
  std::string prefix_;
  common::AliasTable aliases_;
  bool has_aliases_ = false;
};

// Read the correlator's times (dt.cc) and their event list (event.dat) into links.
void read_correlations(const std::string& dtcc, const std::string& events, const StationMatcher& stations,
                       Catalogue& cat, const Options& o, std::vector<Link>& links, Counts& counts,
                       std::ostream& messages);

}  // namespace relocate
