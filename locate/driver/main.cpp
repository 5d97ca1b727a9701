// locate: earthquake location for a regional seismic network.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "common/files.h"
#include "common/program.h"
#include "locate/driver/driver.h"
#include "locate/driver/options.h"
#include "locate/solution/solutions_file.h"

int main(int argc, char** argv) {
  common::setup_program();
  return common::cli::run(locate::program(), argc, argv, [](const common::cli::Args& args) {
    const locate::Options options = locate::read_options(args);
    // The console is standard output, unless an output of the run is written there.
    bool stdout_taken = false;
    if (options.names)
      for (int role : {int(locate::REPORT_FILE), int(locate::CATALOGUE_FILE)})
        stdout_taken = stdout_taken || (*options.names)[std::size_t(role)] == locate::STREAM_NAME;
    std::FILE* console = stdout_taken ? stderr : stdout;

    auto rd = std::make_unique<locate::RunData>();  // large: fixed tables of the whole run
    rd->console.attach(console, stdout_taken ? "standard error" : "standard output");
    const locate::ConsoleEncoding encoding =
        options.encoding.value_or(locate::default_console_encoding(::fileno(console)));
    rd->console.convert_cp866_to_utf8(encoding == locate::ConsoleEncoding::Utf8);

    // The second solutions: their file never names one of the five (checked here for the
    // names of the command line, and again for every run's files as its first block starts).
    std::unique_ptr<solution::SolutionsFile> solutions;
    if (!options.solutions.empty()) {
      std::optional<solution::PickSigmas> sigmas;
      if (options.pick_sigmas) sigmas = solution::parse_pick_sigmas(*options.pick_sigmas);
      const std::pair<std::string, const char*> extras[] = {{options.solutions, "solutions file"},
                                                            {options.solution_readings, "solution readings file"}};
      for (const auto& [path, what] : extras) {
        if (path.empty()) continue;
        if (options.names)
          for (int i = 0; i < locate::FILE_ROLE_COUNT; ++i)
            if (common::same_file((*options.names)[std::size_t(i)], path))
              throw common::Error("the " + std::string(what) + " '" + path + "' is the same file as the " +
                                  locate::ROLE_FILE(i) + " '" + (*options.names)[std::size_t(i)] + "'");
        // The file is created as the first block starts: one that cannot be is refused now,
        // before the report and the catalogue are.
        if (const std::string why = common::unwritable_reason(path); !why.empty())
          throw common::Error("cannot open the " + std::string(what) + " " + path + ": " + why);
        rd->extra_outputs.push_back({path, what});
      }
      if (!options.solution_readings.empty() && common::same_file(options.solution_readings, options.solutions))
        throw common::Error("the solution readings file '" + options.solution_readings +
                            "' is the same file as the solutions file");
      solutions = std::make_unique<solution::SolutionsFile>(options.solutions, sigmas, std::cerr);
      if (!options.solution_readings.empty()) solutions->write_readings_to(options.solution_readings);
      rd->observer = solutions.get();
    }

    locate::Answers answers{std::cin, common::stdin_is_terminal()};
    int status = locate::run_locate(*rd, answers, std::cerr, options.names ? &*options.names : nullptr);
    if (solutions) {
      try {
        solutions->finish();
      } catch (const common::Error& e) {
        std::cerr << "locate: " << e.what() << '\n';
        if (status == locate::EXIT_NORMAL_END) status = locate::EXIT_INPUT_ERROR;
      }
    }
    return status;
  });
}
