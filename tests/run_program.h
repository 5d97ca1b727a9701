// Runs a built program of the system as a child process, the way a user or a script
// does: in a working directory, with standard input from a file and standard output and
// error caught in files, and with an optional file-size limit.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch.h"

namespace scratch {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Runs `program` with `args` in `dir`, standard input from `input` (a path; /dev/null by
// default), standard output and error into files of `dir` that are removed again, and
// files limited to `file_size_limit` bytes when it is positive.
inline RunResult run_program(const Dir& dir, const std::filesystem::path& program,
                             const std::vector<std::string>& args, const std::string& input = "/dev/null",
                             long file_size_limit = 0) {
  const std::string out = dir.file(".stdout"), err = dir.file(".stderr");
  const std::string path = program.string();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    const int fin = open(input.c_str(), O_RDONLY);
    const int fout = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fin < 0 || fout < 0 || ferr < 0) _exit(121);
    dup2(fin, 0);
    dup2(fout, 1);
    dup2(ferr, 2);
    if (file_size_limit > 0) {
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = rlim_t(file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(123);
  }
  RunResult r;
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid) r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  r.out = read_file(out);
  r.err = read_file(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

}  // namespace scratch
