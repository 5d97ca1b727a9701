// Helpers of the import tests: running cards-import and the other programs on files of a
// scratch directory, and small documents of the interchange formats.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/run_program.h"
#include "tests/scratch.h"

namespace importtest {

using Result = scratch::RunResult;

// Runs a program of the build with arguments in `dir`; standard output and error are
// caught. `input` (when not empty) is given on standard input.
inline Result run(const scratch::Dir& dir, const std::string& name, const std::vector<std::string>& args,
                  const std::string& input = "") {
  return scratch::run_program(dir, scratch::program_path(name), args,
                              input.empty() ? "/dev/null" : dir.write("run.stdin", input));
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A StationXML document of the given <Station> elements, in one network or several
// (each entry of `networks` is the code and the stations' XML).
inline std::string stationxml(const std::vector<std::pair<std::string, std::string>>& networks) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
      "  <Source>test</Source>\n  <Created>2024-01-01T00:00:00Z</Created>\n";
  for (const auto& [code, stations] : networks) x += "  <Network code=\"" + code + "\">\n" + stations + "  </Network>\n";
  return x + "</FDSNStationXML>\n";
}

inline std::string station(const std::string& code, double lat, double lon, double elev,
                           const std::string& start = "2010-01-01T00:00:00Z", const std::string& end = "") {
  std::string x = "    <Station code=\"" + code + "\" startDate=\"" + start + "\"";
  if (!end.empty()) x += " endDate=\"" + end + "\"";
  char buf[256];
  std::snprintf(buf, sizeof buf,
                ">\n      <Latitude>%.7f</Latitude>\n      <Longitude>%.7f</Longitude>\n"
                "      <Elevation>%.1f</Elevation>\n    </Station>\n",
                lat, lon, elev);
  return x + buf;
}

// A QuakeML document of one or more events given as their inner XML.
inline std::string quakeml(const std::vector<std::string>& events) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<q:quakeml xmlns:q=\"http://quakeml.org/xmlns/quakeml/1.2\" xmlns=\"http://quakeml.org/xmlns/bed/1.2\">\n"
      "  <eventParameters publicID=\"smi:test/ep\">\n";
  int n = 0;
  for (const std::string& e : events)
    x += "    <event publicID=\"smi:test/event/" + std::to_string(++n) + "\">\n" + e + "    </event>\n";
  return x + "  </eventParameters>\n</q:quakeml>\n";
}

// A pick; `extra` is XML placed inside it (uncertainties, polarity, onset, status).
inline std::string pick(const std::string& id, const std::string& station, const std::string& phase,
                        const std::string& time, const std::string& time_extra = "", const std::string& extra = "",
                        const std::string& network = "XX") {
  return "      <pick publicID=\"" + id + "\">\n        <time><value>" + time + "</value>" + time_extra +
         "</time>\n        <waveformID networkCode=\"" + network + "\" stationCode=\"" + station +
         "\" channelCode=\"HHZ\"/>\n        <phaseHint>" + phase + "</phaseHint>\n" + extra + "      </pick>\n";
}

}  // namespace importtest
