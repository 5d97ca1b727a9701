// NonLinLoc station lines: "GTSRCE label LATLON latitude longitude z_srce elevation", the
// coordinates in signed decimal degrees, the depth and the elevation in km. A label
// NET_STATION_LOCATION names the network and the station, as in NLLOC_OBS.
#include <cctype>
#include <cmath>

#include "common/lines.h"
#include "tools/import/import.h"
#include "tools/import/xml.h"

namespace cardsimport {

// Reads a station list made of GTSRCE lines. is_gtsrce is a cheap test of the first line that is
// neither blank nor a "#" comment, and it compares six characters only; read_gtsrce then checks
// each line in full and throws at the first bad one, so a caller gets the whole list or an error.
// Both skip blank and comment lines alike.
bool is_gtsrce(std::string_view text) {
  for (const std::string_view line : common::split_lines(text)) {
    std::size_t i = 0;
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == line.size() || line[i] == '#') continue;
    return line.substr(i, 6) == "GTSRCE";
  }
  return false;
}

// The line counter n also counts skipped lines, so messages and StationEpoch::line match the file.
// The vector f is reused from line to line.
std::vector<StationEpoch> read_gtsrce(const std::string& file, std::string_view text) {
  std::vector<StationEpoch> out;
  int n = 0;
  std::vector<std::string_view> f;
  for (const std::string_view line : common::split_lines(text)) {
    ++n;
    fields(line, f);
    if (f.empty() || f[0][0] == '#') continue;
    const std::string where = file + ":" + std::to_string(n) + ": ";
    if (f[0] != "GTSRCE") throw ImportError(where + "not a GTSRCE station line: " + std::string(line.substr(0, 80)));
    if (f.size() < 7 || f[2] != "LATLON")
      throw ImportError(where + "a GTSRCE line \"GTSRCE label LATLON latitude longitude z_srce elevation\" is "
                                "needed (XYZ and other coordinate types are not read): " +
                        std::string(line.substr(0, 80)));
    const std::optional<double> lat = number(std::string(f[3])), lon = number(std::string(f[4])),
                                elev = number(std::string(f[6]));
    if (!lat || !lon || !elev || std::fabs(*lat) > 90 || std::fabs(*lon) > 360)
      throw ImportError(where + "latitude, longitude or elevation is not a number of its range: " +
                        std::string(line.substr(0, 80)));
    StationEpoch e;
    const std::string label(f[1]);
    const auto u1 = label.find('_');
    // "CH_ZUR_00" gives u1 = 2 and u2 = 6, hence network CH and code ZUR; the rest is dropped.
    // "CH_ZUR" has no u2 and the code runs to the end. A label without "_", or with it in front,
    // is the code as a whole.
    const auto u2 = u1 == std::string::npos ? std::string::npos : label.find('_', u1 + 1);
    if (u1 != std::string::npos && u1 > 0) {
      e.network = label.substr(0, u1);
      e.code = label.substr(u1 + 1, u2 == std::string::npos ? std::string::npos : u2 - u1 - 1);
    } else {
      e.code = label;
    }
    if (e.code.empty()) throw ImportError(where + "a label without station code: " + label);
    e.latitude = *lat;
    e.longitude = *lon;
    // Kilometres become the metres StationEpoch holds: 0.432 gives 432.
    e.elevation = *elev * 1000.0;
    e.file = file;
    e.line = n;
    out.push_back(std::move(e));
  }
  if (out.empty()) throw ImportError(file + ": no GTSRCE station line");
  return out;
}

}  // namespace cardsimport
