// Run parameters from the data file: the test variables with their defaults and
// override cards, the heading, the control card and the QSPA cards, and the order in
// which INPUT_PARAMETERS reads them together with the station list and crustal model.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "cards/records.h"
#include "locate/crustal_model/crustal_model.h"
#include "locate/input/input.h"

namespace locate {

namespace {

// Marker of the scratch table: no card gave a value for this index.
constexpr float TEST_UNSET = 1.23456f;
// The TEST-card list ends after this many cards even without its end card.
constexpr int TEST_CARD_LIMIT = 16;
constexpr int PRINTED_TESTS = 13;

// Defaults of TEST(1..13), plain values (1, 2 and 4 are squared after the printout).
constexpr std::array<float, PRINTED_TESTS + 1> TEST_DEFAULTS = {
    0.0f,     // slot 0 unused
    0.1f,     // 1  RMS above which residual weighting applies
    10.0f,    // 2  epicentre step that makes a free solution be solved again at fixed depth
    2.0f,     // 3  critical F-value of the regression
    0.05f,    // 4  convergence: step length that ends the iterations
    5.0f,     // 5  largest depth step of one iteration, km
    4.0f,     // 6  reduction of the critical F-value when nothing is significant
    -0.87f,   // 7  printed only
    2.0f,     // 8  printed only
    0.0035f,  // 9  printed only
    100.0f,   // 10 largest epicentre step of one iteration, km
    8.0f,     // 11 iteration limit
    0.5f,     // 12 fraction of the depth removed by a step that would reach the surface
    1.0f,     // 13 half-edge of the auxiliary RMS grid, km
};

// Lines of the parameter printout.
struct Formats {
  cards::Format heading_line{"(40X,12A4)"};
  cards::Format standard_line{"(' STANDARD ',13F9.4)"};
  cards::Format reset_line{"(' RESET TO ',13F9.4)"};
  cards::Format qspa_row{"(/,' QSPA(',I1,'): ',20F5.2,/,10X,20F5.2)"};
  cards::Format ignored_card{"(' ***** ',A,' ***** IGNORED: ',A)"};
  cards::Format ir_above{"(' ***** CONTROL CARD: IR =',I6,' ABOVE 9; QSPA ROWS ABOVE 9 READ AND NOT KEPT')"};
  cards::Format ir_below{"(' ***** CONTROL CARD: IR =',I6,' BELOW 0; NO QSPA CARDS READ')"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

void empty_lines(RunData& rd, int n) {
  for (int i = 0; i < n; ++i) rd.report.line("");
}

// A TEST card that is not taken, with the reason shown in the report.
struct IgnoredCard {
  cards::Text<80> card;
  const char* reason = "";
};

// Why a TEST card for index j with this value cannot be taken, or nullptr. The depth
// and epicentre step limits divide later steps and must be positive; the reduction
// factor of the critical F-value divides it.
const char* test_card_fault(int j, float value) {
  if (j < 1 || j > TEST_COUNT) return "TEST INDEX OUTSIDE 1-15";
  if (j == TEST_DEPTH_STEP_LIMIT && !(value > 0)) return "TEST(5) NOT ABOVE 0";
  if (j == TEST_EPICENTRE_STEP_LIMIT && !(value > 0)) return "TEST(10) NOT ABOVE 0";
  if (j == TEST_F_REDUCTION && value == 0) return "TEST(6) IS 0";
  return nullptr;
}

void write_program_header(RunData& rd) {
  empty_lines(rd, 3);
  rd.report.line(" ********** PROGRAM: locate REVISED (11/25/73) *******");
  empty_lines(rd, 3);
  rd.report.line(
      "             TEST(1)  TEST(2)  TEST(3)  TEST(4)  TEST(5)  TEST(6)  TEST(7)  TEST(8)  TEST(9) "
      "TEST(10) TEST(11) TEST(12) TEST(13)");
}

std::span<const float> printed_tests(const RunData& rd) {
  return std::span<const float>(rd.TEST.data() + 1, PRINTED_TESTS);
}

// TEST and HEAD cards, their printout and the squares (level 0).
void read_test_variables(RunData& rd) {
  const Formats& f = formats();
  std::array<float, TEST_COUNT + 1> scratch;  // 1-based
  scratch.fill(TEST_UNSET);
  for (int i = 1; i <= PRINTED_TESTS; ++i) rd.TEST(i) = TEST_DEFAULTS[std::size_t(i)];
  bool test_card_read = false;
  std::array<IgnoredCard, TEST_CARD_LIMIT> ignored;
  int ignored_count = 0;

  for (int n = 1; n <= TEST_CARD_LIMIT; ++n) {
    if (!rd.data.next())
      throw rd.data.end_of_file_error("the TEST-card list (ended by a blank card or \"1\" in column 1)");
    cards::refuse_xml_document(rd.data, "a data file");
    cards::TestCard card;
    cards::read_card(rd.data, card);
    const Text4 key = card.key;
    const int j = card.index;
    const float value = card.value;
    rd.TEST_LIST_END_KEY = key;
    if (key == BLANKS || key == KEY_ONE) break;
    if (key == KEY_HEAD) {
      rd.HEADING = card.heading;
      continue;
    }
    if (const char* fault = test_card_fault(j, value)) {
      ignored[std::size_t(ignored_count)].card = cards::Text<80>(rd.data.card());
      ignored[std::size_t(ignored_count)].reason = fault;
      ++ignored_count;
      continue;
    }
    scratch[std::size_t(j)] = value;
    test_card_read = true;
  }

  rd.report.write(f.heading_line, cards::words<4>(rd.HEADING));
  write_program_header(rd);
  rd.report.write(f.standard_line, printed_tests(rd));
  if (test_card_read) {
    for (int i = 1; i <= TEST_COUNT; ++i)
      if (scratch[std::size_t(i)] != TEST_UNSET) rd.TEST(i) = scratch[std::size_t(i)];
    rd.report.write(f.reset_line, printed_tests(rd));
  }
  for (int i = 0; i < ignored_count; ++i) {
    empty_lines(rd, 3);
    rd.report.write(f.ignored_card, ignored[std::size_t(i)].card, ignored[std::size_t(i)].reason);
  }
  for (int i : TEST_HELD_SQUARED) rd.TEST(i) = rd.TEST(i) * rd.TEST(i);
  if (!rd.per_station_model()) rd.MODEL_NUMBER = 1;
}

void read_qspa_card(RunData& rd, int row, std::span<float> values) {
  if (!rd.data.next()) throw rd.data.end_of_file_error("the QSPA cards of row " + std::to_string(row));
  cards::QspaCard card;
  cards::read_card(rd.data, card);
  std::copy(card.values.begin(), card.values.end(), values.begin());
}

// Control card, its echo and the QSPA cards (every level).
void read_control_card(RunData& rd) {
  const Formats& f = formats();
  empty_lines(rd, 3);
  rd.report.line(" ZTR XNEAR XFAR  POS   IQ  KMS  KFM IPUN IMAG   IR IPRN CODE   LATR      LONR");
  if (!rd.data.next()) throw rd.data.end_of_file_error("the control card");
  cards::ControlCard card;
  cards::read_card(rd.data, card);
  rd.ZTR = card.ZTR;
  rd.XNEAR = card.XNEAR;
  rd.XFAR = card.XFAR;
  rd.POS = card.POS;
  rd.IQ = card.IQ;
  rd.KMS = card.KMS;
  rd.KFM = card.KFM;
  rd.IPUN = card.IPUN;
  rd.IMAG = card.IMAG;
  rd.IR = card.IR;
  rd.IPRN = card.IPRN;
  for (int i = 1; i <= CODE_DIGITS; ++i) rd.CODE(i) = card.CODE[std::size_t(i - 1)];
  rd.LATR_DEG = card.LATR_DEG;
  rd.LATR_MINUTES = card.LATR_MINUTES;
  rd.LONR_DEG = card.LONR_DEG;
  rd.LONR_MINUTES = card.LONR_MINUTES;
  // The echo uses the card's own layout, so every value stands under its header.
  card.write(rd.report);
  rd.LATR_MIN = float(rd.LATR_DEG) * 60.0f + rd.LATR_MINUTES;
  rd.LONR_MIN = float(rd.LONR_DEG) * 60.0f + rd.LONR_MINUTES;

  // The table holds 9 rows: rows beyond it are read, so that the data file stays in
  // step, but not kept; a negative count reads nothing.
  const int rows_on_cards = rd.IR;
  if (rd.IR > QSPA_ROWS) {
    rd.report.write(f.ir_above, rd.IR);
    rd.IR = QSPA_ROWS;
  } else if (rd.IR < 0) {
    rd.report.write(f.ir_below, rd.IR);
    rd.IR = 0;
  }
  std::array<float, QSPA_VALUES> row;
  for (int i = 1; i <= rows_on_cards; ++i) {
    row.fill(0);
    read_qspa_card(rd, i, std::span<float>(row.data(), 20));
    read_qspa_card(rd, i, std::span<float>(row.data() + 20, 20));
    if (i > QSPA_ROWS) continue;
    for (int v = 1; v <= QSPA_VALUES; ++v) rd.QSPA(i, v) = row[std::size_t(v - 1)];
    rd.report.write(f.qspa_row, i, std::span<const float>(row.data(), 20), std::span<const float>(row.data() + 20, 20));
  }
}

}  // namespace

void INPUT_PARAMETERS(RunData& rd, int level) {
  rd.report.line("1");  // page start
  if (level == 0) {
    read_test_variables(rd);
    READ_STATION_LIST(rd);
    READ_CRUSTAL_MODEL(rd);
  } else if (level == 1) {
    READ_CRUSTAL_MODEL(rd);
  }
  read_control_card(rd);
}

}  // namespace locate
