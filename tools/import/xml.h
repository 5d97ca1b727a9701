// XML documents of the import: parsed with pugixml from the file's text, with the line of
// every element for messages, and elements found by their local names (QuakeML and
// StationXML are written with and without namespace prefixes).
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardsimport {

class XmlDocument {
 public:
  // Parses `text` in place; throws ImportError "FILE:LINE: not well-formed XML: REASON".
  XmlDocument(const std::string& file, std::string text);
  pugi::xml_node root() const { return doc_.document_element(); }
  const std::string& file() const { return file_; }
  // 1-based line of a node (0 when unknown).
  int line(pugi::xml_node node) const;
  int line_of_offset(std::ptrdiff_t offset) const;
  // "FILE:LINE" of a node.
  std::string where(pugi::xml_node node) const;

 private:
  std::string file_;
  std::string text_;  // the buffer the document's strings point into
  pugi::xml_document doc_;
  std::vector<std::size_t> line_starts_;
};

// Local name of an element ("q:quakeml" -> "quakeml").
std::string_view local_name(pugi::xml_node node);
// First child element of that local name.
pugi::xml_node child(pugi::xml_node node, std::string_view name);
// Every child element of that local name.
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name);
// Text of a child element (blank around it removed), or of a child's <value>.
std::optional<std::string> child_text(pugi::xml_node node, std::string_view name);
std::optional<std::string> value_text(pugi::xml_node node, std::string_view name);
// A decimal number of the text (blank around it allowed), or nullopt.
std::optional<double> number(const std::optional<std::string>& text);
std::string trim(std::string_view s);

}  // namespace cardsimport
