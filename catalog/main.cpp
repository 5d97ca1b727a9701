// catalog: compiles the catalogue document of a date window from the catalogue record
// file written by locate. See catalog.h; this file only connects the console.
#include <unistd.h>

#include <iostream>

#include "catalog/catalog.h"
#include "common/console.h"
#include "common/files.h"
#include "common/program.h"

int main(int argc, char** argv) {
  common::setup_program();
  catalog::Terminal terminal;
  terminal.answers_typed = common::stdin_is_terminal();
  terminal.utf8 = common::console::shows_utf8(STDOUT_FILENO);
  return catalog::catalog_main(argc, argv, std::cin, std::cout, std::cerr, terminal);
}
