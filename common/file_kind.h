// The kind of a file, told from its first bytes, so that a program given the wrong kind
// of file says what it got and which program takes it ("this is QuakeML, not a data file:
// make a data file of its picks with cards-import phases") instead of failing on a field.
#pragma once

#include <string>
#include <string_view>

namespace common {

enum class FileKind {
  StationXml,  // an XML document whose element is FDSNStationXML (any namespace prefix)
  QuakeMl,     // an XML document whose element is quakeml
  OtherXml,    // any other XML document
  Text,        // not XML: cards, NLLOC_OBS readings, anything else
};

// The kind of a file from its text (the first few kilobytes are enough); `root`, when not
// null, gets the name of the document element as written (empty when there is none).
// A UTF-8 byte-order mark and blanks before the first element are passed over.
FileKind file_kind(std::string_view text, std::string* root = nullptr);

// True when the text begins as an XML document does (after a byte-order mark and blanks).
bool looks_like_xml(std::string_view text);

// What to say of an XML document of this kind given where `expected` was wanted ("a
// station file"): what it is and, for the interchange formats, the command that turns it
// into the cards.
std::string other_kind_message(FileKind kind, std::string_view root, std::string_view expected);

// For a file of cards whose first line is `first_line`: when it is an XML document, the
// message of other_kind_message(), reading on through `next_line` (which appends a line
// end and the next line to its text, false at the end of the file) to the document
// element; empty for a file that is not XML.
template <class NextLine>
std::string xml_document_message(std::string_view first_line, NextLine next_line, std::string_view expected) {
  if (!looks_like_xml(first_line)) return {};
  std::string text(first_line);
  for (int n = 0; n < 200 && text.size() < 16384 && next_line(text); ++n) {
  }
  std::string root;
  const FileKind kind = file_kind(text, &root);
  return other_kind_message(kind, root, expected);
}

}  // namespace common
