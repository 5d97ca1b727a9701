// Settings of the deployment of `catalog`: the heading, legend and footer texts of the
// catalogue document that are not asked for at run time. Compiled defaults are neutral
// placeholders (and the header texts of the usual document); a network gives its own
// texts in a settings file (`catalog --settings FILE`, see examples/catalog-settings.txt).
//
// All texts are held in UTF-8; the document writer converts them to CP1251, one byte per
// character, so every character used must exist in CP1251 (Cyrillic, Latin, digits and
// punctuation). A settings file is checked for that when it is read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace catalog {

// Widest line of the document, and of a line of the network legend.
inline constexpr int DOCUMENT_WIDTH = 124;
inline constexpr int LEGEND_WIDTH = 80;

// Margins of the network legend: its first line begins with the note mark, the others
// with twelve blanks (the width of the mark).
inline constexpr std::string_view LEGEND_NOTE = "ПРИМЕЧАНИЕ: ";
inline constexpr std::string_view LEGEND_MARGIN = "            ";

struct CatalogueSettings {
  // Name of the catalogue series and of its agency, in the first header line ("КВАРТА ")
  // and in the header line "каталогу   КВАРТА)".
  std::string AGENCY;
  // Region of the catalogue, in the header line "по региону  Северный Кавказ ".
  std::string REGION;
  // Lines of the network legend as printed, margins included. Layout of the lines (at
  // most LEGEND_WIDTH characters each):
  //   - the first line begins with LEGEND_NOTE, every other line with LEGEND_MARGIN;
  //   - a line names one group of stations: their codes separated by single blanks, then
  //     " - " and the description of the network the group belongs to;
  //   - a description too long for the line continues on the next line, right-aligned
  //     under its text (its last character in the column of the last character above);
  //   - an empty line may separate groups (the local networks from the others).
  std::vector<std::string> NETWORK_LEGEND;
  // Role and name of the person responsible for the processing ("Ответственный за
  // обработку", three blanks, the name), and of the compiler ("Составитель").
  std::string RESPONSIBLE_ROLE;
  std::string RESPONSIBLE_PERSON;
  std::string COMPILER_ROLE;
  std::string COMPILER_PERSON;
  // Postal address of the processing centre, printed after "Адрес: ".
  std::string POSTAL_ADDRESS;
};

// The compiled settings.
const CatalogueSettings& default_settings();

// Reads a settings file over the compiled defaults. The file is UTF-8 text of lines
//   KEY = value
// with blank lines and lines beginning with '#' ignored. The value runs from the first
// to the last non-blank character after '='; a value in double quotes is taken as it
// stands between them (to keep leading blanks). Each key may be given once, except
// NETWORK_LEGEND, whose lines, in order, are the text of the legend after its margin
// (an empty value gives an empty line); the first NETWORK_LEGEND line of the file
// replaces the whole compiled legend. Throws common::Error naming the file and the line.
CatalogueSettings read_settings(const std::string& path);

// The same from the text of a settings file; `name` is the file named in errors.
CatalogueSettings parse_settings(const std::string& text, const std::string& name);

}  // namespace catalog
