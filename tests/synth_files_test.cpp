// The synthetic files read back with the card layouts of `locate`, and their content
// checked against the true hypocentres.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/geo.h"
#include "tools/synth/synth.h"

namespace {


// Runs synth::generate and takes the text members of the returned Dataset apart card by card. The
// long test walks the truth rows and the phase cards in step: two leading cards, then for each
// earthquake a block of phase cards closed by an empty card, with one row index carried through
// all blocks. The other tests compare datasets whose options differ in one setting, or expect bad
// options to throw.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Coordinates are total minutes of arc, the unit passed to flat_distance_km: 43 degrees 30 minutes
// becomes 43 * 60 + 30 = 2610.
struct StationRead {
  cards::Text4 code;
  double lat_min, lon_min, fmgc;
};

std::vector<StationRead> read_stations(const std::string& text, char layout) {
  std::vector<StationRead> out;
  for (const std::string& card : lines(text)) {
    cards::StationCard s;
    // Start from values no expectation below accepts, so a read that left these fields untouched
    // would fail.
    s.mark = s.lat_hemisphere = s.long_hemisphere = '?';
    s.read(cards::StationLayout(layout), card);
    // A blank station code ends the list. Cards after it are not looked at, so the caller counts
    // the lines separately.
    if (s.stn.blank()) break;
    EXPECT_EQ(s.lat_hemisphere, 'N') << card;
    EXPECT_EQ(s.long_hemisphere, 'E') << card;
    EXPECT_EQ(s.mark, ' ') << card;
    EXPECT_TRUE(s.lat_degrees >= 41 && s.lat_degrees <= 44 && s.long_degrees >= 43 && s.long_degrees <= 46) << card;
    EXPECT_TRUE(s.lat_minutes >= 0 && s.lat_minutes < 60 && s.long_minutes >= 0 && s.long_minutes < 60) << card;
    EXPECT_EQ(s.dly1, 0.0f) << card;
    out.push_back({s.stn, s.lat_degrees * 60.0 + s.lat_minutes, s.long_degrees * 60.0 + s.long_minutes, s.fmgc});
  }
  return out;
}

TEST(SynthFiles, SameSeedSameFilesOtherSeedOtherFiles) {
  synth::Options a;
  a.events = 5;
  // With noise on, the comparison also covers the random errors of the picks.
  a.noise = 0.1;
  const synth::Dataset d1 = synth::generate(a), d2 = synth::generate(a);
  EXPECT_EQ(d1.stations, d2.stations);
  EXPECT_EQ(d1.data, d2.data);
  EXPECT_EQ(d1.truth, d2.truth);
  synth::Options b = a;
  b.seed = 2;
  const synth::Dataset d3 = synth::generate(b);
  EXPECT_NE(d1.stations, d3.stations);
  EXPECT_NE(d1.data, d3.data);
}

TEST(SynthFiles, RejectsOptionsOutOfRange) {
  synth::Options o;
  o.stations = 19;
  EXPECT_THROW(synth::generate(o), common::UsageError);
  o.stations = 41;
  EXPECT_THROW(synth::generate(o), common::UsageError);
  // Back between the two rejected counts, so that the layout letter is what has to cause the
  // throw.
  o.stations = 30;
  o.layout = 'C';
  EXPECT_THROW(synth::generate(o), common::UsageError);
}

// Every card read back in its layout; without noise every arrival lies on the travel
// time of its true hypocentre.
TEST(SynthFiles, CardsReadBackAndTimesMatchTruth) {
  for (char layout : {'A', 'B'}) {
    SCOPED_TRACE(std::string("layout ") + layout);
    synth::Options opt;
    opt.layout = layout;
    opt.events = 20;
    opt.stations = 24;
    opt.ipun = 3;
    opt.iprn = 1;
    const synth::Dataset ds = synth::generate(opt);

    const std::vector<StationRead> stations = read_stations(ds.stations, layout);
    ASSERT_EQ(stations.size(), 24u);
    EXPECT_EQ(lines(ds.stations).size(), 25u);  // and the blank card

    const traveltime::LayerModel model = synth::standard_model();
    const std::vector<std::string> model_cards = lines(ds.model);
    // Five layers and an end card. This must stop the test on failure because the cards are
    // indexed below.
    ASSERT_EQ(model_cards.size(), 6u);
    for (int i = 0; i < 5; ++i) {
      cards::ModelCard m;
      m.read(model_cards[i]);
      EXPECT_FLOAT_EQ(m.velocity, float(model.velocity[i]));
      EXPECT_FLOAT_EQ(m.depth, float(model.top[i]));
    }
    // Preset to 1, so a velocity below 0.01 can only come from the card.
    cards::ModelCard end{1, 1};
    end.read(model_cards[5]);
    EXPECT_LT(end.velocity, 0.01f);

    const std::vector<std::string> data = lines(ds.data);
    cards::TestCard end_of_list;
    end_of_list.key = "????";
    end_of_list.read(data[0]);
    EXPECT_EQ(end_of_list.key, cards::Text4(layout == 'A' ? "1   " : "    "));

    cards::ControlCard control;
    control.IR = -1;
    control.read(data[1]);
    // The ratio of S to P travel time; the S checks below use the same 1.73.
    EXPECT_FLOAT_EQ(control.POS, 1.73f);
    EXPECT_EQ(control.IPUN, 3);
    EXPECT_EQ(control.IPRN, 1);
    EXPECT_EQ(control.IR, 0);
    EXPECT_GT(control.XFAR, control.XNEAR);
    EXPECT_EQ(control.LATR_DEG, 0);

    const std::vector<std::string> truth = lines(ds.truth);
    ASSERT_EQ(truth.size(), 20u);
    // Skips the two cards read above. The index is not reset between earthquakes.
    std::size_t row = 2;
    long previous_key = -1;
    int s_minus_p_cards = 0, s_cards = 0, amplitude_cards = 0;
    for (const std::string& t : truth) {
      SCOPED_TRACE(t);
      int date = 0, hour = 0;
      double origin = 0, lat = 0, lon = 0, depth = 0;
      std::istringstream(t) >> date >> hour >> origin >> lat >> lon >> depth;
      // The origin is in seconds after the hour, so the time part reaches at most 23 * 3600 + 3599
      // = 86399 and cannot spill into the date. The strict comparison also refuses two earthquakes
      // within the same whole second.
      const long key = long(date) * 100000 + hour * 3600 + long(origin);
      EXPECT_GT(key, previous_key);  // chronological
      previous_key = key;
      EXPECT_TRUE(depth >= 2 && depth <= 30);
      int cards_of_event = 0;
      double magnitude_sum = 0;
      int magnitude_count = 0;
      for (; row < data.size() && !data[row].empty(); ++row, ++cards_of_event) {
        const std::string& card = data[row];
        SCOPED_TRACE(card);
        cards::PhaseCard phase;
        phase.p_weight = phase.s_weight = -1;
        phase.first_motion = '?';
        phase.read(card);
        const cards::Text4 &stn = phase.stn, &prmk = phase.prmk, &srmk = phase.srmk, &instr = phase.instruction_code,
                           &s_text = phase.s_text;
        const float p_code = phase.p_weight, p_sec = phase.p_sec, period = phase.period, s_sec = phase.s_sec,
                    s_code = phase.s_weight, amx = phase.amx, prx = phase.prx, calx = phase.calx;
        const int date_hour = phase.date_hour, minute = phase.minute;
        const char motion = phase.first_motion;
        EXPECT_EQ(date_hour, date * 100 + hour);
        EXPECT_EQ(instr, prmk);
        EXPECT_EQ(prmk[1], 'P');
        EXPECT_TRUE(motion == 'C' || motion == 'D' || motion == 'U' || motion == 'N' || motion == ' ');
        EXPECT_TRUE(p_code == 0 || p_code == 1 || p_code == 2 || p_code == 3 || p_code == 9);
        EXPECT_FALSE(amx > 500 && prx > 500 && calx > 150);
        const StationRead* st = nullptr;
        for (const StationRead& s : stations)
          if (s.code == stn) st = &s;
        ASSERT_NE(st, nullptr);
        const double delta = common::geo::flat_distance_km(lat * 60, lon * 60, st->lat_min, st->lon_min);
        const double tp = traveltime::first_arrival(model, depth, delta).time;
        // Both times are seconds after the hour, like the origin, and S counts from the same
        // minute as P. The check below keeps them inside that hour, since no hour carry is
        // handled.
        const double p_arrival = 60.0 * minute + p_sec, s_arrival = 60.0 * minute + s_sec;
        EXPECT_LT(std::max(p_arrival, s_arrival), 3600.0);
        const bool has_s = !s_text.blank();
        if (has_s) {
          ++s_cards;
          EXPECT_EQ(srmk[1], 'S');
          EXPECT_TRUE(s_code >= 1 && s_code <= 3);
        }
        // With P weight 9 only the S minus P interval is compared, not the absolute times: 1.73 tp
        // - tp = 0.73 tp, or 7.3 s for tp = 10 s. Two times rounded to 0.01 s can be off by 0.01 s
        // together, hence a tolerance twice that of a single time.
        if (p_code == 9) {
          ++s_minus_p_cards;
          ASSERT_TRUE(has_s);
          EXPECT_NEAR(s_arrival - p_arrival, 0.73 * tp, 0.011);
        } else {
          EXPECT_NEAR(p_arrival, origin + tp, 0.0051);
          if (has_s) {
            EXPECT_NEAR(s_arrival, origin + 1.73 * tp, 0.0051);
          }
        }
        if (amx > 0 && period > 0) {
          ++amplitude_cards;
          // The magnitude the reading gives (distance calibration at least 3.14).
          const int k = std::max(1, int(delta / 5));
          const double cal = k <= 2 ? 3.14 : k <= 20 ? 4.0 : 4.8;
          magnitude_sum += st->fmgc + cal + std::log10(amx / period) - 2.0;
          ++magnitude_count;
        }
      }
      EXPECT_TRUE(cards_of_event >= 8 && cards_of_event <= 25) << cards_of_event;
      if (magnitude_count > 0) {
        const double m = magnitude_sum / magnitude_count;
        EXPECT_TRUE(m > 0.8 && m < 5.8) << m;
      }
      // The inner loop may also have stopped at the end of the data, so the index is checked
      // before it is used.
      ASSERT_LT(row, data.size());
      EXPECT_TRUE(data[row].empty());  // the instruction card
      ++row;
    }
    // No card may be left over after the last earthquake.
    EXPECT_EQ(row, data.size());
    // Without these counts the conditional checks above could pass by never running.
    EXPECT_GT(s_cards, 0);
    EXPECT_GT(s_minus_p_cards, 0);
    EXPECT_GT(amplitude_cards, 0);

    const std::vector<std::string> answers = lines(ds.answers);
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[1], "data.dat");
    EXPECT_EQ(answers[2], "stations.dat");
    EXPECT_EQ(answers[3], "model.dat");
    for (const std::string& a : answers) EXPECT_LE(a.size(), 12u);  // the dialogue takes 12 characters
  }
}

}  // namespace

// The earthquakes are sorted in runs of bounded size; the files do not depend on it.
TEST(SynthFiles, SortingInRunsGivesTheSameFiles) {
  synth::Options a;
  a.seed = 9;
  a.events = 400;
  a.noise = 0.05;
  synth::Options b = a;
  // At no more than 7 per run, 400 earthquakes need at least 58 runs, so merging is really
  // exercised.
  b.sort_chunk = 7;
  const synth::Dataset d1 = synth::generate(a), d2 = synth::generate(b);
  EXPECT_EQ(d1.data, d2.data);
  EXPECT_EQ(d1.truth, d2.truth);
}

// Gross errors: the same cards as without them, except that about the given share of
// the P and S times are moved by 0.5 to 3 s.
TEST(SynthFiles, GrossErrorsMoveAShareOfThePicksAndNothingElse) {
  synth::Options a;
  a.seed = 3;
  a.events = 300;
  a.noise = 0.05;
  synth::Options b = a;
  b.gross = 0.05;
  const std::vector<std::string> clean = lines(synth::generate(a).data), gross = lines(synth::generate(b).data);
  ASSERT_EQ(clean.size(), gross.size());
  int picks = 0, moved = 0;
  for (std::size_t i = 2; i < clean.size(); ++i) {
    if (clean[i].empty()) {
      EXPECT_TRUE(gross[i].empty());
      continue;
    }
    // Everything but the minute and the P and S seconds is unchanged.
    std::string x = clean[i], y = gross[i];
    // Padding keeps substr within the string on short cards and makes missing trailing blanks
    // compare equal.
    x.resize(80, ' ');
    y.resize(80, ' ');
    // Leaves out 0-based columns 17 to 23 (minute and P seconds) and 31 to 35 (S seconds).
    EXPECT_EQ(x.substr(0, 17) + x.substr(24, 7) + x.substr(36), y.substr(0, 17) + y.substr(24, 7) + y.substr(36));
    const double minute_x = std::stod(x.substr(17, 2)), minute_y = std::stod(y.substr(17, 2));
    for (int col : {19, 31}) {
      const std::string fx = x.substr(std::size_t(col), 5), fy = y.substr(std::size_t(col), 5);
      // A blank field means no reading, and std::stod would throw on it.
      if (fx.find_first_not_of(' ') == std::string::npos) continue;
      ++picks;
      // The minute has to be included: a pick moved from 12 min 59.80 s to 13 min 0.80 s has
      // shifted by 1 s. Likewise, S seconds rewritten for a new minute do not count as moved if
      // the S time is the same.
      const double shift = (60 * minute_y + std::stod(fy)) - (60 * minute_x + std::stod(fx));
      if (std::fabs(shift) > 0.001) {
        ++moved;
        EXPECT_GE(std::fabs(shift), 0.495);
        EXPECT_LE(std::fabs(shift), 3.005);
      }
    }
  }
  ASSERT_GT(picks, 2000);
  // For 2000 picks the standard deviation of a 5 % share is about 0.005, so the tolerance is
  // roughly three of them; the minimum count above keeps it meaningful.
  EXPECT_NEAR(double(moved) / picks, 0.05, 0.015);
}
