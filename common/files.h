// Checked file input and output: every write, flush and close is checked, read errors are
// told apart from the end of a file, outputs never name an input, and a replaced output
// is either the old file or the whole new one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/error.h"

namespace common {

// The message of a failed system call on a file: "<name>: <strerror(err)>",
// for example "catalog.dat: No space left on device".
std::string file_error(const std::string& name, int err);

// Writes all `size` bytes or throws Error(file_error(name, errno)).
void write_all(std::FILE* f, const void* data, std::size_t size, const std::string& name);
inline void write_all(std::FILE* f, std::string_view text, const std::string& name) {
  write_all(f, text.data(), text.size(), name);
}
// Flushes the buffer of `f` to the system; throws Error when that or an earlier write failed.
void flush_file(std::FILE* f, const std::string& name);
// Closes `f` (never standard output: that is flushed only); throws Error when the close,
// the last flush or an earlier write failed. `f` is closed in every case.
void close_file(std::FILE* f, const std::string& name);
// After a read returned EOF: throws Error when it was a read error and not the end of the file.
void check_read(std::FILE* f, const std::string& name);
// Throws Error when the stream has failed (a write, flush or close that did not succeed).
void check_stream(const std::ostream& s, const std::string& name);

// The message of an input that cannot be opened, the same for every file of every
// program: "cannot open the <role> <path>: <reason>" ("cannot open <path>: <reason>"
// without a role).
std::string cannot_open(const std::string& path, std::string_view role, std::string_view reason);

// Opens a file for reading in binary mode; "-" is standard input. A directory or a file
// that cannot be opened throws Error(cannot_open(path, role, reason)).
std::FILE* open_read(const std::string& path, std::string_view role = {});

// The one reader of a whole file ("-": standard input), byte for byte; the line reader of
// text files is common/lines.h. At most `largest` bytes are read, so that a device without
// end (/dev/zero) given for a small file is not read forever. Throws Error, naming the
// file by its role when one is given: "cannot open the <role> <path>: <reason>" (a
// directory included), "cannot read the <role> <path>: <reason>", "the <role> <path> is
// larger than 1 MB".
std::string read_all(const std::string& path, std::size_t largest = SIZE_MAX, std::string_view role = {});

// Why an output file cannot be written, found without creating or changing it (a
// directory, a file without write permission, a directory that does not exist or does
// not take new files): the system's reason, or empty when it can be written.
std::string unwritable_reason(const std::string& path);

// Whether standard input is a terminal (the dialogue may then ask again after a mistake).
bool stdin_is_terminal();

// Whether two names denote the same file: the same device and inode, or, for files that do
// not exist yet (or dangling symbolic links), the same name in the same directory (the
// directory's device and inode after resolving links, so two paths through a bind mount or
// a linked directory meet). "-" is standard input as `a` and standard output as `b`, compared by the file
// behind it. Character devices (a terminal, /dev/null) never count as the same file.
bool same_file(const std::string& a, const std::string& b);

// A file of a run with its role as the messages name it ("report file", "catalogue").
struct NamedFile {
  std::string role;
  std::string path;  // empty: not used in this run; "-": standard input or output
};

// Refuses, before anything is opened for writing, an output that names the same file as an
// input or as another output. Throws Error("the <output role> 'x' is the same file as the
// <other role> 'y'").
void check_distinct(const std::vector<NamedFile>& inputs, const std::vector<NamedFile>& outputs);

// An advisory lock (flock) on a file for the time of a run, so that a second run on the
// same file is refused instead of mixing its records with ours. Symbolic links are
// followed. A regular file that does not exist yet is created empty to carry the lock; it
// is removed again when the lock is let go and it is still that empty file. Devices,
// FIFOs and "-" are not locked; a file the program has locked already is not locked
// twice.
class RunLock {
 public:
  RunLock() = default;
  // Locks `path`; throws Error("<path> is in use by another run (process N); ...") when
  // another process holds the lock.
  explicit RunLock(const std::string& path);
  ~RunLock() { release(); }
  // The same without throwing: false, with `reason` ("in use by another run (process
  // N)"), when another process holds the lock.
  bool lock(const std::string& path, std::string& reason);
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  void release();
  bool held() const { return fd_ >= 0; }
  // Whether the locked file is the empty one made to carry the lock (no file of that
  // name was there before).
  bool made_here() const;

 private:
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string created_;  // the empty file made to carry the lock, removed with it when unused
};

// The temporary file of an output written beside its destination `dest` (a link-free
// path): created with the permissions `mode`, locked for the writer's lifetime (so no
// other run takes it for a leftover) and named ".<name>.tmp.XXXXXX". Temporary files of
// this pattern that an interrupted run left behind (older than this run and not locked)
// are removed first. Returns the descriptor and sets `temp` to its path; -1 with errno set
// on failure.
int create_beside(const std::string& dest, mode_t mode, std::string& temp);
// Puts a finished temporary file in place of `dest` and makes the rename durable; throws
// Error naming `name` when the rename fails (the temporary file is then removed).
void put_in_place(const std::string& temp, const std::string& dest, const std::string& name);
// The file that writing to `path` finally writes: the destination of its symbolic links.
std::string link_destination(const std::string& path);
// The permissions a replacement of `dest` gets: those of the file it replaces, or 0666
// less the umask for a new file.
mode_t replacement_mode(const std::string& dest);

// An output that replaces its target only when it is complete: written to a temporary file
// beside the target and renamed over it by commit(), so an interrupted or failed run leaves
// the old file (or none). A symbolic link stays a link and its destination is replaced; a
// device, a FIFO or "-" (standard output) is written in place. Destroyed without commit()
// (a failure or an exception on its way out), the unfinished file is let go: the
// temporary file is removed, as cards::Output lets go of the text after its last flush.
// What went in place to a device or a pipe cannot be taken back.
class ReplacedOutput {
 public:
  // Opens the temporary file (or the target in place); throws Error when that is impossible.
  explicit ReplacedOutput(const std::string& target);
  ~ReplacedOutput();
  ReplacedOutput(const ReplacedOutput&) = delete;
  ReplacedOutput& operator=(const ReplacedOutput&) = delete;

  // The file to write to; valid until commit() or destruction.
  std::FILE* file() { return file_; }
  // A stream over file(); its failures are reported by commit().
  std::ostream& stream();
  // Writes all of `text`; throws Error on failure.
  void write(std::string_view text) { write_all(file_, text, name_); }
  const std::string& name() const { return name_; }
  bool in_place() const { return temp_.empty(); }
  // Whether commit() would replace a file that was there when the output was opened.
  bool replaces_a_file() const { return !temp_.empty() && !lock_.made_here(); }

  // Flushes, forces the data to the disk, closes and renames the temporary file over the
  // target. Throws Error (and leaves the target as it was) when any of these fails.
  void commit();
  // Writes out what is gathered to the temporary file (or the device) and checks it, as
  // commit() does first; throws Error naming the file when a write failed.
  void flush();

 private:
  class Buffer;
  std::string name_;    // the target as given
  std::string dest_;    // the file replaced: the target or the destination of its link
  std::string temp_;    // the temporary file; empty when written in place
  std::FILE* file_ = nullptr;
  bool committed_ = false;
  RunLock lock_;
  std::unique_ptr<Buffer> buffer_;
  std::unique_ptr<std::ostream> stream_;
};

// Commits outputs that belong together (a directory of results, a catalogue and its side
// file): every one is first written out and checked, then those written in place (a
// device) and then those replaced are committed, so that a full disk or a file-size limit
// met by any of them leaves every old file as it was. Null entries are skipped.
void commit_together(const std::vector<ReplacedOutput*>& outputs);

}  // namespace common
