// The reading of dialogue answers: every kind of line end, a byte-order mark before the
// first answer only, the end of the input, and answers cut to a bounded length.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/console.h"

namespace {

// All answers of an input, as read one after the other.
std::vector<std::string> answers_of(const std::string& input) {
  std::istringstream in(input);
  common::console::AnswerState state;
  std::vector<std::string> answers;
  for (std::string a; common::console::read_answer(in, state, a);) answers.push_back(a);
  return answers;
}

TEST(ConsoleAnswers, LineEndsByteOrderMarkAndEnd) {
  using V = std::vector<std::string>;
  const struct {
    std::string input;
    V answers;
  } cases[] = {
      {"a\nb\n", V{"a", "b"}},
      {"a\r\nb\r\n", V{"a", "b"}},
      {"a\rb\r", V{"a", "b"}},
      {"a\r\n\r\nb", V{"a", "", "b"}},        // an empty answer between; the last without a line end
      {"a\r\rb\n", V{"a", "", "b"}},          // two lone CRs: an empty answer
      {"\xEF\xBB\xBF" "a\nb\n", V{"a", "b"}},  // the mark before the first answer
      {"a\n\xEF\xBB\xBF" "b\n", V{"a", "\xEF\xBB\xBF" "b"}},  // only there
      {"\xEF\xBB\xBF", V{}},
      {"", V{}},
  };
  for (const auto& c : cases) EXPECT_EQ(answers_of(c.input), c.answers) << testing::PrintToString(c.input);
}

TEST(ConsoleAnswers, LongAnswerIsCutAndTheNextOneRead) {
  const std::size_t n = common::console::kLongestAnswer;
  const std::vector<std::string> answers = answers_of(std::string(3 * n, 'x') + "\nnext\n");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], std::string(n, 'x'));
  EXPECT_EQ(answers[1], "next");
}

}  // namespace
