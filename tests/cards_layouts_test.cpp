// The card and record layouts: the columns of every field, as the column tables of the
// station file, the crustal model file, the data file and the catalogue record file
// give them, written out here by hand ("a-b" for columns a to b, "c" for one column).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cards/layouts.h"

namespace {

std::vector<cards::Columns> columns(const std::string& table) {
  std::vector<cards::Columns> out;
  std::istringstream in(table);
  for (std::string c; in >> c;) {
    const auto dash = c.find('-');
    const int first = std::stoi(c.substr(0, dash));
    out.push_back({first, dash == std::string::npos ? first : std::stoi(c.substr(dash + 1))});
  }
  return out;
}

// Twenty consecutive words of w columns from column `first`.
std::string words(int first, int count, int w) {
  std::string s;
  for (int i = 0; i < count; ++i)
    s += std::to_string(first + i * w) + "-" + std::to_string(first + i * w + w - 1) + " ";
  return s;
}

struct LayoutCase {
  const char* name;
  const cards::Layout& layout;
  std::string fields;
  int width;
};

TEST(CardsLayouts, FieldColumnsOfEveryCardAndRecord) {
  const cards::Layouts& l = cards::layouts();
  const LayoutCase cases[] = {
      {"TEST-list card", l.test_list, "1-4 12-13 16-24 " + words(25, 12, 4), 72},
      {"control card", l.control,
       "1-5 6-10 11-15 16-20 21-25 26-30 31-35 36-40 41-45 46-50 51-55 57 58 59 60 61-64 65-70 71-74 75-80", 80},
      {"QSPA card", l.qspa, words(1, 20, 4), 80},
      {"phase card", l.phase,
       "1-4 5-8 8 10-17 18-19 20-24 25-29 32-36 37-40 40 44-47 48-51 52-55 66-70 " + words(1, 20, 4) +
           "63 5-8 21-24 7 32-35",
       80},
      {"trial-hypocentre card", l.trial_hypocentre, "1-5 6-10 11-15 16-20 21-25 26-30 31-35", 35},
      {"run-again card", l.run_again, "1-4 5-8 18 19 20-24 26-29 30-35 36-39 40-45 21-24", 45},
      {"station card A", l.station_a,
       "1-4 5 6-7 9-13 14 15-17 19-23 24 25-28 34 35-40 41-46 47-52 53-58 60 61-66 68 71-76 77-80", 80},
      {"station card B", l.station_b,
       "2 3-6 7-8 9-13 14 15-17 18-22 23 24-27 28-33 38-42 45-49 51 52-56 57-63 65 71-76 77-80", 80},
      {"crustal model card", l.model, "1-7 8-14", 14},
      {"event record", l.event_record,
       "1-6 7-8 9-10 11-15 16-19 20-23 24-27 28-31 32-36 37-41 42-46 47-50 51-54 55-60 61-66 67-73 74-80", 80},
      {"station record", l.station_record, "1-4 7-13 14-18 19-23 24-28 31-34 36-37 39-40 41-47 48-54 58-61 62-68 69-75",
       75},
      {"terminator", l.terminator, "", 4},
      {"station-list record A", l.station_list_a,
       "1-4 5-7 9-13 14 15-17 19-23 24 25-28 29-34 35-40 41-46 47-52 53-58 59-60 61-66 67-68 71-76 77-80", 80},
      {"station-list record B", l.station_list_b,
       "3-6 7-8 9-13 14 15-17 18-22 23 24-27 28-33 38-42 45-49 50-51 53-56 58-63 64-65 71-76 77-80", 80},
      {"event record read by the catalogue compiler", l.catalog_event,
       "1-6 7 8 9 10 12-15 16-19 20-23 24-27 28-31 32-36 39-41 43-46 47-50 51-54 55-60 61-66 67-73 74-80", 80},
      {"station record read by the catalogue compiler", l.catalog_station, "1-4", 4},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<cards::Columns> want = columns(c.fields);
    const auto got = c.layout.fields();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << "field " << i + 1;
      EXPECT_EQ(got[i].last, want[i].last) << "field " << i + 1;
    }
    EXPECT_EQ(c.layout.width(), c.width);
  }
}

// The records are read back by programs: a value too wide for its decimals loses
// decimals, not its digits; the cards read by locate keep the listing's asterisks.
TEST(CardsLayouts, RecordsKeepTheirDigitsWhenAValueIsTooWide) {
  const cards::Layouts& l = cards::layouts();
  const std::string record = cards::format(l.event_record, 750101, 10, 5, 1.25, 42, 1.5, 19, 2.5, 123.456);
  EXPECT_EQ(record.substr(31, 5), "123.5");
  EXPECT_EQ(cards::format(l.model, 12345.678, 1.0), "*******  1.000\n");
}

TEST(CardsLayouts, LayoutsAreOneCardEach) {
  EXPECT_THROW(cards::Layout("(I4,/,I4)"), cards::FormatError);
  EXPECT_THROW(cards::Layout("(A)"), cards::FormatError);
}

}  // namespace
