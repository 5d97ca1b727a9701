// The pick metadata file: its lines read back as written, quoted fields included, and
// a line without its key is refused.
#include <gtest/gtest.h>

#include "common/csv.h"
#include "common/pick_metadata.h"

namespace {

TEST(PickMetadata, LinesReadBackAsWritten) {
  common::PickMetadata m;
  m.card_station = "BERN";
  m.phase = 'S';
  // Hundredths of a second since 1970: 1609468028.41 s is 8828.41 s, or 2 h 27 min 8.41 s, into
  // 2021.
  m.time_cs = 160946802841;  // 2021-01-01T02:27:08.41Z
  m.network = "CH";
  m.station = "BERNI";
  m.channel = "HHZ";
  m.lower_uncertainty = 0.0125;
  m.upper_uncertainty = 0.6;
  m.evaluation_mode = "automatic";
  m.polarity = "undecidable";
  m.pick_id = "smi:x/pick?id=1,2 \"quoted\"";  // a comma and quotes must survive
  m.amplitude_m = 1.5e-7;
  const std::string line = common::pick_metadata_line(m);
  EXPECT_NE(line.find("2021-01-01T02:27:08.41Z"), std::string::npos) << line;
  common::PickMetadataReader reader;
  std::string why;
  ASSERT_TRUE(reader.header(common::pick_metadata_header(), why)) << why;
  common::PickMetadata back;
  // The reader takes the line without its last character, while the header above goes in whole.
  ASSERT_TRUE(reader.line(line.substr(0, line.size() - 1), back, why)) << why;
  EXPECT_EQ(back.card_station, "BERN");
  EXPECT_EQ(back.phase, 'S');
  EXPECT_EQ(back.time_cs, m.time_cs);
  EXPECT_EQ(back.station, "BERNI");
  EXPECT_EQ(back.pick_id, m.pick_id);
  // Never set in m, so it must come back unset although both one-sided uncertainties are present.
  EXPECT_FALSE(back.uncertainty);
  // Compared exactly, so the text must carry enough digits to restore the same double.
  EXPECT_EQ(back.lower_uncertainty, 0.0125);
  EXPECT_EQ(back.upper_uncertainty, 0.6);
  EXPECT_EQ(back.amplitude_m, 1.5e-7);
  EXPECT_EQ(back.polarity, "undecidable");
}

TEST(PickMetadata, KeysAndHeadersThatCannotBeRead) {
  common::PickMetadataReader reader;
  std::string why;
  // A column called station does not stand in for card_station, and the reason has to name the
  // missing column.
  EXPECT_FALSE(reader.header("station,phase,time", why));
  EXPECT_NE(why.find("card_station"), std::string::npos);
  // The columns are found by name, in any order.
  ASSERT_TRUE(reader.header("time,phase,card_station,pick_id", why));
  common::PickMetadata m;
  EXPECT_TRUE(reader.line("1999-12-31T23:59:59.99Z,P,ABC,x", m, why));
  EXPECT_EQ(m.pick_id, "x");
  // Each line breaks one rule: a phase of two letters, a 30 February, a time without hundredths,
  // and a card station of five characters where four is the longest accepted above.
  for (const char* bad : {"1999-12-31T23:59:59.99Z,Pg,ABC,x", "1999-02-30T00:00:00.00Z,P,ABC,x",
                          "1999-12-31T23:59:59Z,P,ABC,x", "1999-12-31T23:59:59.99Z,P,ABCDE,x"})
    EXPECT_FALSE(reader.line(bad, m, why)) << bad;
  std::vector<std::string> f;
  // Inside quotes a comma is text and a doubled quote stands for one, so the second field is
  // b,"c"; the comma at the end still opens a third, empty field.
  common::csv::split("a,\"b,\"\"c\"\"\",", f);
  EXPECT_EQ(f, (std::vector<std::string>{"a", "b,\"c\"", ""}));
}

}  // namespace
