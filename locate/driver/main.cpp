// locate: earthquake location for a regional seismic network.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#include "locate/driver/driver.h"
#include "locate/driver/options.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with "File too large", which is reported,
  // instead of killing the program in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  return common::cli::run(locate::PROGRAM(), argc, argv, [](const common::cli::Args& args) {
    const locate::Options options = locate::READ_OPTIONS(args);
    // The console is standard output, unless an output of the run is written there.
    bool stdout_taken = false;
    if (options.names)
      for (int role : {int(locate::REPORT_FILE), int(locate::CATALOGUE_FILE)})
        stdout_taken = stdout_taken || (*options.names)[std::size_t(role)] == locate::STREAM_NAME;
    std::FILE* console = stdout_taken ? stderr : stdout;

    auto rd = std::make_unique<locate::RunData>();  // large: fixed tables of the whole run
    rd->console.attach(console, stdout_taken ? "standard error" : "standard output");
    const locate::ConsoleEncoding encoding =
        options.encoding.value_or(locate::DEFAULT_CONSOLE_ENCODING(::fileno(console)));
    rd->console.convert_cp866_to_utf8(encoding == locate::ConsoleEncoding::Utf8);

    locate::Answers answers{std::cin, ::isatty(STDIN_FILENO) == 1};
    return locate::run_locate(*rd, answers, std::cerr, options.names ? &*options.names : nullptr);
  });
}
