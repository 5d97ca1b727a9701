// XML documents of the import: parsed with pugixml from the file's text, with the line of
// every element for messages, and elements found by their local names (QuakeML and
// StationXML are written with and without namespace prefixes).
#pragma once

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cardsimport {

// A stretch of a document's buffer taken from the file: where it begins in the buffer and
// the line of the file at that byte.
struct XmlPiece {
  std::size_t buffer_start = 0;
  int line = 1;
};

class XmlDocument {
 public:
  // Parses `text` in place; throws ImportError "FILE:LINE: not well-formed XML: REASON".
  XmlDocument(const std::string& file, std::string text);
  // A document made of stretches of the file (see read_in_parts): lines are those of the
  // file; throws ImportError when the buffer is not well-formed XML.
  XmlDocument(const std::string& file, std::string buffer, std::vector<XmlPiece> pieces,
              pugi::xml_encoding encoding = pugi::encoding_utf8);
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
  std::vector<XmlPiece> pieces_;  // in buffer order; one for a whole file
  void index_lines();
};

// A large document in bounded memory: the elements two levels below the document element
// (the events of <eventParameters>, the stations of a <Network>) are parsed one stretch at
// a time, each with the start tags of its two ancestors around it (their namespace
// declarations and attributes in view), and the rest of the file, with the contents of the
// document element's children left out, as one outline. Every byte of the file goes
// through pugixml (the two start tags with every part), so the document is well-formed
// exactly when every part and the outline are; a node's line is the line in the file.
//
// Why this and not a streaming reader: the walkers stay the pugixml walkers of the whole
// document, and pugixml stays the one parser (no second dependency with other messages).
// The file is held once; a part holds one event or station at a time.
//
// `part` is called, in document order, for each stretch of the contents of a child of the
// document element, with that child in the part's document (its children are the
// elements of the stretch) and its place among the document element's child elements
// (0-based); `outline` once at the end. Returns false for a text that is not read this
// way (another encoding than UTF-8, an entity reference of a document type, a document
// type with internal declarations, markup that is not scanned, start tags of the
// ancestors beyond 64 kB), possibly after some parts; throws ImportError for a part or
// outline that is not well-formed, whose message is not that of the whole document. A
// reader that meets either, or any error of its own, reads the whole document instead,
// for its records and messages.
bool read_in_parts(const std::string& file, std::string_view text,
                   const std::function<void(const XmlDocument& part, pugi::xml_node child, int place)>& part,
                   const std::function<void(const XmlDocument& outline)>& outline);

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
