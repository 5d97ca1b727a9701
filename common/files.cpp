// Checked file input and output.
#include "common/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <streambuf>

namespace common {

namespace {

// A failing library call may leave errno at 0; EIO then stands in, so that the message still names
// a failure.
int saved_or_io(int err) { return err != 0 ? err : EIO; }

// Works on the text alone, without asking the disk: "a/b" gives "a", "/b" gives "/" and "b" gives
// ".".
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

}  // namespace

// The file a path finally leads to when its symbolic links are followed, even when the last
// link dangles (then the file that writing through it would create).
std::string link_destination(const std::string& path) {
  std::string p = path;
  // The limit ends a circle of links, which would otherwise be followed for ever; the path reached
  // by then is returned as it is.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
    if (n <= 0) break;
    // readlink() writes no terminating null, so the length has to come from n.
    std::string target(buf, std::size_t(n));
    // A relative target counts from the directory of the link, not from the working directory: a
    // link "a/b" to "../c" becomes "a/../c".
    p = target.front() == '/' ? target : dir_of(p) + "/" + target;
  }
  return p;
}

namespace {

// The absolute, link-free path of a file that may not exist yet.
std::string resolved_path(const std::string& path) {
  const std::string dest = link_destination(path);
  if (char* real = ::realpath(dest.c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return r;
  }
  // realpath() fails for a file that is not there, so its directory is resolved and the name put
  // back. The root is turned into an empty string to give "/x" and not "//x".
  if (char* real = ::realpath(dir_of(dest).c_str(), nullptr)) {
    std::string r = real;
    std::free(real);
    return (r == "/" ? "" : r) + "/" + base_of(dest);
  }
  // With no directory to resolve, only the text is tidied: "." and ".." are removed without
  // following links.
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(dest, ec);
  return (ec ? std::filesystem::path(dest) : abs).lexically_normal().string();
}

// What decides whether two paths are one file, filled by identify() and compared by same(). `dev`
// and `ino` belong to the file when `exists` is set, but to its directory when `dir_known` is.
struct Identity {
  bool exists = false;
  bool device = false;  // a character device: a terminal, /dev/null
  dev_t dev = 0;
  ino_t ino = 0;
  // A file that does not exist yet: its directory (device and inode, when it exists) and
  // its name there; the resolved path when the directory is not there either.
  bool dir_known = false;
  std::string path;
  bool standard_output = false;
};

// `dash_fd` is the descriptor that "-" stands for, so the caller settles whether it means standard
// input or standard output. stat() follows links, so two links to one file get the same identity.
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
    // A file not yet made has no inode; the inode of its directory and its name there take that
    // place, so "x/new" and "x/../x/new" still compare equal.
    const std::string dest = link_destination(path);
    struct stat dir;
    if (::stat(dir_of(dest).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode)) {
      id.dir_known = true;
      id.dev = dir.st_dev;
      id.ino = dir.st_ino;
      id.path = base_of(dest);
    } else {
      id.path = resolved_path(path);
    }
  }
  return id;
}

bool same(const Identity& a, const Identity& b) {
  // Tested first, because two outputs on standard output clash even when it is a terminal, which
  // the device test below would let pass.
  if (a.standard_output && b.standard_output) return true;
  if (a.exists != b.exists) return false;
  // A character device is not counted as the same file: a terminal may serve as input and output
  // at once, and /dev/null may take several outputs.
  if (a.exists) return a.dev == b.dev && a.ino == b.ino && !a.device;
  if (a.dir_known != b.dir_known) return false;
  // An empty path ends up here with an empty name and must not match another empty one.
  if (a.dir_known) return a.dev == b.dev && a.ino == b.ino && a.path == b.path && !a.path.empty();
  return !a.path.empty() && a.path == b.path;
}

// When this run began: a temporary file last changed before it cannot be one of ours.
const struct timespec run_start = [] {
  struct timespec t {};
  ::clock_gettime(CLOCK_REALTIME, &t);
  return t;
}();

bool before_run_start(const struct timespec& t) {
  return t.tv_sec < run_start.tv_sec || (t.tv_sec == run_start.tv_sec && t.tv_nsec < run_start.tv_nsec);
}

// Whether a directory entry is a temporary file of `base` in our pattern.
bool temporary_of(const std::string& entry, const std::string& base) {
  // For the base "a.txt" the prefix is ".a.txt.tmp.", 11 characters, so an entry must have 17. The
  // last six are what mkostemp() puts for the X's in create_beside(), letters and digits.
  const std::string prefix = "." + base + ".tmp.";
  if (entry.size() != prefix.size() + 6 || entry.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(entry[i]);
    if (!std::isalnum(c)) return false;
  }
  return true;
}

// Removes the temporary files of `dest` that an interrupted run left behind: files of our
// pattern, regular, ours, older than this run and locked by nobody.
void remove_leftovers(const std::string& dest) {
  const std::string dir = dir_of(dest);
  const std::string base = base_of(dest);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const struct dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (!temporary_of(entry, base)) continue;
    const std::string path = dir + "/" + entry;
    // O_NOFOLLOW refuses a symbolic link of that name, and O_NONBLOCK keeps the open from waiting
    // on a named pipe.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // A running writer holds the lock that create_beside() took, so a lock that can be had marks
    // an abandoned file. The lstat() comes after the lock to check that the name still leads to
    // the file that was opened, since unlink() goes by name.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && before_run_start(st.st_mtim) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev &&
        now.st_ino == st.st_ino)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

// The process that holds a flock on the file of `fd`, from the system's list of locks; 0
// when it is not listed.
long lock_holder(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return 0;
  std::ifstream locks("/proc/locks");
  char want[64];
  // The list names a file by its device numbers in hexadecimal and its inode in decimal: device 8,
  // 1 with inode 56789 is "08:01:56789".
  std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:56789 0 EOF"
    char kind[16], mode[16], access[16], file[64];
    long pid = 0;
    if (line.find("->") != std::string::npos) continue;  // a waiter, not the holder
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // The widths are one less than the arrays, which leaves room for the terminating null.
    if (std::sscanf(line.c_str() + colon + 1, "%15s %15s %15s %ld %63s", kind, mode, access, &pid, file) != 5) continue;
    if (std::string(kind) == "FLOCK" && std::string(file) == want) return pid;
  }
  return 0;
}

}  // namespace

// Throws only when lock() finds another holder. A path that has nothing to lock or cannot be
// opened still gives an object, one that holds no lock.
RunLock::RunLock(const std::string& path) {
  std::string reason;
  if (!lock(path, reason)) throw Error(path + " is " + reason + "; nothing was written");
}

namespace {

// The files this process holds run locks on: a second lock of the program on one of them
// (the alias table read under its lock and then replaced) is the same run's.
std::vector<std::pair<dev_t, ino_t>>& held_by_us() {
  // Keyed by device and inode, because one file can be reached by several paths. lock() adds an
  // entry and release() takes it out.
  static std::vector<std::pair<dev_t, ino_t>> held;
  return held;
}

}  // namespace

// Lets go of a lock held before, then tries without waiting. False means that another run has the
// file, with the wording in `reason`; true also covers the cases where no lock is taken, and then
// fd_ stays negative.
bool RunLock::lock(const std::string& path, std::string& reason) {
  release();
  if (path.empty() || path == "-") return true;
  const std::string dest = link_destination(path);
  struct stat st;
  int fd = -1;
  if (::stat(dest.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return true;
    fd = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
  } else if (errno == ENOENT) {
    // A missing file is made empty so that there is something to lock. O_EXCL shows who made it:
    // if another run was faster, the open fails with EEXIST and that run's file is opened without
    // being noted in created_.
    fd = ::open(dest.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
      created_ = dest;
    else if (errno == EEXIST)
      fd = ::open(dest.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return true;  // not readable: the lock is left to the writers that can open it
  struct stat mine;
  if (::fstat(fd, &mine) == 0) {
    // flock() treats a second open of the file as a rival even within one process, so the run
    // would be refused its own file. The object returns without a lock of its own, and the lock
    // lasts as long as the object that took it first.
    for (const auto& [dev, ino] : held_by_us())
      if (dev == mine.st_dev && ino == mine.st_ino) {
        ::close(fd);
        created_.clear();
        return true;
      }
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const long pid = lock_holder(fd);
    reason = "in use by another run";
    // The number is only a help: when the holder is not found in the list, the message goes
    // without it.
    if (pid > 0) reason += " (process " + std::to_string(pid) + ")";
    ::close(fd);
    created_.clear();  // the holder opened it first: it is the holder's now
    return false;
  }
  // From here on the object owns the lock; the descriptor and the entry in the list are set
  // together, and release() undoes both.
  fd_ = fd;
  dev_ = mine.st_dev;
  ino_ = mine.st_ino;
  held_by_us().emplace_back(dev_, ino_);
  return true;
}

RunLock::RunLock(RunLock&& other) noexcept
    : fd_(other.fd_), dev_(other.dev_), ino_(other.ino_), created_(std::move(other.created_)) {
  // The descriptor now has one owner; with -1 the source's release() does nothing. The list goes
  // by file and not by object, so it needs no change.
  other.fd_ = -1;
  other.created_.clear();
}

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  // Without this test a self-assignment would release the lock and then copy the emptied members.
  if (this != &other) {
    release();
    fd_ = other.fd_;
    dev_ = other.dev_;
    ino_ = other.ino_;
    created_ = std::move(other.created_);
    other.fd_ = -1;
    other.created_.clear();
  }
  return *this;
}

// True while the name still leads to the very file this lock created and that file is empty. Once
// an output has been renamed over it the inode differs, and release() leaves the new file alone.
bool RunLock::made_here() const {
  if (fd_ < 0 || created_.empty()) return false;
  struct stat mine, now;
  return ::fstat(fd_, &mine) == 0 && ::lstat(created_.c_str(), &now) == 0 && mine.st_dev == now.st_dev &&
         mine.st_ino == now.st_ino && now.st_size == 0;
}

// A second call does nothing, since fd_ is negative by then. The descriptor is closed last:
// made_here() needs it open, and closing it gives up the lock.
void RunLock::release() {
  if (fd_ < 0) return;
  // The file made to carry the lock goes when nothing took its place and it is empty.
  if (made_here()) ::unlink(created_.c_str());
  auto& held = held_by_us();
  for (auto it = held.begin(); it != held.end(); ++it)
    if (it->first == dev_ && it->second == ino_) {
      held.erase(it);
      break;
    }
  ::close(fd_);
  fd_ = -1;
  created_.clear();
}

mode_t replacement_mode(const std::string& dest) {
  struct stat st;
  // The replacement keeps the permissions of the file it replaces, with the set-id and sticky
  // bits.
  if (::stat(dest.c_str(), &st) == 0) return st.st_mode & 07777;
  // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of 022
  // gives a new file 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The temporary file lies in the directory of `dest` because a rename works only within one file
// system. Returns the open descriptor with the name in `temp`, or -1 with errno set and `temp`
// empty.
int create_beside(const std::string& dest, mode_t mode, std::string& temp) {
  remove_leftovers(dest);
  temp = dir_of(dest) + "/." + base_of(dest) + ".tmp.XXXXXX";
  // mkostemp() writes the real name over the X's in `temp`. It creates the file with mode 0600,
  // hence the fchmod() below.
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    temp.clear();
    errno = err;
    return -1;
  }
  ::fchmod(fd, mode);
  ::flock(fd, LOCK_EX | LOCK_NB);  // a fresh file: nobody else holds it
  // The lock lasts while this descriptor is open and keeps the remove_leftovers() of other runs
  // off the file.
  return fd;
}

// rename() swaps the file in one step, so a reader of `dest` sees either the old content or the
// new, whole. When it fails, the temporary file is removed and `dest` stays as it was.
void put_in_place(const std::string& temp, const std::string& dest, const std::string& name) {
  if (std::rename(temp.c_str(), dest.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    throw Error(file_error(name, err));
  }
  // Make the rename itself durable.
  const int dir = ::open(dir_of(dest).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string file_error(const std::string& name, int err) { return name + ": " + std::strerror(saved_or_io(err)); }

void write_all(std::FILE* f, const void* data, std::size_t size, const std::string& name) {
  if (size == 0) return;
  // Cleared so that a failure that sets no errno is reported as EIO and not with the reason of
  // some earlier call.
  errno = 0;
  if (std::fwrite(data, 1, size, f) != size) throw Error(file_error(name, errno));
}

void flush_file(std::FILE* f, const std::string& name) {
  errno = 0;
  // ferror() catches a write that failed earlier, which a flush with nothing left to write would
  // not report.
  if (std::fflush(f) != 0 || std::ferror(f)) throw Error(file_error(name, errno));
}

void close_file(std::FILE* f, const std::string& name) {
  // Standard output is only flushed, since the rest of the program may still write to it.
  if (f == stdout) {
    flush_file(f, name);
    return;
  }
  errno = 0;
  const bool earlier = std::ferror(f) != 0;
  const int err_before = errno;
  // fclose() writes out what is still buffered, so a full disk may show only here. The stream's
  // own error flag had to be read before, as `f` is gone afterwards.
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
  // fopen() opens a directory for reading without complaint and only the first read fails; asking
  // here reports it as a file that cannot be opened.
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
  // Only whole multiples get the larger unit: 65536 is "64 KB", but 1536 is "1536 bytes".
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
  // The loop ends with the block that takes the text past `largest`, so an endless input adds at
  // most one buffer beyond it. A text of exactly `largest` bytes is read once more, meets the end
  // and is accepted.
  errno = 0;
  while (text.size() <= largest && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  // Kept now, because fclose() may change errno.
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
  // Only a missing file is judged by its directory; another failure, such as a path that leads
  // through a plain file, is itself the reason.
  if (errno != ENOENT) return std::strerror(errno);
  // A new file: its directory must take it.
  if (::access(dir_of(path).c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
  return {};
}

bool stdin_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

bool same_file(const std::string& a, const std::string& b) {
  // The order of the arguments matters for "-": it is standard input as `a` and standard output as
  // `b`.
  return same(identify(a, STDIN_FILENO), identify(b, STDOUT_FILENO));
}

void check_distinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs) {
  auto shown = [](const NamedFile& f) { return f.path == "-" ? std::string("standard output") : "'" + f.path + "'"; };
  // The identities keep the index of their file, and the disk is asked once for each. Inputs are
  // not compared with one another, so two of them may be the same file.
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
    // Taking only j < i compares each pair of outputs once.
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
  // No put area is set up, so single characters go to overflow() and longer runs to xsputn(), and
  // the buffering is left to the C stream. The buffer does not own `f`.
  explicit Buffer(std::FILE* f) : f_(f) {}
  int error = 0;

 protected:
  int_type overflow(int_type c) override {
    // An end-of-file argument means that there is no character to write; the answer must differ
    // from eof, which would signal a failure.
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

// Standard output and existing targets that are neither regular files nor directories are written
// directly and leave temp_ empty, which the other methods test. Otherwise the text goes to a
// temporary file, and the target changes only in commit().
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
  lock_ = RunLock(target);
  // The rename must hit the file at the end of the links; done on `target` itself it would replace
  // the link.
  dest_ = link_destination(target);
  const int fd = create_beside(dest_, replacement_mode(dest_), temp_);
  if (fd < 0) throw Error("cannot write " + file_error(target, errno));
  file_ = ::fdopen(fd, "wb");
  if (file_ == nullptr) {
    // The destructor does not run when a constructor throws, so the descriptor and the temporary
    // file are cleared away here.
    const int err = errno;
    ::close(fd);
    ::unlink(temp_.c_str());
    temp_.clear();
    throw Error("cannot write " + file_error(target, err));
  }
}

// An output that was not committed leaves its target as it was: the temporary file is closed and
// removed. What was written directly to a device or to standard output cannot be taken back.
ReplacedOutput::~ReplacedOutput() {
  stream_.reset();
  if (committed_ || file_ == nullptr) return;
  if (file_ != stdout) std::fclose(file_);
  else std::fflush(stdout);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// Made at the first call. The buffer keeps the pointer to the C stream, so a stream on a file must
// not be used after commit() has closed it.
std::ostream& ReplacedOutput::stream() {
  if (!stream_) {
    buffer_ = std::make_unique<Buffer>(file_);
    stream_ = std::make_unique<std::ostream>(buffer_.get());
  }
  return *stream_;
}

void ReplacedOutput::flush() {
  if (committed_) return;
  // The C++ stream comes first, as it feeds the C stream. Its reason is taken from the buffer,
  // because errno may have changed since the failure.
  if (stream_) {
    stream_->flush();
    if (stream_->fail()) throw Error(file_error(name_, buffer_->error));
  }
  flush_file(file_, name_);
}

void ReplacedOutput::commit() {
  if (committed_) return;
  flush();
  if (file_ == stdout) {
    committed_ = true;
    return;
  }
  // The data must reach the disk before the rename does; otherwise a crash could leave the new
  // name on an incomplete file.
  if (!temp_.empty() && ::fsync(fileno(file_)) != 0) throw Error(file_error(name_, errno));
  std::FILE* f = file_;
  // fclose() ends the stream even when it reports an error, so the destructor must not find it
  // here and close it again.
  file_ = nullptr;
  committed_ = true;  // the stream is closed below whatever happens
  try {
    close_file(f, name_);
  } catch (...) {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    throw;
  }
  if (temp_.empty()) return;
  put_in_place(temp_, dest_, name_);
}

void commit_together(const std::vector<ReplacedOutput*>& outputs) {
  for (ReplacedOutput* o : outputs)
    if (o) o->flush();
  // All outputs have been flushed by now, so a full disk mostly shows before a file is replaced.
  // Those written in place come first: if one of them fails, the exception leaves the replaced
  // files with their old content.
  for (bool in_place : {true, false})
    for (ReplacedOutput* o : outputs)
      if (o && o->in_place() == in_place) o->commit();
}

}  // namespace common
