// A run of relocate: its files and settings.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/relocate/relocate.h"

namespace relocate {

struct RunOptions {
  std::string data, stations, model, start, out;
  std::string dtcc, dtcc_events, aliases, station_prefix, dtct;
  Options options;
};

// Read, link, relocate and write; the report goes to `report` (standard error). Throws
// common::Error for a file that cannot be used. Returns the exit status.
int run(const RunOptions& o, std::ostream& report);

}  // namespace relocate
