// Phase import: QuakeML and NLLOC_OBS picks to phase cards that read back, with the phase-
// card layout, as the times, weight codes and marks of the picks.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "cards/cards.h"
#include "cards/records.h"
#include "tests/import_fixture.h"
#include "tools/import/import.h"

namespace {

using namespace cardsimport;
using importtest::pick;
using importtest::quakeml;

// A phase card as the phase input reads it, with the shared layout.
struct Card {
  // Texts of the card's columns with their blanks kept, so a station is compared as "AAA ". The
  // four characters of prmk are onset, P, first motion and weight code, as in "IPC0"; srmk has the
  // same form, as in "IS 0".
  std::string station, prmk, srmk, p_sec_text, s_text;
  // date_hour packs year, month, day and hour in two digits each: 21030115 is 15 h on 1 March
  // 2021. The minute counts from that hour and may run to 99.
  int date_hour = 0, minute = 0;
  float p_code = 0, s_code = 0, p_sec = 0, period = 0, s_sec = 0, amx = 0, prx = 0, calx = 0, correction = 0;
  char motion = ' ';
  std::string text;
};

// Copies the fields into strings of their own, because the views belong to the local PhaseCard and
// would dangle after the return. It also makes two checks for each card read in these tests: the
// weight as a number agrees with the digit in the remark, and the time correction is zero.
Card read_card(const std::string& text) {
  Card c;
  cards::PhaseCard p;
  p.read(text);
  c.p_code = p.p_weight;
  c.date_hour = p.date_hour;
  c.minute = p.minute;
  c.p_sec = p.p_sec;
  c.period = p.period;
  c.s_sec = p.s_sec;
  c.s_code = p.s_weight;
  c.amx = p.amx;
  c.prx = p.prx;
  c.calx = p.calx;
  c.correction = p.time_correction;
  c.station = std::string(p.stn.view());
  c.prmk = std::string(p.prmk.view());
  c.srmk = std::string(p.srmk.view());
  c.p_sec_text = std::string(p.p_sec_text.view());
  c.s_text = std::string(p.s_text.view());
  c.motion = p.first_motion;
  c.text = text;
  // A blank weight column reads as code 0, so both spellings are allowed for.
  EXPECT_EQ(c.p_code, float(c.prmk[3] == ' ' ? 0 : c.prmk[3] - '0')) << text;
  EXPECT_EQ(c.correction, 0.0f) << text;
  return c;
}

// Seconds since 1970 of a card time: the date and hour of the card, its minutes and seconds.
double card_time(const Card& c, double seconds) {
  // For date_hour 21030115, d is 210301: 210301 / 10000 + 100 is 121, the year 2021 counted from
  // 1900; 2103 % 100 - 1 is 2, March counted from 0; the day is 1. Minutes and seconds are added
  // outside the tm, so minute 99 of hour 15 simply becomes 16:39.
  std::tm tm{};
  const int d = c.date_hour / 100;
  tm.tm_year = d / 10000 + 100;  // years 2000-2099
  tm.tm_mon = d / 100 % 100 - 1;
  tm.tm_mday = d % 100;
  tm.tm_hour = c.date_hour % 100;
  return double(timegm(&tm)) + 60.0 * c.minute + seconds;
}

// Reads an ISO time as UTC without the code under test, which gives the card times an independent
// reference. The whole seconds are scanned as an integer and the fraction is read separately from
// the decimal point on; without a point it is 0, and a trailing Z is ignored.
double unix_time(const char* iso) {
  std::tm tm{};
  double frac = 0;
  int sec = 0;
  std::sscanf(iso, "%d-%d-%dT%d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &sec);
  if (const char* dot = std::strchr(iso, '.')) frac = std::atof(dot);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_sec = sec;
  return double(timegm(&tm)) + frac;
}

// The outcome of both stages: counts is filled by the reader of the file, account by the writing
// of the cards. events and instructions run in parallel, so instructions[i] ends events[i].
struct Imported {
  std::vector<std::vector<Card>> events;  // phase cards of each earthquake
  std::vector<std::string> instructions;
  Account account;
  ReadCounts counts;
};

// Takes a document through the same two steps for both formats: file_kind chooses the reader, and
// phase_cards writes the cards, starting from an empty alias table. The text is then split up and
// read back. With known left null, no list of station codes is handed over.
Imported import_text(const std::string& text, PhaseOptions options = PhaseOptions(),
                     const std::vector<std::string>* known = nullptr) {
  Imported r;
  std::vector<PickEvent> events = file_kind(text) == FileKind::QuakeMl ? read_quakeml("q.xml", text, options, r.counts)
                                                                       : read_nlloc("n.obs", text, options, r.counts);
  AliasTable aliases;
  const std::string cards = phase_cards(events, options, aliases, known, r.account);
  std::vector<Card> current;
  for (const std::string& line : importtest::lines(cards)) {
    // A line whose first four columns are blank, an empty line included, is an instruction card
    // and closes the earthquake collected so far. Any other line is a phase card.
    if (line.substr(0, std::min<std::size_t>(4, line.size())).find_first_not_of(' ') == std::string::npos) {
      r.events.push_back(current);
      r.instructions.push_back(line);
      current.clear();
    } else {
      current.push_back(read_card(line));
    }
  }
  EXPECT_TRUE(current.empty()) << "an earthquake without its instruction card";
  return r;
}

// Looks for a part of a note, not the whole, so a test can check the count and the reason without
// fixing the rest of the wording.
bool noted(const Account& a, const std::string& text) {
  for (const std::string& n : a.notes)
    if (n.find(text) != std::string::npos) return true;
  return false;
}

// The picks are given out of order and cross the hour, so the test covers the sorting, the choice
// of the base hour from the earliest pick and the joining of AAA's S to its P card at once.
TEST(ImportPhases, CardsCarryTheHourOfTheFirstCardAndMinutesBeyondIt) {
  const std::string x = quakeml({pick("smi:p/3", "CCC", "P", "2021-03-01T16:39:05.125Z") +
                                 pick("smi:p/1", "AAA", "P", "2021-03-01T15:59:58.004Z") +
                                 pick("smi:p/2", "BBB", "P", "2021-03-01T16:00:01.995Z") +
                                 pick("smi:p/4", "AAA", "S", "2021-03-01T16:00:35.50Z")});
  const Imported r = import_text(x);
  ASSERT_EQ(r.events.size(), 1u);
  const auto& cards = r.events[0];
  ASSERT_EQ(cards.size(), 3u);
  const char* times[] = {"2021-03-01T15:59:58.004", "2021-03-01T16:00:01.995", "2021-03-01T16:39:05.125"};
  const char* stations[] = {"AAA ", "BBB ", "CCC "};
  // All counted from 15 h, the hour of the first card: 16:00 is minute 60 and 16:39 is minute 99,
  // the last that is written.
  const int minutes[] = {59, 60, 99};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cards[i].station, stations[i]);
    EXPECT_EQ(cards[i].date_hour, 21030115) << cards[i].text;
    EXPECT_EQ(cards[i].minute, minutes[i]) << cards[i].text;
    // A card holds hundredths of a second, so rounding may move a time by up to 0.005 s; the
    // tolerance is just above that.
    EXPECT_NEAR(card_time(cards[i], cards[i].p_sec), unix_time(times[i]), 0.0051) << cards[i].text;
  }
  // S seconds count from the minute of the P on the same card: 16:00:35.50 is 95.50 s after 15:59.
  EXPECT_NEAR(card_time(cards[0], cards[0].s_sec), unix_time("2021-03-01T16:00:35.50"), 0.0051);
  EXPECT_EQ(r.instructions[0], "                 10") << "S readings weighted";
}

// With the first pick at 15:00, 16:39:59.99 falls in minute 99 and stays, while 16:40:00.00, a
// hundredth of a second later, would need minute 100.
TEST(ImportPhases, ReadingsBeyondNinetyNineMinutesAreLeftOut) {
  const Imported r = import_text(quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:00Z") +
                                          pick("smi:p/2", "BBB", "P", "2021-03-01T16:39:59.99Z") +
                                          pick("smi:p/3", "CCC", "P", "2021-03-01T16:40:00.00Z")}));
  ASSERT_EQ(r.events[0].size(), 2u);
  EXPECT_EQ(r.events[0][1].minute, 99);
  EXPECT_TRUE(noted(r.account, "1 pick(s) more than 99 minutes"));
}

// Two-digit years stand for 1980-2079: a pick of another year is left out and counted,
// never written to read back in another century; one absurd pick (year 0001, a day
// away) does not move the hour of the event's other picks.
TEST(ImportPhases, YearsTheCardsCannotHoldAndAbsurdPicksAreLeftOut) {
  // One year far outside the range and the two directly beside its ends, 1979 and 2080. With no
  // pick left, the event gives neither phase cards nor an instruction card.
  const Imported old = import_text(quakeml({pick("smi:p/1", "AAA", "P", "1967-01-30T01:20:44Z") +
                                            pick("smi:p/2", "BBB", "P", "2080-01-30T01:20:44Z") +
                                            pick("smi:p/3", "CCC", "P", "1979-12-31T23:59:59Z")}));
  EXPECT_TRUE(old.events.empty());
  EXPECT_TRUE(noted(old.account, "3 pick(s) of years the cards cannot hold left out"));

  // ZZZ falls to the check of the year, YYY to that of the distance. The middle has to withstand
  // such a pick: an average of the six remaining times would lie about three hours late, 18 h / 6,
  // and put the five good picks more than 100 minutes away as well.
  std::string picks = pick("smi:p/0", "ZZZ", "P", "0001-01-01T00:00:00Z") +
                      pick("smi:p/9", "YYY", "P", "2021-03-02T09:00:00Z");
  const char* const times[] = {"2021-03-01T15:01:10Z", "2021-03-01T15:02:10Z", "2021-03-01T15:03:10Z",
                               "2021-03-01T15:04:10Z", "2021-03-01T15:05:10Z"};
  const char* const stations[] = {"S1X", "S2X", "S3X", "S4X", "S5X"};
  for (int i = 0; i < 5; ++i) picks += pick("smi:p/" + std::to_string(i + 1), stations[i], "P", times[i]);
  const Imported r = import_text(quakeml({picks}));
  ASSERT_EQ(r.events.size(), 1u);
  ASSERT_EQ(r.events[0].size(), 5u);
  // The hour is still that of the five good picks, so both strays were gone before the base hour
  // was chosen.
  for (const Card& c : r.events[0]) EXPECT_EQ(c.date_hour, 21030115) << c.text;
  EXPECT_TRUE(noted(r.account, "1 pick(s) of years the cards cannot hold left out"));
  EXPECT_TRUE(noted(r.account, "1 pick(s) more than 100 minutes from the middle of their event's picks left out"));
  // Had the base hour come from a stray, or YYY been left in until then, picks would have been
  // dropped under this other rule instead.
  EXPECT_FALSE(noted(r.account, "more than 99 minutes after the hour"));
}

// The class bounds belong to the better class: 0.05 s is still code 0 and 0.051 s is code 1, 0.4 s
// is code 3 and 0.41 s is code 4. The cases also fix which value counts when a pick gives several:
// 0.3 and 0.7 on the two sides mean 0.5 s and code 4, although the symmetric value alone would
// give code 0.
TEST(ImportPhases, WeightCodesFromUncertaintyAtTheClassBounds) {
  struct Case { std::string time_extra; char code; };
  const Case cases[] = {
      {"<uncertainty>0.05</uncertainty>", '0'},
      {"<uncertainty>0.051</uncertainty>", '1'},
      {"<uncertainty>0.1</uncertainty>", '1'},
      {"<uncertainty>0.2</uncertainty>", '2'},
      {"<uncertainty>0.4</uncertainty>", '3'},
      {"<uncertainty>0.41</uncertainty>", '4'},
      {"<lowerUncertainty>0.02</lowerUncertainty><upperUncertainty>0.08</upperUncertainty>", '0'},  // mean 0.05
      {"<lowerUncertainty>0.1</lowerUncertainty><upperUncertainty>0.3</upperUncertainty>", '2'},    // mean 0.2
      {"<uncertainty>0.01</uncertainty><lowerUncertainty>0.3</lowerUncertainty>"
       "<upperUncertainty>0.7</upperUncertainty>", '4'},  // the two sides before the symmetric value
      {"<upperUncertainty>0.15</upperUncertainty>", '2'},  // one side only
      {"", '2'},                                           // none: --default-code
  };
  std::string picks;
  // Case i gets its own station and second i, so the card order follows the case order and card i
  // can be checked against case i. Odd cases are S picks, which puts both remark columns through
  // the same classes.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    char time[64];
    std::snprintf(time, sizeof time, "2021-03-01T15:00:%02d.00Z", int(i));
    char code[8];
    std::snprintf(code, sizeof code, "S%03d", int(i));
    picks += pick("smi:p/" + std::to_string(i), code, i % 2 ? "S" : "P", time, cases[i].time_extra);
  }
  const Imported r = import_text(quakeml({picks}));
  ASSERT_EQ(r.events[0].size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Card& c = r.events[0][i];
    const char got = i % 2 ? c.srmk[3] : c.prmk[3];
    EXPECT_EQ(got, cases[i].code) << cases[i].time_extra << "\n" << c.text;
  }
  EXPECT_TRUE(noted(r.account, "1 pick(s) without time uncertainty: weight code 2"));

  // Other class bounds and default code.
  PhaseOptions options;
  // The same picks with narrower bounds: 0.05 s lies above the last bound of 0.04 s and becomes
  // code 4. The final case has no uncertainty and gets the new default. It has the even index 10
  // and so is a P; after adding one more case, the last card would have to be checked in srmk.
  options.classes = common::parse_pick_classes("0.01,0.02,0.03,0.04");
  options.default_code = 4;
  const Imported o = import_text(quakeml({picks}), options);
  EXPECT_EQ(o.events[0][0].prmk[3], '4');  // 0.05 s
  EXPECT_EQ(o.events[0].back().prmk[3], '4');
}

TEST(ImportPhases, PolarityAndOnsetToTheRemarks) {
  struct Case { std::string extra; std::string prmk; };
  const Case cases[] = {
      {"<polarity>positive</polarity><onset>impulsive</onset>", "IPC"},
      {"<polarity>negative</polarity><onset>emergent</onset>", "EPD"},
      {"<polarity>undecidable</polarity><onset>questionable</onset>", " P "},
      {"", " P "},
  };
  std::string picks;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    char time[64];
    std::snprintf(time, sizeof time, "2021-03-01T15:00:%02d.00Z", int(i));
    picks += pick("smi:p/" + std::to_string(i), "ST" + std::to_string(i), "P", time,
                  "<uncertainty>0.03</uncertainty>", cases[i].extra);
  }
  // This S belongs to the station of the first case, so it lands on card 0 beside the P and adds
  // no card. Its negative polarity must not appear.
  picks += pick("smi:s/1", "ST0", "S", "2021-03-01T15:00:05.00Z", "<uncertainty>0.03</uncertainty>",
                "<onset>impulsive</onset><polarity>negative</polarity>");
  const Imported r = import_text(quakeml({picks}));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(r.events[0][i].prmk, cases[i].prmk + "0");
  EXPECT_EQ(r.events[0][0].srmk, "IS 0") << "an S carries no first motion";
}

// A card holds S seconds below 100 from its minute. The P cards of CCC and DDD are both at 15:10,
// so their S picks at 15:11:40.00 and 15:11:39.99 lie on either side of that limit. Four stations
// therefore give five cards.
TEST(ImportPhases, SOnlyAndLateSGoOnCardsOfTheirOwn) {
  const Imported r = import_text(quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:10:10.00Z") +
                                          pick("smi:s/2", "BBB", "S", "2021-03-01T15:10:20.00Z") +
                                          pick("smi:p/3", "CCC", "P", "2021-03-01T15:10:50.00Z") +
                                          pick("smi:s/3", "CCC", "S", "2021-03-01T15:11:40.00Z") +
                                          pick("smi:p/4", "DDD", "P", "2021-03-01T15:10:55.00Z") +
                                          pick("smi:s/4", "DDD", "S", "2021-03-01T15:11:39.99Z")}));
  const auto& c = r.events[0];
  // The order is AAA, BBB, CCC, DDD and then the card for CCC's late S; the indices below rely on
  // it.
  ASSERT_EQ(c.size(), 5u);
  // The S-only card: P weight code 4 and blank P seconds, so that it holds no P time.
  EXPECT_EQ(c[1].station, "BBB ");
  EXPECT_EQ(c[1].prmk, "   4");
  EXPECT_EQ(c[1].p_sec_text, "    ") << "no P time";
  EXPECT_NEAR(card_time(c[1], c[1].s_sec), unix_time("2021-03-01T15:10:20.00"), 0.0051);
  // DDD's S is 99.99 s after its P card's minute: it fits.
  EXPECT_EQ(c[3].station, "DDD ");
  EXPECT_NEAR(c[3].s_sec, 99.99f, 1e-4);
  // CCC's S (100.00 s after the minute) does not: its own card after the others.
  EXPECT_EQ(c[2].station, "CCC ");
  EXPECT_EQ(c[2].srmk, "    ");
  EXPECT_EQ(c[4].station, "CCC ");
  EXPECT_EQ(c[4].prmk, "   4");
  // Checked as an absolute time, because the card has to use a later minute than the P card for
  // the reading to fit.
  EXPECT_NEAR(card_time(c[4], c[4].s_sec), unix_time("2021-03-01T15:11:40.00"), 0.0051);
  EXPECT_TRUE(noted(r.account, "1 S pick(s) too late"));
}

// Code 9 marks a P that serves only for an S-P interval, so it is useless without an S on the same
// card. AAA has one and stays. BBB has none, and CCC's comes 100 s after the minute of its P.
TEST(ImportPhases, SMinusPIntervalsKeepTheirCodeAndNeedTheirS) {
  const std::string code9 = "<ql:weightCode>9</ql:weightCode>";
  std::string x = quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:10:10.00Z", "", code9) +
                           pick("smi:s/1", "AAA", "S", "2021-03-01T15:10:15.00Z", "<uncertainty>0.2</uncertainty>") +
                           pick("smi:p/2", "BBB", "P", "2021-03-01T15:10:11.00Z", "", code9) +  // no S
                           pick("smi:p/3", "CCC", "P", "2021-03-01T15:10:12.00Z", "", code9) +
                           pick("smi:s/3", "CCC", "S", "2021-03-01T15:11:40.00Z") +  // beyond the seconds field
                           pick("smi:p/4", "DDD", "P", "2021-03-01T15:10:13.00Z")});
  // A replacement of length 0 is an insertion: it declares the ql prefix on the root element, in
  // front of the default namespace. The search text does not match xmlns:q, because a colon
  // follows there and not an equals sign.
  x.replace(x.find("xmlns=\""), 0, "xmlns:ql=\"urn:quakeloc:phase-card:1\" ");
  const Imported r = import_text(x);
  ASSERT_EQ(r.events[0].size(), 2u);
  EXPECT_EQ(r.events[0][0].station, "AAA ");
  EXPECT_EQ(r.events[0][0].prmk, " P 9");
  // The S keeps the code of its own uncertainty, 0.2 s and so code 2, while the P carries the 9.
  EXPECT_EQ(r.events[0][0].srmk, " S 2");
  EXPECT_EQ(r.events[0][1].station, "DDD ");
  // BBB's P, CCC's P and also CCC's S, which does not survive on a card of its own as an ordinary
  // late S would.
  EXPECT_TRUE(noted(r.account, "3 pick(s) of S-P intervals left out"));
  // A weight code element of another namespace is not ours.
  std::string other = x;
  // The replaced name is 25 characters long. With the prefix bound to another namespace the
  // element is ignored, so the P picks get the default code 2 and BBB and CCC come back.
  other.replace(other.find("urn:quakeloc:phase-card:1"), 25, "urn:example:other:1");
  const Imported o = import_text(other);
  EXPECT_EQ(o.events[0].size(), 5u) << "CCC's late S on a card of its own";
  EXPECT_EQ(o.events[0][0].prmk, " P 2");
}

// Each pick meets another rule. When an event has arrivals, they decide which picks are used and
// under which phase: p/1 becomes P from Pg, p/2 is rejected, p/4 is a PKP that the cards have no
// place for, p/5 becomes S from Sn, and p/6 has no arrival. The sixth arrival names a pick that
// does not exist.
TEST(ImportPhases, LeftOutPicksAreCounted) {
  const std::string arrivals =
      "      <origin publicID=\"smi:o/1\"><time><value>2021-03-01T15:00:00Z</value></time>\n"
      "        <latitude><value>1</value></latitude><longitude><value>1</value></longitude>\n"
      "        <arrival publicID=\"smi:a/1\"><pickID>smi:p/1</pickID><phase>Pg</phase></arrival>\n"
      "        <arrival publicID=\"smi:a/2\"><pickID>smi:p/2</pickID><phase>S</phase></arrival>\n"
      "        <arrival publicID=\"smi:a/3\"><pickID>smi:p/3</pickID><phase>P</phase></arrival>\n"
      "        <arrival publicID=\"smi:a/4\"><pickID>smi:p/4</pickID><phase>PKP</phase></arrival>\n"
      "        <arrival publicID=\"smi:a/5\"><pickID>smi:p/5</pickID><phase>Sn</phase></arrival>\n"
      "        <arrival publicID=\"smi:a/6\"><pickID>smi:p/missing</pickID><phase>P</phase></arrival>\n"
      "      </origin>\n";
  const std::string picks =
      pick("smi:p/1", "AAA", "S", "2021-03-01T15:00:10Z", "", "<evaluationMode>manual</evaluationMode>") +
      pick("smi:p/2", "BBB", "P", "2021-03-01T15:00:11Z", "",
           "<evaluationMode>manual</evaluationMode><evaluationStatus>rejected</evaluationStatus>") +
      pick("smi:p/3", "CCC", "P", "2021-03-01T15:00:12Z", "", "<evaluationMode>automatic</evaluationMode>") +
      pick("smi:p/4", "DDD", "P", "2021-03-01T15:00:13Z") + pick("smi:p/5", "EEE", "S", "2021-03-01T15:00:14Z") +
      pick("smi:p/6", "FFF", "P", "2021-03-01T15:00:15Z");  // no arrival uses it
  const Imported all = import_text(quakeml({picks + arrivals}));
  // AAA, CCC and EEE, in order of time. Automatic picks are kept by default, and the count of them
  // stays 0 because it counts those left out.
  ASSERT_EQ(all.events[0].size(), 3u);
  EXPECT_EQ(all.events[0][0].prmk.substr(1, 1), "P") << "the arrival's Pg before the pick's hint S";
  EXPECT_EQ(all.events[0][2].srmk.substr(1, 1), "S");
  EXPECT_EQ(all.counts.rejected, 1);
  EXPECT_EQ(all.counts.unreferenced, 1);
  EXPECT_EQ(all.counts.unknown_phases.at("PKP"), 1);
  EXPECT_EQ(all.counts.missing_picks, 1);
  EXPECT_EQ(all.counts.automatic, 0);
  PhaseOptions manual;
  manual.manual_only = true;
  const Imported m = import_text(quakeml({picks + arrivals}), manual);
  // Only CCC is marked automatic and goes. EEE states no evaluation mode and is kept, so a missing
  // mode does not count as automatic.
  EXPECT_EQ(m.events[0].size(), 2u);
  EXPECT_EQ(m.counts.automatic, 1);
  // An event without arrivals keeps all its picks; a pick outside every event is left out.
  std::string outside = quakeml({picks});
  // Put in front of the event element, so that the pick is a child of eventParameters itself.
  outside.insert(outside.find("    <event "), pick("smi:p/out", "GGG", "P", "2021-03-01T15:00:16Z"));
  const Imported o = import_text(outside);
  // Without arrivals the phase hints count, so DDD's PKP is now a plain P and FFF returns; only
  // the rejected BBB is missing from the six. The one unreferenced pick is GGG, outside the event.
  EXPECT_EQ(o.events[0].size(), 5u);
  EXPECT_EQ(o.counts.unreferenced, 1);
}

// AAA's picks have codes 3 and 0, so the later one wins on quality. BBB's share code 1, so the
// time decides, and the earlier one stands second in the file to show that file order does not
// matter. The later event is likewise given first.
TEST(ImportPhases, TwoPicksOfOneStationKeepTheBetterAndEventsComeInTimeOrder) {
  const std::string later = pick("smi:p/1", "AAA", "P", "2021-03-02T10:00:00.50Z", "<uncertainty>0.3</uncertainty>") +
                            pick("smi:p/2", "AAA", "P", "2021-03-02T10:00:00.70Z", "<uncertainty>0.04</uncertainty>") +
                            pick("smi:p/3", "BBB", "P", "2021-03-02T10:00:01.00Z", "<uncertainty>0.1</uncertainty>") +
                            pick("smi:p/4", "BBB", "P", "2021-03-02T10:00:00.90Z", "<uncertainty>0.1</uncertainty>");
  const std::string earlier = pick("smi:q/1", "CCC", "P", "2021-03-01T23:59:59.99Z");
  const Imported r = import_text(quakeml({later, earlier}));
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0][0].station, "CCC ");
  // 23:59:59.99 fits the hundredths of the card as it is, so it must not be rounded over into the
  // next day.
  EXPECT_EQ(r.events[0][0].date_hour, 21030123);
  ASSERT_EQ(r.events[1].size(), 2u);
  EXPECT_NEAR(r.events[1][0].p_sec, 0.70f, 1e-4) << "the better weight code";
  EXPECT_EQ(r.events[1][0].prmk[3], '0');
  EXPECT_NEAR(r.events[1][1].p_sec, 0.90f, 1e-4) << "the same code: the earlier pick";
  // One pick of AAA and one of BBB lost to the other of its station.
  EXPECT_TRUE(noted(r.account, "2 second P or S pick(s)"));
}

// Values in metres are written in micrometres: 0.000348 m is 348 and 1.5e-6 m is 1.5. An amplitude
// finds its card through its pickID or, without one, through the station of its waveformID. The
// eight amplitudes cover both ways and the reasons for leaving one out.
TEST(ImportPhases, AmplitudesInMetresOfThePickOrItsStation) {
  const std::string amplitudes =
      "      <amplitude publicID=\"smi:m/1\"><genericAmplitude><value>0.000348</value></genericAmplitude>\n"
      "        <period><value>0.18</value></period><unit>m</unit><pickID>smi:p/2</pickID></amplitude>\n"
      "      <amplitude publicID=\"smi:m/2\"><genericAmplitude><value>1.5e-6</value></genericAmplitude>\n"
      "        <unit>m</unit><waveformID networkCode=\"XX\" stationCode=\"AAA\"/></amplitude>\n"
      "      <amplitude publicID=\"smi:m/3\"><genericAmplitude><value>2.5e-3</value></genericAmplitude>\n"
      "        <unit>m</unit><waveformID networkCode=\"XX\" stationCode=\"CCC\"/></amplitude>\n"
      "      <amplitude publicID=\"smi:m/4\"><genericAmplitude><value>3</value></genericAmplitude>\n"
      "        <unit>m/s</unit><pickID>smi:p/1</pickID></amplitude>\n"
      "      <amplitude publicID=\"smi:m/5\"><genericAmplitude><value>2e-6</value></genericAmplitude>\n"
      "        <unit>m</unit><waveformID networkCode=\"XX\" stationCode=\"AAA\"/></amplitude>\n"
      "      <amplitude publicID=\"smi:m/6\"><genericAmplitude><value>4.7e-9</value></genericAmplitude>\n"
      "        <unit>m</unit><pickID>smi:p/5</pickID></amplitude>\n"
      "      <amplitude publicID=\"smi:m/7\"><genericAmplitude><value>7e-6</value></genericAmplitude>\n"
      "        <unit>m</unit><waveformID networkCode=\"XX\" stationCode=\"EEE\"/></amplitude>\n"
      "      <amplitude publicID=\"smi:m/8\"><genericAmplitude><value>5e-6</value></genericAmplitude>\n"
      "        <unit>m</unit><pickID>smi:p/4</pickID></amplitude>\n";
  const Imported r = import_text(quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:01Z") +
                                          pick("smi:p/2", "BBB", "P", "2021-03-01T15:00:02Z") +
                                          pick("smi:p/3", "CCC", "P", "2021-03-01T15:00:03Z") +
                                          pick("smi:p/4", "DDD", "S", "2021-03-01T15:00:04Z") +
                                          pick("smi:p/5", "FFF", "P", "2021-03-01T15:00:05Z") + amplitudes}));
  // In order of time the cards are AAA, BBB, CCC, DDD and FFF.
  const auto& c = r.events[0];
  EXPECT_NEAR(c[0].amx, 1.5f, 1e-4) << c[0].text;
  // AAA's amplitude gives no period, so the field reads back as zero.
  EXPECT_EQ(c[0].period, 0.0f);
  EXPECT_NEAR(c[1].amx, 348.0f, 1e-3) << c[1].text;
  EXPECT_NEAR(c[1].period, 0.18f, 1e-5);
  EXPECT_NEAR(c[2].amx, 2500.0f, 1e-3) << c[2].text;
  EXPECT_EQ(c[3].amx, 0.0f) << "no amplitude on a card without P time: " << c[3].text;
  // Every amplitude is accounted for, with its reason.
  EXPECT_EQ(r.counts.amplitudes_used, 4);
  EXPECT_EQ(r.counts.amplitudes_left, 4);
  EXPECT_EQ(r.counts.amplitudes_not_metres, 1);
  EXPECT_EQ(r.counts.amplitudes_second, 1) << "a second amplitude of AAA";
  EXPECT_EQ(r.counts.amplitudes_beyond, 1) << "4.7 nm is below the hundredth of a micrometre";
  EXPECT_EQ(r.counts.amplitudes_unplaced, 1) << "EEE has no pick";
  EXPECT_TRUE(noted(r.account, "3 amplitude(s) written"));
  EXPECT_TRUE(noted(r.account, "1 amplitude(s) of picks not written"));
}

// The station list only leads to a message; the picks still become cards. ZZZ's P and S share one
// card but count as two picks in the note.
TEST(ImportPhases, UnknownStationsAreListedAndStillWritten) {
  const std::vector<std::string> known = {"AAA"};
  const Imported r = import_text(quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:01Z") +
                                          pick("smi:p/2", "ZZZ", "P", "2021-03-01T15:00:02Z") +
                                          pick("smi:p/3", "ZZZ", "S", "2021-03-01T15:00:04Z")}),
                                 PhaseOptions(), &known);
  EXPECT_EQ(r.events[0].size(), 2u);
  EXPECT_TRUE(noted(r.account, "station ZZZ is not in the station file: 2 pick(s) in event smi:test/event/1"));
}

// A station file that has none of the picked stations gives one message for each station
// and event: the first five in full, then one line with the count.
TEST(ImportPhases, ManyUnknownStationsAreCountedAfterTheFirstFew) {
  // Eight unknown stations, ZZA to ZZH, with one P each, so there would be eight messages and the
  // limit of five is passed.
  const std::vector<std::string> known = {"AAA"};
  std::string picks;
  for (int i = 0; i < 8; ++i)
    picks += pick("smi:p/" + std::to_string(i), "ZZ" + std::string(1, char('A' + i)), "P",
                  "2021-03-01T15:00:0" + std::to_string(i + 1) + "Z");
  const Imported r = import_text(quakeml({picks}), PhaseOptions(), &known);
  EXPECT_EQ(r.events[0].size(), 8u);
  int named = 0;
  // Adds 1 for each note that contains the text, as the comparison gives a bool. The summary line
  // does not contain it and is not counted.
  for (const std::string& n : r.account.notes) named += n.find("is not in the station file: 1 pick(s)") != std::string::npos;
  EXPECT_EQ(named, 5);
  // The summary has to be the last note, since it speaks of those shown above.
  EXPECT_EQ(r.account.notes.back(),
            "stations not in the station file (one message per station and event): 8 in all, the first 5 shown above");
}

// Two stations are never merged into one card code: the same code in another network, or
// a code that the alias table gives to another station, gets an alias of its own (as the
// station import does), and no pick is taken for a second pick of the other station.
TEST(ImportPhases, OneCodeOfTwoStationsGetsAnAlias) {
  scratch::Dir dir;
  // Station ABC exists in XX and YY, and the table already gives WXYZ to XX.WXYZ1, so the true
  // WXYZ of YY must give way. Comparing card codes alone would merge two stations in both cases.
  const std::string x = quakeml({pick("smi:p/1", "ABC", "P", "2021-03-01T15:00:01Z", "", "", "XX") +
                                 pick("smi:p/2", "ABC", "P", "2021-03-01T15:00:03Z", "", "", "YY") +
                                 pick("smi:p/3", "ABC", "S", "2021-03-01T15:00:05Z", "", "", "YY") +
                                 pick("smi:p/4", "WXYZ", "P", "2021-03-01T15:00:07Z", "", "", "YY") +
                                 pick("smi:p/5", "WXYZ1", "P", "2021-03-01T15:00:09Z", "", "", "XX")});
  ReadCounts counts;
  // The two steps are called directly here, because import_text starts with an empty alias table
  // and this test needs one loaded from a file.
  std::vector<PickEvent> events = read_quakeml("q.xml", x, PhaseOptions(), counts);
  AliasTable aliases;
  aliases.load(dir.write("aliases.txt", "XX.WXYZ1 WXYZ\n"));
  Account account;
  const auto lines = importtest::lines(phase_cards(events, PhaseOptions(), aliases, nullptr, account));
  // Four phase cards and the instruction card: YY.ABC's S joins the P of the same station on card
  // ABC1, which gives that card seconds 3 and 5.
  ASSERT_EQ(lines.size(), 4u + 1u);
  std::vector<Card> c;
  for (std::size_t i = 0; i < 4; ++i) c.push_back(read_card(lines[i]));
  EXPECT_EQ(c[0].station, "ABC ");
  EXPECT_NEAR(c[0].p_sec, 1.0f, 1e-4);
  EXPECT_EQ(c[1].station, "ABC1");
  EXPECT_NEAR(c[1].p_sec, 3.0f, 1e-4);
  EXPECT_NEAR(c[1].s_sec, 5.0f, 1e-4);
  EXPECT_EQ(c[2].station, "WXY1") << "WXYZ is the alias of XX.WXYZ1";
  EXPECT_EQ(c[3].station, "WXYZ");
  // The two ABC picks lie 2 s apart. If they were taken for one station, one would be dropped with
  // a note of a second pick.
  for (const std::string& n : account.notes) EXPECT_EQ(n.find("second P or S"), std::string::npos) << n;
  EXPECT_TRUE(noted(account, "alias ABC1 made for station YY.ABC"));
  EXPECT_TRUE(noted(account, "alias WXY1 made for station YY.WXYZ"));

  // A reading without network code goes with the station of its code.
  const Imported n = import_text(
      "RC01 ? BHZ ? P ? 20181130 1729 37.04 GAU 0.02 0 0 0 1\n"
      "AK_RC01_-- ? BHZ ? S ? 20181130 1729 45.00 GAU 0.02 0 0 0 1\n");
  ASSERT_EQ(n.events.size(), 1u);
  // The P has no network and the S names AK, yet they make one card, so the missing network was
  // not taken for a second station.
  ASSERT_EQ(n.events[0].size(), 1u);
  EXPECT_EQ(n.events[0][0].station, "RC01");
  EXPECT_NEAR(n.events[0][0].s_sec, 45.0f, 1e-4);
}

// The lines mix blanks and tabs, phase names that are and are not used, and labels with and
// without a location. The two blank lines between the blocks end one event and do not make an
// empty one in between.
TEST(ImportPhases, NllocObsBlocksLabelsAndErrors) {
  const std::string obs =
      "# two events\n"
      "PUBLIC_ID first\n"
      "AK_RC01_--   ?    BHZ  i P      U 20181130 1729   37.0400 GAU  2.00e-02  0.00e+00  3.24e+01  1.60e-01  1\n"
      "AK_RC01_--\t?\tBHZ\te\tS\t?\t20181130\t1729\t45.005\tGAU\t4.00e-01\t0\t0\t0\t1\n"
      "NP040_D0     ?    HNZ  ? P      D 20181130 1730   05.1095 GAU  2.50e-01  0.00e+00  0  0  1\n"
      "\n\n"
      "AT_PMR_--    ?    BHZ  ? Pn     -0 20181130 1728   59.9990 NONE 0 0 0 0 1\n"
      "AT_PMR_--    ?    BHZ  ? PP     ? 20181130 1729   09.0 GAU 0.1 0 0 0 1\n";
  const Imported r = import_text(obs);
  ASSERT_EQ(r.events.size(), 2u);
  const auto& e1 = r.events[1];  // in time order: the second block is earlier
  ASSERT_EQ(e1.size(), 2u);
  EXPECT_EQ(e1[0].station, "RC01");
  EXPECT_EQ(e1[0].prmk, "IPC0");
  EXPECT_EQ(e1[0].srmk, "ES 3");
  // The S at 45.005 s has to be rounded up to 45.01; 45.00 would lie outside the tolerance.
  EXPECT_NEAR(card_time(e1[0], e1[0].s_sec), unix_time("2018-11-30T17:29:45.01"), 0.0051);
  EXPECT_EQ(e1[1].station, "NP04") << "a label of more than four characters gets an alias";
  // D gives the first motion and an error of 0.25 s gives code 3. The ? for the onset leaves its
  // column blank.
  EXPECT_EQ(e1[1].prmk, " PD3");
  EXPECT_EQ(e1[1].minute, 30);
  EXPECT_NEAR(e1[1].p_sec, 5.11f, 1e-4);
  EXPECT_EQ(r.events[0][0].station, "PMR ");
  EXPECT_EQ(r.events[0][0].prmk, " P 2") << "no Gaussian error: the default code; -0 is no first motion";
  EXPECT_EQ(r.events[0][0].minute, 29);
  // The carry must reach the minute too: 59.999 s of minute 28 becomes 0.00 s of minute 29.
  // Rounding the seconds alone would give 60.00 in minute 28.
  EXPECT_EQ(r.events[0][0].p_sec, 0.0f) << "28:59.999 is 29:00.00 to the hundredth of a second";
  EXPECT_EQ(r.counts.unknown_phases.at("PP"), 1);
  // RC01's P line has an amplitude of 32.4 but the format names no unit, so it is counted and not
  // written.
  EXPECT_EQ(r.counts.amplitudes_without_unit, 1);
}

TEST(ImportPhases, BadFilesNameTheFileAndTheLine) {
  struct Case { std::string text, message; bool xml; };
  const Case cases[] = {
      {"<q:quakeml xmlns:q=\"x\">\n<eventParameters>\n<event>\n</eventParameters>\n", "q.xml:4: not well-formed",
       true},
      {"<?xml version=\"1.0\"?>\n<FDSNStationXML/>\n", "q.xml:2: not QuakeML", true},
      {quakeml({"      <pick publicID=\"smi:p/1\">\n      </pick>\n"}), "q.xml:5: pick smi:p/1 without time", true},
      {quakeml({pick("smi:p/1", "AAA", "P", "2021-02-30T10:00:00Z")}), "q.xml:6: pick time \"2021-02-30T10:00:00Z\"",
       true},
      {quakeml({"      <pick publicID=\"smi:p/1\"><time><value>2021-01-01T00:00:00Z</value></time></pick>\n"}),
       "q.xml:5: pick smi:p/1 without stationCode", true},
      {"# comment\nAAA ? ? ? P ? 20210101 1000\n", "n.obs:2: not an NLLOC_OBS reading", false},
      {"AAA ? ? ? P ? 20210132 1000 1.0 GAU 0.1\n", "n.obs:1: date 20210132", false},
      {"DATA_TYPE BULLETIN IMS1.0:short\n", "n.obs:1: not an NLLOC_OBS reading", false},
      {"", "n.obs:1: no NLLOC_OBS reading", false},
      {"# only a comment\n\nPUBLIC_ID x\n", "n.obs:3: no NLLOC_OBS reading", false},
  };
  for (const Case& k : cases) {
    ReadCounts counts;
    try {
      if (k.xml) read_quakeml("q.xml", k.text, PhaseOptions(), counts);
      else read_nlloc("n.obs", k.text, PhaseOptions(), counts);
      // Reached only when the reader did not throw; without it a bad file that is accepted would
      // pass unnoticed.
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
  }
}

// Line ends LF, CR LF and a CR alone (as locate reads its cards) all end a line: of the
// alias table, the header's data file, the station file, an NLLOC_OBS file, and in the
// lines named by an XML error.
TEST(ImportPhases, EveryLineEndEndsALine) {
  auto with = [](std::string text, const std::string& end) {
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
  };
  const std::string data =
      "HEAD                    TEST RUN\n"
      "\n"
      "  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00\n"
      "TSMRIPD0 210301151023.28       26.07IS 1\n";
  const std::string obs =
      "# comment\n"
      "AK_RC01_-- ? BHZ i P U 20181130 1729 37.04 GAU 0.02 0 0 0 1\n"
      "AK_SSN_-- ? BHZ ? P D 20181130 1729 38.39 GAU 0.08 0 0 0 1\n"
      "\n"
      "AK_PMR_-- ? BHZ ? P ? 20181130 1735 49.92 GAU 0.08 0 0 0 1\n";
  scratch::Dir dir;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(end[0] == '\r' ? (end[1] ? "CR LF" : "CR") : "LF");
    AliasTable table;
    table.load(dir.write("aliases.txt", with("# table\nCH.DAVOX DAVO\n\nCH.FUORN FUOR\n", end)));
    EXPECT_EQ(table.find("CH", "FUORN"), "FUOR");
    // The table comes back with LF ends and with its comment and blank line, whatever ends the
    // file had. The header below is compared in the same way with LF text.
    EXPECT_EQ(table.text(), "# table\nCH.DAVOX DAVO\n\nCH.FUORN FUOR\n");
    try {
      AliasTable bad;
      bad.load(dir.write("bad.txt", with("CH.DAVOX DAVO\n\nCH.FUORN\n", end)));
      ADD_FAILURE() << "a line without alias accepted";
    } catch (const common::Error& e) {
      EXPECT_NE(std::string(e.what()).find("bad.txt:3: not an alias line"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_header("d.dat", with(data, end)), data.substr(0, data.find("TSMR")));
    EXPECT_EQ(station_codes("s.dat", with("  AAA13312.34S 7030.50W 520\n  BB  3345.00S\n\n", end)),
              (std::vector<std::string>{"AAA1", "BB"}));
    const Imported r = import_text(with(obs, end));
    // The blank line in the middle separates the events, so this also shows that it is recognised
    // with each kind of line end.
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].size(), 2u);
    EXPECT_EQ(r.events[1][0].station, "PMR ");
    ReadCounts counts;
    try {
      read_quakeml("q.xml", with("<q:quakeml xmlns:q=\"x\">\n<eventParameters>\n<event>\n</eventParameters>\n", end),
                   PhaseOptions(), counts);
      ADD_FAILURE() << "malformed XML accepted";
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find("q.xml:4: not well-formed"), std::string::npos) << e.what();
    }
  }
}

// A header is an optional HEAD card, the TEST cards up to a blank card, the control card and, if
// the control card asks for them, two QSPA cards. The tenth number of the control card is 1 here,
// so the two lines of numbers belong to the header and the copy stops at the phase card TSMR.
TEST(ImportPhases, HeaderCopiedFromADataFileUpToItsFirstPhaseCard) {
  const std::string data =
      "HEAD                    TEST RUN\n"
      "TEST        3     2.5000\n"
      "\n"
      "  10. 200. 450. 1.73    4    1    0    2    0    1    0 0010   0  0.00   0  0.00\n"
      " 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100 100\n"
      " 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200 200\n"
      "TSMRIPD0 210301151023.28       26.07IS 1\n";
  EXPECT_EQ(read_header("d.dat", data), data.substr(0, data.find("TSMR")));
  // Sixteen TEST cards end the list without a blank card.
  std::string sixteen;
  // With the list full at sixteen cards, the next line is already the control card. Its tenth
  // number is 0, so the header ends with it and AAAA is not copied.
  for (int i = 0; i < 16; ++i) sixteen += "TEST        1     0.1000\n";
  const std::string control = "  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00\n";
  EXPECT_EQ(read_header("d.dat", sixteen + control + "AAAA\n"), sixteen + control);
  struct Case { std::string text, message; };
  // Each text stops one step further on: in the TEST list, before the control card, inside it, and
  // after a control card whose tenth number is 1 but which no QSPA cards follow.
  const Case bad[] = {
      {"TEST        3     2.5000\n", "d.dat:2: the data file ends before its TEST-card list ends"},
      {"\n", "d.dat:2: the data file ends before its control card"},
      {"\n  1x.\n", "d.dat:2: columns 1-5 of the control card"},
      {"\n  10. 200. 450. 1.73    4    1    0    2    0    1\n", "d.dat:3: the data file ends before its QSPA cards"},
  };
  for (const Case& k : bad) {
    try {
      read_header("d.dat", k.text);
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(default_header('A').substr(0, 5), "1   \n") << "the end of the TEST list that selects layout A";
  char layout = 0;
  EXPECT_EQ(station_codes("s.dat", "AAA1 33 12.34S 70 30.50W 520     1  0.00\nBB   33 45.00S\n\n", &layout),
            (std::vector<std::string>{"AAA1", "BB"}));
  EXPECT_EQ(layout, 'A');
  // In layout B the code starts in column 3, after an ignored column and a mark column that holds
  // the asterisk here. The blank card ends the station list, so CCC is not returned. The variable
  // still holds A from the call before, so this also shows that it is set anew.
  EXPECT_EQ(station_codes("s.dat", "  AAA13312.34S 7030.50W 520\n *BB  3345.00S\n\nCCC\n", &layout),
            (std::vector<std::string>{"AAA1", "BB"}));
  EXPECT_EQ(layout, 'B');
  // A layout B card whose mark column holds another letter, or whose ignored column 1 is
  // not blank, is still layout B: the hemisphere letter of its longitude stands in column
  // 23 (the data file made for it must not ask for layout A).
  EXPECT_EQ(station_codes("s.dat", " XAAA13312.34S 7030.50W 520\n1 BB  3345.00S\n\n", &layout),
            (std::vector<std::string>{"AAA1", "BB"}));
  EXPECT_EQ(layout, 'B');
  // Without an argument the header begins with an empty line, which ends the TEST list at once,
  // followed by the default control card.
  EXPECT_EQ(default_header(),
            "\n  10.  50. 200. 1.73    4    0    0    2    0    0    0 0000   0  0.00   0  0.00\n");
}

}  // namespace

namespace {

// The five entities of XML are read as their characters; a reference to any other (one a
// document type would declare) is refused with the line, not kept as text.
TEST(ImportPhases, EntityReferences) {
  std::vector<PickEvent> events;
  ReadCounts counts;
  // Both IDs hold references: the first an ampersand, the second the other four. They must neither
  // stop the reader nor cost a pick.
  const std::string x = quakeml({pick("smi:p/&amp;1", "AAA", "P", "2021-03-01T15:00:01Z") +
                                 pick("smi:p/2&lt;&gt;&quot;&apos;", "BBB", "P", "2021-03-01T15:00:02Z")});
  events = read_quakeml("q.xml", x, PhaseOptions(), counts);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].picks.size(), 2u);
  std::string with_entity = x;
  with_entity.replace(with_entity.find("smi:p/&amp;1"), 12, "smi:p/&c;1");
  try {
    read_quakeml("q.xml", with_entity, PhaseOptions(), counts);
    ADD_FAILURE() << "an unknown entity was taken";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("q.xml:5: the entity reference &c; is none of XML's five"), std::string::npos)
        << e.what();
  }
  // In a comment or a CDATA section an ampersand is only a character.
  std::string commented = x;
  commented.insert(commented.find("<eventParameters"), "<!-- &c; --><![CDATA[&d;]]>");
  EXPECT_NO_THROW(read_quakeml("q.xml", commented, PhaseOptions(), counts));
}

// An alias table that an editor saved with a byte-order mark keeps its first entry.
TEST(ImportPhases, AliasTableWithAByteOrderMark) {
  scratch::Dir dir;
  const std::string table = dir.write("aliases.txt", "\xEF\xBB\xBFXX.LONGSTA LNGS\nXX.OTHERST OTHS\n");
  AliasTable aliases;
  aliases.load(table);
  // If the three bytes of the mark stayed, the first network code would begin with them and
  // XX.LONGSTA would not be found; the second entry would not show this.
  EXPECT_EQ(aliases.find("XX", "LONGSTA"), std::optional<std::string>("LNGS"));
  EXPECT_EQ(aliases.find("XX", "OTHERST"), std::optional<std::string>("OTHS"));
  // A long line that is not an alias line is shown by its start only.
  dir.write("aliases.txt", std::string(100000, 'x') + "\n");
  // The file was overwritten under the same name, so table now leads to the long line. The message
  // must stay short but tell the length.
  try {
    AliasTable long_line;
    long_line.load(table);
    ADD_FAILURE() << "a line that is no alias line was taken";
  } catch (const ImportError& e) {
    EXPECT_LT(std::string(e.what()).size(), 300u);
    EXPECT_NE(std::string(e.what()).find("(100000 characters)"), std::string::npos) << e.what();
  }
}

// QuakeML in UTF-16, little- or big-endian, with or without a byte-order mark, gives the
// cards of the same document in UTF-8.
TEST(ImportPhasesProgram, Utf16DocumentsOfEitherByteOrder) {
  scratch::Dir dir;
  // The fixture's own declaration, its first line, is cut off by its length and replaced by one
  // that names UTF-16. The text passed to substr therefore has to match the fixture's first line
  // in length.
  const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n" +
                           quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:01Z") +
                                    pick("smi:p/2", "BBB", "P", "2021-03-01T15:00:02Z")})
                               .substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size());
  // The reference: single-byte text, although its declaration says UTF-16, must be read by what
  // its bytes are.
  const auto plain = importtest::run(dir, "cards-import", {"phases", dir.write("u8.xml", utf8)});
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const bool big : {false, true})
    for (const bool mark : {false, true}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + (mark ? ", mark" : ""));
      std::string u16;
      if (mark) u16 += big ? "\xFE\xFF" : "\xFF\xFE";
      // A zero byte before or after each character makes UTF-16 of it. This holds only because the
      // document is plain ASCII.
      for (char c : utf8) {
        if (big) u16.push_back('\0');
        u16.push_back(c);
        if (!big) u16.push_back('\0');
      }
      const auto r = importtest::run(dir, "cards-import", {"phases", dir.write("u16.xml", u16)});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, plain.out);
    }
}

// An import that leaves every pick out writes no data file: it says why, with the counts,
// and ends with status 1, and an earlier output of the name stays as it was.
TEST(ImportPhasesProgram, NoEarthquakeToWriteIsStatusOneAndWritesNothing) {
  scratch::Dir dir;
  const std::string xml = dir.write("old.xml", quakeml({pick("smi:p/1", "AAA", "P", "1967-01-30T01:20:44Z") +
                                                        pick("smi:p/2", "BBB", "P", "1967-01-30T01:20:49Z")}));
  const std::string out = dir.write("out.dat", "yesterday's data file\n");
  const std::string table = dir.write("aliases.txt", "");
  // Run with and without -o, since both ways have to report the same reason and give the same
  // status. The older output file must keep its text.
  for (const bool to_file : {true, false}) {
    SCOPED_TRACE(to_file ? "-o out.dat" : "standard output");
    std::vector<std::string> args = {"phases", "--aliases", table};
    if (to_file) args.insert(args.end(), {"-o", out});
    args.push_back(xml);
    const auto r = importtest::run(dir, "cards-import", args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("2 pick(s) of years the cards cannot hold left out"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 event(s), 2 pick(s) read, 0 written"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no earthquake to write"), std::string::npos) << r.err;
    EXPECT_EQ(scratch::read_file(out), "yesterday's data file\n");
  }
  const auto help = importtest::run(dir, "cards-import", {"phases", "--help"});
  // The status is part of what the program promises its users, so the help text is held to it as
  // well.
  EXPECT_NE(help.out.find("  1  nothing was written: no earthquake is left to write."), std::string::npos) << help.out;
}

TEST(ImportPhasesProgram, OptionsInputsAndOutputs) {
  scratch::Dir dir;
  // AAA's only pick is automatic, which leaves BBB with a P and an S after --manual-only.
  const std::string picks = quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:01Z", "", "<evaluationMode>automatic</evaluationMode>") +
                                     pick("smi:p/2", "BBB", "P", "2021-03-01T15:00:02Z") +
                                     pick("smi:p/3", "BBB", "S", "2021-03-01T15:00:05Z")});
  // The last line is an old phase card. It must not appear in the output, as only the part before
  // it is the header.
  const std::string header = dir.write("data.dat", "HEAD                    RUN\n\n  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00\nOLD  P 0 210301150001.00\n");
  // Picks on standard input, --no-s, --manual-only, the header of a data file.
  const auto r = importtest::run(dir, "cards-import", {"phases", "--header", header, "--no-s", "--manual-only", "-"}, picks);
  ASSERT_EQ(r.status, 0) << r.err;
  // With --no-s the S reading still stands on the card, 5.00 with code 2. What changes is the
  // instruction card, which is blank here and not the one ending in 10 that an event with S
  // readings gets otherwise.
  EXPECT_EQ(r.out,
            "HEAD                    RUN\n\n  10. 200. 450. 1.73    4    1    0    2    0    0    0 0010   0  0.00   0  0.00\n"
            "BBB  P 2 2103011500 2.00        5.00 S 2\n\n");
  EXPECT_NE(r.err.find("1 automatic pick(s) left out (--manual-only)"), std::string::npos) << r.err;
  // Two and not three: the automatic pick had already been left out when the missing uncertainties
  // were counted.
  EXPECT_NE(r.err.find("2 pick(s) without time uncertainty: weight code 2"), std::string::npos) << r.err;

  const std::string xml = dir.write("p.xml", picks);
  struct Case { std::vector<std::string> args; std::string err; };
  // Status 2 covers a wrong option as well as an input that cannot be read or an output that is
  // also an input. The last case spells the same path in another way, so the files have to be
  // compared by what they are and not by their names.
  const Case bad[] = {
      {{"phases"}, "no QuakeML or NLLOC_OBS file given"},
      {{"phases", "--classes", "0.1,0.05,0.2,0.4", xml}, "is not greater than the number before it"},
      {{"phases", "--default-code", "5", xml}, "invalid value '5' of --default-code"},
      {{"phases", "-o", header, "--header", header, xml}, "same file"},
      {{"phases", "-o", xml, xml}, "same file"},
      {{"phases", "--header", dir.file("none.dat"), xml}, "none.dat"},
      {{"phases", "--stations", xml, xml}, "station card without a code"},
      // A file named twice would give every earthquake twice.
      {{"phases", xml, xml}, "the file " + xml + " is named twice; each file is imported once"},
      {{"phases", xml, dir.path().string() + "/./p.xml"}, "is named twice (as " + xml + ")"},
  };
  for (const Case& k : bad) {
    const auto b = importtest::run(dir, "cards-import", k.args);
    EXPECT_EQ(b.status, 2) << k.err;
    EXPECT_NE(b.err.find(k.err), std::string::npos) << b.err;
    EXPECT_EQ(b.out, "");
  }
  // One of the refused calls names this file as its output, so the check shows that the refusal
  // comes before anything is opened for writing.
  EXPECT_EQ(scratch::read_file(xml), picks) << "a refused output leaves the input alone";
}

}  // namespace

namespace {

// --start takes two numbers that fill their parts of the value: a latitude that is no
// number was read as 0 before.
TEST(ImportPhasesProgram, StartEpicentreMustBeTwoNumbers) {
  scratch::Dir dir;
  const std::string xml = dir.write("p.xml", quakeml({pick("smi:p/1", "AAA", "P", "2021-03-01T15:00:01Z")}));
  // Besides text that is no number or has a trailing letter, the list holds a missing half on
  // either side, a value without a comma, and values just past the ends of the range, 91 degrees
  // of latitude and 181 of longitude.
  for (const char* bad : {"abc,5", "1x,5", ",5", "10,", "10,5x", "91,5", "10,181", "10"}) {
    SCOPED_TRACE(bad);
    const auto r = importtest::run(dir, "cards-import", {"phases", "--start", bad, xml});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("not LAT,LON in degrees"), std::string::npos) << r.err;
  }
  // A fraction and a negative longitude are valid, so the checks must not go as far as refusing a
  // sign or a decimal point.
  EXPECT_EQ(importtest::run(dir, "cards-import", {"phases", "--start", "10.5,-20", xml}).status, 0);
}

}  // namespace
