// The private directory of one fuzzing process under $TMPDIR (or /tmp), for the files
// the programs under test read and write.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_scratch {

inline std::string make_dir(const char* name) {
  const char* env = std::getenv("TMPDIR");
  std::string pattern = std::string(env != nullptr && *env != '\0' ? env : "/tmp") + "/" + name + ".XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a scratch directory %s\n", pattern.c_str());
    std::abort();
  }
  return pattern;
}

}  // namespace fuzz_scratch
