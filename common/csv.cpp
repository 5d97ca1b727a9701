#include "common/csv.h"

namespace common::csv {

std::string field(std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void split(std::string_view line, std::vector<std::string>& fields) {
  // The strings of the last line are written over, so a reader that keeps its vector
  // allocates nothing for a line whose fields fit the ones before.
  std::size_t count = 0;
  const auto next_field = [&]() -> std::string& {
    if (count == fields.size()) fields.emplace_back();
    std::string& f = fields[count++];
    f.clear();
    return f;
  };
  std::string* current = &next_field();
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        *current += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        *current += c;
      }
    } else if (c == '"' && current->empty()) {
      quoted = true;
    } else if (c == ',') {
      current = &next_field();
    } else {
      *current += c;
    }
  }
  fields.resize(count);
}

}  // namespace common::csv
