// catalog: compiles the catalogue document of a date window from the catalogue record
// file written by locate. See catalog.h; this file only connects the console.
#include <iostream>

#include "catalog/catalog.h"

int main(int argc, char** argv) { return catalog::catalog_main(argc, argv, std::cin, std::cout, std::cerr); }
