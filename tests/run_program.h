// Runs a built program of the system as a child process, the way a user or a script
// does: in a working directory, with standard input from a file and standard output and
// error caught in files, and with an optional file-size limit or time limit. Every test
// that runs a program runs it through here (the one exception drives a program on a
// pseudo-terminal, which needs a terminal of its own).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scratch.h"

namespace scratch {

// A program of the build: in $QL_BINARY_DIR when set (ctest sets it), else in the build
// directory the test was compiled for.
inline std::filesystem::path program_path(const std::string& name) {
  const char* bin = std::getenv("QL_BINARY_DIR");
  return std::filesystem::path(bin != nullptr && *bin != '\0' ? bin : QL_BINARY_DIR) / name;
}

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// How a program is run beyond its arguments.
struct RunOptions {
  std::string input = "/dev/null";  // standard input (a path)
  long file_size_limit = 0;         // bytes a file may grow to, when positive (ulimit -f), with
                                    // SIGXFSZ at its default action
  std::string output = "";          // standard output to this path instead of caught (/dev/full)
  unsigned time_limit_s = 0;        // seconds before the program is ended by SIGALRM, when positive
  bool close_output = false;        // standard output closed, as `>&-` does
  bool append_output = false;       // `output` opened for appending, as `>>` does
  std::vector<std::string> environment = {};  // NAME=VALUE set for the program
};

// Runs `program` with `args` in the directory `dir`, standard output and error caught in
// files of `dir` that are removed again.
inline RunResult run_program(const std::filesystem::path& dir, const std::filesystem::path& program,
                             const std::vector<std::string>& args, const RunOptions& options) {
  const std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
  const std::string path = program.string();
  const std::string out_path = options.output.empty() ? out : options.output;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    const int fin = open(options.input.c_str(), O_RDONLY);
    const int fout = open(out_path.c_str(), O_WRONLY | O_CREAT | (options.append_output ? O_APPEND : O_TRUNC), 0644);
    const int ferr = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fin < 0 || fout < 0 || ferr < 0) _exit(121);
    dup2(fin, 0);
    dup2(fout, 1);
    dup2(ferr, 2);
    if (options.close_output) close(1);
    if (options.file_size_limit > 0) {
      signal(SIGXFSZ, SIG_DFL);  // whatever the test runner set: the program must ignore it itself
      struct rlimit lim {};
      lim.rlim_cur = lim.rlim_max = rlim_t(options.file_size_limit);
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(122);
    }
    if (options.time_limit_s > 0) alarm(options.time_limit_s);
    for (const std::string& setting : options.environment) {
      const std::size_t eq = setting.find('=');
      if (eq == std::string::npos || setenv(setting.substr(0, eq).c_str(), setting.substr(eq + 1).c_str(), 1) != 0)
        _exit(124);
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
  if (options.output.empty()) r.out = read_file(out);
  r.err = read_file(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

inline RunResult run_program(const Dir& dir, const std::filesystem::path& program, const std::vector<std::string>& args,
                             const RunOptions& options) {
  return run_program(dir.path(), program, args, options);
}

// The same with standard input from `input` (a path) and an optional file-size limit.
inline RunResult run_program(const Dir& dir, const std::filesystem::path& program,
                             const std::vector<std::string>& args, const std::string& input = "/dev/null",
                             long file_size_limit = 0) {
  return run_program(dir.path(), program, args, RunOptions{.input = input, .file_size_limit = file_size_limit});
}

}  // namespace scratch
