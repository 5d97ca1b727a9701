// Namespaces of the extension elements that keep what the cards hold and QuakeML or
// StationXML do not: the weight code of an S-P interval on a pick, the station-card
// columns on a station (see tools/export/README.md). The export writes them, the import
// reads them back; both take them from here so that the two cannot drift apart.
#pragma once

namespace common {

inline constexpr const char* PHASE_CARD_NS = "urn:quakeloc:phase-card:1";
inline constexpr const char* STATION_CARD_NS = "urn:quakeloc:station-card:1";

// The elements in them: the weight code of a pick's card, and the station card's columns
// (attributes "layout", "mark" and those of cards::STATION_CARD_ATTRIBUTES).
inline constexpr const char* WEIGHT_CODE_ELEMENT = "weightCode";
inline constexpr const char* STATION_CARD_ELEMENT = "stationCard";
inline constexpr const char* STATION_CARD_MARK = "mark";

}  // namespace common
