// Line-by-line reading of the export's input files.
#include <cerrno>
#include <cstring>
#include <string>

#include "tools/export/export.h"

namespace catexport {

namespace {
constexpr std::size_t BUFFER_SIZE = 1 << 16;
constexpr std::size_t ECHO_COLUMNS = 80;
}  // namespace

LineReader::~LineReader() {
  if (file_ && owned_) std::fclose(file_);
}

void LineReader::open(const std::string& path, const std::string& what) {
  name_ = path == "-" ? "standard input" : path;
  if (path == "-") {
    file_ = stdin;
    owned_ = false;
  } else {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw FatalError("cannot open the " + what + " " + path + ": " + std::strerror(errno));
    owned_ = true;
  }
  buffer_.resize(BUFFER_SIZE);
  refill();
  skip_byte_order_mark();
}

void LineReader::open_memory(std::string_view bytes, const std::string& name) {
  name_ = name;
  data_ = bytes.data();
  pos_ = 0;
  end_ = bytes.size();
  skip_byte_order_mark();
}

void LineReader::skip_byte_order_mark() {
  if (end_ - pos_ >= 3 && std::memcmp(data_ + pos_, "\xEF\xBB\xBF", 3) == 0) pos_ += 3;
}

bool LineReader::refill() {
  if (!file_) return false;
  const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (n == 0) {
    if (std::ferror(file_))
      throw FatalError("cannot read " + name_ +
                       (number_ == 0 ? std::string(" at its beginning") : " after line " + std::to_string(number_)) +
                       ": " + std::strerror(errno));
    return false;
  }
  data_ = buffer_.data();
  pos_ = 0;
  end_ = n;
  return true;
}

bool LineReader::next() {
  if (at_end_) return false;
  line_.clear();
  length_ = 0;
  bool any = false;
  for (;;) {
    if (pos_ == end_ && !refill()) {
      at_end_ = true;
      if (!any) return false;
      has_line_end_ = false;
      ++number_;
      return true;
    }
    // Scan the buffered bytes for the line end in one go.
    const char* begin = data_ + pos_;
    const char* stop = data_ + end_;
    const char* p = begin;
    while (p != stop && *p != '\n' && *p != '\r') ++p;
    const std::size_t n = std::size_t(p - begin);
    if (line_.size() < keep_) line_.append(begin, std::min(n, keep_ - line_.size()));
    length_ += n;
    pos_ += n;
    any = true;
    if (p == stop) continue;
    const char end_char = *p;
    ++pos_;
    if (end_char == '\r') {  // CR LF, or a lone CR (old line ends)
      if (pos_ == end_) refill();
      if (pos_ != end_ && data_[pos_] == '\n') ++pos_;
    }
    has_line_end_ = true;
    ++number_;
    return true;
  }
}

std::string echo(std::string_view line, std::size_t full_length) {
  if (full_length <= ECHO_COLUMNS && line.size() <= ECHO_COLUMNS) return std::string(line);
  return std::string(line.substr(0, ECHO_COLUMNS)) + "... (a line of " + std::to_string(full_length) +
         " characters, the first 80 shown)";
}

}  // namespace catexport
