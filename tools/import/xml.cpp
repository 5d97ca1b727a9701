#include "tools/import/xml.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/import/import.h"

namespace cardsimport {

XmlDocument::XmlDocument(const std::string& file, std::string text) : file_(file), text_(std::move(text)) {
  line_starts_.push_back(0);
  // Lines end with LF, CR LF or a CR alone.
  for (std::size_t i = 0; i < text_.size(); ++i)
    if (text_[i] == '\n' || (text_[i] == '\r' && (i + 1 == text_.size() || text_[i + 1] != '\n')))
      line_starts_.push_back(i + 1);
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

}  // namespace cardsimport
