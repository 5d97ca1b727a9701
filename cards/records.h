// The records of the system, one type each, with the one reader and the one writer of
// its layout in cards/layouts.h. Every program reads and writes its cards through these
// types, so a column of a card is bound once, here.
//
// Readers take one card (a line without its line end) and throw FieldError for a field
// that does not hold its number; read_card() reads the current card of a CardReader and
// turns that into the reader's InputError with file, line, columns and the card. Writers
// append the card and its line end to a text, or write it to an Output. The reals are
// the 32-bit reals of the cards; every type is of fixed size, so locate reads them
// without allocating.
//
// Records: the station card (layouts A and B), the crustal model card, the TEST card
// (the HEAD card and the card that ends the TEST list have its layout), the control
// card, the QSPA card, the phase card, the instruction card, the trial-hypocentre card
// and the run-again card of locate's data file; the event record, the station record,
// the " SSS" terminator and the station-list record (layouts A and B) of the catalogue
// record file, and the event record as the catalogue compiler reads it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cards/cards.h"
#include "cards/layouts.h"

namespace cards {

// Reads the current card of `in` into `record` (record.read(args..., card)); a field that
// is not a number becomes the reader's InputError naming the file, the line, the columns
// and the card.
template <class Record, class... Args>
void read_card(const CardReader& in, Record& record, Args... args) {
  try {
    record.read(args..., in.card());
  } catch (const FieldError& e) {
    throw in.error(e.what(), e.first_column, e.last_column);
  }
}

// The 32-bit real a card holds for a value computed in double precision and written with
// `decimals` decimals: the value rounded as the card's field writes it (half away from
// zero, on the exact binary value), read back as the card's reader reads it. A writer
// that fills a record from doubles puts this in it, so that the card shows the digits the
// double itself rounds to.
float card_real(double value, int decimals);

// ---- Layout of the station file ----------------------------------------------------

// The two layouts of a station file (and of the station-list records of a run).
enum class StationLayout : char { A = 'A', B = 'B' };

// The layout of a run: the card that ends the TEST list chooses it, "1   " in columns
// 1-4 layout A (a delay model per station), any other end layout B.
StationLayout station_layout_of_run(const Text4& test_list_end_key);
// The card that ends the TEST list of a run whose station file has this layout: "1   "
// for layout A, a blank card for layout B.
std::string_view test_list_end_card(StationLayout layout);
// The layout of a data file's run, from its first cards: the card that ends its TEST list
// (a blank key or "1   " within the first 16 cards); layout B when none does.
StationLayout station_layout_of_data_file(std::string_view data_file_text);

// The layout of a station file read without its data file (catalog-export, the station
// check of cards-import): recognised from a station card by the hemisphere letter of its
// longitude. Layout A ends the longitude minutes in column 23 and has the letter in column
// 24; layout B has the letter in column 23 and the elevation after it. Every station card
// the programs write is recognised as the layout it was written in.
StationLayout recognise_station_layout(std::string_view card);

// ---- Cards of the station file and the crustal model file ---------------------------

// A station card, either layout. Layout A carries M and DLY2 and no PRR; layout B PRR
// and neither M nor DLY2 (they read as 0 and are not written).
struct StationCard {
  Text4 stn;  // four blanks: the blank card that ends the list
  char mark = ' ';
  int lat_degrees = 0;
  float lat_minutes = 0;
  char lat_hemisphere = ' ';  // as on the card (blank included)
  int long_degrees = 0;
  float long_minutes = 0;
  char long_hemisphere = ' ';
  int elv = 0;
  int m = 0;  // delay model (layout A)
  float dly1 = 0, dly2 = 0;
  float xmgc = 0, fmgc = 0;
  int kl = 0;
  float prr = 0;  // layout B
  float calr = 0;
  int ic = 0;
  int date = 0, hrmn = 0;

  void read(StationLayout layout, std::string_view card);
  void write(StationLayout layout, std::string& out) const;
  // The station code alone (its text always reads, whatever the other columns hold).
  static Text4 code(StationLayout layout, std::string_view card);
};

// A card of the crustal model: velocity and depth of the top of a layer. A velocity
// below 0.01 (a blank card) ends the model.
struct ModelCard {
  float velocity = 0;
  float depth = 0;

  void read(std::string_view card);
  void write(std::string& out) const;
};

// ---- Cards of the run parameters ---------------------------------------------------

// A TEST card (key "TEST", index, value), the HEAD card (key "HEAD" and the heading of
// columns 25-72), and the card that ends the list (key blank or "1   ").
struct TestCard {
  Text4 key;
  int index = 0;
  float value = 0;
  Text<48> heading;

  void read(std::string_view card);
  void write(std::string& out) const;
};

// The control card.
struct ControlCard {
  float ZTR = 0, XNEAR = 0, XFAR = 0, POS = 0;
  int IQ = 0, KMS = 0, KFM = 0, IPUN = 0, IMAG = 0, IR = 0, IPRN = 0;
  std::array<int, 4> CODE{};  // CODE(1..4), one digit each
  int LATR_DEG = 0;
  float LATR_MINUTES = 0;
  int LONR_DEG = 0;
  float LONR_MINUTES = 0;

  void read(std::string_view card);
  void write(std::string& out) const;
  void write(Output& out) const;  // the echo in the report: each value under its header
};

// One QSPA card: 20 values (a QSPA row takes two cards).
struct QspaCard {
  static constexpr int VALUES = 20;
  std::array<float, VALUES> values{};

  void read(std::string_view card);
  void write(std::string& out) const;
};

// ---- Cards of an earthquake --------------------------------------------------------

// A phase card. The reader also gives the views of the same columns that locate keeps:
// the card image, the code of column 63, the instruction code of columns 5-8, the P
// seconds of columns 21-24 as text (the depth switch of an instruction card), the first
// motion of column 7 and columns 32-35 as text (blank when the card has no S reading).
//
// The writer writes the station, the remarks, the time stamp (date, hour and minute,
// zero-filled) and the readings present; fields left empty stay blank, and the blanks
// at the end of the card are not written. Seconds and the period in F5.2; the
// amplitude in one of two forms (see AmplitudeForm); PRX and CALX as whole numbers.
struct PhaseCard {
  // How the amplitude of columns 44-47 is written (it is read without implied decimals).
  enum class AmplitudeForm : std::uint8_t {
    Decimals,  // up to two decimals with its point ("0.45", "12.3", "123."), whole above 999
    Counts,    // whole counts from 9.95 ("  12"), one decimal from 0.995 (" 1.2"), else two ("0.45")
  };

  Text4 stn;
  Text4 prmk;            // P remark: onset, "P", first motion, weight code
  float p_weight = 0;    // column 8
  int date_hour = 0;     // yymmddhh
  int minute = 0;
  float p_sec = 0;
  float period = 0;
  float s_sec = 0;
  Text4 srmk;
  float s_weight = 0;    // column 40
  float amx = 0, prx = 0, calx = 0;
  float time_correction = 0;
  // Views of the card (read only).
  Text<80> image;
  char col63 = ' ';
  Text4 instruction_code;
  Text4 p_sec_text;
  char first_motion = ' ';
  Text4 s_text;

  void read(std::string_view card);

  // The fields a writer fills (the readings it has; nullopt leaves the field blank), in
  // the precision they were measured or computed in: they are rounded once, to the card.
  struct Readings {
    std::optional<double> p_sec, period, s_sec, amx, prx, calx;
    AmplitudeForm amplitude_form = AmplitudeForm::Decimals;
  };
  // The text of columns 44-47 for an amplitude.
  static std::string amplitude_field(double amplitude, AmplitudeForm form);
  // Writes station, P remark, date yymmdd, hour, minute, the readings and the S remark.
  static void write(std::string& out, const Text4& stn, const Text4& prmk, int date, int hour, int minute,
                    const Text4& srmk, const Readings& readings);
};

// The instruction card that ends an earthquake: blank columns 1-4, the two instruction
// digits in columns 18-19 (blank: none).
struct InstructionCard {
  // Writes the card with `digits`, the text of columns 18-19 ("10", "19", " 9"), or a
  // blank card for an empty text. It is read as a phase card (PhaseCard): its code in
  // columns 5-8, its digits as the minute, its trial depth as the P seconds of columns
  // 20-24.
  static void write(std::string& out, std::string_view digits);
};

// The trial-hypocentre card, after an instruction card with digit 9 in column 19.
struct TrialHypocentreCard {
  float minute = 0;
  float seconds = 0;
  int lat_degrees = 0;
  float lat_minutes = 0;
  int long_degrees = 0;
  float long_minutes = 0;
  float depth = 0;

  void read(std::string_view card);
  void write(std::string& out) const;
};

// The run-again card, after a location whose instruction code is " ** ".
struct RunAgainCard {
  Text4 leading_word;
  Text4 code;
  int digit_18 = 0, digit_19 = 0;
  float depth = 0;
  int lat_degrees = 0;
  float lat_minutes = 0;
  int long_degrees = 0;
  float long_minutes = 0;
  Text4 depth_text;  // columns 21-24

  void read(std::string_view card);
  void write(std::string& out) const;
};

// ---- Records of the catalogue record file ------------------------------------------

// The event record: origin, epicentre, depth, magnitudes and the quality figures.
struct EventRecord {
  // True when the record has the shape of an event record as locate writes it: digits (or
  // blanks) in columns 1-6 ending in a digit, and the points of the seconds, the latitude
  // minutes and the longitude minutes in columns 14, 22 and 30.
  static bool is(std::string_view card);

  int date = 0;  // yymmdd
  int hour = 0, minute = 0;
  float seconds = 0;
  int lat_degrees = 0;
  float lat_minutes = 0;
  int long_degrees = 0;
  float long_minutes = 0;
  float depth = 0;
  float mag = 0, clas = 0;
  int weighted_readings = 0;  // NO
  int gap = 0;
  float dmin = 0, rms = 0, erh = 0, erz = 0;

  void read(std::string_view card);
  void write(std::string& out) const;
  void write(Output& out) const;
};

// A station record: one reading of the earthquake above it.
struct StationRecord {
  // True when the record has the shape of a station record as locate writes it: at least
  // 47 columns, the point of the distance (or its asterisks) in column 12 and the points
  // of the azimuth and of the P seconds in columns 17 and 45.
  static bool is(std::string_view card);

  Text4 stn;
  float delta = 0, azm = 0, xmag = 0, fmag = 0;
  Text4 prmk;
  int hour = 0, minute = 0;
  float p_sec = 0, p_residual = 0;
  Text4 srmk;
  float s_sec = 0, s_residual = 0;

  void read(std::string_view card);
  void write(std::string& out) const;
  void write(Output& out) const;
};

// The " SSS" record that ends the station records of an earthquake.
struct Terminator {
  static constexpr std::string_view KEY = " SSS";
  // True when the record's first four columns are " SSS".
  static bool is(std::string_view card);
  static void write(std::string& out);
  static void write(Output& out);
};

// A station-list record: a station of the revised list, in the layout of the run's
// station cards (the fields of StationCard; no mark).
struct StationListRecord {
  StationCard station;

  void read(StationLayout layout, std::string_view card);
  void write(StationLayout layout, std::string& out) const;
  void write(StationLayout layout, Output& out) const;

  // The layout of a station-list record, or nullopt when the card is none: recognised by
  // its punctuation (layout A: "-" in columns 8 and 18 after the degrees, points in
  // columns 11 and 21; layout B: columns 1-2 blank, points in columns 11 and 20, no digit
  // where the hemisphere letters stand in columns 14 and 23) and read whole in that
  // layout. Every record of the other kinds fails it.
  static std::optional<StationLayout> layout_of(std::string_view card);
  // Whether the card is a station-list record of either layout (a run writes them after
  // the events of a block with IPUN 3 and 4, and at the end of the file).
  static bool is(std::string_view card) { return layout_of(card).has_value(); }
};

// The event record as the catalogue compiler reads it: the digits of the hour and of
// the minute one by one (so " 5" prints as "05"), and columns 11, 37-38 and 42
// skipped, which drops the sign and tens digit of a magnitude written in F5.1. It is
// written only as an EventRecord.
struct CompiledEventRecord {
  int date = 0;
  std::array<int, 2> hour{}, minute{};
  float seconds = 0;
  int lat_degrees = 0;
  float lat_minutes = 0;
  int long_degrees = 0;
  float long_minutes = 0;
  float depth = 0;
  float magnitude = 0;
  float energy_class = 0;
  int weighted_readings = 0;
  int gap = 0;
  float dmin = 0, rms = 0, erh = 0, erz = 0;

  void read(std::string_view card);
};

// ---- The station card kept in StationXML -------------------------------------------

// The columns of a station card that StationXML has no element for, kept as attributes
// of an extension element of the station (namespace common::STATION_CARD_NS) beside its
// "layout" and "mark": catalog-export writes those of the card's layout, cards-import
// reads back those present. Each is a whole number or a real written with two decimals;
// field_a and field_b are its field (1-based) in the station layouts A and B, 0 when the
// layout has no such column.
struct StationCardAttribute {
  const char* name;
  int field_a, field_b;
  int StationCard::*whole;   // or nullptr
  float StationCard::*real;  // or nullptr
  int field(StationLayout layout) const { return layout == StationLayout::A ? field_a : field_b; }
  bool in(StationLayout layout) const { return field(layout) != 0; }
  // The columns of its field in a layout that has it.
  Columns columns(StationLayout layout) const {
    return (layout == StationLayout::A ? layouts().station_a : layouts().station_b).field(field(layout));
  }
};
inline constexpr std::array<StationCardAttribute, 11> STATION_CARD_ATTRIBUTES = {{
    {"model", 10, 0, &StationCard::m, nullptr},
    {"delay1", 11, 10, nullptr, &StationCard::dly1},
    {"delay2", 12, 0, nullptr, &StationCard::dly2},
    {"xmgc", 13, 12, nullptr, &StationCard::xmgc},
    {"fmgc", 14, 11, nullptr, &StationCard::fmgc},
    {"kl", 15, 13, &StationCard::kl, nullptr},
    {"prr", 0, 14, nullptr, &StationCard::prr},
    {"calr", 16, 15, nullptr, &StationCard::calr},
    {"ic", 17, 16, &StationCard::ic, nullptr},
    {"date", 18, 17, &StationCard::date, nullptr},
    {"hrmn", 19, 18, &StationCard::hrmn, nullptr},
}};

// ---- Files of another kind ---------------------------------------------------------

// Called on the first card of a card file: when the file is an XML document (StationXML,
// QuakeML, another), throws an InputError naming the file, what it is and the program
// that turns it into cards, instead of the error of the first field that is no number.
// `expected` names the file wanted ("a station file"). Reads ahead in the file to find
// the document element; a file of cards is left as it is.
void refuse_xml_document(CardReader& in, std::string_view expected);

// The station code of a record of the catalogue record file as the compiler reads it
// (columns 1-4; a text always reads).
Text4 record_code(std::string_view card);

}  // namespace cards
