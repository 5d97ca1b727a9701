// catalog: compiles the catalogue document of a date window from the catalogue record
// file written by locate. See catalog.h; this file only connects the console.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <iostream>

#include "catalog/catalog.h"

int main(int argc, char** argv) {
  catalog::Terminal terminal;
  terminal.answers_typed = ::isatty(STDIN_FILENO) != 0;
  if (::isatty(STDOUT_FILENO) != 0 && std::setlocale(LC_CTYPE, "") != nullptr) {
    terminal.utf8 = std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
  }
  return catalog::catalog_main(argc, argv, std::cin, std::cout, std::cerr, terminal);
}
