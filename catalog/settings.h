// Settings of the deployment of `catalog`: the texts of the legend and of the footer of
// the catalogue document. They are not asked for at run time; a network that deploys the
// program edits settings.cpp and rebuilds.
//
// All texts are UTF-8 here; the document writer converts them to CP1251, one byte per
// character, so every character used must exist in CP1251 (Cyrillic, Latin, digits and
// punctuation).
#pragma once

#include <span>
#include <string_view>

namespace catalog {

// Lines of the network legend, printed after the closing dash line of the earthquakes.
// Layout of the lines (at most LEGEND_WIDTH characters each):
//   - the first line begins with "ПРИМЕЧАНИЕ: ", every other line with 12 blanks;
//   - a line names one group of stations: their codes separated by single blanks, then
//     " - " and the description of the network the group belongs to;
//   - a description too long for the line continues on the next line, right-aligned
//     under its text (its last character in the column of the last character above);
//   - an empty line may separate groups (the local networks from the others).
extern const std::span<const std::string_view> NETWORK_LEGEND;
inline constexpr int LEGEND_WIDTH = 80;

// Name of the person responsible for the processing, printed after
// "Ответственный за обработку" and three blanks.
extern const std::string_view RESPONSIBLE_PERSON;

// Name of the compiler of the catalogue, printed after "Составитель" and three blanks.
extern const std::string_view COMPILER_PERSON;

// Postal address of the processing centre, printed after "Адрес: ".
extern const std::string_view POSTAL_ADDRESS;

}  // namespace catalog
