// Checked file input and output.
#include "common/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <streambuf>

namespace common {

namespace {

int saved_or_io(int err) { return err != 0 ? err : EIO; }

std::string dir_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally leads to when its symbolic links are followed, even when the last
// link dangles (then the file that writing through it would create).
std::string link_destination(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    std::string target(buf, std::size_t(n));
    p = target.front() == '/' ? target : dir_of(p) + "/" + target;
  }
  return p;
}

// The absolute, link-free path of a file that may not exist yet.
std::string resolved_path(const std::string& path) {
  const std::string dest = link_destination(path);
  if (char* real = ::realpath(dest.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  if (char* real = ::realpath(dir_of(dest).c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return (r == "/" ? "" : r) + "/" + base_of(dest);
  }
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dest, ec);
  return (ec ? std::filesystem::path(dest) : abs).lexically_normal().string();
}

struct Identity {
  bool exists = false;
  bool device = false;  // a character device: a terminal, /dev/null
  dev_t dev = 0;
  ino_t ino = 0;
  std::string path;  // resolved path when the file does not exist
  bool standard_output = false;
};

Identity identify(const std::string& path, int dash_fd) {
  Identity id;
  struct stat st;
  int rc;
  if (path == "-") {
    id.standard_output = dash_fd == STDOUT_FILENO;
    rc = ::fstat(dash_fd, &st);
  } else {
    rc = ::stat(path.c_str(), &st);
  }
  if (rc == 0) {
    id.exists = true;
    id.device = S_ISCHR(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
  } else if (path != "-") {
    id.path = resolved_path(path);
  }
  return id;
}

bool same(const Identity& a, const Identity& b) {
  if (a.standard_output && b.standard_output) return true;
  if (a.exists != b.exists) return false;
  if (a.exists) return a.dev == b.dev && a.ino == b.ino && !a.device;
  return !a.path.empty() && a.path == b.path;
}

}  // namespace

std::string file_error(const std::string& name, int err) { return name + ": " + std::strerror(saved_or_io(err)); }

void write_all(std::FILE* f, const void* data, std::size_t size, const std::string& name) {
  if (size == 0) return;
  errno = 0;
  if (std::fwrite(data, 1, size, f) != size) throw Error(file_error(name, errno));
}

void flush_file(std::FILE* f, const std::string& name) {
  errno = 0;
  if (std::fflush(f) != 0 || std::ferror(f)) throw Error(file_error(name, errno));
}

void close_file(std::FILE* f, const std::string& name) {
  if (f == stdout) {
    flush_file(f, name);
    return;
  }
  errno = 0;
  const bool earlier = std::ferror(f) != 0;
  const int err_before = errno;
  const int rc = std::fclose(f);
  if (rc != 0) throw Error(file_error(name, errno));
  if (earlier) throw Error(file_error(name, err_before));
}

void check_read(std::FILE* f, const std::string& name) {
  if (std::ferror(f)) throw Error(file_error(name, errno));
}

void check_stream(const std::ostream& s, const std::string& name) {
  if (s.fail()) throw Error(file_error(name, errno));
}

std::FILE* open_read(const std::string& path, std::string_view role) {
  if (path == "-") return stdin;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw Error(cannot_open(path, role, std::strerror(saved_or_io(errno))));
  struct stat st;
  if (::fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f);
    throw Error(cannot_open(path, role, std::strerror(EISDIR)));
  }
  return f;
}

std::string cannot_open(const std::string& path, std::string_view role, std::string_view reason) {
  std::string m = "cannot open ";
  if (!role.empty()) m.append("the ").append(role).append(" ");
  return m.append(path).append(": ").append(reason);
}

namespace {

// "1 MB", "64 KB" or "100 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  if (bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

std::string read_all(const std::string& path, std::size_t largest, std::string_view role) {
  const std::string the = role.empty() ? std::string() : "the " + std::string(role) + " ";
  const std::string name = path == "-" ? "standard input" : path;
  std::FILE* f = open_read(path, role);
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  errno = 0;
  while (text.size() <= largest && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (f != stdin) std::fclose(f);
  if (text.size() > largest) throw Error(the + name + " is larger than " + size_text(largest));
  if (failed) throw Error("cannot read " + the + file_error(name, err));
  return text;
}

std::string unwritable_reason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
    if (::access(path.c_str(), W_OK) != 0) return std::strerror(errno);
    return {};
  }
  if (errno != ENOENT) return std::strerror(errno);
  // A new file: its directory must take it.
  if (::access(dir_of(path).c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool same_file(const std::string& a, const std::string& b) {
  return same(identify(a, STDIN_FILENO), identify(b, STDOUT_FILENO));
}

void check_distinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  auto shown = [](const NamedFile& f) { return f.path == "-" ? std::string("standard output") : "'" + f.path + "'"; };
  std::vector<Identity> in_ids, out_ids;
  for (const NamedFile& in : inputs) in_ids.push_back(identify(in.path, STDIN_FILENO));
  for (const NamedFile& o : outputs) out_ids.push_back(identify(o.path, STDOUT_FILENO));
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].path.empty()) continue;
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      const NamedFile& in = inputs[k];
      if (in.path.empty()) continue;
      if (same(in_ids[k], out_ids[i]))
        throw Error("the " + outputs[i].role + " " + shown(outputs[i]) + " is the same file as the " + in.role + " " +
                    (in.path == "-" ? "standard input" : "'" + in.path + "'") + "; nothing was written");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (outputs[j].path.empty()) continue;
      if (same(out_ids[j], out_ids[i]))
        throw Error("the " + outputs[i].role + " " + shown(outputs[i]) + " is the same file as the " +
                    outputs[j].role + " " + shown(outputs[j]) + "; nothing was written");
    }
  }
}

// ---- ReplacedOutput ------------------------------------------------------------------

// A stream buffer writing through the C stream, remembering the reason of the first failure.
class ReplacedOutput::Buffer : public std::streambuf {
 public:
  explicit Buffer(std::FILE* f) : f_(f) {}
  int error = 0;

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    errno = 0;
    if (std::fputc(c, f_) == EOF) {
      error = saved_or_io(errno);
      return traits_type::eof();
    }
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    errno = 0;
    const std::size_t w = std::fwrite(s, 1, std::size_t(n), f_);
    if (w != std::size_t(n)) error = saved_or_io(errno);
    return std::streamsize(w);
  }
  int sync() override {
    errno = 0;
    if (std::fflush(f_) != 0) {
      error = saved_or_io(errno);
      return -1;
    }
    return 0;
  }

 private:
  std::FILE* f_;
};

ReplacedOutput::ReplacedOutput(const std::string& target) : name_(target == "-" ? "standard output" : target) {
  if (target == "-") {
    file_ = stdout;
    return;
  }
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw Error("cannot write " + file_error(target, EISDIR));
  if (exists && !S_ISREG(st.st_mode)) {
    file_ = std::fopen(target.c_str(), "wb");
    if (file_ == nullptr) throw Error("cannot write " + file_error(target, errno));
    return;
  }
  dest_ = link_destination(target);
  temp_ = dir_of(dest_) + "/." + base_of(dest_) + ".XXXXXX";
  const int fd = ::mkstemp(temp_.data());
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    throw Error("cannot write " + file_error(target, err));
  }
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    const int err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    throw Error("cannot write " + file_error(target, err));
  }
}

ReplacedOutput::~ReplacedOutput() {
  stream_.reset();
  if (committed_ || file_ == nullptr) return;
  if (file_ != stdout) std::fclose(file_);
  else std::fflush(stdout);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

std::ostream& ReplacedOutput::stream() {
  if (!stream_) {
    buffer_ = std::make_unique<Buffer>(file_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
  }
  return *stream_;
}

void ReplacedOutput::commit() {
  if (committed_) return;
  if (stream_) {
    stream_->flush();
    if (stream_->fail()) throw Error(file_error(name_, buffer_->error));
  }
  flush_file(file_, name_);
  if (file_ == stdout) {
    committed_ = true;
    return;
  }
  if (!temp_.empty() && ::fsync(fileno(file_)) != 0) throw Error(file_error(name_, errno));
  std::FILE* f = file_;
  file_ = nullptr;
  committed_ = true;  // the stream is closed below whatever happens
  try {
    close_file(f, name_);
  } catch (...) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    throw;
  }
  if (temp_.empty()) return;
  if (std::rename(temp_.c_str(), dest_.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp_.c_str());
    throw Error(file_error(name_, err));
  }
  // Make the rename itself durable.
  const int dir = ::open(dir_of(dest_).c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace common
