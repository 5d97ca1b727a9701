// Checked file I/O: write errors, same-file detection, outputs replaced whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/files.h"
#include "scratch.h"

namespace {

namespace fs = std::filesystem;

// Runs the file helpers against the real file system and compares the exact error texts and what
// is left on disk. Each fixture test gets its own scratch directory, in which put() prepares files
// and get() reads them back; entries() shows whether a temporary file is there or has been left
// behind. Failing calls go through thrown(), which returns the message for comparison. The tests
// of replaced outputs follow one course: construct, write, then either commit or let the object
// go, and look at the target at each stage.
class Scratch : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return tmp_.file(name); }
  void put(const std::string& name, const std::string& text) const { tmp_.write(name, text); }
  std::string get(const std::string& name) const { return scratch::read_file(path(name)); }
  // Names with a leading dot are counted too; the iterator skips only "." and "..". That is how
  // hidden temporary files become visible to the tests.
  std::size_t entries() const { return std::size_t(std::distance(fs::directory_iterator(dir_), {})); }
  scratch::Dir tmp_;
  // Initialised from tmp_, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  const std::string dir_ = tmp_.path().string();
};

// Takes any callable. The text returned when nothing was thrown differs from all expected
// messages, so a missing error fails the comparison.
std::string thrown(auto&& f) {
  try {
    f();
  } catch (const common::Error& e) {
    EXPECT_EQ(e.status(), 2);
    return e.what();
  }
  return "(no error)";
}

TEST(CheckedWrites, FullDiskIsReportedWithTheSystemReason) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // A small write stays in the buffer: the flush reports the failure.
  std::FILE* f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  // The 11 bytes fit in the stdio buffer, so nothing has reached the device yet and no error is
  // expected here.
  common::write_all(f, "one record\n", "catalogue.dat");
  EXPECT_EQ(thrown([&] { common::flush_file(f, "catalogue.dat"); }), "catalogue.dat: No space left on device");
  // Only the presence of an error is checked, not its text. The variable is reused right
  // afterwards, so close_file is relied on to give up the stream even when it throws.
  EXPECT_NE(thrown([&] { common::close_file(f, "catalogue.dat"); }), "(no error)");  // the earlier failure
  // The close flushes what is left in the buffer and reports its failure.
  f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  common::write_all(f, "one record\n", "catalogue.dat");
  EXPECT_EQ(thrown([&] { common::close_file(f, "catalogue.dat"); }), "catalogue.dat: No space left on device");
  // A write larger than the buffer fails at once.
  f = std::fopen("/dev/full", "wb");
  ASSERT_NE(f, nullptr);
  const std::string big(1 << 20, 'x');
  EXPECT_EQ(thrown([&] { common::write_all(f, big, "report.lst"); }), "report.lst: No space left on device");
  // A failed write_all leaves the stream open, so the test closes it itself.
  std::fclose(f);
  // A C++ stream on the full device.
  std::ofstream s("/dev/full");
  // By default a C++ stream only records a failed write in its state; check_stream turns that
  // state into an error with the name and the reason.
  s << big << std::flush;
  EXPECT_EQ(thrown([&] { common::check_stream(s, "map.svg"); }), "map.svg: No space left on device");
}

TEST_F(Scratch, ReadErrorIsNotTheEndOfTheFile) {
  // The refusal has to come from open_read itself: fopen accepts a directory for reading, as the
  // lines below show, and the failure would appear only at the first read.
  EXPECT_EQ(thrown([&] { common::open_read(dir_); }), "cannot open " + dir_ + ": Is a directory");
  EXPECT_EQ(thrown([&] { common::open_read(path("missing")); }),
            "cannot open " + path("missing") + ": No such file or directory");
  EXPECT_EQ(common::open_read("-"), stdin);
  // A directory opened by fopen reads as an error, not as an empty file.
  std::FILE* f = std::fopen(dir_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), EOF);
  // fgetc returns EOF both at the end and on an error; check_read tells the two apart.
  EXPECT_EQ(thrown([&] { common::check_read(f, "catalogue"); }), "catalogue: Is a directory");
  std::fclose(f);
  EXPECT_EQ(thrown([&] { common::read_all(dir_); }), "cannot open " + dir_ + ": Is a directory");
  put("cat.dat", "x\n");
  EXPECT_EQ(common::read_all(path("cat.dat")), "x\n");
  if (fs::exists("/proc/self/mem")) {  // opens, but reading at offset 0 fails
    EXPECT_EQ(thrown([&] { common::read_all("/proc/self/mem"); }), "cannot read /proc/self/mem: Input/output error");
    EXPECT_EQ(thrown([&] { common::read_all("/proc/self/mem", SIZE_MAX, "coast file"); }),
              "cannot read the coast file /proc/self/mem: Input/output error");
  }
  // The role names the file; a file beyond the largest size is refused, not read on.
  EXPECT_EQ(thrown([&] { common::read_all(path("missing"), SIZE_MAX, "alias table"); }),
            "cannot open the alias table " + path("missing") + ": No such file or directory");
  // The file holds 2 bytes. A limit of 2 is still accepted and a limit of 1 is refused, so the
  // largest size is inclusive.
  EXPECT_EQ(common::read_all(path("cat.dat"), 2), "x\n");
  EXPECT_EQ(thrown([&] { common::read_all(path("cat.dat"), 1, "settings file"); }),
            "the settings file " + path("cat.dat") + " is larger than 1 byte");
  if (fs::exists("/dev/zero")) {
    // This device never ends, so the call can return only if reading stops once the limit is
    // passed. The limit of 1 << 20 bytes is named as 1 MB.
    EXPECT_EQ(thrown([&] { common::read_all("/dev/zero", 1 << 20, "settings file"); }),
              "the settings file /dev/zero is larger than 1 MB");
  }
  f = common::open_read(path("cat.dat"));
  // Reads on to the real end, so that the stream is at end-of-file without an error, which
  // check_read must let pass.
  while (std::fgetc(f) != EOF) {
  }
  EXPECT_NO_THROW(common::check_read(f, "cat.dat"));
  common::close_file(f, "cat.dat");
}

TEST_F(Scratch, SameFile) {
  put("data.dat", "d");
  put("other.dat", "o");
  ASSERT_EQ(::link(path("data.dat").c_str(), path("hard.dat").c_str()), 0);
  fs::create_symlink("data.dat", path("soft.dat"));
  // Nothing creates new.dat in this test, so the link stays dangling and the rows with new.dat
  // compare files that do not exist.
  fs::create_symlink("new.dat", path("dangling.lnk"));
  fs::create_directory(path("sub"));
  // The working directory belongs to the whole process, so it is restored at the end. The checks
  // between are EXPECTs, which do not leave the test early and skip that step.
  const std::string cwd = fs::current_path();
  fs::current_path(dir_);
  struct Case {
    std::string a, b;
    bool same;
  };
  // Existing files are the same whatever path or link leads to them. Names without a file are
  // compared by where they would be created, even when their directory is missing: nodir/new.dat
  // equals itself but not nodir/other.dat.
  const Case cases[] = {
      {"data.dat", "data.dat", true},
      {"data.dat", path("data.dat"), true},            // relative and absolute
      {"data.dat", "sub/../data.dat", true},
      {"data.dat", "./sub/../data.dat", true},
      {"data.dat", "hard.dat", true},                  // hard link
      {"soft.dat", "data.dat", true},                  // symbolic link
      {"data.dat", "other.dat", false},
      {"new.dat", "new.dat", true},                    // not yet existing
      {"new.dat", path("sub/../new.dat"), true},
      {"dangling.lnk", "new.dat", true},               // the file a dangling link would create
      {"new.dat", "sub/new.dat", false},
      {"nodir/new.dat", "nodir/new.dat", true},
      {"nodir/new.dat", "nodir/other.dat", false},
      {"/dev/null", "/dev/null", false},               // devices never clash
  };
  for (const Case& c : cases) EXPECT_EQ(common::same_file(c.a, c.b), c.same) << c.a << " vs " << c.b;
  fs::current_path(cwd);
}

TEST_F(Scratch, CheckDistinctNamesBothRoles) {
  put("data.dat", "d");
  // An empty path stands for a file that was not given; it must not clash with anything.
  const std::vector<common::NamedFile> inputs{{"data file", path("data.dat")}, {"station file", ""}};
  EXPECT_NO_THROW(common::check_distinct(inputs, {{"report file", path("r.lst")}, {"catalogue", path("c.dat")}}));
  EXPECT_NO_THROW(common::check_distinct(inputs, {{"report file", "/dev/null"}, {"catalogue", "/dev/null"}}));
  EXPECT_EQ(thrown([&] { common::check_distinct(inputs, {{"report file", path("data.dat")}}); }),
            "the report file '" + path("data.dat") + "' is the same file as the data file '" + path("data.dat") +
                "'; nothing was written");
  // Outputs are compared with each other as well as with the inputs. The later of the two is named
  // first, and both paths are quoted as given, "./" included.
  EXPECT_EQ(thrown([&] {
              common::check_distinct(inputs, {{"report file", path("out.dat")}, {"catalogue", path("./out.dat")}});
            }),
            "the catalogue '" + path("./out.dat") + "' is the same file as the report file '" + path("out.dat") +
                "'; nothing was written");
  // Two outputs to "-" clash, unlike two to /dev/null, and the message says "standard output" in
  // place of a quoted path.
  EXPECT_EQ(thrown([&] { common::check_distinct({}, {{"QuakeML", "-"}, {"event text", "-"}}); }),
            "the event text standard output is the same file as the QuakeML standard output; nothing was written");
}

TEST_F(Scratch, UnwritableReasonChangesNothing) {
  put("old.txt", "yesterday\n");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {path("old.txt"), ""},
      {path("new.txt"), ""},
      {dir_, "Is a directory"},
      {path("no-such-directory/new.txt"), "No such file or directory"},
      {path("old.txt/new.txt"), "Not a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(common::unwritable_reason(c.path), c.reason) << c.path;
  EXPECT_EQ(get("old.txt"), "yesterday\n");
  // new.txt was found writable, but asking must not have left it behind: old.txt is still the only
  // entry.
  EXPECT_EQ(entries(), 1u);
}

// The temporary files of a target that a killed run left behind are removed by the next
// replacement of it; a file of another name, a newer one and one a running run holds stay.
TEST_F(Scratch, ReplacedOutputRemovesTheLeftoversOfAKilledRun) {
  // Puts both times of the file an hour back, since a fresh leftover would be kept as possibly
  // belonging to a running process.
  const auto old_file = [&](const std::string& name) {
    put(name, "a killed run's document");
    struct timespec times[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path(name).c_str(), times, 0);
  };
  // A name counts as a leftover with six characters after ".tmp.": "abc123" and "held99" have six,
  // "toolong7" has eight.
  old_file(".cat.xml.tmp.abc123");
  old_file(".cat.xml.tmp.held99");
  old_file(".cat.xml.tmp.toolong7");  // not our pattern
  old_file(".other.xml.tmp.abc123");
  // The lock belongs to this opening of the file, so it stands in the way of another opening even
  // within the same process. A read-only descriptor is enough for flock.
  const int held = ::open(path(".cat.xml.tmp.held99").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  {
    common::ReplacedOutput out(path("cat.xml"));
    out.write("new");
    out.commit();
  }
  ::close(held);
  EXPECT_FALSE(fs::exists(path(".cat.xml.tmp.abc123")));
  EXPECT_TRUE(fs::exists(path(".cat.xml.tmp.held99")));
  EXPECT_TRUE(fs::exists(path(".cat.xml.tmp.toolong7")));
  EXPECT_TRUE(fs::exists(path(".other.xml.tmp.abc123")));
  EXPECT_EQ(get("cat.xml"), "new");
}

// A run lock: refused while another process holds the file, naming that process; a file
// the lock made is gone with the lock when nothing took its place.
TEST_F(Scratch, RunLockRefusesASecondRun) {
  put("held.dat", "");
  // The child writes one byte once it holds the lock. Without that signal the parent might try
  // first and get the lock itself.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    const int fd = ::open(path("held.dat").c_str(), O_RDONLY);
    // _exit ends the child without running destructors or exit handlers, which would otherwise act
    // on the scratch directory and the test program of the parent.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!::write(ready[1], "x", 1);
    ::pause();
    _exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  common::RunLock second;
  std::string why;
  EXPECT_FALSE(second.lock(path("held.dat"), why));
  EXPECT_EQ(why, "in use by another run (process " + std::to_string(other) + ")");
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // The lock vanished with the killed child, and waitpid made sure it was gone. The object that
  // was refused before can be used for another attempt.
  EXPECT_TRUE(second.lock(path("held.dat"), why));
  {
    common::RunLock made(path("new.dat"));
    EXPECT_TRUE(fs::exists(path("new.dat")));
    // Within one process a second lock on the same file is granted. It is released first, as
    // locals are destroyed in reverse order, and the file is gone once both are.
    common::RunLock again(path("new.dat"));  // the same program: its own lock
  }
  EXPECT_FALSE(fs::exists(path("new.dat")));
}

TEST_F(Scratch, ReplacedOutputCommitReplacesWhole) {
  put("cat.xml", "old");
  ::chmod(path("cat.xml").c_str(), 0640);
  {
    common::ReplacedOutput out(path("cat.xml"));
    EXPECT_FALSE(out.in_place());
    out.write("new ");
    // write() and stream() feed the same document in the order of the calls, giving "new " +
    // "document" + 42.
    out.stream() << "document" << 42;
    EXPECT_EQ(get("cat.xml"), "old");  // untouched until the commit
    EXPECT_EQ(entries(), 2u);          // the temporary file beside it
    out.commit();
  }
  EXPECT_EQ(get("cat.xml"), "new document42");
  EXPECT_EQ(entries(), 1u);
  struct stat st;
  ASSERT_EQ(::stat(path("cat.xml").c_str(), &st), 0);
  // The target is replaced by another file, so its permission bits have to be carried over; the
  // mask drops the file type from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Scratch, ReplacedOutputWithoutCommitLeavesTheOldFile) {
  put("cat.xml", "old");
  {
    // Leaving the block without commit() discards the document: the temporary file goes, and the
    // target stays as it was or, for fresh.xml, is never created.
    common::ReplacedOutput out(path("cat.xml"));
    out.write("<half");
  }
  EXPECT_EQ(get("cat.xml"), "old");
  EXPECT_EQ(entries(), 1u);
  {
    common::ReplacedOutput out(path("fresh.xml"));
    out.write("<half");
  }
  EXPECT_FALSE(fs::exists(path("fresh.xml")));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Scratch, ReplacedOutputKeepsSymbolicLinks) {
  fs::create_directory(path("real"));
  put("real/cat.txt", "old");
  fs::create_symlink("real/cat.txt", path("cat.lnk"));
  fs::create_symlink("real/new.txt", path("new.lnk"));  // dangling
  // The commit has to replace the file the link points to. Replacing the link itself would leave
  // real/cat.txt old and turn the link into a plain file.
  for (const char* link : {"cat.lnk", "new.lnk"}) {
    common::ReplacedOutput out(path(link));
    out.write("new");
    out.commit();
    EXPECT_TRUE(fs::is_symlink(path(link)));
    EXPECT_EQ(get(link), "new");
  }
  EXPECT_EQ(get("real/cat.txt"), "new");
  EXPECT_EQ(get("real/new.txt"), "new");
}

TEST_F(Scratch, ReplacedOutputErrors) {
  // Both failures come from the constructor, before anything could be written.
  EXPECT_EQ(thrown([&] { common::ReplacedOutput out(dir_); }), "cannot write " + dir_ + ": Is a directory");
  EXPECT_EQ(thrown([&] { common::ReplacedOutput out(path("nodir/x.txt")); }),
            "cannot write " + path("nodir/x.txt") + ": No such file or directory");
  if (fs::exists("/dev/full")) {
    common::ReplacedOutput out("/dev/full");  // a device is written in place
    EXPECT_TRUE(out.in_place());
    out.stream() << "record\n";
    // The short record stays buffered, so the full device is noticed only when the commit writes
    // it out. No temporary file is made beside a device, and the message has no "cannot write" in
    // front.
    EXPECT_EQ(thrown([&] { out.commit(); }), "/dev/full: No space left on device");
  }
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
