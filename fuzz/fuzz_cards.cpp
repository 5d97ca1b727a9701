// Arbitrary bytes as a card read through every layout of the system, and as values
// written through them. Field errors and misuse errors are expected outcomes; anything
// else (a crash, an out-of-bounds access, an unexpected exception) is a fault.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "cards/cards.h"
#include "cards/encoding.h"
#include "cards/layouts.h"

namespace {

// The lines of the report and of the catalogue document; the cards and records come
// from their layouts.
const char* const kReportLines[] = {
    "(40X,12A4)",
    "(' STANDARD ',13F9.4)",
    "(' RESET TO ',13F9.4)",
    "(/,' QSPA(',I1,'): ',20F5.2,/,10X,20F5.2)",
    "(3X,2F10.3)",
    "(7E18.8)",
    "(/,/,/,'***** DATA *****',/,/,4X,'K',8X,'W',14X,'X1',14X,'X2',14X,'X3',14X,'X4',/)",
    "(I5,8E16.8)",
    "(/,' MEAN',16X,8E16.8)",
    "(/,' SIGMA',15X,7E16.8)",
    "(/,/,/,' ***** CORRECTED SUMS OF SQUARES MATRIX *****',/)",
    "(/,/,/,' ***** CORRELATION MATRIX R *****',/)",
    "(/,/,/,'********** STEPWISE MULTIPLE REGPESSION ANALYSIS',' **********',/,/,' NUMBER OF DATA..................."
    ".',I5,/,' NUMBEP OF INDEPENDENT VARIABLES...',I5,/,' CRITICAL F-VALUE..................',F8.2)",
    "(/,/,' ***** STEP NO.',I2,' *****',5X,'KZ =',I2,5X,'KF =',I2)",
    "(/,' VARIABLE ',A8,'................',I5,/,' FRACTION OF VARIATION EXPLAINED..',E18.8,/,' STANDARD ERROR OF "
    "Y..............',E18.8,/,' CONSTANT IN REGRESSION EQUATION..',E18.8)",
    "(/,' VARIABLE     COEFFICIENT      STANDARD ERROR','     PARTIAL F-VALUE')",
    "(I5,3E20.6)",
    "(/,/,/,' ***** INSUFFICIENT DATA FOR LOCATING THIS QUAKE:')",
    "(5X,2A4,1X,I6,2I2,F5.2,7X,F5.2)",
    "(/,'       LAT       LON       Z       AVRPS      RMS                        DRMS',/)",
    "(5F10.2,10X,F6.2)",
    "(5F10.2,28X,F6.2)",
    "(5F10.2,13X,'(',F6.2,')')",
    "(5F10.2,31X,'(',F6.2,')')",
    "(/,5F10.2,19X,F6.2)",
    "(40X,F10.2,23X,'0.00')",
    "(5F10.2,22X,'(',F6.2,')',/)",
    "(/,/,2A4,9X,2I1,F5.2,1X,2(I4,F6.2),'--- RUN AGAIN ---')",
    "(1X,I6,A1,2I2,F6.2,I3,A1,F5.2,I3,A1,F5.2,A1,F5.2,A1,F3.1,2I3,I4,I2,F5.2,F5.1,   F5.1,2(1X,A1),2A1,F5.2,2I3,"
    "2F5.2,2(I3,2F5.1),I2)",
    "(1X,A4,F6.1,2I4,1X,A4,1X,2I2,4F6.2, F6.2,A2,F4.2,I4,I4,F5.0,I2, F4.1,A1,1X,F7.2,I4, F4.1,A1,1X,A4, "
    "3F6.2,A2,F4.2,   T6, A1)",
    "(I3,1X,I8,2(1X,2I1),1X,F4.1,2(1X,F5.2),I3,1X,F4.1,I3,1X,F3.1,2X,I3,I5,1X,3F7.2,2X,8A5)",
    "(T85,8A5)",
};
// The count follows from the array itself, so a line added to kReportLines is picked up here and
// in kLayoutCount with no other edit.
constexpr std::size_t kReportLineCount = sizeof kReportLines / sizeof kReportLines[0];
constexpr std::size_t kLayoutCount = kReportLineCount + cards::Layouts::COUNT;

// Each layout is compiled twice, once with the default overflow handling and once with
// FewerDecimals, and both arrays use the same index: the report lines first, then the layouts of
// the system from kReportLineCount on. Nothing here catches a FormatError, so a layout that is
// refused stops the run at the first input instead of being passed over.
struct Compiled {
  std::array<const cards::Format*, kLayoutCount> asterisks{};
  std::array<const cards::Format*, kLayoutCount> fewer{};
  Compiled() {
    std::array<std::string_view, kLayoutCount> lists;
    for (std::size_t i = 0; i < kReportLineCount; ++i) lists[i] = kReportLines[i];
    for (std::size_t i = 0; i < std::size_t(cards::Layouts::COUNT); ++i)
      lists[kReportLineCount + i] = cards::layouts().all()[i]->text();
    for (std::size_t i = 0; i < kLayoutCount; ++i) {
      // The formats are never deleted: the one Compiled object is a function static, so its
      // pointers must stay valid for the whole process.
      asterisks[i] = new cards::Format(lists[i]);
      fewer[i] = new cards::Format(lists[i], cards::Overflow::FewerDecimals);
    }
  }
};

// Number of data descriptors one pass of the list meets, groups and repeats included
// (capped: the destinations below hold at most that many).
int data_count(const cards::Format& f) {
  int total = 0;
  const auto& items = f.items();
  // mult[depth] is the product of the repeats of all groups open at that depth, starting from 1
  // outside any group. The array leaves room for fifteen nested groups.
  int mult[16] = {1};
  int depth = 0;
  for (const auto& it : items) {
    using K = cards::Format::Kind;
    switch (it.kind) {
      case K::GroupBegin:
        // For 2(I4,F6.2) met at multiplier 1 the inner multiplier becomes 2, and each of the two
        // descriptors then adds 2 * 1, giving 4 values. Closing a group needs no reset, because
        // the next group at that depth overwrites its entry.
        mult[depth + 1] = mult[depth] * it.repeat;
        ++depth;
        break;
      case K::GroupEnd:
        --depth;
        break;
      case K::A:
      case K::I:
      case K::F:
      case K::E:
        total += mult[depth] * it.repeat;
        break;
      default:
        break;
    }
  }
  // The cap must match the 200 elements of the destination arrays: read_all passes this number to
  // span::first, which is undefined beyond the span's size.
  return total > 200 ? 200 : total;
}

// Every layout is read into all three element types whether or not its descriptors suit them, so a
// FormatError is an ordinary result and is dropped. A FieldError must also name a sound column
// range, counted from 1 with the last column not before the first; otherwise the trap makes the
// fuzzer record the input.
template <class T>
void read_all(const cards::Format& f, std::string_view card, std::span<T> dest) {
  try {
    cards::read(f, card, dest.first(std::size_t(data_count(f))));
  } catch (const cards::FieldError& e) {
    if (e.first_column < 1 || e.last_column < e.first_column) __builtin_trap();
  } catch (const cards::FormatError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Compiled on the first call only and shared by all later inputs.
  static const Compiled compiled;
  std::string_view card(reinterpret_cast<const char*>(data), size);

  static std::array<float, 200> reals;
  static std::array<int, 200> ints;
  static std::array<cards::Text4, 200> texts;
  for (std::size_t i = 0; i < kLayoutCount; ++i) {
    const cards::Format& f = *compiled.asterisks[i];
    read_all(f, card, std::span<float>(reals));
    read_all(f, card, std::span<int>(ints));
    read_all(f, card, std::span<cards::Text4>(texts));
  }

  // The bytes as values: 4-byte reals (NaN, infinities and huge values included), and
  // integers.
  std::array<float, 64> vals{};
  std::array<int, 64> ivals{};
  // Only whole 4-byte groups count, at most 64: 10 bytes give n = 2 and the last two bytes are
  // left out, while fewer than 4 bytes give empty value lists.
  std::size_t n = size / 4 < vals.size() ? size / 4 : vals.size();
  for (std::size_t i = 0; i < n; ++i) {
    // memcpy because the input has no guaranteed alignment for a float or an int.
    std::memcpy(&vals[i], data + 4 * i, 4);
    std::memcpy(&ivals[i], data + 4 * i, 4);
  }
  std::array<cards::Text4, 16> words;
  for (std::size_t i = 0; i < words.size() && i * 4 < size; ++i)
    words[i] = cards::Text4(card.substr(i * 4, 4));
  static std::string out;
  for (std::size_t i = 0; i < kLayoutCount; ++i) {
    for (const cards::Format* f : {compiled.asterisks[i], compiled.fewer[i]}) {
      out.clear();
      // The three writes share one try block, so a FormatError in an earlier one skips the rest
      // for this format.
      try {
        cards::format_into(out, *f, {std::span<const float>(vals.data(), n)});
        cards::format_into(out, *f, {std::span<const int>(ivals.data(), n)});
        // A mixed list of text, real and integer, which the two uniform lists above cannot offer.
        cards::format_into(out, *f, {card.substr(0, size < 8 ? size : 8), 1.5f, 7});
      } catch (const cards::FormatError&) {
      }
    }
  }

  // The bytes as an edit-descriptor list: compiles or is refused, nothing else.
  try {
    // Construction alone is the test here.
    cards::Format f(card);
    (void)f;
  } catch (const cards::FormatError&) {
  }

  // The code-page tables.
  std::string a = cards::utf8_to_cp866(card);
  // Both conversions run outside any try block, so an exception from either one counts as a fault
  // for any input bytes.
  std::string b = cards::cp1251_to_utf8(card);
  (void)a;
  (void)b;
  return 0;
}
