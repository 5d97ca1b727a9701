// The set-up of every program.
#include "common/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <locale>

namespace common {

void setup_program() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) continue;
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    // open() takes the lowest free number, which is fd itself while the lower ones are open.
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
  std::setlocale(LC_ALL, "C");
  std::locale::global(std::locale::classic());
}

}  // namespace common
