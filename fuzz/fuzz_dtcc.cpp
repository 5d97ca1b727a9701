// Arbitrary bytes as a correlator's differential times (dt.cc) and as its event list
// (event.dat), read by relocate's readers.
//
// Every block and line is read or set aside; what is read has finite numbers, a weight
// that is not negative, a phase P or S, and an origin time of the calendar. A crash, a
// sanitizer report, a hang or a leak is a fault.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tools/relocate/relocate.h"

namespace fuzz_dtcc {

// 0: read and sound; 1: something read is not.
inline int run_one(const std::uint8_t* data, std::size_t size) {
  if (size > 100000) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    common::LineReader in;
    in.open_memory(text, "dt.cc");
    relocate::DtccReader reader(in);
    relocate::CcPair p;
    std::vector<std::pair<int, std::string>> bad;
    long lines = 0;
    while (reader.next(p, bad)) {
      if (p.otc_known && !std::isfinite(p.otc)) return 1;
      for (const relocate::CcObservation& o : p.obs) {
        if (!std::isfinite(o.dt) || !(o.weight >= 0) || (o.phase != 'P' && o.phase != 'S')) return 1;
        ++lines;
      }
      if (lines > long(size)) return 1;  // more observations than lines
    }
  }
  {
    common::LineReader in;
    in.open_memory(text, "event.dat");
    std::vector<std::pair<int, std::string>> bad;
    for (const relocate::EventListEntry& e : relocate::read_event_list(in, bad))
      if (!std::isfinite(e.latitude) || std::fabs(e.latitude) > 90 || std::fabs(e.longitude) > 180 ||
          !std::isfinite(e.depth))
        return 1;
  }
  return 0;
}

}  // namespace fuzz_dtcc

#ifndef QL_FUZZ_NO_ENTRY_POINT
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (fuzz_dtcc::run_one(bytes, size) == 1) __builtin_trap();
  return 0;
}
#endif
