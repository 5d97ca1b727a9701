// Card files and output files: line ends of every kind, a byte-order mark, read errors
// told apart from the end of a file, the echo of a long card, and outputs whose writes
// fail (a full device, a file-size limit) keeping their last whole flush.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cards/cards.h"
#include "tests/scratch.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> cards_of(const std::string& path) {
  cards::CardReader r;
  EXPECT_TRUE(r.open(path)) << r.open_error();
  std::vector<std::string> v;
  while (r.next()) v.emplace_back(r.card());
  return v;
}

using Cards = std::vector<std::string>;

// A CR LF split between two blocks of the reader, and lines far longer than a block.
TEST(CardsFiles, LineEndsAcrossBlocks) {
  scratch::Dir dir;
  for (std::size_t first : {65535u, 65536u, 65534u, 200000u}) {
    const std::string a(first, 'a');
    const std::string b(70000, 'b');
    EXPECT_EQ(cards_of(dir.write("f", a + "\r\n" + b + "\r\n" + "c\r")), (Cards{a, b, "c"})) << first;
    EXPECT_EQ(cards_of(dir.write("f", a + "\r" + b + "\r")), (Cards{a, b})) << first;
  }
}

// Line numbers in messages count the cards after a byte-order mark and lone CRs.
TEST(CardsFiles, ErrorNamesLineAfterMarkAndCrLineEnds) {
  scratch::Dir dir;
  cards::CardReader r;
  ASSERT_TRUE(r.open(dir.write("model.dat", "\xEF\xBB\xBF" "  5.600  0.000\r  6,100  5.000\r")));
  const cards::Format f("(2F7.3)");
  float v = 0, d = 0;
  ASSERT_TRUE(r.read(f, v, d));
  EXPECT_FLOAT_EQ(v, 5.6f);
  try {
    r.read(f, v, d);
    FAIL() << "no error";
  } catch (const cards::InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              dir.path().string() + "/model.dat, line 2, columns 1-7: \"  6,100\" is not a number\n  card: |  6,100  5.000|");
  }
}

// A directory or a file that cannot be read is refused when it is opened, with the
// system's reason; it is never taken for an empty file.
TEST(CardsFiles, UnreadableInputsAreRefusedWithTheReason) {
  scratch::Dir dir;
  struct Case {
    std::string path, reason;
  };
  const Case cases[] = {
      {dir.path().string(), std::strerror(EISDIR)},
      {(dir.path() / "missing").string(), std::strerror(ENOENT)},
      {"/proc/self/mem", std::strerror(EIO)},
  };
  for (const Case& c : cases) {
    if (c.path == "/proc/self/mem" && !fs::exists(c.path)) continue;
    cards::CardReader r;
    EXPECT_FALSE(r.open(c.path)) << c.path;
    EXPECT_EQ(r.open_error(), c.reason) << c.path;
    EXPECT_FALSE(r.is_open());
  }
}

// A read error after the start (a directory given as standard input) is an error
// with its reason, not the end of the file.
TEST(CardsFiles, ReadErrorIsNotEndOfFile) {
  scratch::Dir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  cards::CardReader r;
  r.attach(fd, "standard input");
  try {
    r.next();
    FAIL() << "a directory read as cards";
  } catch (const cards::InputError& e) {
    EXPECT_EQ(std::string(e.what()), std::string("standard input, line 1: cannot be read: ") + std::strerror(EISDIR));
  }
  ::close(fd);
}

// A descriptor that cannot be read is found by check_readable() before any card is
// taken; one that can be read gives its first card afterwards as if nothing was asked.
TEST(CardsFiles, CheckReadableFindsAReadErrorAndKeepsTheFirstCard) {
  scratch::Dir dir;
  const int bad = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(bad, 0);
  cards::CardReader r;
  r.attach(bad, "standard input");
  EXPECT_FALSE(r.check_readable());
  EXPECT_EQ(r.open_error(), std::strerror(EISDIR));
  ::close(bad);
  const int good = ::open(dir.write("data.dat", "\xEF\xBB\xBF" "first\nsecond\n").c_str(), O_RDONLY);
  ASSERT_GE(good, 0);
  r.attach(good, "standard input");
  EXPECT_TRUE(r.check_readable());
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), "first");
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), "second");
  EXPECT_FALSE(r.next());
  ::close(good);
}

// The echo of a card in a message stops at column 80 and says how long the line is.
TEST(CardsFiles, LongCardEchoIsCut) {
  scratch::Dir dir;
  const std::string card = "   10  2X0" + std::string(1000000, '7');
  cards::CardReader r;
  ASSERT_TRUE(r.open(dir.write("data.dat", card)));
  ASSERT_TRUE(r.next());
  const std::string msg = r.error("bad", 9, 10).what();
  EXPECT_EQ(msg, dir.path().string() + "/data.dat, line 1, columns 9-10: bad\n  card: |" + card.substr(0, 80) +
                     "|\n  (columns 1-80 shown of a line of 1000010 characters)");
}

// A file without line ends (a binary file given by mistake) is read in bounded memory:
// the first megabyte of a line is kept, its whole length is still told, and the next
// line is read as usual.
TEST(CardsFiles, HugeLineIsKeptToItsFirstMegabyte) {
  scratch::Dir dir;
  const std::string huge = "ABC" + std::string(5000000, 'x');
  cards::CardReader r;
  ASSERT_TRUE(r.open(dir.write("data.dat", huge + "\r\nnext\n")));
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card().size(), std::size_t(1) << 20);
  EXPECT_EQ(r.card().substr(0, 4), "ABCx");
  EXPECT_TRUE(std::string(r.error("bad").what()).ends_with("(columns 1-80 shown of a line of 5000003 characters)"));
  ASSERT_TRUE(r.next());
  EXPECT_EQ(r.card(), "next");
  EXPECT_EQ(r.line_number(), 2);
  EXPECT_FALSE(r.next());
}

// Swapping two readers swaps their files and positions.
TEST(CardsFiles, SwapKeepsPositions) {
  scratch::Dir dir;
  cards::CardReader a, b;
  ASSERT_TRUE(a.open(dir.write("a", "A1\nA2\n")));
  ASSERT_TRUE(b.open(dir.write("b", "B1\nB2\n")));
  ASSERT_TRUE(a.next());
  a.swap(b);
  ASSERT_TRUE(a.next());
  EXPECT_EQ(a.card(), "B1");
  ASSERT_TRUE(b.next());
  EXPECT_EQ(b.card(), "A2");
  EXPECT_EQ(b.line_number(), 2);
}

// A write to a full device fails with the system's reason; the output keeps the
// failure and takes no more text.
TEST(CardsFiles, FullDeviceIsAnError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  cards::Output out;
  ASSERT_TRUE(out.open("/dev/full"));
  out.line("a record");
  EXPECT_TRUE(out.ok());  // gathered, not written yet
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(out.error(), std::string("/dev/full: ") + std::strerror(ENOSPC));
  EXPECT_THROW(out.check(), cards::OutputError);
  out.line("more");
  EXPECT_FALSE(out.flush());
  EXPECT_FALSE(out.close());
}

// An output that cannot be created says why.
TEST(CardsFiles, OutputOpenErrorHasTheReason) {
  scratch::Dir dir;
  cards::Output out;
  EXPECT_FALSE(out.open((dir.path() / "no-dir" / "x").string()));
  EXPECT_EQ(out.open_error(), std::strerror(ENOENT));
  EXPECT_FALSE(out.open(dir.path().string()));
  EXPECT_EQ(out.open_error(), std::strerror(EISDIR));
}

// Under a file-size limit the file is cut back to its last flush: only whole units
// remain. Run in a child process, whose limit ends with it.
TEST(CardsFiles, FileSizeLimitKeepsTheLastWholeFlush) {
  scratch::Dir dir;
  const std::string path = (dir.path() / "catalogue.dat").string();
  const std::string unit = std::string(99, 'x') + "\n";  // 100 bytes
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 1050;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    cards::Output out;
    if (!out.open(path)) _exit(11);
    int units = 0;
    for (; units < 20; ++units) {
      // Three lines of a unit, then its flush; the limit falls inside the 11th unit.
      out.line(unit.substr(0, 29));
      out.line(unit.substr(0, 29));
      out.line(unit.substr(0, 39));
      if (!out.flush()) break;
    }
    const bool reason_ok = out.error() == path + ": " + std::strerror(EFBIG);
    _exit(units == 10 && reason_ok ? 0 : 12);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string bytes = scratch::read_file(path);
  EXPECT_EQ(bytes.size(), 1000u);  // ten whole units of 100 bytes
  std::string want;
  for (int i = 0; i < 10; ++i) want += unit.substr(0, 29) + "\n" + unit.substr(0, 29) + "\n" + unit.substr(0, 39) + "\n";
  EXPECT_EQ(bytes, want);
}

// A unit too large to be held until its flush is written in pieces; when a piece
// fails, the file is still cut back to the last flush.
TEST(CardsFiles, FailureInsideALargeUnitCutsBackToTheLastFlush) {
  scratch::Dir dir;
  const std::string path = (dir.path() / "report.txt").string();
  const std::string first(1000, 'a');
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    lim.rlim_cur = lim.rlim_max = 300 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
    cards::Output out;
    if (!out.open(path)) _exit(11);
    out.line(first.substr(0, 999));
    if (!out.flush()) _exit(12);
    const std::string row(99, 'b');
    for (int i = 0; i < 10000 && out.ok(); ++i) out.line(row);  // 1 MB, never flushed
    _exit(!out.ok() && !out.flush() && out.error() == path + ": " + std::strerror(EFBIG) ? 0 : 13);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string bytes = scratch::read_file(path);
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes, first.substr(0, 999) + "\n");
}

// An output destroyed without close() (an exception leaving the program in the middle of
// an earthquake) keeps the units it flushed and nothing of the unfinished one, whether
// that was still in memory or partly written already.
TEST(CardsFiles, DestroyedWithoutCloseKeepsOnlyWhatWasFlushed) {
  scratch::Dir dir;
  for (const std::size_t unfinished : {std::size_t(20), std::size_t(1) << 20}) {
    SCOPED_TRACE(unfinished);
    const std::string path = (dir.path() / "report.txt").string();
    {
      cards::Output out;
      ASSERT_TRUE(out.open(path));
      out.line("earthquake 1");
      ASSERT_TRUE(out.flush());
      for (std::size_t n = 0; n < unfinished; n += 80) out.line(std::string(79, 'x'));
      if (unfinished > 20) {
        EXPECT_GT(fs::file_size(path), 1000u);  // part of it reached the file
      }
    }
    EXPECT_EQ(scratch::read_file(path), "earthquake 1\n");
  }
  // close() completes the unit.
  const std::string path = (dir.path() / "closed.txt").string();
  cards::Output out;
  ASSERT_TRUE(out.open(path));
  out.line("earthquake 1");
  EXPECT_TRUE(out.close());
  EXPECT_EQ(scratch::read_file(path), "earthquake 1\n");
}

// The console of a UTF-8 terminal: CP866 texts arrive as UTF-8.
TEST(CardsFiles, ConsoleConvertsCp866ToUtf8) {
  scratch::Dir dir;
  const std::string path = (dir.path() / "console.txt").string();
  cards::Output out;
  ASSERT_TRUE(out.open(path));
  out.convert_cp866_to_utf8(true);
  static const cards::Format prompt("(A,$)");
  out.write(prompt, std::string("\x20\x82\xA2\xA5\xA4\xA8\xE2\xA5: "));  // " Введите: " in CP866
  EXPECT_FALSE(out.at_line_start());
  out.line("Stop");
  out.line_unconverted("данные.dat");  // a name typed at the UTF-8 terminal, echoed
  ASSERT_TRUE(out.close());
  EXPECT_EQ(scratch::read_file(path), " Введите: Stop\nданные.dat\n");
}

}  // namespace
