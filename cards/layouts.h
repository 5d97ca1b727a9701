// The cards and records of the system, each layout defined here once: its
// edit-descriptor list, compiled on first use and then shared by every program, tool
// and test that reads or writes it, and the columns of its fields.
//
// Cards read by locate: the TEST-list card (also the HEAD card), the control card, the
// QSPA cards, the station cards of layouts A and B, the crustal model card, the phase
// card (the instruction card that ends an earthquake is read with the same layout:
// its code is the P remark of columns 5-8, its two digits the minute of columns 18-19,
// its trial depth the P seconds of columns 20-24 and its depth switch the text of
// columns 21-24), the trial-hypocentre card and the run-again card.
// Records of the catalogue record file, written by locate and read by catalog and the
// tools: the event record, the station record, the " SSS" terminator and the
// station-list records of layouts A and B; and the records as the catalogue compiler
// reads them.
#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "cards/cards.h"

namespace cards {

// The columns of one data field (1-based, inclusive).
struct Columns {
  int first;
  int last;
  friend constexpr bool operator==(const Columns&, const Columns&) = default;
};

// A compiled card or record layout with the columns of its data fields, in the order
// of the list (fields reached through T read columns again).
class Layout : public Format {
 public:
  explicit Layout(std::string_view list, Overflow rule = Overflow::Asterisks);  // throws FormatError
  std::span<const Columns> fields() const { return fields_; }
  // Field n (1-based) of the list.
  Columns field(int n) const { return fields_.at(std::size_t(n - 1)); }
  // The columns a record of this layout reaches (the last column written or read).
  int width() const { return width_; }

 private:
  std::vector<Columns> fields_;
  int width_ = 0;
};

struct Layouts {
  // Cards of locate's data file.
  Layout test_list;         // TEST and HEAD cards: key, index, value, heading text
  Layout control;           // control card
  Layout qspa;              // QSPA cards, 20 values each
  Layout phase;             // phase card, also the instruction card
  Layout trial_hypocentre;  // after an instruction card with digit 9 in column 19
  Layout run_again;         // after a location whose instruction code is " ** "
  // Station file and crustal model file.
  Layout station_a;  // station card with a delay model per station
  Layout station_b;  // station card without one
  Layout model;      // velocity and depth of the top of a layer
  // Catalogue record file. Its numbers are read back by programs: a value too wide for
  // its decimals is written with fewer of them rather than as asterisks.
  Layout event_record;
  Layout station_record;
  Layout terminator;
  Layout station_list_a;  // station-list record in the layout of station card A
  Layout station_list_b;  // station-list record in the layout of station card B
  // The records as the catalogue compiler reads them: the event record with the
  // digits of the hour and of the minute one by one and the magnitude and energy class
  // in narrower fields, and the station record by its first four columns.
  Layout catalog_event;
  Layout catalog_station;

  static constexpr int COUNT = 16;
  // Every layout above, in their order.
  std::array<const Layout*, COUNT> all() const {
    return {&test_list,    &control,        &qspa,       &phase,          &trial_hypocentre, &run_again,
            &station_a,    &station_b,      &model,      &event_record,   &station_record,   &terminator,
            &station_list_a, &station_list_b, &catalog_event, &catalog_station};
  }
};

// All layouts, compiled on the first call.
const Layouts& layouts();

}  // namespace cards
