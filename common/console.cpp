// The console of the dialogues.
#include "common/console.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "common/error.h"

namespace common::console {

bool shows_utf8(int fd) {
  if (::isatty(fd) != 1) return false;
  locale_t user = ::newlocale(LC_CTYPE_MASK, "", locale_t(0));
  if (user == locale_t(0)) return false;
  const char* codeset = ::nl_langinfo_l(CODESET, user);
  const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::freelocale(user);
  return utf8;
}

bool read_answer(std::istream& in, AnswerState& state, std::string& line) {
  line.clear();
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr || !in.good()) return false;
  bool ended = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      // The standard input's stream buffer ends at an error as at the end: the C stream
      // behind it tells them apart.
      if (&in == &std::cin && std::ferror(stdin)) {
        const int err = errno != 0 ? errno : EIO;
        in.setstate(std::ios::badbit);
        throw Error(std::string("cannot read the console input: ") + std::strerror(err));
      }
      in.setstate(std::ios::eofbit);
      ended = true;
      break;
    }
    const bool lf_of_crlf = state.after_cr && c == '\n' && line.empty();
    state.after_cr = c == '\r';
    if (lf_of_crlf) continue;
    if (c == '\n' || c == '\r') break;
    // No answer is longer than a path; bytes beyond that are passed over, so a file
    // without line ends piped in is read in bounded memory.
    if (line.size() < kLongestAnswer) line.push_back(char(c));
  }
  if (!state.started && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
  if (ended && line.empty()) return false;
  state.started = true;
  return true;
}

}  // namespace common::console
