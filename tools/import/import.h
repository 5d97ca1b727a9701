// cards-import: station metadata (FDSN StationXML) and phase picks (QuakeML 1.2,
// NonLinLoc NLLOC_OBS) turned into the station file and the data file that `locate` reads.
//
// The readers take a whole file as text (the XML readers parse it one event or station at a
// time) and return plain records with the file name and line of every element, so that
// each message can point into the source. The writers produce the cards with the
// program's own card layouts.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cards/records.h"
#include "common/alias_table.h"
#include "common/calendar.h"
#include "common/error.h"
#include "common/file_kind.h"
#include "common/pick_classes.h"
#include "common/pick_metadata.h"

namespace cardsimport {

// A fatal error of an import: the message names the file and the line. Nothing is
// written. common::Error, under the name the import uses.
using ImportError = common::Error;

// Times are instants of the shared calendar (microseconds since 1970-01-01 UTC), read
// from ISO 8601 by its one parser.
using common::calendar::Instant;

// The kind of a file, told by its first element (the rule every program shares); a text
// that is not XML is read as NLLOC_OBS.
using common::FileKind;
using common::file_kind;
// The text of a file in UTF-8: a document in UTF-16 (little- or big-endian, with a
// byte-order mark or starting with "<") converted, its mark dropped; any other text as
// it is. Throws ImportError naming the file for UTF-16 that is cut or has a lone
// surrogate.
std::string utf8_text(const std::string& file, std::string text);

// How the XML readers parse a document: in parts, one event or station at a time, in memory
// bounded by the largest of them beside the text (the import's way; a file with an error,
// or one the parts do not read, is read whole), or the whole document at once (what the
// tests and fuzz targets hold the parts to). Both give the same records and messages.
enum class XmlReading { Parts, Whole };

// ---------------------------------------------------------------------------------------
// Stations

// The columns of a station card that StationXML has no place for, as catalog-export keeps
// them in its <card:stationCard> element (cards::STATION_CARD_ATTRIBUTES): the mark, the
// delay model (1 when absent), delays, corrections, KL, PRR, CALR, IC, DATE and HRMN, in
// the card's fields and, for the check that they fit its columns, as written.
struct CardColumns {
  cards::StationCard card;
  std::array<double, cards::STATION_CARD_ATTRIBUTES.size()> written{};  // by attribute
};

// A channel of a station epoch, for the station metadata file.
struct ChannelEpoch {
  std::string location, code, start;  // start as the file gives it
  double latitude = 0, longitude = 0, elevation = 0, depth = 0;  // degrees, m
};

// One Station element (one epoch of a station).
struct StationEpoch {
  std::string network, code;  // as in the file
  double latitude = 0, longitude = 0;  // degrees, north and east positive
  double elevation = 0;                // m
  bool from_channel = false;           // the station had no coordinates; they are its first channel's
  std::optional<Instant> start, end;    // the epoch; open where absent
  std::optional<CardColumns> card;     // kept by catalog-export
  std::string site, start_text;        // Site/Name and startDate as written
  std::vector<ChannelEpoch> channels;
  std::string file;
  int line = 0;
};

// Every Station element of a StationXML document (1.0 to 1.2). Throws ImportError for
// malformed XML, a document of another kind, or a station without coordinates.
// The text is parsed in place (move it in when it is not needed afterwards).
std::vector<StationEpoch> read_stationxml(const std::string& file, std::string text,
                                          XmlReading reading = XmlReading::Parts);

// NonLinLoc GTSRCE station lines (LATLON): whether the first line that is not blank or a
// comment is one, and the stations of the file. Throws ImportError naming the line.
bool is_gtsrce(std::string_view text);
std::vector<StationEpoch> read_gtsrce(const std::string& file, std::string_view text);

// The alias table of the station codes (common/alias_table.h).
using AliasTable = common::AliasTable;

struct StationOptions {
  char layout = 'B';
  std::optional<Instant> at;  // choose the epoch open at this time; none: each station's latest
  int max_stations = 150;
};

// A station as written on its card.
struct StationCard {
  std::string code;  // 1 to 4 characters
  std::string network, source_code;
  const StationEpoch* epoch = nullptr;  // the epoch chosen
  double latitude = 0, longitude = 0, elevation = 0;
  std::optional<Instant> start;
  std::optional<CardColumns> card;
  std::string file;
  int line = 0;
};

// What an import left out or changed, said on standard error.
struct Account {
  std::vector<std::string> notes;
  void note(std::string text) { notes.push_back(std::move(text)); }
};

// Choose the epochs (see StationOptions) and the codes; throws ImportError for a station
// with two positions, or for more stations than max_stations.
std::vector<StationCard> select_stations(const std::vector<StationEpoch>& epochs, const StationOptions& options,
                                         AliasTable& aliases, Account& account);

// The station file: one card per station in layout A or B, then the blank card that ends
// the list.
std::string station_file(const std::vector<StationCard>& stations, char layout, Account& account);
// The station metadata file of the stations written (common/pick_metadata.h).
std::string station_metadata(const std::vector<StationCard>& stations);

// ---------------------------------------------------------------------------------------
// Phases

enum class Polarity : char { None = ' ', Positive = 'C', Negative = 'D' };
enum class Onset : char { None = ' ', Impulsive = 'I', Emergent = 'E' };

struct Pick {
  std::string network, station, channel;
  char phase = 'P';  // 'P' or 'S'
  Instant time = 0;
  std::optional<double> uncertainty;  // s
  std::optional<int> weight_code;     // a code stated by the file itself (an S-P interval's P code)
  Polarity polarity = Polarity::None;
  Onset onset = Onset::None;
  std::optional<double> amplitude_um;  // ground amplitude, micrometres
  std::optional<double> period_s;
  int line = 0;  // in the file of its event
  // What the source says of the pick as it said it (identity, uncertainty, evaluation,
  // method, polarity, amplitude), for the pick metadata file; the card fields of `source`
  // (card station, phase, time, event) are filled when the card is written.
  common::PickMetadata source;
};

// 'P' or 'S' for a phase name the cards can hold (P, Pg, Pn, Pb, P*, and the same of S),
// 0 for any other (PP, pP, PKP, Lg, an empty name).
char phase_kind(std::string_view name);
// The time uncertainty of a pick: the mean of the lower and upper uncertainty when both
// are given, else the symmetric one, else the one side given.
std::optional<double> pick_uncertainty(std::optional<double> symmetric, std::optional<double> lower,
                                       std::optional<double> upper);

// A hypocentre of the source (QuakeML: the event's preferred origin).
struct SourceOrigin {
  Instant time = 0;
  double latitude = 0, longitude = 0;  // degrees
  double depth_km = 0;
};

struct PickEvent {
  std::string id;  // publicID, or "file:line" of the block
  bool id_from_source = false;  // the file named the event (a publicID, a PUBLIC_ID line)
  std::optional<SourceOrigin> origin;  // the preferred origin, when it has time, place and depth
  std::vector<Pick> picks;
  std::string file;
  int line = 0;
};

struct PhaseOptions {
  common::PickClasses classes;
  int default_code = 2;
  bool no_s = false;
  bool manual_only = false;
  // The source's preferred origin as each earthquake's trial hypocentre: digit 9 in
  // column 19 of its instruction card and the trial-hypocentre card after it.
  bool trial_origins = false;
};

// Counts of what a reader left out.
struct ReadCounts {
  int unreferenced = 0;  // QuakeML picks no arrival of the event uses
  int rejected = 0;      // evaluationStatus "rejected"
  int automatic = 0;     // evaluationMode "automatic", with manual_only
  std::map<std::string, int> unknown_phases;  // phase name -> count
  int missing_picks = 0;  // arrivals that name a pick not in the file
  int amplitudes_used = 0;  // given to a pick (written when its card holds it)
  int amplitudes_left = 0;  // all amplitudes left out; of them:
  int amplitudes_not_metres = 0;  // no value in metres
  int amplitudes_unplaced = 0;    // neither their pick nor a pick of their station in the event is written
  int amplitudes_beyond = 0;      // beyond the columns (0.005-9999 micrometres, a period of 0-99.99 s)
  int amplitudes_second = 0;      // a card that has its amplitude already
  int amplitudes_without_unit = 0;  // NLLOC_OBS amplitudes: the format gives no unit
  std::map<std::string, int> amplitudes_of_type;  // left out: not ground displacement, by type
};

// Whether the magnitude of the cards can use an amplitude of this QuakeML type and unit:
// ground displacement in metres, zero to peak, as recorded (type "A" or no type). A
// simulated instrument's amplitude (Wood-Anderson "AML", body-wave "AMB", "mb", ...) is not
// what the magnitude formula of the cards expects.
bool ground_displacement(std::string_view type, std::string_view unit);

// Class bounds that would spread the uncertainties seen over codes 0-3: geometric from the
// smallest to the largest (above zero), three significant digits. Empty without
// uncertainties.
std::string suggested_classes(std::vector<double> uncertainties);

// The blank-separated fields of a line (NLLOC_OBS, GTSRCE), into `out` (kept from line to
// line, so that its storage is allocated once).
void fields(std::string_view line, std::vector<std::string_view>& out);

// ---------------------------------------------------------------------------------------
// Crustal models

enum class ModelFormat { Auto, Nlloc, Tvel, Nd, Table };

// A point of a velocity profile: the velocities at a depth. Between two points of
// different depths the velocities change linearly; two points at one depth are a
// discontinuity.
struct ProfilePoint {
  double depth = 0, vp = 0, vs = 0;  // km, km/s, km/s (0: not given)
  int line = 0;
};

struct ModelLayer {
  double top = 0, velocity = 0;  // km, km/s
};

// The layer slots of a crustal model of the cards.
inline constexpr int MODEL_LAYERS = 20;

struct ModelOptions {
  ModelFormat format = ModelFormat::Auto;
  double max_depth = 60;  // km: layers whose top lies deeper are left out
  double step = 2;        // km: the thickest layer a gradient is cut into
};

// The format told by the extension (.tvel, .nd) or by LAYER lines; else a table.
ModelFormat model_format(const std::string& path, std::string_view text);

// The profile of a file: NonLinLoc LAYER lines (depth VpTop VpGrad VsTop ...; other
// statements of a control file are skipped), TauP .tvel (two header lines, then depth Vp
// Vs density) and .nd (depth Vp Vs density [Qp Qs], lines naming a discontinuity), or a
// table of "velocity top" lines; "#" and "//" start comments. Throws ImportError naming
// the file and line of a malformed line, a velocity that is not positive or a depth above
// the one before.
std::vector<ProfilePoint> read_velocity_profile(const std::string& file, std::string_view text, ModelFormat format);

// The constant-velocity layers of a profile: taken down to max_depth; a gradient cut into
// layers of at most `step` km, each with the velocity that keeps its vertical travel time;
// neighbours closer than 0.02 km/s merged; more than MODEL_LAYERS cut below the last one.
// What was done is noted in `account`.
std::vector<ModelLayer> constant_layers(const std::vector<ProfilePoint>& profile, const ModelOptions& options,
                                        Account& account);

// The crustal model cards of the layers and the blank card that ends the model. Throws
// ImportError for a value that does not fit the card or a velocity that a layer above has
// already (locate refuses such a model).
std::string model_cards(const std::vector<ModelLayer>& layers);

// The text is parsed in place (move it in when it is not needed afterwards).
std::vector<PickEvent> read_quakeml(const std::string& file, std::string text, const PhaseOptions& options,
                                    ReadCounts& counts, XmlReading reading = XmlReading::Parts);
std::vector<PickEvent> read_nlloc(const std::string& file, std::string_view text, const PhaseOptions& options,
                                  ReadCounts& counts);

// The run-parameter cards of a data file: its TEST and HEAD cards up to the card that ends
// the list, the control card and its QSPA cards, as they stand. Throws ImportError when the
// file ends before them or a field of the control card is not a number.
std::string read_header(const std::string& file, std::string_view text);
// The built-in header: the card that ends an empty TEST-card list (the standard values),
// blank for station layout B or "1   " for layout A, and the control card below.
// The run parameters that the built-in control card can be given by options.
struct RunParameters {
  double ztr = 10, xnear = 50, xfar = 200, pos = 1.73;  // km, km, km, ratio
  std::optional<double> start_latitude, start_longitude;  // degrees (the hemispheres are the station file's)
};
std::string default_header(char layout = 'B', const RunParameters& run = {});
// The values of the control card written without --header, for the help.
std::string default_control_card_help();

// Station codes of a station file (layout A or B recognised by its first card, and given
// back in `layout` when not null).
std::vector<std::string> station_codes(const std::string& file, std::string_view text, char* layout = nullptr);

// The data file's cards of the events: phase cards and instruction cards. Codes of the
// stations go through `aliases` (new ones are made). With `known`, picks of stations that
// are not in it are noted in the account. `written`, when given, receives the number of
// picks written (P and S readings on the cards).
// `metadata`, when given, receives the source's metadata of every reading written, keyed
// by the card's station code, phase and time (see common/pick_metadata.h).
std::string phase_cards(std::vector<PickEvent>& events, const PhaseOptions& options, AliasTable& aliases,
                        const std::vector<std::string>* known, Account& account, int* written = nullptr,
                        std::vector<common::PickMetadata>* metadata = nullptr);

}  // namespace cardsimport
