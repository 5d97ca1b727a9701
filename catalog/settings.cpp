// The compiled settings of the catalogue document and the reader of a settings file.
#include "catalog/settings.h"

#include <map>
#include <string_view>

#include "cards/encoding.h"
#include "catalog/text.h"
#include "common/files.h"
#include "common/lines.h"

namespace catalog {

const CatalogueSettings& default_settings() {
  // Placeholders that show the layout of the texts: six groups of stations with an empty
  // line among them and a description continued on the next line.
  static const CatalogueSettings settings{
      .AGENCY = "КВАРТА",
      .REGION = "Северный Кавказ",
      .NETWORK_LEGEND =
          {
              std::string(LEGEND_NOTE) + "AAA BBB CCC - станции сети 1 (название сети)",
              std::string(LEGEND_MARGIN) + "DDD EEE FFF - станции сети 2 (название сети)",
              std::string(LEGEND_MARGIN) + "GGG HHH - станции сети 3 (название сети)",
              "",
              std::string(LEGEND_MARGIN) + "III JJJ - станции сети 4 (название сети)",
              std::string(LEGEND_MARGIN) + "KKK LLL - станции сети 5 (название сети)",
              std::string(LEGEND_MARGIN) + "MMM NNN - опорные станции, данные которых получены по обмену",
              "                             с сейсмологическими центрами соседних сетей",
          },
      .RESPONSIBLE_ROLE = "Ответственный за обработку",
      .RESPONSIBLE_PERSON = "Фамилия И.О.",
      .COMPILER_ROLE = "Составитель",
      .COMPILER_PERSON = "Фамилия И.О.",
      .POSTAL_ADDRESS = "индекс, город, улица, дом",
  };
  return settings;
}

namespace {

std::string trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t");
  return std::string(s.substr(first, last - first + 1));
}

class Parser {
 public:
  explicit Parser(const std::string& name) : name_(name) {}

  [[noreturn]] void fail(int line, const std::string& reason) const {
    throw common::Error(name_ + ", line " + std::to_string(line) + ": " + reason);
  }

  // Every character of a value must be printable and held by CP1251.
  void check_text(int line, std::string_view value) const {
    if (!is_utf8(value)) fail(line, "the value is not UTF-8 text");
    std::size_t i = 0;
    for (int column = 1; i < value.size(); ++column) {
      const std::string_view ch = value.substr(i, prefix_bytes(value.substr(i), 1));
      const unsigned char b = static_cast<unsigned char>(ch[0]);
      if (ch.size() == 1 && (b < 0x20 || b == 0x7f))
        fail(line, "character " + std::to_string(column) + " of the value is a control character");
      if (ch.size() > 1 && cards::utf8_to_cp1251(ch) == "?")
        fail(line, "character " + std::to_string(column) + " of the value, \"" + std::string(ch) +
                       "\", has no place in code page CP1251 of the document");
      i += ch.size();
    }
  }

  // A line of the document built from settings must fit the document.
  void check_width(int line, const std::string& what, int width, int limit) const {
    if (width > limit)
      fail(line, what + " would be " + std::to_string(width) + " characters wide; the document holds " +
                     std::to_string(limit));
  }

 private:
  std::string name_;
};

}  // namespace

CatalogueSettings parse_settings(const std::string& text, const std::string& name) {
  CatalogueSettings s = default_settings();
  std::string* const single[] = {&s.AGENCY,        &s.REGION,          &s.RESPONSIBLE_ROLE, &s.RESPONSIBLE_PERSON,
                                 &s.COMPILER_ROLE, &s.COMPILER_PERSON, &s.POSTAL_ADDRESS};
  const char* const single_keys[] = {"AGENCY",        "REGION",          "RESPONSIBLE_ROLE", "RESPONSIBLE_PERSON",
                                     "COMPILER_ROLE", "COMPILER_PERSON", "POSTAL_ADDRESS"};
  std::map<std::string, int> given;  // key -> line where it was given
  Parser parser(name);

  bool legend_given = false;
  // Lines end at LF, CR LF or a lone CR, as in the card files; a byte-order mark is no
  // part of the first.
  common::LineReader lines;
  lines.open_memory(text, name);
  while (lines.next()) {
    const int line = lines.number();
    const std::string content = trimmed(lines.line());
    if (content.empty() || content.front() == '#') continue;

    const std::size_t eq = content.find('=');
    if (eq == std::string::npos) parser.fail(line, "no \"=\" between a key and its value: \"" + content + "\"");
    const std::string key = trimmed(std::string_view(content).substr(0, eq));
    std::string value = trimmed(std::string_view(content).substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    parser.check_text(line, value);

    if (key == "NETWORK_LEGEND") {
      if (!legend_given) s.NETWORK_LEGEND.clear();
      legend_given = true;
      const std::string_view margin = s.NETWORK_LEGEND.empty() ? LEGEND_NOTE : LEGEND_MARGIN;
      std::string legend_line = value.empty() && !s.NETWORK_LEGEND.empty() ? std::string() : std::string(margin) + value;
      parser.check_width(line, "the legend line", characters(legend_line), LEGEND_WIDTH);
      s.NETWORK_LEGEND.push_back(std::move(legend_line));
      continue;
    }
    std::size_t k = 0;
    while (k < std::size(single_keys) && key != single_keys[k]) ++k;
    if (k == std::size(single_keys)) {
      std::string known = "NETWORK_LEGEND";
      for (const char* known_key : single_keys) known += std::string(", ") + known_key;
      parser.fail(line, "unknown key \"" + key + "\" (the keys are " + known + ")");
    }
    if (auto [it, added] = given.emplace(key, line); !added)
      parser.fail(line, "the key " + key + " is given again (first on line " + std::to_string(it->second) + ")");
    *single[k] = std::move(value);
  }

  // The header and footer lines that hold the settings, with the column where each
  // begins: each must fit the width of the document.
  auto line_of = [&given](std::initializer_list<const char*> keys) {
    int line = 0;
    for (const char* k : keys)
      if (auto it = given.find(k); it != given.end()) line = std::max(line, it->second);
    return line;
  };
  const int agency = characters(s.AGENCY), region = characters(s.REGION);
  parser.check_width(line_of({"AGENCY"}), "the header line with AGENCY", 30 + 25 + agency + 1, DOCUMENT_WIDTH);
  parser.check_width(line_of({"REGION"}), "the header line with REGION", 30 + 19 + region + 1, DOCUMENT_WIDTH);
  parser.check_width(line_of({"RESPONSIBLE_ROLE", "RESPONSIBLE_PERSON"}), "the footer line of the responsible person",
                     34 + characters(s.RESPONSIBLE_ROLE) + 3 + characters(s.RESPONSIBLE_PERSON), DOCUMENT_WIDTH);
  parser.check_width(line_of({"COMPILER_ROLE", "COMPILER_PERSON"}), "the footer line of the compiler",
                     49 + characters(s.COMPILER_ROLE) + 3 + characters(s.COMPILER_PERSON), DOCUMENT_WIDTH);
  parser.check_width(line_of({"POSTAL_ADDRESS"}), "the footer line of the address",
                     2 + 7 + characters(s.POSTAL_ADDRESS), DOCUMENT_WIDTH);
  return s;
}

CatalogueSettings read_settings(const std::string& path) {
  // A settings file holds a few dozen short lines; a device such as /dev/zero never ends.
  return parse_settings(common::read_all(path, 1 << 20, "settings file"), path);
}

}  // namespace catalog
