// The one line reader: every kind of line end and a byte-order mark read alike from a
// file, from memory and through split_lines(); the last line without a line end; lines
// longer than what is kept; a read error that is not the end of the file.
#include "common/lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/error.h"
#include "tests/scratch.h"

namespace {

using Lines = std::vector<std::string>;

struct Read {
  Lines lines;
  bool last_has_line_end = true;
};

Read read_through(common::LineReader& in) {
  Read r;
  while (in.next()) {
    r.lines.emplace_back(in.line());
    EXPECT_EQ(in.number(), int(r.lines.size()));
    r.last_has_line_end = in.has_line_end();
  }
  return r;
}

TEST(LineReader, LineEndsAndByteOrderMarkFromAFileAndFromMemory) {
  struct Case {
    const char* name;
    std::string bytes;
    Lines want;
    bool last_has_line_end;
  };
  const Case cases[] = {
      {"lf", "AB\nCD\n", {"AB", "CD"}, true},
      {"crlf", "AB\r\nCD\r\n", {"AB", "CD"}, true},
      {"cr", "AB\rCD\r", {"AB", "CD"}, true},
      {"mixed", "AB\rCD\r\nEF\nGH", {"AB", "CD", "EF", "GH"}, false},
      {"empty lines", "\n\r\n\r\rX", {"", "", "", "", "X"}, false},
      {"no line end", "AB", {"AB"}, false},
      {"bom lf", "\xEF\xBB\xBF" "AB\nCD\n", {"AB", "CD"}, true},
      {"bom cr", "\xEF\xBB\xBF" "AB\rCD", {"AB", "CD"}, false},
      {"bom alone", "\xEF\xBB\xBF", {}, true},
      {"bom then empty line", "\xEF\xBB\xBF\n", {""}, true},
      // Only a mark at the very start is skipped.
      {"bom on line 2", "AB\n\xEF\xBB\xBF" "CD\n", {"AB", "\xEF\xBB\xBF" "CD"}, true},
      {"part of a bom", "\xEF\xBB" "AB\n", {"\xEF\xBB" "AB"}, true},
      {"empty", "", {}, true},
  };
  scratch::Dir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    common::LineReader file;
    ASSERT_TRUE(file.open(dir.write("f", c.bytes))) << file.open_error();
    const Read from_file = read_through(file);
    EXPECT_EQ(from_file.lines, c.want);
    EXPECT_EQ(from_file.last_has_line_end, c.last_has_line_end);

    common::LineReader memory;
    memory.open_memory(c.bytes, "memory");
    const Read from_memory = read_through(memory);
    EXPECT_EQ(from_memory.lines, c.want);
    EXPECT_EQ(from_memory.last_has_line_end, c.last_has_line_end);

    const std::vector<std::string_view> split = common::split_lines(c.bytes);
    EXPECT_EQ(Lines(split.begin(), split.end()), c.want);
  }
}

// A line beyond what is kept is cut to it, its full length still counted, and the next
// line is read from its own start.
TEST(LineReader, LongLinesAreCutAndCounted) {
  scratch::Dir dir;
  const std::string bytes = std::string(300000, 'x') + "\r\nshort\n";
  common::LineReader file;
  ASSERT_TRUE(file.open(dir.write("f", bytes)));
  common::LineReader memory;
  memory.open_memory(bytes, "memory");
  for (common::LineReader* in : {&file, &memory}) {
    in->keep(80);
    ASSERT_TRUE(in->next());
    EXPECT_EQ(in->line(), std::string(80, 'x'));
    EXPECT_EQ(in->length(), 300000u);
    EXPECT_TRUE(in->cut());
    ASSERT_TRUE(in->next());
    EXPECT_EQ(in->line(), "short");
    EXPECT_FALSE(in->cut());
    EXPECT_FALSE(in->next());
  }
  // split_lines() keeps every line whole, as views into the text.
  const std::vector<std::string_view> split = common::split_lines(bytes);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].size(), 300000u);
  EXPECT_EQ(split[0].data(), bytes.data());
}

// A directory, a missing file and a file whose first bytes cannot be read are refused at
// open() with the system's reason; a read error later is an Error, not the end.
TEST(LineReader, UnreadableFilesAreRefusedWithTheReason) {
  scratch::Dir dir;
  common::LineReader in;
  EXPECT_FALSE(in.open(dir.path().string()));
  EXPECT_EQ(in.open_error(), "Is a directory");
  EXPECT_FALSE(in.open(dir.file("missing")));
  EXPECT_EQ(in.open_error(), "No such file or directory");
  if (access("/proc/self/mem", R_OK) == 0) {
    EXPECT_FALSE(in.open("/proc/self/mem"));
    EXPECT_EQ(in.open_error(), "Input/output error");
  }
  // A directory given as a stream: the first read fails.
  const int fd = ::open(dir.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  in.attach(fd, "standard input");
  try {
    in.next();
    ADD_FAILURE() << "a directory read as lines";
  } catch (const common::Error& e) {
    EXPECT_STREQ(e.what(), "standard input, line 1: cannot be read: Is a directory");
  }
  in.close();
  ::close(fd);
}

}  // namespace
