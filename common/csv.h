// Comma-separated text of the files written beside the cards (the pick metadata of the
// import, read back by the export): a field that holds a comma, a double quote or a
// line end is quoted, its quotes doubled; a field without them stands as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace common::csv {

// The field as it is written: quoted when it must be.
std::string field(std::string_view value);
// The fields of one line, quotes removed. A quote left open runs to the end of the line.
void split(std::string_view line, std::vector<std::string>& fields);

}  // namespace common::csv
