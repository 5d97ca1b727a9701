// Phase cards of one earthquake: station lookup, the checks against the first card,
// weights from the weight codes and arrival times in seconds after the full hour.
#include "cards/records.h"
#include "common/calendar.h"
#include "locate/input/input.h"

namespace locate {

namespace {

// An amplitude reading is implausible when the amplitude, its period value and the
// channel's attenuation code all exceed these.
constexpr float AMX_LIMIT = 500;
constexpr float PRX_LIMIT = 500;
constexpr float CALX_LIMIT = 150;
// Stands for "no weighted reading yet" in the search for the earliest arrival.
constexpr float NO_ARRIVAL = 9999;
constexpr int PHASE_CARD_LIMIT = PHASE_LIMIT - 1;

struct Formats {
  cards::Format not_on_list{"(' ***** ',A,' ***** DELETED: ',A,' NOT ON STATION LIST')"};
  cards::Format wrong_time{"(' ***** ',A,' ***** DELETED: WRONG TIME')"};
  cards::Format wrong_amplitude{"(' ***** ',A,' ***** DELETED: WRONG AMPLITUDE/CANAL')"};
  cards::Format wrong_date{"(' ***** ',A,' ***** DELETED: WRONG DATE')"};
  cards::Format cut_off{"(' ***** ',A,' ***** DELETED: CARD CUT OFF BY THE END OF THE FILE')"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

void empty_lines(RunData& rd, int n) {
  for (int i = 0; i < n; ++i) rd.report.line("");
}

// Weight of a weight code: 0..4 give 1, 0.75, 0.5, 0.25, 0.
float code_weight(float code) { return (4.0f - code) / 4.0f; }

// An S weight code above 4 has no weight of its own (above 4 is the mark of an S-P
// interval only in the P column): the reading is kept and printed with weight 0.
float s_code_weight(float code) { return code > 4.0f ? 0.0f : code_weight(code); }

// Whether columns 10-17 (yymmddhh) name a day of the calendar and an hour of it: no
// month 13 or 00, no day 00, 32 or 30 February.
bool possible_date_hour(int date_hour) {
  const int hour = date_hour % 100;
  return date_hour >= 0 && hour <= 23 && common::calendar::valid_date(common::calendar::full_date(date_hour / 100));
}

bool is_block_end_key(const Text4& key) { return key == KEY_STARS || key == KEY_SSS || key == KEY_CCC; }

// Row 101 after a list cut at 100 cards: the earthquake takes the instruction values
// of a blank instruction card.
void set_blank_instruction_row(RunData& rd, int row) {
  rd.PHASE_STN(row) = BLANKS;
  rd.PRMK(row) = BLANKS;
  rd.P_SEC_TEXT(row) = BLANKS;
  rd.PHASE_MINUTE(row) = 0;
  rd.P_SEC(row) = 0;
  rd.INSTRUCTION_CODE = BLANKS;
}

}  // namespace

void INPUT_PHASES(RunData& rd) {
  const Formats& f = formats();
  rd.EARLIEST_ARRIVAL = NO_ARRIVAL;
  rd.EARLIEST_PHASE = 1;  // when no reading is weighted: the first card, never an older value
  rd.S_PRESENT = 0;
  for (int k = 1; k <= rd.STATION_COUNT; ++k) rd.STATION_HAS_READING(k) = 0;

  int first_date_hour = 0;
  int first_line = 0;
  for (int l = 1;;) {
    if (!rd.data.next()) {
      rd.BLOCK_END_FLAG = 1;
      rd.DATA_FILE_ENDED = true;
      rd.NR = l - 1;
      rd.PHASE_STN(l) = BLANKS;  // no card ended the list: no block-end key in its row
      if (rd.NR > 0) rd.UNFINISHED_EVENT_LINE = first_line;
      return;
    }
    // The weight codes are read into the weight fields and converted below; a card
    // that carries no S reading keeps its raw S code there.
    cards::PhaseCard card;
    cards::read_card(rd.data, card);
    rd.PHASE_STN(l) = card.stn;
    rd.PRMK(l) = card.prmk;
    rd.P_WEIGHT(l) = card.p_weight;
    const int date_hour = card.date_hour;
    rd.PHASE_MINUTE(l) = card.minute;
    rd.P_SEC(l) = card.p_sec;
    rd.PERIOD(l) = card.period;
    rd.S_SEC(l) = card.s_sec;
    rd.SRMK(l) = card.srmk;
    rd.S_WEIGHT(l) = card.s_weight;
    rd.AMX(l) = card.amx;
    rd.PRX(l) = card.prx;
    rd.CALX(l) = card.calx;
    rd.TIME_CORRECTION(l) = card.time_correction;
    rd.CARD_IMAGE = card.image;
    rd.COL63_CODE(l) = card.col63;
    rd.INSTRUCTION_CODE = card.instruction_code;
    rd.P_SEC_TEXT(l) = card.p_sec_text;
    rd.FIRST_MOTION(l) = card.first_motion;
    const Text4 s_text = card.s_text;

    const Text4 stn = rd.PHASE_STN(l);
    if (is_block_end_key(stn)) {
      rd.BLOCK_END_FLAG = 1;
      rd.NR = l - 1;
      return;
    }
    if (stn == BLANKS) {
      rd.BLOCK_END_FLAG = 0;
      rd.NR = l - 1;
      return;
    }

    int k = 0;
    for (int i = 1; i <= rd.STATION_COUNT; ++i)
      if (rd.STN(i) == stn) {
        k = i;
        break;
      }
    if (rd.data.cut_off()) {
      // The last line of the file without its line end: a card cut in the middle.
      empty_lines(rd, 3);
      rd.report.write(f.cut_off, rd.CARD_IMAGE);
      continue;
    }
    if (k == 0) {
      empty_lines(rd, 3);
      rd.report.write(f.not_on_list, rd.CARD_IMAGE, stn);
      continue;  // the next card goes into the same row
    }

    rd.PHASE_STATION_INDEX(l) = k;
    rd.PHASE_HAS_S(l) = 0;
    rd.S_READING_ROW(l) = 0;
    rd.S_AS_P_FLAG(l) = 0;
    rd.STATION_HAS_READING(k) = 1;
    rd.S_MINUS_P_SEC(l) = rd.S_SEC(l) - rd.P_SEC(l);

    // A date that no calendar has cannot be the earthquake's, nor compared with it.
    if (!possible_date_hour(date_hour)) {
      empty_lines(rd, 3);
      rd.report.write(f.wrong_date, rd.CARD_IMAGE);
      continue;
    }
    // The first card fixes the date and hour of the earthquake.
    if (l == 1) {
      rd.EVENT_DATE = date_hour / 100;
      rd.EVENT_HOUR = date_hour - 100 * rd.EVENT_DATE;
      first_date_hour = date_hour;
      first_line = rd.data.line_number();
    }
    if (date_hour != first_date_hour) {
      empty_lines(rd, 3);
      rd.report.write(f.wrong_time, rd.CARD_IMAGE);
      continue;
    }
    if (rd.AMX(l) > AMX_LIMIT && rd.PRX(l) > PRX_LIMIT && rd.CALX(l) > CALX_LIMIT) {
      empty_lines(rd, 3);
      rd.report.write(f.wrong_amplitude, rd.CARD_IMAGE);
      continue;
    }

    const bool marked = rd.STATION_MARK(k) == '*';
    const float s_code = rd.S_WEIGHT(l);
    rd.P_WEIGHT(l) = code_weight(rd.P_WEIGHT(l));
    if (marked) rd.P_WEIGHT(l) = 0;
    rd.P_ARRIVAL(l) = 60.0f * float(rd.PHASE_MINUTE(l)) + rd.P_SEC(l) + rd.TIME_CORRECTION(l);
    rd.RESIDUAL_MARK(l) = BLANKS;

    bool process_s = true;
    if (rd.P_WEIGHT(l) < 0) {
      // P code above 4: the card is an S-P interval, weighted by its S code; its S
      // reading is not taken as a reading of its own.
      rd.P_WEIGHT(l) = s_code_weight(s_code);
      rd.S_AS_P_FLAG(l) = 1;
      if (rd.P_ARRIVAL(l) < rd.EARLIEST_ARRIVAL) {
        rd.EARLIEST_ARRIVAL = rd.P_ARRIVAL(l);
        rd.EARLIEST_PHASE = l;
      }
      process_s = false;
    } else if (rd.P_WEIGHT(l) > 0) {
      if (rd.P_ARRIVAL(l) < rd.EARLIEST_ARRIVAL) {
        rd.EARLIEST_ARRIVAL = rd.P_ARRIVAL(l);
        rd.EARLIEST_PHASE = l;
      }
    }

    bool s_arrival = true;
    if (process_s) {
      if (s_text == BLANKS) {
        s_arrival = false;
      } else {
        rd.S_PRESENT = 1;
        rd.PHASE_HAS_S(l) = 1;
        rd.S_WEIGHT(l) = marked ? 0.0f : s_code_weight(s_code);
      }
    }
    if (s_arrival) rd.S_ARRIVAL(l) = 60.0f * float(rd.PHASE_MINUTE(l)) + rd.S_SEC(l) + rd.TIME_CORRECTION(l);

    ++l;
    if (l > PHASE_CARD_LIMIT) {
      empty_lines(rd, 3);
      rd.report.line(" ***** ERROR: PHASE LIST EXCEEDS ARRAY DIMENSION: EXTRA DATA TREATED AS NEXT EARTHQUAKE");
      rd.BLOCK_END_FLAG = 0;
      rd.NR = PHASE_CARD_LIMIT;
      set_blank_instruction_row(rd, PHASE_LIMIT);
      return;
    }
  }
}

}  // namespace locate
