// Sequential card files and output files.
#include <cstdio>
#include <string>

#include "cards/cards.h"

namespace cards {

namespace {

// Reads text files card by card and writes records to a file opened here or to a stream handed in.
// CardReader::next() loads one line into line_, parse() runs that line through a compiled list,
// and error() adds the file name, line number and card text to a failure. Output::write() formats
// into buffer_ before passing the bytes on in one call. Its owned_ flag decides whether close()
// closes the stream or only flushes it.
inline int get_byte(std::FILE* f) {
#if defined(__unix__) || defined(__APPLE__)
  return getc_unlocked(f);
#else
  return std::getc(f);
#endif
}

// The card as it is shown in a message: control characters become '?'.
std::string shown(std::string_view card) {
  std::string s;
  s.reserve(card.size());
  for (char c : card) {
    unsigned char u = static_cast<unsigned char>(c);
    s.push_back(u < 0x20 || u == 0x7f ? '?' : c);
  }
  return s;
}

std::string columns_text(int first, int last) {
  if (first <= 0) return {};
  if (last <= first) return ", column " + std::to_string(first);
  return ", columns " + std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

// ---- CardReader ------------------------------------------------------------------

CardReader::~CardReader() { close(); }

// A failed open still leaves the new name_ with line number 0, so error() then gives the name
// without a line or a card.
bool CardReader::open(const std::string& path) {
  close();
  name_ = path;
  line_number_ = 0;
  line_.clear();
  file_ = std::fopen(path.c_str(), "rb");
  return file_ != nullptr;
}

void CardReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool CardReader::next() {
  line_.clear();
  if (file_ == nullptr) return false;
  int ch = get_byte(file_);
  // Only an end of file before the first byte means no more cards: an empty line counts as a card,
  // and so does a last line without its newline.
  if (ch == EOF) return false;
  // The bytes go through a small block, appended to the line when full or at its end.
  char block[256];
  std::size_t n = 0;
  while (ch != EOF && ch != '\n') {
    block[n++] = static_cast<char>(ch);
    if (n == sizeof block) {
      line_.append(block, n);
      n = 0;
    }
    ch = get_byte(file_);
  }
  line_.append(block, n);
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  ++line_number_;
  return true;
}

void CardReader::parse(const Format& f, std::initializer_list<Ref> dests) const {
  try {
    cards::read(f, line_, dests);
  } catch (const FieldError& e) {
    throw error(e.what(), e.first_column, e.last_column);
  }
}

InputError CardReader::error(const std::string& reason, int first_column, int last_column) const {
  std::string msg = name_;
  if (line_number_ > 0) msg += ", line " + std::to_string(line_number_);
  msg += columns_text(first_column, last_column);
  msg += ": " + reason;
  if (line_number_ > 0) msg += "\n  card: |" + shown(line_) + "|";
  return InputError(msg);
}

InputError CardReader::end_of_file_error(const std::string& what_was_expected) const {
  return InputError(name_ + ", line " + std::to_string(line_number_ + 1) + ": end of file while reading " +
                    what_was_expected);
}

// ---- Output ----------------------------------------------------------------------

Output::~Output() { close(); }

bool Output::open(const std::string& path) {
  close();
  name_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  owned_ = file_ != nullptr;
  return file_ != nullptr;
}

void Output::attach(std::FILE* f, const std::string& name) {
  // Must come first, while file_ and owned_ still describe the previous stream.
  close();
  file_ = f;
  owned_ = false;
  name_ = name;
}

void Output::close() {
  if (file_ == nullptr) return;
  if (owned_)
    std::fclose(file_);
  else
    std::fflush(file_);
  file_ = nullptr;
  owned_ = false;
}

void Output::write(const Format& f, std::initializer_list<Val> values) {
  buffer_.clear();
  format_into(buffer_, f, values);
  if (file_ != nullptr && !buffer_.empty()) {
    std::fwrite(buffer_.data(), 1, buffer_.size(), file_);
    // A list that stops at '$' can leave the last line open, which makes this false.
    at_line_start_ = buffer_.back() == '\n';
  }
}

void Output::line(std::string_view text) {
  if (file_ == nullptr) return;
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), file_);
  std::fputc('\n', file_);
  at_line_start_ = true;
}

void Output::flush() {
  if (file_ != nullptr) std::fflush(file_);
}

}  // namespace cards
