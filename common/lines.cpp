// The one reader of text files line by line.
#include "common/lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include "common/error.h"

namespace common {

namespace {

// Bytes taken from a file at a time.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;

}  // namespace

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  name_ = path;
  open_error_.clear();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_error_ = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    open_error_ = std::strerror(EISDIR);
    return false;
  }
  fd_ = fd;
  owned_ = true;
  // The first block is read now, so a file that opens but cannot be read (an I/O error)
  // is refused here, before any output of the run is touched.
  const int err = read_block();
  if (err != 0) {
    open_error_ = std::strerror(err);
    close();
    return false;
  }
  return true;
}

void LineReader::attach(int fd, const std::string& name) {
  close();
  name_ = name;
  open_error_.clear();
  fd_ = fd;
  owned_ = false;
}

void LineReader::open_memory(std::string_view bytes, const std::string& name) {
  close();
  name_ = name;
  open_error_.clear();
  memory_ = true;
  memory_bytes_ = bytes;
  ended_ = true;
}

bool LineReader::check_readable() {
  const int err = read_block();
  if (err == 0) return true;
  open_error_ = std::strerror(err);
  return false;
}

void LineReader::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
  owned_ = false;
  memory_ = false;
  at_start_ = true;
  after_cr_ = false;
  ended_ = false;
  has_line_end_ = true;
  number_ = 0;
  line_.clear();
  view_ = {};
  length_ = 0;
  block_.clear();
  memory_bytes_ = {};
  taken_ = 0;
}

void LineReader::swap(LineReader& o) noexcept {
  std::swap(fd_, o.fd_);
  std::swap(owned_, o.owned_);
  std::swap(memory_, o.memory_);
  std::swap(at_start_, o.at_start_);
  std::swap(after_cr_, o.after_cr_);
  std::swap(ended_, o.ended_);
  std::swap(has_line_end_, o.has_line_end_);
  name_.swap(o.name_);
  open_error_.swap(o.open_error_);
  line_.swap(o.line_);
  std::swap(view_, o.view_);
  std::swap(length_, o.length_);
  std::swap(keep_, o.keep_);
  block_.swap(o.block_);
  std::swap(memory_bytes_, o.memory_bytes_);
  std::swap(taken_, o.taken_);
  std::swap(number_, o.number_);
}

// Moves the untaken bytes to the front of the block and reads more after them.
// Returns 0, or the system's error number of a failed read.
int LineReader::read_block() {
  if (ended_ || fd_ < 0) return 0;
  block_.erase(0, taken_);
  taken_ = 0;
  const std::size_t have = block_.size();
  block_.resize(have + BLOCK_SIZE);
  ssize_t n = 0;
  do {
    n = ::read(fd_, block_.data() + have, BLOCK_SIZE);
  } while (n < 0 && errno == EINTR);
  const int err = n < 0 ? errno : 0;
  block_.resize(have + std::size_t(n < 0 ? 0 : n));
  if (n == 0) ended_ = true;
  return err;
}

bool LineReader::fill() {
  if (memory_) return false;
  const std::size_t before = block_.size() - taken_;
  const int err = read_block();
  if (err != 0)
    throw Error(name_ + ", line " + std::to_string(number_ + 1) + ": cannot be read: " + std::strerror(err));
  return block_.size() - taken_ > before;
}

// Adds bytes of the current line; those beyond keep_ are only counted. Read from memory,
// a line is one piece, and the view is kept instead of a copy.
void LineReader::take(const char* bytes, std::size_t n) {
  if (memory_) {
    view_ = std::string_view(bytes, std::min(n, keep_));
  } else if (line_.size() < keep_) {
    line_.append(bytes, std::min(n, keep_ - line_.size()));
  }
  length_ += n;
}

bool LineReader::next() {
  line_.clear();
  view_ = {};
  length_ = 0;
  if (!is_open()) return false;
  const auto bytes = [this] { return memory_ ? memory_bytes_ : std::string_view(block_); };
  if (taken_ >= bytes().size() && !fill()) return false;
  if (at_start_) {
    // A byte-order mark is no part of the first line; wait for three bytes to know.
    while (bytes().size() - taken_ < 3 && fill()) {
    }
    if (bytes().substr(taken_, 3) == "\xEF\xBB\xBF") taken_ += 3;
    at_start_ = false;
    if (taken_ >= bytes().size() && !fill()) return false;
  }
  if (after_cr_) {
    after_cr_ = false;
    if (bytes()[taken_] == '\n') {
      ++taken_;
      if (taken_ >= bytes().size() && !fill()) return false;
    }
  }
  // The line is taken from the block up to its end; a line longer than the block is
  // gathered piece by piece.
  has_line_end_ = true;
  for (;;) {
    const std::string_view block = bytes();
    const char* begin = block.data() + taken_;
    const std::size_t left = block.size() - taken_;
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', left));
    const std::size_t span = lf != nullptr ? std::size_t(lf - begin) : left;
    const char* cr = static_cast<const char*>(std::memchr(begin, '\r', span));
    if (cr != nullptr) {
      // CR LF, or a CR alone ending the line.
      take(begin, std::size_t(cr - begin));
      taken_ += std::size_t(cr - begin) + 1;
      if (taken_ < block.size()) {
        if (block[taken_] == '\n') ++taken_;
      } else {
        after_cr_ = true;
      }
      break;
    }
    take(begin, span);
    taken_ += span;
    if (lf != nullptr) {
      ++taken_;
      break;
    }
    if (!fill()) {  // the last line has no line end
      has_line_end_ = false;
      break;
    }
  }
  ++number_;
  return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  LineReader in;
  in.keep(std::numeric_limits<std::size_t>::max());
  in.open_memory(text, "");
  std::vector<std::string_view> lines;
  while (in.next()) lines.push_back(in.line());
  return lines;
}

}  // namespace common
