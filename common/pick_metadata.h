// The pick metadata file: what a pick of QuakeML or NLLOC_OBS says and a phase card has
// no column for, one line per reading written to the cards. `cards-import phases
// --metadata FILE` writes it beside the data file; `catalog-export --metadata FILE`
// finds each reading of the catalogue records in it again and exports the pick with its
// own identity. The key of a line is the reading as the cards hold it: the card's station
// code, the phase (P or S) and the arrival time to the centisecond; locate keeps all
// three, however often an earthquake is relocated.
//
// CSV with a header line of the column names (common/csv.h quoting):
//   card_station,phase,time,network,station,location,channel,uncertainty,
//   lower_uncertainty,upper_uncertainty,evaluation_mode,evaluation_status,method_id,
//   polarity,onset,pick_id,event_id,amplitude_id,amplitude_type,amplitude_m,period_s
// time is UTC "yyyy-mm-ddThh:mm:ss.ssZ"; the uncertainties are seconds as the source gave
// them (empty where it gave none); the texts are the source's QuakeML words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace common {

struct PickMetadata {
  std::string card_station;
  char phase = 'P';
  std::int64_t time_cs = 0;  // centiseconds since 1970-01-01 UTC
  std::string network, station, location, channel;
  std::optional<double> uncertainty, lower_uncertainty, upper_uncertainty;  // s
  std::string evaluation_mode, evaluation_status, method_id, polarity, onset;
  std::string pick_id, event_id;
  std::string amplitude_id, amplitude_type;
  std::optional<double> amplitude_m, period_s;
};

// The header line and one line of the file, each with its line end.
std::string pick_metadata_header();
std::string pick_metadata_line(const PickMetadata& m);

// "yyyy-mm-ddThh:mm:ss.ssZ" of centiseconds since 1970, and back (nullopt when the text is
// not such a time), through the calendar's ISO 8601 formatter and parser.
std::string pick_metadata_time(std::int64_t centiseconds);
std::optional<std::int64_t> parse_pick_metadata_time(std::string_view text);

// Reads the lines of the file one at a time: the columns are found by the header's
// names, so that a column added later does not disturb an older reader.
class PickMetadataReader {
 public:
  // The header line; false (with the reason in `why`) when it lacks a key column.
  bool header(std::string_view line, std::string& why);
  // A line into `m`; false (with the reason) when its key cannot be read.
  bool line(std::string_view line, PickMetadata& m, std::string& why);

 private:
  std::vector<int> column_;
  std::vector<std::string> fields_;
};

// The station metadata file: `cards-import stations --metadata FILE` writes one line per
// channel of every station written to the station file (a station without channels: one
// line with empty location and channel), for `catalog-export --station-metadata`. CSV
// with a header line of the column names:
//   card_station,network,station,site,location,channel,start,latitude,longitude,
//   elevation_m,depth_m
// start is the epoch's start as the StationXML gives it (ISO 8601, or empty); the
// coordinates are the channel's (else the station's), degrees and metres.
struct StationMetadata {
  std::string card_station, network, station, site, location, channel, start;
  double latitude = 0, longitude = 0, elevation_m = 0, depth_m = 0;
};

std::string station_metadata_header();
std::string station_metadata_line(const StationMetadata& m);

class StationMetadataReader {
 public:
  bool header(std::string_view line, std::string& why);
  bool line(std::string_view line, StationMetadata& m, std::string& why);

 private:
  std::vector<int> column_;
  std::vector<std::string> fields_;
};

}  // namespace common
