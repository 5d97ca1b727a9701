// Sequential card files and output files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "cards/cards.h"
#include "cards/encoding.h"
#include "common/files.h"

namespace cards {

namespace {

// Columns of a card shown in a message; the columns of every layout lie within them.
constexpr std::size_t kShownColumns = 80;
// Text gathered before an output writes it without waiting for the next flush.
constexpr std::size_t kOutputHold = 256 * 1024;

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

std::string reason_of(int err) { return std::strerror(err); }

}  // namespace

// ---- CardReader ------------------------------------------------------------------

void CardReader::parse(const Format& f, std::initializer_list<Ref> dests) const {
  try {
    cards::read(f, card(), dests);
  } catch (const FieldError& e) {
    throw error(e.what(), e.first_column, e.last_column);
  }
}

InputError CardReader::error(const std::string& reason, int first_column, int last_column) const {
  std::string msg = name();
  if (line_number() > 0) msg += ", line " + std::to_string(line_number());
  msg += columns_text(first_column, last_column);
  msg += ": " + reason;
  if (line_number() > 0) {
    if (length() <= kShownColumns) {
      msg += "\n  card: |" + shown(card()) + "|";
    } else {
      msg += "\n  card: |" + shown(card().substr(0, kShownColumns)) + "|";
      msg += "\n  (columns 1-" + std::to_string(kShownColumns) + " shown of a line of " + std::to_string(length()) +
             " characters)";
    }
  }
  return InputError(msg);
}

InputError CardReader::end_of_file_error(const std::string& what_was_expected) const {
  std::string message =
      name() + ", line " + std::to_string(line_number() + 1) + ": end of file while reading " + what_was_expected;
  if (named_again_)
    message += "; the file was named again after a \" ***\" card, so it is read on from where the last run "
               "stopped, and nothing more of it is left";
  return InputError(message);
}

// ---- Output ----------------------------------------------------------------------

Output::~Output() {
  // Given up without close() (an exception on its way out of the program): only what was
  // flushed stays. The unfinished unit is let go, and what of it already reached a file
  // is cut off, so the file ends with the last whole unit, as after a failed write.
  pending_.clear();
  cut_back();
  close();
}

bool Output::open(const std::string& path) {
  close();
  name_ = path;
  open_error_.clear();
  error_.clear();
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    open_error_ = reason_of(errno);
    return false;
  }
  fd_ = fd;
  owned_ = true;
  return true;
}

bool Output::open_beside(const std::string& path) {
  close();
  name_ = path;
  open_error_.clear();
  error_.clear();
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return open(path);  // a device, a FIFO
  common::RunLock lock;
  std::string busy;
  if (!lock.lock(path, busy)) {
    open_error_ = busy;
    return false;
  }
  const std::string dest = common::link_destination(path);
  std::string temp;
  const int fd = common::create_beside(dest, common::replacement_mode(dest), temp);
  if (fd < 0) {
    const int err = errno;
    // A file that may be written in a directory that takes no new file: written in
    // place, as before there were files beside it.
    if ((err == EACCES || err == EPERM || err == EROFS) && !lock.made_here() && ::access(dest.c_str(), W_OK) == 0) {
      if (!open(path)) return false;
      lock_ = std::move(lock);
      return true;
    }
    open_error_ = reason_of(err);
    return false;
  }
  fd_ = fd;
  owned_ = true;
  temp_ = std::move(temp);
  dest_ = dest;
  lock_ = std::move(lock);
  return true;
}

void Output::put_in_place() {
  held_ = false;
  if (temp_.empty()) return;
  const std::string temp = std::move(temp_);
  temp_.clear();
  try {
    common::put_in_place(temp, dest_, name_);
  } catch (const common::Error& e) {
    if (error_.empty()) error_ = e.what();
    throw OutputError(e.what());
  }
}

bool Output::abandon(const std::string& keep_as) {
  kept_as_.clear();
  if (held_) {
    held_ = false;
    if (!keep_as.empty() && !pending_.empty()) {
      try {
        common::ReplacedOutput side(keep_as);
        side.write(pending_);
        side.commit();
        kept_as_ = keep_as;
      } catch (const common::Error& e) {
        if (error_.empty()) error_ = e.what();
      }
    }
    pending_.clear();
    return true;
  }
  if (temp_.empty()) return false;
  if (lock_.made_here()) {
    try {
      put_in_place();
    } catch (const OutputError&) {
      // the failure is kept; close() reports it
    }
    return false;
  }
  if (fd_ >= 0 && owned_) {
    const std::string temp = std::move(temp_);
    temp_.clear();
    // Everything the run wrote goes to the side name, the text still gathered too.
    const bool side = !keep_as.empty() && drain();
    if (::close(fd_) != 0 && side && error_.empty()) error_ = common::file_error(name_, errno);
    fd_ = -1;
    owned_ = false;
    if (side && error_.empty()) {
      try {
        common::put_in_place(temp, keep_as, keep_as);
        kept_as_ = keep_as;
      } catch (const common::Error& e) {
        error_ = e.what();  // the temporary file is removed
      }
    } else {
      ::unlink(temp.c_str());
    }
  }
  pending_.clear();
  close();
  return true;
}

void Output::attach(std::FILE* f, const std::string& name) {
  close();
  name_ = name;
  open_error_.clear();
  error_.clear();
  if (f == nullptr) return;
  std::fflush(f);
  fd_ = ::fileno(f);
  owned_ = false;
}

bool Output::close() {
  // A file never put in place belongs to a run that never started.
  if (!temp_.empty()) {
    held_ = false;
    if (abandon()) return ok();
  }
  if (fd_ < 0) {
    lock_.release();
    return ok();
  }
  held_ = false;
  drain();
  if (owned_ && ::close(fd_) != 0 && error_.empty()) error_ = common::file_error(name_, errno);
  fd_ = -1;
  owned_ = false;
  written_ = committed_ = 0;
  pending_.clear();
  at_line_start_ = true;
  lock_.release();
  return ok();
}

void Output::fail(int err) {
  if (error_.empty()) error_ = common::file_error(name_, err);
  pending_.clear();
  cut_back();
}

void Output::cut_back() {
  // What reached the file after the last flush is an unfinished unit: cut it off, so a
  // reader of the file finds whole records only.
  if (owned_ && written_ > committed_) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, off_t(committed_)) == 0)
      written_ = committed_;
  }
}

bool Output::drain() {
  if (!error_.empty()) {
    pending_.clear();
    return false;
  }
  if (held_) return true;
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
      return false;
    }
    if (n == 0) {
      fail(EIO);
      return false;
    }
    done += std::size_t(n);
    written_ += n;
  }
  pending_.clear();
  return true;
}

void Output::append(std::string_view text) {
  if (fd_ < 0 || !error_.empty() || text.empty()) return;
  if (to_utf8_)
    pending_ += cp866_to_utf8(text);
  else
    pending_.append(text);
  at_line_start_ = text.back() == '\n';
  if (pending_.size() >= kOutputHold) drain();
}

void Output::write(const Format& f, std::initializer_list<Val> values) {
  if (fd_ < 0 || !error_.empty()) return;
  if (to_utf8_) {
    scratch_.clear();
    format_into(scratch_, f, values);
    append(scratch_);
    return;
  }
  // Formatted straight behind the gathered text.
  const std::size_t before = pending_.size();
  format_into(pending_, f, values);
  if (pending_.size() > before) at_line_start_ = pending_.back() == '\n';
  if (pending_.size() >= kOutputHold) drain();
}

void Output::line(std::string_view text) {
  if (fd_ < 0 || !error_.empty()) return;
  if (to_utf8_) {
    scratch_.assign(text);
    scratch_.push_back('\n');
    append(scratch_);
    return;
  }
  pending_.append(text);
  pending_.push_back('\n');
  at_line_start_ = true;
  if (pending_.size() >= kOutputHold) drain();
}

void Output::line_unconverted(std::string_view text) {
  const bool convert = to_utf8_;
  to_utf8_ = false;
  line(text);
  to_utf8_ = convert;
}

bool Output::flush() {
  if (fd_ < 0) return ok();
  if (held_) return ok();
  if (!drain()) return false;
  committed_ = written_;
  return true;
}

void Output::check() const {
  if (!error_.empty()) throw OutputError(error_);
}

}  // namespace cards
