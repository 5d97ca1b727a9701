// The two Cyrillic code pages of the system: CP866 (console prompts of `locate`) and
// CP1251 (the catalogue document of `catalog`). Sources hold the texts in UTF-8; these
// small tables of our own convert them when they are written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cards {

// Convert UTF-8 text to CP866 / CP1251. ASCII passes unchanged; a character that the
// code page cannot represent becomes '?'.
std::string utf8_to_cp866(std::string_view utf8);
std::string utf8_to_cp1251(std::string_view utf8);

// The reverse, for tests and tools that show the documents.
std::string cp866_to_utf8(std::string_view bytes);
// UTF-16 bytes (without a byte-order mark) as UTF-8; none when they are cut in the middle
// of a character or hold a lone surrogate.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian);
std::string cp1251_to_utf8(std::string_view bytes);

}  // namespace cards
