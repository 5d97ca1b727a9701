// The instruction card that ends an earthquake's phase list, the two kinds of card that
// location reads itself (trial hypocentre, run-again), and the auxiliary RMS grid.
#include <array>
#include <cmath>
#include <string>

#include "cards/records.h"
#include "locate/location/location_steps.h"

namespace locate {

namespace {

const Text4 RUN_AGAIN_CODE(" ** ");

// Offsets of the ten grid points in steps of latitude, longitude and depth: the eight
// corners of a cube around the final hypocentre and two points on its vertical axis at
// the same distance (the square root of 3, in half-edges).
constexpr int GRID_POINTS = 10;
constexpr std::array<std::array<float, 3>, GRID_POINTS + 1> GRID_OFFSETS = {{
    {0, 0, 0},  // slot 0 unused
    {+1, +1, -1}, {+1, -1, -1}, {+1, +1, +1}, {+1, -1, +1}, {0, 0, -1.732f},
    {0, 0, +1.732f}, {-1, +1, -1}, {-1, -1, -1}, {-1, +1, +1}, {-1, -1, +1},
}};

struct Formats {
  Formats() = default;
  Formats(const Formats&) = delete;  // grid_point points into the object itself
  cards::Format insufficient_head{"(/,/,/,' ***** INSUFFICIENT DATA FOR LOCATING THIS QUAKE:')"};
  cards::Format insufficient_reading{"(5X,2A4,1X,I6,2I2,F5.2,7X,F5.2)"};
  cards::Format grid_header{"(/,'       LAT       LON       Z       AVRPS      RMS                        DRMS',/)"};
  // The DRMS column sketches the cube: upper corners plain, deeper ones in parentheses.
  cards::Format upper_north_east{"(5F10.2,10X,F6.2)"};
  cards::Format upper_north_west{"(5F10.2,28X,F6.2)"};
  cards::Format lower_north_east{"(5F10.2,13X,'(',F6.2,')')"};
  cards::Format lower_north_west{"(5F10.2,31X,'(',F6.2,')')"};
  cards::Format above_centre{"(/,5F10.2,19X,F6.2)"};
  cards::Format centre{"(40X,F10.2,23X,'0.00')"};
  cards::Format below_centre{"(5F10.2,22X,'(',F6.2,')',/)"};
  std::array<const cards::Format*, GRID_POINTS + 1> grid_point{
      nullptr,       &upper_north_east, &upper_north_west, &lower_north_east, &lower_north_west, &above_centre,
      &below_centre, &upper_north_east, &upper_north_west, &lower_north_east, &lower_north_west,
  };
  cards::Format run_again_echo{"(/,/,2A4,9X,2I1,F5.2,1X,2(I4,F6.2),'--- RUN AGAIN ---')"};
  cards::Format run_again_rejected{"(/,' ERROR ',A4,' SKIPPED,   INST. CARD DID NOT FOLLOW ***')"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

// Minutes within the degree of a coordinate in minutes of arc.
float minutes_in_degree(float minutes) { return minutes - 60.0f * std::trunc(minutes / 60.0f); }

void end_of_data_line(RunData& rd, const char* what) {
  rd.report.line("");
  rd.report.line("");
  rd.report.line("");
  rd.report.line(std::string(" ***** END OF DATA FILE: ") + what + " CARD MISSING");
  rd.DATA_FILE_ENDED = true;
}

}  // namespace

InstructionValues DECODE_INSTRUCTION_CARD(RunData& rd) {
  InstructionValues v;
  if (rd.PHASE_CARD_COUNT >= PHASE_LIMIT - 1) {
    // The phase list was cut at 100 cards before its instruction card was read: the
    // row after the last phase holds nothing of this earthquake. Locate it as a blank
    // instruction card asks.
    rd.INSTRUCTION_CODE = BLANKS;
    rd.INSTRUCTION_CODE_18 = 0;
    rd.INSTRUCTION_CODE_19 = 0;
    rd.INSTRUCTION_DEPTH = 0;
    return v;
  }
  const int row = rd.PHASE_CARD_COUNT + 1;
  const int digits = rd.PHASE_MINUTE(row);  // columns 18-19
  rd.INSTRUCTION_CODE_18 = digits / 10;
  rd.INSTRUCTION_CODE_19 = digits - 10 * rd.INSTRUCTION_CODE_18;
  rd.INSTRUCTION_DEPTH = rd.P_SEC(row);  // columns 20-24
  v.TRIAL_DEPTH_GIVEN = !rd.P_SEC_TEXT(row).blank();  // columns 21-24
  return v;
}

bool READ_TRIAL_HYPOCENTRE(RunData& rd) {
  if (!rd.data.next()) {
    end_of_data_line(rd, "TRIAL HYPOCENTRE");
    return false;
  }
  cards::TrialHypocentreCard card;
  cards::read_card(rd.data, card);
  rd.ORIG = card.minute * 60.0f + card.seconds;
  rd.LAT = float(card.lat_degrees) * 60.0f + card.lat_minutes;
  rd.LON = float(card.long_degrees) * 60.0f + card.long_minutes;
  rd.Z = card.depth;
  return true;
}

void INSUFFICIENT_DATA_REPORT(RunData& rd) {
  rd.report.write(formats().insufficient_head);
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i)
    rd.report.write(formats().insufficient_reading, rd.PHASE_STN(i), rd.PRMK(i), rd.EVENT_DATE, rd.EVENT_HOUR, rd.PHASE_MINUTE(i),
                    rd.P_SEC(i), rd.S_SEC(i));
  rd.INSUFFICIENT_DATA_FLAG = 1;
}

bool AUXILIARY_RMS_GRID(RunData& rd) {
  const float FINAL_RMS = std::sqrt(rd.INSTRUCTION_CODE_19 == 9 ? rd.FIXED_RMSSQ : rd.RMSSQ);
  const float LAT0 = rd.LAT, LON0 = rd.LON, Z0 = rd.Z;

  const common::geo::KmPerMinute km = common::geo::km_per_minute_at(flat_earth_tables(rd), rd.LAT);
  const float half_edge = rd.TEST(TEST_GRID_HALF_EDGE);  // km
  const float lat_step = half_edge / km.lat_km;
  const float lon_step = half_edge / km.lon_km;
  const float depth_step = half_edge;

  const Formats& f = formats();
  rd.report.write(f.grid_header);
  for (int GRID_POINT = 1; GRID_POINT <= GRID_POINTS; ++GRID_POINT) {
    rd.LAT = LAT0 + GRID_OFFSETS[std::size_t(GRID_POINT)][0] * lat_step;
    rd.LON = LON0 + GRID_OFFSETS[std::size_t(GRID_POINT)][1] * lon_step;
    rd.Z = Z0 + GRID_OFFSETS[std::size_t(GRID_POINT)][2] * depth_step;
    if (rd.Z < 0.0f) rd.Z = 0;  // a point above the surface is evaluated at the surface

    if (!EVALUATE_HYPOCENTRE(rd)) {
      INSUFFICIENT_DATA_REPORT(rd);
      return false;
    }
    RMS_ABOUT_MEAN(rd);

    const float rms = std::sqrt(rd.RMSSQ);
    rd.report.write(*f.grid_point[std::size_t(GRID_POINT)], minutes_in_degree(rd.LAT), minutes_in_degree(rd.LON), rd.Z, rd.AVRPS,
                    rms, rms - FINAL_RMS);
    if (GRID_POINT == 5) rd.report.write(f.centre, FINAL_RMS);
  }
  return true;
}

RunAgain RUN_AGAIN_CHECK(RunData& rd, InstructionValues& values) {
  if (!(rd.INSTRUCTION_CODE == RUN_AGAIN_CODE)) return RunAgain::No;
  rd.NR = rd.PHASE_CARD_COUNT;  // the S rows are appended afresh by the relocation

  if (!rd.data.next()) {
    end_of_data_line(rd, "RUN-AGAIN");
    return RunAgain::No;
  }
  cards::RunAgainCard card;
  Text4& leading_word = card.leading_word;
  const Text4& code = card.code;
  const Text4& trial_depth_switch = card.depth_text;
  const int &digit_18 = card.digit_18, &digit_19 = card.digit_19, &lat_degrees = card.lat_degrees,
            &lon_degrees = card.long_degrees;
  const float &depth = card.depth, &lat_minutes = card.lat_minutes, &lon_minutes = card.long_minutes;
  try {
    cards::read_card(rd.data, card);
  } catch (const cards::InputError&) {
    // A card with a station field is not a run-again card at all (most often the first
    // phase card of the next earthquake), and its columns need not be numbers where a
    // run-again card has them: it is rejected below with the fields read so far. On a
    // run-again card the unreadable field is a fatal input error.
    leading_word = Text4(rd.data.card().substr(0, 4));
    if (leading_word.blank()) throw;
  }
  rd.report.write(formats().run_again_echo, leading_word, code, digit_18, digit_19, depth, lat_degrees, lat_minutes, lon_degrees,
                  lon_minutes);

  rd.INSTRUCTION_CODE = code;
  rd.INSTRUCTION_CODE_18 = digit_18;
  rd.INSTRUCTION_CODE_19 = digit_19;
  rd.INSTRUCTION_DEPTH = depth;
  rd.P_SEC_TEXT(rd.PHASE_CARD_COUNT + 1) = trial_depth_switch;
  rd.RESTART_LAT = float(lat_degrees) * 60.0f + lat_minutes;
  rd.RESTART_LON = float(lon_degrees) * 60.0f + lon_minutes;

  if (!leading_word.blank()) {
    // Not a run-again card: it is reported and consumed, and the event is not located
    // again.
    rd.report.write(formats().run_again_rejected, leading_word);
    return RunAgain::No;
  }
  values.TRIAL_DEPTH_GIVEN = !trial_depth_switch.blank();
  return RunAgain::Relocate;
}

}  // namespace locate
