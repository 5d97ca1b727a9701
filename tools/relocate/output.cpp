// The relocated catalogue as CSV.
#include <cmath>
#include <cstdio>
#include <ostream>

#include "locate/solution/solutions_file.h"
#include "tools/relocate/relocate.h"

namespace relocate {

// Writes one CSV row per earthquake in catalogue order, including those that were not relocated,
// each with the 17 columns named here. A row is put together from several format strings, so a
// column added or moved in this header needs the same change in each of them, the short row for an
// earthquake without a start included.
const char* const CSV_HEADER =
    "event,origin_time,latitude,longitude,depth_km,ew_err_km,ns_err_km,depth_err_km,time_err_s,cluster,"
    "links_ct_p,links_ct_s,links_cc_p,links_cc_s,rms_before_s,rms_after_s,flag";

// Results are matched to events by index, so there must be one for each event, in the same order.
void write_csv(std::ostream& out, const Catalogue& cat, const std::vector<Result>& results) {
  out << CSV_HEADER << '\n';
  char buf[512];
  for (std::size_t i = 0; i < cat.events.size(); ++i) {
    const Event& e = cat.events[i];
    const Result& r = results[i];
    if (!e.has_start) {
      // No hypocentre to start from: the line says so, without a position.
      std::snprintf(buf, sizeof buf, "%d,,,,,,,,,0,0,0,0,0,0,0,%s\n", e.number, flag_name(Flag::NoStart));
      out << buf;
      continue;
    }
    const std::string t = solution::iso_time(e.date, e.hour, r.origin);
    // Keeps nan and inf out of the file: unusable errors become large values, an unusable RMS
    // becomes 0.
    auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    const bool placed = r.flag == Flag::Relocated || r.flag == Flag::Airquake;
    // Frame minutes back to signed degrees, the longitude within 180 degrees.
    std::snprintf(buf, sizeof buf, "%d,%s,%.6f,%.6f,%.3f,", e.number, t.c_str(), e.lat_sign * r.lat_min / 60.0,
                  std::remainder(e.lon_sign * r.lon_min / 60.0, 360.0), r.z);
    out << buf;
    // Unlinked and diverged earthquakes get four empty fields, which keeps the later columns in
    // place.
    if (placed)
      std::snprintf(buf, sizeof buf, "%.3f,%.3f,%.3f,%.4f,", finite(r.err[0], 999.999), finite(r.err[1], 999.999),
                    finite(r.err[2], 999.999), finite(r.err[3], 99.999));
    else
      std::snprintf(buf, sizeof buf, ",,,,");
    out << buf;
    std::snprintf(buf, sizeof buf, "%d,%ld,%ld,%ld,%ld,%.4f,%.4f,%s\n", r.cluster, r.links[CT_P], r.links[CT_S],
                  r.links[CC_P], r.links[CC_S], finite(r.rms_before, 0), finite(r.rms_after, 0), flag_name(r.flag));
    out << buf;
  }
}

}  // namespace relocate
