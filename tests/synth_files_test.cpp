// The synthetic files read back with the card layouts of `locate`, and their content
// checked against the true hypocentres.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cards/cards.h"
#include "cards/layouts.h"
#include "common/geo.h"
#include "tools/synth/synth.h"

namespace {

const cards::Layout& STATION_A = cards::layouts().station_a;
const cards::Layout& STATION_B = cards::layouts().station_b;
const cards::Layout& MODEL = cards::layouts().model;
const cards::Layout& TEST_LIST = cards::layouts().test_list;
const cards::Layout& CONTROL = cards::layouts().control;
const cards::Layout& PHASE = cards::layouts().phase;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

struct StationRead {
  cards::Text4 code;
  double lat_min, lon_min, fmgc;
};

std::vector<StationRead> read_stations(const std::string& text, char layout) {
  std::vector<StationRead> out;
  for (const std::string& card : lines(text)) {
    cards::Text4 stn;
    char mark = '?', ns = '?', ew = '?';
    int lat_deg = 0, lon_deg = 0, elv = 0, m = 0, kl = 0, ic = 0, date = 0, hrmn = 0;
    float lat_m = 0, lon_m = 0, dly1 = 0, dly2 = 0, xmgc = 0, fmgc = 0, prr = 0, calr = 0;
    if (layout == 'A')
      cards::read(STATION_A, card, stn, mark, lat_deg, lat_m, ns, lon_deg, lon_m, ew, elv, m, dly1, dly2, xmgc, fmgc,
                  kl, calr, ic, date, hrmn);
    else
      cards::read(STATION_B, card, mark, stn, lat_deg, lat_m, ns, lon_deg, lon_m, ew, elv, dly1, fmgc, xmgc, kl, prr,
                  calr, ic, date, hrmn);
    if (stn.blank()) break;
    EXPECT_EQ(ns, 'N') << card;
    EXPECT_EQ(ew, 'E') << card;
    EXPECT_EQ(mark, ' ') << card;
    EXPECT_TRUE(lat_deg >= 41 && lat_deg <= 44 && lon_deg >= 43 && lon_deg <= 46) << card;
    EXPECT_TRUE(lat_m >= 0 && lat_m < 60 && lon_m >= 0 && lon_m < 60) << card;
    EXPECT_EQ(dly1, 0.0f) << card;
    out.push_back({stn, lat_deg * 60.0 + lat_m, lon_deg * 60.0 + lon_m, fmgc});
  }
  return out;
}

TEST(SynthFiles, SameSeedSameFilesOtherSeedOtherFiles) {
  synth::Options a;
  a.events = 5;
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
    ASSERT_EQ(model_cards.size(), 6u);
    for (int i = 0; i < 5; ++i) {
      float v = 0, d = 0;
      cards::read(MODEL, model_cards[i], v, d);
      EXPECT_FLOAT_EQ(v, float(model.velocity[i]));
      EXPECT_FLOAT_EQ(d, float(model.top[i]));
    }
    float v_end = 1;
    cards::read(MODEL, model_cards[5], v_end);
    EXPECT_LT(v_end, 0.01f);

    const std::vector<std::string> data = lines(ds.data);
    cards::Text4 key("????");
    int j = 0;
    float value = 0;
    cards::read(TEST_LIST, data[0], key, j, value);
    EXPECT_EQ(key, cards::Text4(layout == 'A' ? "1   " : "    "));

    float ztr = 0, xnear = 0, xfar = 0, pos = 0, latr_m = 0, lonr_m = 0;
    int iq = 0, kms = 0, kfm = 0, ipun = 0, imag = 0, ir = -1, iprn = 0, code[4] = {}, latr = 0, lonr = 0;
    cards::read(CONTROL, data[1], ztr, xnear, xfar, pos, iq, kms, kfm, ipun, imag, ir, iprn, code[0], code[1],
                code[2], code[3], latr, latr_m, lonr, lonr_m);
    EXPECT_FLOAT_EQ(pos, 1.73f);
    EXPECT_EQ(ipun, 3);
    EXPECT_EQ(iprn, 1);
    EXPECT_EQ(ir, 0);
    EXPECT_GT(xfar, xnear);
    EXPECT_EQ(latr, 0);

    const std::vector<std::string> truth = lines(ds.truth);
    ASSERT_EQ(truth.size(), 20u);
    std::size_t row = 2;
    long previous_key = -1;
    int s_minus_p_cards = 0, s_cards = 0, amplitude_cards = 0;
    for (const std::string& t : truth) {
      SCOPED_TRACE(t);
      int date = 0, hour = 0;
      double origin = 0, lat = 0, lon = 0, depth = 0;
      std::istringstream(t) >> date >> hour >> origin >> lat >> lon >> depth;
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
        cards::Text4 stn, prmk, srmk, instr, p_text, s_text;
        float p_code = -1, p_sec = 0, period = 0, s_sec = 0, s_code = -1, amx = 0, prx = 0, calx = 0, tcorr = 0;
        int date_hour = 0, minute = 0;
        cards::Text4 image[20];
        char col63 = '?', motion = '?';
        cards::read(PHASE, card, stn, prmk, p_code, date_hour, minute, p_sec, period, s_sec, srmk, s_code, amx, prx,
                    calx, tcorr, std::span<cards::Text4>(image), col63, instr, p_text, motion, s_text);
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
        const double p_arrival = 60.0 * minute + p_sec, s_arrival = 60.0 * minute + s_sec;
        EXPECT_LT(std::max(p_arrival, s_arrival), 3600.0);
        const bool has_s = !s_text.blank();
        if (has_s) {
          ++s_cards;
          EXPECT_EQ(srmk[1], 'S');
          EXPECT_TRUE(s_code >= 1 && s_code <= 3);
        }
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
      ASSERT_LT(row, data.size());
      EXPECT_TRUE(data[row].empty());  // the instruction card
      ++row;
    }
    EXPECT_EQ(row, data.size());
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
    x.resize(80, ' ');
    y.resize(80, ' ');
    EXPECT_EQ(x.substr(0, 17) + x.substr(24, 7) + x.substr(36), y.substr(0, 17) + y.substr(24, 7) + y.substr(36));
    const double minute_x = std::stod(x.substr(17, 2)), minute_y = std::stod(y.substr(17, 2));
    for (int col : {19, 31}) {
      const std::string fx = x.substr(std::size_t(col), 5), fy = y.substr(std::size_t(col), 5);
      if (fx.find_first_not_of(' ') == std::string::npos) continue;
      ++picks;
      const double shift = (60 * minute_y + std::stod(fy)) - (60 * minute_x + std::stod(fx));
      if (std::fabs(shift) > 0.001) {
        ++moved;
        EXPECT_GE(std::fabs(shift), 0.495);
        EXPECT_LE(std::fabs(shift), 3.005);
      }
    }
  }
  ASSERT_GT(picks, 2000);
  EXPECT_NEAR(double(moved) / picks, 0.05, 0.015);
}
