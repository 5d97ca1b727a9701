// catalog: compiles the catalogue document of a date window from the catalogue record
// file written by locate. See catalog.h; this file only connects the console.
#include <unistd.h>

#include <csignal>
#include <iostream>

#include "catalog/catalog.h"
#include "common/console.h"
#include "common/files.h"

int main(int argc, char** argv) {
  // A file-size limit makes a write fail with "File too large", which is reported and
  // leaves the earlier document, instead of killing the program with its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  catalog::Terminal terminal;
  terminal.answers_typed = common::stdin_is_terminal();
  terminal.utf8 = common::console::shows_utf8(STDOUT_FILENO);
  return catalog::catalog_main(argc, argv, std::cin, std::cout, std::cerr, terminal);
}
