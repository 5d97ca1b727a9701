// locate: earthquake location for a regional seismic network.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>

#include "common/version.h"
#include "locate/driver/driver.h"

namespace {

constexpr std::string_view USAGE =
    "Usage: locate [REPORT DATA STATIONS MODEL CATALOGUE]\n"
    "\n"
    "Locates the earthquakes of a data file of phase cards and writes a report and a\n"
    "catalogue record file. Without arguments the five file names are asked for on the\n"
    "console; with five arguments they are taken from the command line:\n"
    "  REPORT     report listing to write (created or overwritten)\n"
    "  DATA       data file: TEST cards, control card, QSPA cards, phase cards\n"
    "  STATIONS   station list\n"
    "  MODEL      crustal model file (one or more models)\n"
    "  CATALOGUE  catalogue record file to write (created or overwritten)\n"
    "A \" ***\" card in the data file asks for new files on the console.\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "\n"
    "Exit status:\n"
    "  0  the data file ended normally\n"
    "  1  stopped: station or layer limit exceeded, or crustal model rejected\n"
    "  2  fatal input error (unreadable card, end of file inside the run parameters),\n"
    "     a file that cannot be opened, or wrong arguments\n"
    "  3  the console input ended during the file-name dialogue\n";

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with "File too large", which is reported,
  // instead of killing the program in the middle of a record.
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::cout << USAGE;
    return locate::EXIT_NORMAL_END;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "locate " << common::kVersion << '\n';
    return locate::EXIT_NORMAL_END;
  }
  if (argc != 1 && argc != 1 + locate::FILE_ROLE_COUNT) {
    std::cerr << "locate: expected no arguments or the five file names\n\n" << USAGE;
    return locate::EXIT_INPUT_ERROR;
  }

  auto rd = std::make_unique<locate::RunData>();  // large: fixed tables of the whole run
  rd->console.attach(stdout, "console");
  if (argc == 1) return locate::run_locate(*rd, std::cin, std::cerr);
  locate::FileNames names;
  for (int i = 0; i < locate::FILE_ROLE_COUNT; ++i) names[std::size_t(i)] = argv[i + 1];
  return locate::run_locate(*rd, std::cin, std::cerr, &names);
}
