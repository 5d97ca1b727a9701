/*
 * Works out which columns each data field of a card or record takes, and holds the one table of
 * layouts. The Layout constructor has Format compile the list, then walks it once with a Cursor,
 * moving a 1-based column along. The first call of layouts() builds the whole table; later calls
 * return the same object.
 */
#include "cards/layouts.h"

#include <algorithm>

#include "cards/engine.h"

namespace cards {

Layout::Layout(std::string_view list, Overflow rule) : Format(list, rule) {
  // One pass through the list, without its reversion: the columns of a card.
  detail::Cursor cursor(*this);
  int column = 1;
  while (const Item* it = cursor.next()) {
    switch (it->kind) {
      case Kind::A:
      case Kind::I:
      case Kind::F:
      case Kind::E:
        // An A without a width takes its size from the destination when read, which is unknown
        // here.
        if (it->width <= 0) throw FormatError("a layout field needs a width: " + std::string(list));
        fields_.push_back({column, column + it->width - 1});
        column += it->width;
        break;
      case Kind::X:
        column += it->width;
        break;
      // T may move back, so fields can overlap: after 2A4 the column is 9, and T8,F1.0 then
      // records 8-8.
      case Kind::T:
        column = it->width;
        break;
      case Kind::Literal:
        column += it->literal_length;
        break;
      case Kind::Slash:
      case Kind::Dollar:
        throw FormatError("a layout is one card or record: " + std::string(list));
      case Kind::GroupBegin:
      case Kind::GroupEnd:
        break;
    }
    // Keeps the furthest column reached: T1,20A4 gives 80, and a later T63,A1 leaves it.
    width_ = std::max(width_, column - 1);
  }
}

const Layouts& layouts() {
  // The initializers must follow the member order of Layouts. If a list throws FormatError, the
  // table stays unbuilt and the next call tries again.
  static const Layouts l{
      .test_list = Layout("(A4,T12,I2,T16,F9.4,12A4)"),
      .control = Layout("(3F5.0,F5.2,7I5,1X,4I1,2(I4,F6.2))"),
      .qspa = Layout("(20F4.2)"),
      .phase = Layout("(2A4,T8,F1.0,T10,I8,I2,2F5.2,T32,F5.2,A4,T40,F1.0,T44,3F4.0,T66,F5.2,T1,20A4,T63,A1,T5,A4,"
                      "T21,A4,T7,A1,T32,A4)"),
      .trial_hypocentre = Layout("(F5.0,F5.2,I5,F5.2,I5,2F5.2)"),
      .run_again = Layout("(2A4,9X,2I1,F5.2,1X,2(I4,F6.2),T21,A4)"),
      .station_a = Layout("(A4,A1,I2,1X,F5.2,A1,I3,1X,F5.2,A1,I4,5X,I1,4F6.2,1X,I1,F6.2,1X,I1,2X,I6,I4)"),
      .station_b = Layout("(1X,A1,A4,I2,F5.2,A1,I3,F5.2,A1,I4,F6.2,4X,F5.2,2X,F5.2,1X,I1,F5.2,F7.2,1X,I1,5X,I6,I4)"),
      .model = Layout("(2F7.3)"),
      .event_record = Layout("(I6,2I2,F5.1,2(I4,F4.1),F5.2,2F5.1,2I4,2F6.2,2F7.2)", Overflow::FewerDecimals),
      .station_record = Layout("(A4,2X,F7.1,3F5.1,2X,A4,1X,I2,1X,I2,2F7.2,3X,A4,2F7.2)", Overflow::FewerDecimals),
      .terminator = Layout("(' SSS')"),
      .station_list_a =
          Layout("(A4,I3,'-',F5.2,A1,I3,'-',F5.2,A1,I4,I6,2F6.2,2F6.2,I2,F6.2,I2,2X,I6,I4)", Overflow::FewerDecimals),
      .station_list_b =
          Layout("(2X,A4,I2,F5.2,A1,I3,F5.2,A1,I4,F6.2,T38,F5.2,T45,F5.2,I2,1X,F4.2,1X,F6.2,I2,T71,I6,I4)",
                 Overflow::FewerDecimals),
      .catalog_event = Layout("(I6,4I1,1X,F4.1,2(I4,F4.1),F5.2,2X,F3.1,1X,F4.1,2I4,2F6.2,2F7.2)"),
      .catalog_station = Layout("(A4)"),
  };
  return l;
}

}  // namespace cards
