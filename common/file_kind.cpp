/*
 * Tells XML from other text by the first character after a byte-order mark and blanks, and then
 * tells XML documents apart by the name of their root element. Both public tests share that
 * skipping step, so they agree on what counts as XML. The scan searches for markup and does not
 * parse, so a text cut off at any point will do. The kind and name it finds are then worded as a
 * message for the user.
 */
#include "common/file_kind.h"

#include <cctype>

namespace common {

namespace {

// Where the text begins after a UTF-8 byte-order mark and blanks.
std::size_t first_character(std::string_view text) {
  std::size_t i = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

}  // namespace

bool looks_like_xml(std::string_view text) {
  const std::size_t i = first_character(text);
  return i < text.size() && text[i] == '<';
}

FileKind file_kind(std::string_view text, std::string* what) {
  const std::size_t i = first_character(text);
  if (i >= text.size() || text[i] != '<') {
    if (what) *what = "";
    return FileKind::Text;
  }
  // The root element: the first '<' not followed by '?' or '!'.
  std::size_t p = i;
  // Each round stops at an element or moves p to the end of a declaration or comment: '<?xml
  // version="1.0"?><!-- a --><q:quakeml>' takes three rounds and gives QuakeMl.
  while (p < text.size()) {
    p = text.find('<', p);
    if (p == std::string_view::npos || p + 1 >= text.size()) break;
    if (text[p + 1] == '?') {
      p = text.find("?>", p);
    } else if (text.substr(p, 4) == "<!--") {
      // Tested before the plain '!', because a comment may hold a '>' of its own.
      p = text.find("-->", p);
    } else if (text[p + 1] == '!') {
      p = text.find('>', p);
    } else {
      std::size_t e = p + 1;
      while (e < text.size() && !std::isspace(static_cast<unsigned char>(text[e])) && text[e] != '>' && text[e] != '/')
        ++e;
      std::string_view name = text.substr(p + 1, e - p - 1);
      // The name is handed out with its prefix, which is cut off only for the comparison.
      if (what) *what = std::string(name);
      const auto colon = name.find(':');
      if (colon != std::string_view::npos) name = name.substr(colon + 1);
      if (name == "FDSNStationXML") return FileKind::StationXml;
      if (name == "quakeml") return FileKind::QuakeMl;
      return FileKind::OtherXml;
    }
    if (p == std::string_view::npos) break;
  }
  if (what) *what = "";
  return FileKind::OtherXml;
}

std::string other_kind_message(FileKind kind, std::string_view root, std::string_view expected) {
  const std::string not_expected = ", not " + std::string(expected);
  switch (kind) {
    case FileKind::StationXml:
      return "this is StationXML" + not_expected + ": make a station file of it with cards-import stations";
    case FileKind::QuakeMl:
      return "this is QuakeML" + not_expected + ": make a data file of its picks with cards-import phases";
    case FileKind::OtherXml:
      return (root.empty() ? std::string("this is an XML document") : "this is an XML document <" + std::string(root) + ">") +
             not_expected;
    case FileKind::Text:
      break;
  }
  return "this is not " + std::string(expected);
}

}  // namespace common
