// Station import: StationXML epochs and codes to station cards that read back as the
// station-file layouts read them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "cards/cards.h"
#include "cards/records.h"
#include "tests/import_fixture.h"
#include "tools/import/import.h"

namespace {

using namespace cardsimport;
using importtest::station;
using importtest::stationxml;

// The station-card layouts as the station list reads them.

struct ReadBack {
  // Station code without its trailing blanks.
  std::string code;
  double lat_min, lon_min;  // minutes of arc, signed by the hemisphere letters
  // Date and time as the integers the card reader gives: columns "2103011510" become 210301 and
  // 1510, and midnight is 0.
  int elevation, date, hrmn;
};

// Reads a card with the card library's own reader, so a value in the wrong columns shows up as a
// wrong number. It also expects zero delays and magnitude corrections, so it suits only stations
// whose XML carries no kept card columns.
ReadBack read_back(const std::string& card, char layout) {
  cards::StationCard s;
  s.read(cards::StationLayout(layout), card);
  EXPECT_EQ(s.dly1, 0.0f);
  EXPECT_EQ(s.dly2, 0.0f);
  EXPECT_EQ(s.fmgc, 0.0f);
  EXPECT_EQ(s.xmgc, 0.0f);
  if (layout == 'A') {
    EXPECT_EQ(s.m, 1);
  }
  std::string c(s.stn.view());
  while (!c.empty() && c.back() == ' ') c.pop_back();
  // Degrees and minutes are joined before the sign is applied; with the sign on the degrees alone,
  // southern and western minutes would count the wrong way.
  const double lat = (s.lat_degrees * 60.0 + s.lat_minutes) * (s.lat_hemisphere == 'S' ? -1 : 1);
  const double lon = (s.long_degrees * 60.0 + s.long_minutes) * (s.long_hemisphere == 'W' ? -1 : 1);
  return {c, lat, lon, s.elv, s.date, s.hrmn};
}

// "S<i>": station codes of the generated lists.
std::string numbered(std::size_t i) {
  // With the 151 stations used at most here, the codes run to "S150". They stay within the four
  // characters of a card, so none of them needs an alias.
  std::string code(1, 'S');
  code += std::to_string(i);
  return code;
}

// Runs reading and selection in this process, without the program. The document is always called
// net.xml, the name the error messages are checked for. The table and the account belong to the
// caller and collect what the import adds, so reusing them carries earlier results along.
std::vector<StationCard> import(const std::string& xml, const StationOptions& options, AliasTable& aliases,
                                Account& account) {
  return select_stations(read_stationxml("net.xml", xml), options, aliases, account);
}

TEST(ImportStations, CoordinatesReadBackToTheHundredthOfAMinuteInEveryHemisphere) {
  struct Case { double lat, lon, elev; };
  // Traced: 48.99999 degrees is 2939.9994 minutes, rounds to 2940.00 and must be written as 49
  // degrees 0.00, not 48 degrees 60.00. -0.0001 degrees is -0.006 minutes and rounds to 0.01,
  // where only the hemisphere letter still holds the sign.
  const Case cases[] = {
      {36.7097, -121.3430, 120},  {-44.024042464, -176.36747635, 2}, {54.0875, 159.3706, -45.4},
      {-0.0001, 0.0001, 0},       {48.99999, 11.999999, 3510},       // minutes that round up to the next degree
      {-89.9289, 179.1966, 2850}, {0.5, -0.5, 9999},
  };
  for (char layout : {'A', 'B'}) {
    std::string stations;
    // Codes follow the case index, which lets cards[i] be compared with cases[i] and shows that
    // the selection keeps the document's order.
    for (std::size_t i = 0; i < std::size(cases); ++i)
      stations += station(numbered(i), cases[i].lat, cases[i].lon, cases[i].elev);
    AliasTable aliases;
    Account account;
    StationOptions options;
    options.layout = layout;
    const auto selected = import(stationxml({{"XX", stations}}), options, aliases, account);
    const std::vector<std::string> cards = importtest::lines(station_file(selected, layout, account));
    // Fatal, because the loop below indexes the cards by case.
    ASSERT_EQ(cards.size(), std::size(cases) + 1);
    EXPECT_EQ(cards.back(), "") << "the list ends with a blank card";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      const ReadBack r = read_back(cards[i], layout);
      EXPECT_EQ(r.code, numbered(i));
      // Independent: the signed coordinate in minutes of arc, rounded to 0.01.
      EXPECT_NEAR(r.lat_min, std::round(cases[i].lat * 6000) / 100, 2e-4) << cards[i];  // read as 32-bit reals
      EXPECT_NEAR(r.lon_min, std::round(cases[i].lon * 6000) / 100, 2e-4) << cards[i];  // read as 32-bit reals
      // Elevations are rounded to the whole metre: -45.4 reads back as -45.
      EXPECT_EQ(r.elevation, std::lround(cases[i].elev)) << cards[i];
      EXPECT_EQ(r.date, 100101);
      EXPECT_EQ(r.hrmn, 0);
      // A card has 80 columns.
      EXPECT_LE(cards[i].size(), 80u);
    }
  }
}

TEST(ImportStations, LayoutBCardAsAUserWritesIt) {
  AliasTable aliases;
  Account account;
  const auto s = import(stationxml({{"NC", station("CAO", 37.3683, -121.6, 1234, "1997-04-20T17:08:00")}}),
                        StationOptions(), aliases, account);
  // Traced: 0.3683 degrees is 22.098 minutes, written 22.10; 121.6 west is 121 degrees 36.00; the
  // start 1997-04-20T17:08 becomes 9704201708. The second line break is the blank card that ends
  // the list.
  EXPECT_EQ(station_file(s, 'B', account),
            "  CAO 3722.10N12136.00W1234  0.00     0.00   0.00 0 0.00   0.00 0     9704201708\n\n");
}

TEST(ImportStations, ElevationBeyondTheColumnsIsClampedAndSaid) {
  AliasTable aliases;
  Account account;
  const auto s = import(stationxml({{"3F", station("OBS1", -54.0875, 159.3706, -4996)}}), StationOptions(), aliases,
                        account);
  const std::string file = station_file(s, 'B', account);
  // Four columns hold no negative number below -999, so -4996 goes to that bound.
  EXPECT_EQ(read_back(importtest::lines(file)[0], 'B').elevation, -999);
  // Fatal, since back() on an empty vector is undefined.
  ASSERT_FALSE(account.notes.empty());
  EXPECT_NE(account.notes.back().find("elevation -4996 m"), std::string::npos);

  // Absurd elevations go to the bound on their own side, and the message gives the value.
  struct Case { double elevation; int written; const char* said; };
  // 1e20 is beyond the range of an integer, so the bound has to be applied before any conversion.
  // The last two cases mark the edge: 9999.4 rounds to 9999 and fits without a note, while 9999.5
  // rounds to 10000, is written as 9999 and is reported as 10000.
  const Case cases[] = {{1e20, 9999, "elevation 100000000000000000000 m"},
                        {-1e20, -999, "elevation -100000000000000000000 m"},
                        {9999.4, 9999, nullptr},
                        {9999.5, 9999, "elevation 10000 m"}};
  for (const Case& k : cases) {
    // A new table and account for each case, so the notes looked at below come from this station
    // alone.
    AliasTable table;
    Account said;
    const auto st = import(stationxml({{"XX", station("HIGH", 10, 10, k.elevation)}}), StationOptions(), table, said);
    EXPECT_EQ(read_back(importtest::lines(station_file(st, 'B', said))[0], 'B').elevation, k.written) << k.elevation;
    if (k.said) {
      ASSERT_FALSE(said.notes.empty()) << k.elevation;
      EXPECT_NE(said.notes.back().find(k.said), std::string::npos) << said.notes.back();
    } else {
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(said.notes.empty()) << said.notes.front();
    }
  }
}

// The columns kept by catalog-export come back as they were, and a value edited beyond
// the columns of the chosen layout is an error naming it, not a field of asterisks.
TEST(ImportStations, KeptCardColumnsMustFitTheLayout) {
  // Builds a StationXML document whose one station carries a stationCard element with the given
  // attributes. The root element gets the namespace declaration first; the place of the insertion
  // is searched for afterwards because the replacement shifts the text.
  auto with_card = [](const std::string& attributes) {
    std::string x = stationxml({{"XX", station("ABC", 40.5, 20.25, 100)}});
    x.replace(x.find("<FDSNStationXML "), 16, "<FDSNStationXML xmlns:card=\"urn:quakeloc:station-card:1\" ");
    const std::size_t at = x.find("<Latitude>");
    return x.insert(at, "<card:stationCard layout=\"B\" mark=\"*\" " + attributes + "/>\n      ");
  };
  // Several of these sit at the very limits of layout B, so their fields are full and leave no
  // blank before them.
  const std::string fits = "delay1=\"999.99\" xmgc=\"-9.99\" fmgc=\"99.99\" kl=\"9\" prr=\"1.50\" calr=\"-999.99\" "
                           "ic=\"3\" date=\"210301\" hrmn=\"1510\"";
  AliasTable aliases;
  Account account;
  const auto s = import(with_card(fits), StationOptions(), aliases, account);
  // "100999.99" is elevation 100 followed directly by delay 999.99. The date and time at the end
  // are those of the kept columns, 210301 and 1510.
  EXPECT_EQ(station_file(s, 'B', account),
            " *ABC 4030.00N 2015.00E 100999.99    99.99  -9.99 9 1.50-999.99 3     2103011510\n\n");
  struct Case { std::string attributes; char layout; const char* said; };
  // Limits follow from the column widths: -9.99 fills the five columns of fmgc, and -10.00 would
  // need six. 999.995 lies only just past 999.99 and is refused as well.
  const Case bad[] = {
      {"delay1=\"1e30\"", 'B', "delay1=\"1e+30\" of its card does not fit the columns of layout B (-99.99 to 999.99)"},
      {"delay1=\"999.995\"", 'B', "delay1=\"999.995\""},
      {"fmgc=\"-10\"", 'B', "fmgc=\"-10\" of its card does not fit the columns of layout B (-9.99 to 99.99)"},
      {"xmgc=\"-12.34\"", 'B', "xmgc"},
      {"ic=\"12\"", 'A', "ic=\"12\" of its card does not fit the columns of layout A (0 to 9)"},
      {"date=\"-100000\"", 'B', "date"},
  };
  for (const Case& k : bad) {
    AliasTable table;
    Account said;
    // Outside the try block on purpose: the import must accept the value, and the error must come
    // from writing the card, where the layout is known.
    const auto st = import(with_card(k.attributes), StationOptions(), table, said);
    try {
      station_file(st, k.layout, said);
      ADD_FAILURE() << "written: " << k.attributes;
    } catch (const ImportError& e) {
      // The expected text joins the line in the document, the station and the attribute, so the
      // attribute's name has to follow the station directly.
      EXPECT_NE(std::string(e.what()).find(std::string("net.xml:6: station XX.ABC: ") + k.said), std::string::npos)
          << e.what();
    }
  }
  // A value that fits layout A but not layout B is refused only for B.
  AliasTable table;
  Account said;
  const auto st = import(with_card("xmgc=\"-12.34\""), StationOptions(), table, said);
  EXPECT_NE(station_file(st, 'A', said).find("-12.34"), std::string::npos);
}

TEST(ImportStations, EpochsLatestByDefaultOrOpenAtTheDate) {
  // The three ANMO epochs join end to end, the end of one being the start of the next. OLD is
  // closed and NEW begins in 2030, so a date can fall outside either.
  const std::string xml = stationxml({{"IU", station("ANMO", 34.9459, -106.4572, 1850, "1995-07-14T00:00:00Z",
                                                     "2000-10-19T16:00:00Z") +
                                                 station("ANMO", 34.9502, -106.4602, 1839, "2000-10-19T16:00:00Z",
                                                         "2008-06-30T20:00:00Z") +
                                                 station("ANMO", 34.94591, -106.4572, 1820, "2008-06-30T20:00:00Z") +
                                                 station("OLD", 10, 10, 0, "1990-01-01", "1995-01-01") +
                                                 station("NEW", 11, 11, 0, "2030-01-01")}});
  // The latitude tells which ANMO epoch was chosen, since the three differ slightly. It is
  // compared only when ANMO comes first, so the 0 of the last case is unused.
  struct Case { std::optional<std::string> at; double lat; std::vector<std::string> codes; };
  // In 2005 the second ANMO epoch is open, OLD has ended and NEW has not begun. In 1994 ANMO has
  // not begun either, which leaves OLD alone.
  const Case cases[] = {
      {std::nullopt, 34.94591, {"ANMO", "OLD", "NEW"}},  // each station's latest epoch
      {"2005-01-01", 34.9502, {"ANMO"}},
      {"2000-10-19", 34.9459, {"ANMO"}},  // the epoch ends at 16:00 of that day
      {"1994-01-01", 0, {"OLD"}},
  };
  for (const Case& k : cases) {
    StationOptions options;
    // Left unset, the option means each station's latest epoch.
    if (k.at) options.at = common::calendar::parse_iso8601(*k.at);
    AliasTable aliases;
    Account account;
    const auto s = import(xml, options, aliases, account);
    // Fatal, because the next loop indexes the expected codes by the size of the result.
    ASSERT_EQ(s.size(), k.codes.size()) << k.at.value_or("latest");
    for (std::size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].code, k.codes[i]);
    if (k.codes[0] == "ANMO") {
      EXPECT_DOUBLE_EQ(s[0].latitude, k.lat);
    }
  }
}

TEST(ImportStations, TwoPositionsInTheChosenEpochsAreOneErrorNamingBoth) {
  // Two overlapping epochs of one station with different positions, and the same station
  // in a second file with another position.
  const std::string xml = stationxml({{"XX", station("AB", 40, 20, 100, "2000-01-01") +
                                                 station("AB", 40.5, 20, 100, "2001-01-01", "2002-01-01")}});
  StationOptions options;
  // This date lies in both epochs: the first has no end, and the second runs through 2001.
  options.at = common::calendar::parse_iso8601("2001-06-01");
  AliasTable aliases;
  Account account;
  try {
    import(xml, options, aliases, account);
    FAIL() << "two positions accepted";
  } catch (const ImportError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("XX.AB"), std::string::npos) << what;
    EXPECT_NE(what.find("net.xml:6"), std::string::npos) << what;
    EXPECT_NE(what.find("net.xml:11"), std::string::npos) << what;
    EXPECT_NE(what.find("40.500000"), std::string::npos) << what;
    EXPECT_NE(what.find("choose one epoch with --at"), std::string::npos) << what;
  }
  // Two positions of epochs that begin at the same time (a station file with one code on
  // two cards, exported): no date can choose, and the message does not ask for one.
  try {
    import(stationxml({{"XX", station("AB", 40, 20, 100) + station("AB", 41, 20, 100)}}), StationOptions(), aliases,
           account);
    FAIL() << "two positions accepted";
  } catch (const ImportError& e) {
    const std::string what = e.what();
    // Advice to use --at would be of no help here, so the message has to give the reason instead,
    // and the next check makes sure the option is not mentioned.
    EXPECT_NE(what.find("the two begin at the same time, so no date chooses between them"), std::string::npos) << what;
    EXPECT_EQ(what.find("--at"), std::string::npos) << what;
  }
  // The same position written twice (the station in two files) is one station.
  std::vector<StationEpoch> twice = read_stationxml("a.xml", stationxml({{"XX", station("AB", 40, 20, 100)}}));
  // The differences vanish on a card: 0.0000001 degrees is far below 0.01 minute, and 100.2 m
  // rounds to 100.
  const auto again = read_stationxml("b.xml", stationxml({{"XX", station("AB", 40.0000001, 20, 100.2)}}));
  // Joins the epochs of both files before the selection, which can only find a station given twice
  // when it sees them together.
  twice.insert(twice.end(), again.begin(), again.end());
  EXPECT_EQ(select_stations(twice, StationOptions(), aliases, account).size(), 1u);
}

TEST(ImportStations, MoreStationsThanTheFileHoldsIsAnErrorSayingHowToSelect) {
  std::string stations;
  // Codes S0 to S150, one station more than the 150 allowed. Each has its own latitude.
  for (int i = 0; i < 151; ++i) stations += station(numbered(i), 40 + i * 0.01, 20, 0);
  const std::string xml = stationxml({{"XX", stations}});
  AliasTable aliases;
  Account account;
  try {
    import(xml, StationOptions(), aliases, account);
    FAIL() << "151 stations accepted";
  } catch (const ImportError& e) {
    // The message has to give the number found, the limit and the option that reduces the number.
    EXPECT_NE(std::string(e.what()).find("151 stations"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("at most 150"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--at"), std::string::npos) << e.what();
  }
  StationOptions small;
  small.max_stations = 10;
  EXPECT_THROW(import(stationxml({{"XX", stations.substr(0, stations.find("S11\""))}}), small, aliases, account),
               ImportError);
}

TEST(ImportStations, StationWithoutCoordinatesTakesItsFirstChannels) {
  // The station has no coordinates of its own; only its channel has them.
  const std::string xml = stationxml(
      {{"XX", "    <Station code=\"CH1\">\n      <Channel code=\"HHZ\" locationCode=\"\">\n"
              "        <Latitude>-12.5</Latitude><Longitude>130.25</Longitude><Elevation>15</Elevation>\n"
              "      </Channel>\n    </Station>\n"}});
  const auto epochs = read_stationxml("f.xml", xml);
  ASSERT_EQ(epochs.size(), 1u);
  // The reader marks where the position came from, and the selection below turns that mark into a
  // note for the user.
  EXPECT_TRUE(epochs[0].from_channel);
  EXPECT_DOUBLE_EQ(epochs[0].latitude, -12.5);
  EXPECT_DOUBLE_EQ(epochs[0].longitude, 130.25);
  AliasTable aliases;
  Account account;
  select_stations(epochs, StationOptions(), aliases, account);
  ASSERT_FALSE(account.notes.empty());
  EXPECT_NE(account.notes.back().find("first channel"), std::string::npos);
}

TEST(ImportStations, BadDocumentsNameTheFileAndTheLine) {
  // The message is a part of the expected error text, not the whole of it.
  struct Case { std::string text, message; };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<FDSNStationXML>\n  <Network code=\"XX\">\n  </Netw>\n</FDSNStationXML>\n",
       "f.xml:4: not well-formed XML"},
      {"<?xml version=\"1.0\"?>\n\n<q:quakeml xmlns:q=\"x\"/>\n", "f.xml:3: not StationXML"},
      {"NET STA 1 2\n", "f.xml:1: not StationXML"},
      {stationxml({{"XX", "    <Station code=\"A\"><Latitude>1</Latitude></Station>\n"}}), "f.xml:6"},
      {stationxml({{"XX", "    <Station code=\"A\"/>\n"}}), "f.xml:6: station XX.A has no latitude"},
      {stationxml({{"XX", "    <Station code=\"A\" startDate=\"yesterday\"/>\n"}}), "startDate \"yesterday\""},
      {stationxml({{"XX", "    <Station code=\"A\"><Latitude>91</Latitude><Longitude>1</Longitude></Station>\n"}}),
       "f.xml:6"},
  };
  for (const Case& k : cases) {
    try {
      read_stationxml("f.xml", k.text);
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << k.text;
    } catch (const ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(k.message), std::string::npos) << e.what();
    }
  }
}

TEST(ImportStations, AliasesForLongCodesAndSharedCodesAreKeptAcrossRuns) {
  scratch::Dir dir;
  // Covers both reasons for an alias: codes longer than four characters, and ABC used by two
  // networks.
  const std::string first = dir.write(
      "first.xml", stationxml({{"AA", station("LONGNAME", 1, 1, 0) + station("ABC", 2, 2, 0)},
                               {"BB", station("ABC", 3, 3, 0) + station("LONGER", 4, 4, 0)}}));
  const std::string table = dir.file("aliases.txt");
  const auto r1 = importtest::run(dir, "cards-import", {"stations", "--aliases", table, "-o", dir.file("s1"), first});
  ASSERT_EQ(r1.status, 0) << r1.err;
  // LONGNAME takes its first four letters. LONGER would give the same, so it gets three letters
  // and a digit, LON1. AA.ABC came first, keeps its own code and needs no entry.
  EXPECT_EQ(scratch::read_file(table), "AA.LONGNAME LONG\nBB.ABC ABC1\nBB.LONGER LON1\n");
  EXPECT_NE(r1.err.find("alias LONG for station AA.LONGNAME"), std::string::npos) << r1.err;
  std::vector<std::string> codes;
  for (const std::string& card : importtest::lines(scratch::read_file(dir.file("s1"))))
    if (!card.empty()) codes.push_back(read_back(card, 'B').code);
  EXPECT_EQ(codes, (std::vector<std::string>{"LONG", "ABC", "ABC1", "LON1"}));

  // A later import in another order, with one station more: the old aliases stay.
  const std::string second = dir.write(
      "second.xml", stationxml({{"BB", station("LONGER", 4, 4, 0) + station("ABC", 3, 3, 0)},
                                {"CC", station("LONGISH", 5, 5, 0)},
                                {"AA", station("ABC", 2, 2, 0) + station("LONGNAME", 1, 1, 0)}}));
  const auto r2 = importtest::run(dir, "cards-import", {"stations", "--aliases", table, "-o", dir.file("s2"), second});
  ASSERT_EQ(r2.status, 0) << r2.err;
  // LONG and LON1 are in the table already, so LONGISH gets LON2. The entries of the first run are
  // unchanged.
  EXPECT_EQ(scratch::read_file(table), "AA.LONGNAME LONG\nBB.ABC ABC1\nBB.LONGER LON1\nCC.LONGISH LON2\n");
  codes.clear();
  for (const std::string& card : importtest::lines(scratch::read_file(dir.file("s2"))))
    if (!card.empty()) codes.push_back(read_back(card, 'B').code);
  // Cards follow the order of the second document. BB.ABC is now read before AA.ABC but still
  // takes ABC1 from the table, which leaves ABC to AA.ABC.
  EXPECT_EQ(codes, (std::vector<std::string>{"LON1", "ABC1", "LON2", "ABC", "LONG"}));

  // The phase import finds the same codes in the table.
  const std::string picks = dir.write(
      "p.xml", importtest::quakeml({importtest::pick("smi:p/1", "LONGER", "P", "2024-05-01T10:00:01.00Z", "", "",
                                                     "BB") +
                                    importtest::pick("smi:p/2", "ABC", "P", "2024-05-01T10:00:02.00Z", "", "", "BB") +
                                    importtest::pick("smi:p/3", "ABC", "P", "2024-05-01T10:00:03.00Z", "", "", "AA")}));
  // Two of the picks have the station code ABC and differ only in network, so the right card codes
  // depend on looking up network and station together.
  const auto r3 = importtest::run(dir, "cards-import", {"phases", "--aliases", table, picks});
  ASSERT_EQ(r3.status, 0) << r3.err;
  const auto cards = importtest::lines(r3.out);
  // A blank card, the control card and three phase cards, so the first phase card has index 2.
  ASSERT_GE(cards.size(), 5u);
  EXPECT_EQ(cards[2].substr(0, 4), "LON1");
  EXPECT_EQ(cards[3].substr(0, 4), "ABC1");
  EXPECT_EQ(cards[4].substr(0, 4), "ABC ");
}

TEST(ImportStations, AliasesAreFourLettersOrDigitsNoneTaken) {
  // One table serves all the cases below, and each alias made stays taken for the later ones, so
  // their order matters.
  AliasTable t;
  struct Case { std::string network, code; std::vector<std::string> taken; std::string alias; };
  // Traced for DAVOZ: DAVO and DAV1 belong to earlier cases and DAV2 is in the taken list, so DAV3
  // is the first one free. A short code is filled up with digits, A to A001, and a code without
  // any letter or digit starts from S, giving S001.
  const Case cases[] = {
      {"CH", "DAVOX", {}, "DAVO"},
      {"CH", "DAVOS", {}, "DAV1"},           // DAVO is the alias of CH.DAVOX now
      {"XX", "DAVOZ", {"DAV2"}, "DAV3"},     // a station code of the file is taken too
      {"", "NP_AMJG1", {}, "NPAM"},          // only letters and digits
      {"", "NP_AMJG2", {}, "NPA1"},
      {"BB", "ABC", {"ABC"}, "ABC1"},        // a code of four characters or fewer that another network has
      {"AK", "A", {"A"}, "A001"},
      {"AK", "__", {}, "S001"},
  };
  for (const Case& k : cases) EXPECT_EQ(t.make(k.network, k.code, k.taken), k.alias) << k.code;
  // make also stores what it returns, so the lookups below find the aliases of the loop.
  EXPECT_EQ(t.find("CH", "DAVOS"), "DAV1");
  EXPECT_EQ(t.find("", "NP_AMJG1"), "NPAM") << "a station without network finds its one entry";
  // With a network given, the same station code in another network is no match.
  EXPECT_FALSE(t.find("YY", "DAVOX"));
  EXPECT_TRUE(t.find_alias("NPA1"));
  // The first entry made stands first. Sorting by name would have put CH.DAVOS before it.
  EXPECT_EQ(t.text().substr(0, 14), "CH.DAVOX DAVO\n");
  // Every alias of the first three letters and a digit taken: two letters and two digits.
  AliasTable full;
  // With LONG and LON1 to LON9 these are ten codes, everything that the first two ways of forming
  // an alias can give for LONGEST.
  std::vector<std::string> taken = {"LONG"};
  for (char digit = '1'; digit <= '9'; ++digit) taken.push_back(std::string("LON") + digit);
  EXPECT_EQ(full.make("XX", "LONGEST", taken), "LO01");
}

TEST(ImportStations, CommandLineAndOutputs) {
  scratch::Dir dir;
  const std::string xml = dir.write("n.xml", stationxml({{"XX", station("AB", 40, 20, 100)}}));
  // The text in err need only occur somewhere in the error output.
  struct Case { std::vector<std::string> args; int status; std::string err; };
  // The case with --at 2000-01-01 appears twice because one run must give both messages: that
  // nothing is left to write, and which station was left out and why. 151 is refused as an option
  // value, before any station is counted.
  const Case cases[] = {
      {{"stations"}, 2, "no StationXML or GTSRCE file given"},
      {{"stations", "--layout", "C", xml}, 2, "invalid value 'C' of --layout"},
      {{"stations", "--at", "2024-13-01", xml}, 2, "invalid value '2024-13-01' of --at"},
      {{"stations", "--max-stations", "151", xml}, 2, "invalid value '151' of --max-stations"},
      {{"stations", "-o", xml, xml}, 2, "same file"},
      {{"stations", dir.file("missing.xml")}, 2, "missing.xml"},
      {{"stations", "--at", "2000-01-01", xml}, 2, "no station to write"},
      {{"stations", "--at", "2000-01-01", xml}, 2, "1 station(s) left out, no epoch open at 2000-01-01: XX.AB"},
      {{"nothing"}, 2, "unknown command 'nothing'"},
  };
  for (const Case& k : cases) {
    const auto r = importtest::run(dir, "cards-import", k.args);
    EXPECT_EQ(r.status, k.status) << k.args.back();
    EXPECT_NE(r.err.find(k.err), std::string::npos) << r.err;
    // Nothing may reach the output on an error, or a redirected file would hold an incomplete
    // list.
    EXPECT_EQ(r.out, "") << k.args.back();
  }
  // One case above names the input as its own output; the file must still hold its XML.
  EXPECT_EQ(scratch::read_file(xml).substr(0, 5), "<?xml") << "the refused output is left alone";
  // An output that exists is replaced only when the import succeeds.
  const std::string out = dir.write("stations.dat", "old\n");
  EXPECT_EQ(importtest::run(dir, "cards-import", {"stations", "-o", out, dir.file("missing.xml")}).status, 2);
  EXPECT_EQ(scratch::read_file(out), "old\n");
  EXPECT_EQ(importtest::run(dir, "cards-import", {"stations", "--layout", "A", "-o", out, xml}).status, 0);
  EXPECT_EQ(read_back(importtest::lines(scratch::read_file(out))[0], 'A').code, "AB");
  // An alias table that cannot be written: neither it nor the station file is written.
  const std::string long_code = dir.write("long.xml", stationxml({{"XX", station("LONGNAME", 40, 20, 100)}}));
  // LONGNAME needs an alias, so the table has to be written, and its directory does not exist.
  const auto no_table = importtest::run(
      dir, "cards-import", {"stations", "--aliases", dir.file("no/such/dir/aliases.txt"), "-o", dir.file("new.dat"), long_code});
  EXPECT_EQ(no_table.status, 2);
  EXPECT_NE(no_table.err.find("aliases.txt"), std::string::npos) << no_table.err;
  // A station file without its table would hold an alias whose station is recorded nowhere.
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.dat")));
  const auto help = importtest::run(dir, "cards-import", {"phases", "--help"});
  EXPECT_EQ(help.status, 0);
  // Looks for single words and not the whole text: the options, the exit status and the limits a
  // user has to know about. The help can be reworded as long as these remain.
  for (const char* word : {"--header", "--classes", "--default-code", "--no-s", "--manual-only", "--stations",
                           "--aliases", "Exit status", "99 minutes", "two P", "micrometres", "IPUN 2"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

}  // namespace
