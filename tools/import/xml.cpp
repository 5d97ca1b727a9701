#include "tools/import/xml.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cards/encoding.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

// Whether a line ends at text[i]: LF, the LF of CR LF, or a CR alone.
bool line_break(std::string_view text, std::size_t i) {
  return text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
}

// The offset of the first entity reference that is none of XML's five predefined ones
// (&amp; &lt; &gt; &quot; &apos;) or a character reference, outside comments and CDATA
// sections; npos when there is none. Such a reference names an entity of a document
// type, which is not read: its text would be lost or kept as "&name;".
std::size_t unknown_entity(std::string_view text, std::string& name) {
  for (std::size_t p = 0; p < text.size(); ++p) {
    if (text[p] == '<') {
      if (text.compare(p, 4, "<!--") == 0) {
        p = text.find("-->", p + 4);
      } else if (text.compare(p, 9, "<![CDATA[") == 0) {
        p = text.find("]]>", p + 9);
      }
      if (p == std::string_view::npos) return p;
      continue;
    }
    if (text[p] != '&') continue;
    const std::size_t semicolon = text.find(';', p + 1);
    name = std::string(text.substr(p + 1, semicolon == std::string_view::npos ? 16 : std::min<std::size_t>(semicolon - p - 1, 16)));
    if (name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos") continue;
    if (!name.empty() && name[0] == '#') continue;  // a character reference; the parser checks it
    return p;
  }
  return std::string_view::npos;
}

}  // namespace

XmlDocument::XmlDocument(const std::string& file, std::string text)
    : file_(file), text_(std::move(text)), pieces_{XmlPiece{}} {
  index_lines();
  std::string entity;
  if (const std::size_t at = unknown_entity(text_, entity); at != std::string::npos)
    throw ImportError(file + ":" + std::to_string(line_of_offset(std::ptrdiff_t(at))) + ": the entity reference &" +
                      entity + "; is none of XML's five (&amp; &lt; &gt; &quot; &apos;); entities declared in a "
                      "document type are not read");
  const pugi::xml_parse_result r = doc_.load_buffer_inplace(text_.data(), text_.size(), pugi::parse_default);
  if (!r) {
    throw ImportError(file + ":" + std::to_string(line_of_offset(r.offset)) + ": not well-formed XML: " +
                      r.description());
  }
  if (!doc_.document_element()) throw ImportError(file + ":1: not well-formed XML: no element");
}

XmlDocument::XmlDocument(const std::string& file, std::string buffer, std::vector<XmlPiece> pieces,
                         pugi::xml_encoding encoding)
    : file_(file), text_(std::move(buffer)), pieces_(std::move(pieces)) {
  index_lines();
  const pugi::xml_parse_result r =
      doc_.load_buffer_inplace(text_.data(), text_.size(), pugi::parse_default, encoding);
  if (!r || !doc_.document_element())
    throw ImportError(file + ":" + std::to_string(line_of_offset(r.offset)) + ": not well-formed XML");
}

void XmlDocument::index_lines() {
  line_starts_.push_back(0);
  // Lines end with LF, CR LF or a CR alone.
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (line_break(text_, i)) line_starts_.push_back(i + 1);
}

int XmlDocument::line_of_offset(std::ptrdiff_t offset) const {
  if (offset < 0) return 0;
  const std::size_t at = std::size_t(offset);
  const auto piece = std::upper_bound(pieces_.begin(), pieces_.end(), at, [](std::size_t o, const XmlPiece& p) {
                       return o < p.buffer_start;
                     }) - 1;
  const auto starts = [&](std::size_t o) {
    return std::upper_bound(line_starts_.begin(), line_starts_.end(), o) - line_starts_.begin();
  };
  return piece->line + int(starts(at) - starts(piece->buffer_start));
}

int XmlDocument::line(pugi::xml_node node) const { return line_of_offset(node.offset_debug()); }

std::string XmlDocument::where(pugi::xml_node node) const { return file_ + ":" + std::to_string(line(node)); }

std::string_view local_name(pugi::xml_node node) {
  std::string_view n = node.name();
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view name) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && local_name(c) == name) out.push_back(c);
  return out;
}

std::string trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

std::optional<std::string> child_text(pugi::xml_node node, std::string_view name) {
  const pugi::xml_node c = child(node, name);
  if (!c) return std::nullopt;
  return trim(c.child_value());
}

std::optional<std::string> value_text(pugi::xml_node node, std::string_view name) {
  const pugi::xml_node c = child(node, name);
  if (!c) return std::nullopt;
  return child_text(c, "value");
}

std::optional<double> number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  if (end != text->c_str() + text->size() || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
  // strtod also takes hexadecimal numbers and "inf"; XML numbers are decimal.
  if (text->find_first_of("xXnN") != std::string::npos) return std::nullopt;
  return v;
}

std::string utf8_text(const std::string& file, std::string text) {
  bool big = false;
  std::size_t start = 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  if (text.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    start = 2;
  } else if (text.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    start = 2;
    big = true;
  } else if (text.size() >= 2 && byte(0) == '<' && byte(1) == 0) {
  } else if (text.size() >= 2 && byte(0) == 0 && byte(1) == '<') {
    big = true;
  } else {
    return text;
  }
  std::optional<std::string> converted = cards::utf16_to_utf8(std::string_view(text).substr(start), big);
  if (!converted) throw ImportError(file + ": UTF-16 text cut in the middle of a character or with a lone surrogate");
  std::string out = std::move(*converted);
  // The declaration still names UTF-16: the parser takes the bytes as they now are.
  const std::size_t decl = out.find("encoding=");
  if (out.compare(0, 5, "<?xml") == 0 && decl != std::string::npos && decl < out.find("?>")) {
    const std::size_t q = decl + 9;
    const std::size_t end = q < out.size() ? out.find(out[q], q + 1) : std::string::npos;
    if (end != std::string::npos) out.replace(q + 1, end - q - 1, "UTF-8");
  }
  return out;
}

namespace {

// Lines of a text counted forward from its start.
struct LineCursor {
  std::string_view text;
  std::size_t at = 0;
  int line = 1;
  int line_at(std::size_t pos) {
    for (; at < pos; ++at)
      if (line_break(text, at)) ++line;
    return line;
  }
};

// The offset after the '>' of the tag starting at `p`, quoted values skipped; npos for a
// tag cut off or holding a '<'.
std::size_t tag_end(std::string_view text, std::size_t p) {
  for (std::size_t i = p + 1; i < text.size(); ++i) {
    if (text[i] == '"' || text[i] == '\'') {
      i = text.find(text[i], i + 1);
      if (i == std::string_view::npos) return i;
    } else if (text[i] == '>') {
      return i + 1;
    } else if (text[i] == '<') {
      return std::string_view::npos;
    }
  }
  return std::string_view::npos;
}

// The name of the start tag at `p`.
std::string_view tag_name(std::string_view text, std::size_t p) {
  const std::size_t end = text.find_first_of(" \t\r\n/>", p + 1);
  return text.substr(p + 1, end == std::string_view::npos ? std::string_view::npos : end - p - 1);
}

// Whether the text is UTF-8 to pugixml as it is to read_in_parts: no NUL among the first
// bytes and a declaration, if any, of UTF-8.
bool utf8_document(std::string_view text) {
  for (std::size_t i = 0; i < 4 && i < text.size(); ++i)
    if (text[i] == 0) return false;
  const std::size_t start = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (text.compare(start, 5, "<?xml") != 0) return true;
  const std::size_t end = text.find("?>", start);
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = text.substr(start, end - start);
  const std::size_t encoding = declaration.find("encoding");
  if (encoding == std::string_view::npos) return true;
  const std::size_t quote = declaration.find_first_of("\"'", encoding);
  if (quote == std::string_view::npos) return false;
  const std::size_t close = declaration.find(declaration[quote], quote + 1);
  if (close == std::string_view::npos) return false;
  std::string name(declaration.substr(quote + 1, close - quote - 1));
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name == "utf-8";
}

// The most bytes of the two start tags around each part.
constexpr std::size_t MAX_ANCESTOR_TAGS = 65536;

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

bool read_in_parts(const std::string& file, std::string_view text,
                   const std::function<void(const XmlDocument& part, pugi::xml_node child, int place)>& part,
                   const std::function<void(const XmlDocument& outline)>& outline) {
  constexpr std::size_t npos = std::string_view::npos;
  std::string entity;
  if (!utf8_document(text) || unknown_entity(text, entity) != npos) return false;
  LineCursor lines{text};
  int level = 0;  // elements open
  bool root_closed = false;
  std::string_view root_tag, child_tag, root_name, child_name;
  int root_line = 0, child_line = 0, place = -1;
  std::size_t stretch = 0;  // where the stretch of the child's contents being gathered begins
  // The outline: the text but the contents of the document element's children.
  std::string outline_text;
  std::vector<XmlPiece> outline_pieces;
  std::size_t kept = 0;  // where the outline's stretch being gathered begins
  int kept_line = 1;
  const auto keep = [&](std::size_t end) {
    outline_pieces.push_back({outline_text.size(), kept_line});
    outline_text.append(text.substr(kept, end - kept));
  };
  // The stretch [stretch, end) of the child's contents, with the start tags of the child
  // and of the document element around it.
  const auto read_stretch = [&](std::size_t end) {
    const std::string_view contents = text.substr(stretch, end - stretch);
    if (!blank(contents)) {
      std::vector<XmlPiece> pieces = {{0, root_line},
                                      {root_tag.size(), child_line},
                                      {root_tag.size() + child_tag.size(), lines.line_at(stretch)}};
      std::string buffer;
      buffer.reserve(root_tag.size() + child_tag.size() + contents.size() + child_name.size() + root_name.size() + 6);
      buffer.append(root_tag).append(child_tag).append(contents);
      buffer.append("</").append(child_name).append(">").append("</").append(root_name).append(">");
      const XmlDocument doc(file, std::move(buffer), std::move(pieces));
      part(doc, doc.root().first_child(), place);
    }
    stretch = end;
  };
  std::size_t i = 0;
  while ((i = text.find('<', i)) != npos) {
    const std::size_t lt = i;
    std::size_t end = npos;
    if (text.compare(lt, 4, "<!--") == 0) {
      if ((end = text.find("-->", lt + 4)) != npos) end += 3;
    } else if (text.compare(lt, 9, "<![CDATA[") == 0) {
      if (level > 0 && (end = text.find("]]>", lt + 9)) != npos) end += 3;
    } else if (text.compare(lt, 2, "<?") == 0) {
      if ((end = text.find("?>", lt + 2)) != npos) end += 2;
    } else if (text.compare(lt, 2, "<!") == 0) {
      // A document type without internal declarations (those are refused by the whole
      // document's reading, with their messages).
      end = level == 0 ? tag_end(text, lt) : npos;
      if (end != npos && text.substr(lt, end - lt).find('[') != npos) end = npos;
    } else if (text.compare(lt, 2, "</") == 0) {
      if (level == 0 || (end = text.find('>', lt)) == npos) return false;
      ++end;
      if (level == 2) {
        read_stretch(lt);
        kept = lt;
        kept_line = lines.line_at(lt);
      }
      if (--level == 0) root_closed = true;
      if (level == 2) read_stretch(end);
    } else {
      if ((end = tag_end(text, lt)) == npos) return false;
      const bool empty = text[end - 2] == '/';
      const std::string_view name = tag_name(text, lt);
      if (name.empty()) return false;
      if (level == 0) {
        if (root_closed) return false;
        root_tag = text.substr(lt, end - lt);
        root_name = name;
        root_line = lines.line_at(lt);
        if (empty) root_closed = true;
        else level = 1;
      } else if (level == 1) {
        ++place;
        if (!empty) {
          // Start tags that every part repeats are short; long ones are read whole.
          if (root_tag.size() + end - lt > MAX_ANCESTOR_TAGS) return false;
          child_tag = text.substr(lt, end - lt);
          child_name = name;
          child_line = lines.line_at(lt);
          keep(end);
          stretch = end;
          level = 2;
        }
      } else if (!empty) {
        ++level;
      } else if (level == 2) {
        read_stretch(end);
      }
    }
    if (end == npos) return false;
    i = end;
  }
  if (level != 0 || root_tag.empty()) return false;
  keep(text.size());
  outline(XmlDocument(file, std::move(outline_text), std::move(outline_pieces), pugi::encoding_auto));
  return true;
}

}  // namespace cardsimport
