// The command line of locate: the console's code page from --encoding or from the
// console itself, the five file names of the batch form, and the mistakes refused.
#include <gtest/gtest.h>

#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <locale.h>

#include <sstream>
#include <string>
#include <vector>

#include "locate/driver/options.h"

namespace {

using locate::ConsoleEncoding;

locate::Options options_of(std::vector<const char*> words) {
  words.insert(words.begin(), "locate");
  std::ostringstream out;
  const common::cli::Args args = common::cli::parse(locate::program(), int(words.size()), words.data(), out);
  return locate::read_options(args);
}

TEST(DriverOptions, EncodingAndFileNames) {
  EXPECT_FALSE(options_of({}).encoding.has_value());
  EXPECT_FALSE(options_of({}).names.has_value());
  EXPECT_EQ(options_of({"--encoding=utf8"}).encoding, ConsoleEncoding::Utf8);
  EXPECT_EQ(options_of({"--encoding", "cp866"}).encoding, ConsoleEncoding::Cp866);
  EXPECT_EQ(options_of({"--enc=utf8"}).encoding, ConsoleEncoding::Utf8);  // an abbreviation
  const locate::Options o = options_of({"r", "-", "s", "m", "c", "--encoding=utf8"});
  ASSERT_TRUE(o.names.has_value());
  EXPECT_EQ(*o.names, (locate::FileNames{"r", "-", "s", "m", "c"}));
  // After "--" a name may begin with a dash.
  EXPECT_EQ((*options_of({"--", "-r", "d", "s", "m", "c"}).names)[0], "-r");
}

TEST(DriverOptions, MistakesAreUsageErrors) {
  const std::vector<std::vector<const char*>> cases = {
      {"--encoding=koi8"}, {"--encoding"}, {"--colour"}, {"a", "b"}, {"a", "b", "c", "d", "e", "f"}, {"--help=x"}};
  for (const auto& c : cases) EXPECT_THROW(options_of(c), common::UsageError) << c[0];
}

// The default: UTF-8 only on a terminal of a UTF-8 locale.
TEST(DriverOptions, DefaultEncodingFollowsTheConsole) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int master = -1, slave = -1;
  const bool have_pty = openpty(&master, &slave, nullptr, nullptr, nullptr) == 0;
  const char* saved = getenv("LC_ALL");
  const std::string saved_value = saved != nullptr ? saved : "";
  locale_t probe = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
  const bool have_utf8_locale = probe != locale_t(0);
  if (have_utf8_locale) freelocale(probe);

  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(locate::default_console_encoding(pipe_fds[1]), ConsoleEncoding::Cp866);
  if (have_pty) {
    EXPECT_EQ(locate::default_console_encoding(slave), ConsoleEncoding::Cp866);
  }
  if (have_utf8_locale) {
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(locate::default_console_encoding(pipe_fds[1]), ConsoleEncoding::Cp866);  // a pipe keeps the bytes
    if (have_pty) {
      EXPECT_EQ(locate::default_console_encoding(slave), ConsoleEncoding::Utf8);
    }
  }
  if (saved != nullptr) setenv("LC_ALL", saved_value.c_str(), 1);
  else unsetenv("LC_ALL");
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  if (have_pty) {
    close(master);
    close(slave);
  }
  if (!have_pty || !have_utf8_locale) GTEST_SKIP() << "no pseudo-terminal or no C.UTF-8 locale: partly checked";
}

}  // namespace
