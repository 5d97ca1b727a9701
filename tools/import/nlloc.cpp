// NonLinLoc phase files (NLLOC_OBS): one reading per line, events separated by blank lines.
//
//   label instrument component onset phase first-motion yyyymmdd hhmm seconds
//   error-type error coda-duration amplitude period [prior-weight] ...
#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/lines.h"
#include "tools/import/import.h"
#include "tools/import/xml.h"

namespace cardsimport {

namespace {

// An empty string gives false. Together with the length tests in read_nlloc this guarantees that
// std::stoi gets at most eight digits, so it can neither throw nor overflow an int. The cast
// matters because std::isdigit is undefined for negative char values.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Clears and refills `out`, so a caller can reuse one vector for many lines. The fields are views
// into the text behind `line` and must not outlive it.
void fields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t b = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > b) out.push_back(line.substr(b, i - b));
  }
}

// Readings gather in `current` until a blank line, a PUBLIC_ID or the end of the text closes the
// event. The first malformed reading throws ImportError, so no partial list is returned.
std::vector<PickEvent> read_nlloc(const std::string& file, std::string_view text, const PhaseOptions& options,
                                  ReadCounts& counts) {
  (void)options;  // every reading of these files is taken as manual
  std::vector<PickEvent> events;
  PickEvent current;
  std::string pending_id;
  // An event without picks is dropped, so repeated blank lines do no harm. `pending_id` is left
  // alone, which lets an id survive blank lines before its readings.
  auto finish = [&]() {
    if (!current.picks.empty()) events.push_back(std::move(current));
    current = PickEvent();
  };
  int n = 0, readings = 0;
  std::vector<std::string_view> f;
  for (const std::string_view line : common::split_lines(text)) {
    ++n;
    // The place and the line as messages show them, made only for a message.
    auto where = [&] { return file + ":" + std::to_string(n); };
    // At most 80 bytes are shown, with control characters other than tabs replaced by "?".
    auto shown = [&] {
      std::string s(line.substr(0, 80));
      for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = '?';
      return s;
    };
    fields(line, f);
    if (f.empty()) {
      finish();
      continue;
    }
    // A comment line does not end the event around it.
    if (f[0][0] == '#') continue;
    if (f[0] == "PUBLIC_ID") {
      // A new id starts a new event even when no blank line precedes it.
      if (!current.picks.empty()) finish();
      pending_id = f.size() > 1 ? std::string(f[1]) : std::string();
      continue;
    }
    // The field count is tested first because the later conditions index f[6] and f[7].
    if (f.size() < 9 || !all_digits(f[6]) || f[6].size() != 8 || !all_digits(f[7]) || f[7].size() != 4)
      throw ImportError(where() + ": not an NLLOC_OBS reading (label, instrument, component, onset, phase, first "
                                  "motion, yyyymmdd, hhmm, seconds, ...): " + shown());
    const std::optional<double> seconds = number(std::string(f[8]));
    const int date = std::stoi(std::string(f[6])), hhmm = std::stoi(std::string(f[7]));
    // 20240315 splits into 2024, 3 and 15; 0930 is read as decimal 930 and gives 9 and 30.
    const int y = date / 10000, mo = date / 100 % 100, d = date % 100, h = hhmm / 100, mi = hhmm % 100;
    const std::optional<Instant> minute = common::calendar::instant_of(y, mo, d, h, mi);
    // Seconds may be negative or exceed 59, up to an hour either way, because they are added to
    // the whole minute as an offset.
    if (!minute || !seconds || *seconds < -3600 || *seconds > 3600)
      throw ImportError(where() + ": date " + std::string(f[6]) + ", hour and minute " + std::string(f[7]) +
                        " or seconds " + std::string(f[8]) + " not a valid time: " + shown());
    if (current.picks.empty()) {
      current.file = file;
      current.line = n;
      current.id = pending_id.empty() ? where() : pending_id;
      current.id_from_source = !pending_id.empty();
      pending_id.clear();
    }
    // Counted before the phase is checked, so a file with only unknown phases returns an empty
    // list instead of throwing.
    ++readings;
    Pick k;
    k.line = n;
    // Labels NET_STATION_LOCATION name the network; any other label is the station code.
    const std::string label(f[0]);
    const auto u1 = label.find('_');
    // "XX_ABC_00" gives network XX, station ABC and location 00. "XX_ABC" has no second underscore
    // and stays whole as the station.
    const auto u2 = u1 == std::string::npos ? std::string::npos : label.find('_', u1 + 1);
    common::PickMetadata& m = k.source;
    if (u2 != std::string::npos && u1 > 0 && u2 > u1 + 1) {
      k.network = label.substr(0, u1);
      k.station = label.substr(u1 + 1, u2 - u1 - 1);
      m.location = label.substr(u2 + 1);
      if (m.location == "--") m.location.clear();  // an empty location code
    } else {
      k.station = label;
    }
    k.channel = f[2] == "?" ? std::string() : std::string(f[2]);
    m.network = k.network;
    m.station = k.station;
    m.channel = k.channel;
    // Rounded to whole microseconds: 12.345 s adds 12345000.
    k.time = *minute + std::llround(*seconds * 1e6);
    const std::string phase(f[4]);
    k.phase = phase_kind(phase);
    if (!k.phase) {
      ++counts.unknown_phases[phase];
      continue;
    }
    const std::string_view onset = f[3], motion = f[5];
    k.onset = (onset == "i" || onset == "I") ? Onset::Impulsive : (onset == "e" || onset == "E") ? Onset::Emergent
                                                                                               : Onset::None;
    k.polarity = (motion == "U" || motion == "u" || motion == "C" || motion == "c" || motion == "+")
                     ? Polarity::Positive
                 : (motion == "D" || motion == "d" || motion == "-") ? Polarity::Negative
                                                                     : Polarity::None;
    m.polarity = k.polarity == Polarity::Positive ? "positive" : k.polarity == Polarity::Negative ? "negative" : "";
    m.onset = k.onset == Onset::Impulsive ? "impulsive" : k.onset == Onset::Emergent ? "emergent" : "";
    // The error is taken only with type GAU; a negative or unreadable one leaves the uncertainty
    // unset.
    if (f.size() > 10 && f[9] == "GAU") {
      const std::optional<double> err = number(std::string(f[10]));
      if (err && *err >= 0) k.uncertainty = m.uncertainty = err;
    }
    if (f.size() > 13) {
      const std::optional<double> amp = number(std::string(f[13]));
      if (amp && *amp != 0) ++counts.amplitudes_without_unit;
    }
    current.picks.push_back(std::move(k));
  }
  // Closes the last event when no blank line follows it.
  finish();
  if (readings == 0)
    throw ImportError(file + ":" + std::to_string(std::max(n, 1)) +
                      ": no NLLOC_OBS reading in the file (an empty file, or only comments)");
  return events;
}

}  // namespace cardsimport
