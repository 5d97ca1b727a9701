// Weight codes that do not fit the source: a warning with the counts and a suggestion of
// --classes, and an uncertainty of 0 taken as unknown, not as the best class.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tests/import_fixture.h"

namespace {

std::string obs(const std::vector<std::pair<const char*, const char*>>& readings) {
  std::string t;
  for (const auto& [station, error] : readings)
    t += std::string("XX_") + station + "_-- ? HHZ ? P ? 20200101 0000 " + "10.00 GAU " + error + " 0 0 0 1\n";
  return t;
}

TEST(ImportClasses, UncertaintiesBeyondTheClassesAreWarnedOf) {
  scratch::Dir dir;
  // Five readings of 0.6 to 3 s: four above the default B3 of 0.4 s.
  auto r = importtest::run(dir, "cards-import",
                           {"phases", dir.write("a.obs", obs({{"AA", "0.1"}, {"BB", "0.6"}, {"CC", "1.0"},
                                                              {"DD", "3.0"}, {"EE", "0.6"}}))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(code 0: 0, code 1: 1, code 2: 0, code 3: 0, code 4: 4)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--classes"), std::string::npos) << r.err;
  // The suggestion spreads them over codes 0-3: with it no warning is left.
  const std::string hint = "suggest --classes ";
  const std::size_t at = r.err.find(hint);
  ASSERT_NE(at, std::string::npos) << r.err;
  const std::string classes = r.err.substr(at + hint.size(), r.err.find('\n', at) - at - hint.size());
  EXPECT_EQ(classes, "0.1,0.311,0.965,3");
  r = importtest::run(dir, "cards-import", {"phases", "--classes", classes, dir.file("a.obs")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  for (const std::string& card : importtest::lines(r.out)) {
    if (card.size() > 8 && card.substr(4, 2) == " P") {
      EXPECT_NE(card[7], '4') << card;
    }
  }

  // GAU 0.0 is "unknown" in the files of some writers: the default code, never code 0.
  r = importtest::run(dir, "cards-import",
                      {"phases", "--default-code", "3", dir.write("b.obs", obs({{"AA", "0.0"}, {"BB", "0.05"}}))});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("AA   P 3"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("BB   P 0"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 pick(s) without time uncertainty: weight code 3"), std::string::npos) << r.err;
  // Identical uncertainties in one class are no misfit of the classes.
  r = importtest::run(dir, "cards-import",
                      {"phases", dir.write("c.obs", obs({{"AA", "0.05"}, {"BB", "0.05"}, {"CC", "0.05"},
                                                         {"DD", "0.05"}, {"EE", "0.05"}}))});
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// --trial-origins: the source's preferred origin on a trial-hypocentre card after an
// instruction card with digit 9, as Western Australia's file gives it (2020-08-28
// 06:26:43.3128, 32.39879 S, 116.256529 E, 2583 m; then 22:47:16.2557, 30.343448 S,
// 117.710643 E, -1865 m).
TEST(ImportTrialOrigins, PreferredOriginOnTheTrialCard) {
  const std::string file = std::string(QL_SOURCE_DIR) + "/../shared/data/interchange/westaus_events.xml";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "no shared data";
  scratch::Dir dir;
  const auto r = importtest::run(dir, "cards-import", {"phases", "--trial-origins", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto cards = importtest::lines(r.out);
  const auto at = std::find(cards.begin(), cards.end(), "                 19");
  ASSERT_NE(at, cards.end()) << r.out;
  ASSERT_NE(at + 1, cards.end());
  // minute 26 of hour 06 and 43.31 s; 32 deg 23.93 min; 116 deg 15.39 min; 2.58 km.
  EXPECT_EQ(*(at + 1), "  26.43.31   3223.93  11615.39 2.58");
  EXPECT_NE(r.err.find("2 event(s) with the source's preferred origin as trial hypocentre"), std::string::npos)
      << r.err;
  // The second event's origin lies 1865 m above sea level: the card holds it at depth 0,
  // where the travel times start, and says so.
  const auto second = std::find(at + 1, cards.end(), "                 19");
  ASSERT_NE(second, cards.end());
  ASSERT_NE(second + 1, cards.end());
  EXPECT_EQ(*(second + 1), "  47.16.26   3020.61  11742.64 0.00");
  EXPECT_NE(r.err.find("1 trial hypocentre(s) above the model top (source depth below 0, the least -1.86 km) held at "
                       "depth 0"),
            std::string::npos)
      << r.err;
}

}  // namespace
