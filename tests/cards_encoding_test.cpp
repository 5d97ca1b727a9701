// The code-page tables: byte values of the Cyrillic letters as the two code pages define
// them, and the round trip of the console prompts of `locate`.
#include <gtest/gtest.h>

#include <string>

#include "cards/encoding.h"

namespace {

std::string bytes(std::initializer_list<unsigned> v) {
  std::string s;
  for (unsigned b : v) s.push_back(static_cast<char>(b));
  return s;
}

TEST(CardsEncoding, LetterBytes) {
  struct Case {
    const char* utf8;
    std::string cp866, cp1251;
  };
  const Case cases[] = {
      {"А", bytes({0x80}), bytes({0xC0})},
      {"Я", bytes({0x9F}), bytes({0xDF})},
      {"а", bytes({0xA0}), bytes({0xE0})},
      {"п", bytes({0xAF}), bytes({0xEF})},
      {"р", bytes({0xE0}), bytes({0xF0})},
      {"я", bytes({0xEF}), bytes({0xFF})},
      {"Ё", bytes({0xF0}), bytes({0xA8})},
      {"ё", bytes({0xF1}), bytes({0xB8})},
      {"№", bytes({0xFC}), bytes({0xB9})},
      {"Введите", bytes({0x82, 0xA2, 0xA5, 0xA4, 0xA8, 0xE2, 0xA5}), bytes({0xC2, 0xE2, 0xE5, 0xE4, 0xE8, 0xF2, 0xE5})},
      {" K-12: ok", " K-12: ok", " K-12: ok"},  // ASCII unchanged
      {"Δ", "?", "?"},                          // not in the code page
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cards::utf8_to_cp866(c.utf8), c.cp866) << c.utf8;
    EXPECT_EQ(cards::utf8_to_cp1251(c.utf8), c.cp1251) << c.utf8;
  }
  // Broken UTF-8: each stray byte becomes one '?'.
  EXPECT_EQ(cards::utf8_to_cp866(bytes({'a', 0xD0, 'b', 0xFF})), "a?b?");
  EXPECT_EQ(cards::utf8_to_cp1251(bytes({0xE2, 0x84})), "??");
  // Bytes without a letter in the table come back as '?'.
  EXPECT_EQ(cards::cp866_to_utf8(bytes({0xB0, 'x'})), "?x");
  EXPECT_EQ(cards::cp1251_to_utf8(bytes({0x98})), "?");
}

TEST(CardsEncoding, PromptsRoundTrip) {
  const char* texts[] = {
      " Введите имя файла результатов для вывода на печать: ",
      " Введите имя файла с данными: ",
      " Введите имя файла-справочника станций: ",
      " Введите имя файла скоростных разрезов: ",
      " Введите имя файла каталога ",
      "ЁЛКА ёлка № 7, СЪЕЗД ЭХО ЮГ ЩИТ Ж Ф Ц Ш ь ы",
  };
  for (const char* t : texts) {
    std::string a = cards::utf8_to_cp866(t);
    std::string b = cards::utf8_to_cp1251(t);
    EXPECT_EQ(a.find('?'), std::string::npos) << t;
    EXPECT_EQ(cards::cp866_to_utf8(a), t);
    EXPECT_EQ(cards::cp1251_to_utf8(b), t);
  }
  // One byte per letter: the first prompt has 53 characters.
  EXPECT_EQ(cards::utf8_to_cp866(texts[0]).size(), 53u);
}

}  // namespace
