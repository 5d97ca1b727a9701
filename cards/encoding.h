// The two Cyrillic code pages of the system: CP866 (console prompts of `locate`) and
// CP1251 (the catalogue document of `catalog`). Sources hold the texts in UTF-8; these
// small tables of our own convert them when they are written.
#pragma once

#include <string>
#include <string_view>

namespace cards {

// Convert UTF-8 text to CP866 / CP1251. ASCII passes unchanged; a character that the
// code page cannot represent becomes '?'.
std::string utf8_to_cp866(std::string_view utf8);
std::string utf8_to_cp1251(std::string_view utf8);

// The reverse, for tests and tools that show the documents.
std::string cp866_to_utf8(std::string_view bytes);
std::string cp1251_to_utf8(std::string_view bytes);

}  // namespace cards
