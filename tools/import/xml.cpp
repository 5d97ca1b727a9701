#include "tools/import/xml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "cards/encoding.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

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

XmlDocument::XmlDocument(const std::string& file, std::string text) : file_(file), text_(std::move(text)) {
  line_starts_.push_back(0);
  // Lines end with LF, CR LF or a CR alone.
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')))
      line_starts_.push_back(i + 1);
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

int XmlDocument::line_of_offset(std::ptrdiff_t offset) const {
  if (offset < 0) return 0;
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), std::size_t(offset));
  return int(it - line_starts_.begin());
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

}  // namespace cardsimport
