// Messages of one kind that a file can raise on every line (a solutions file of another
// run, a station missing from the station file in every event): the first few are
// written in full, the others only counted, and one closing line gives the count.
#pragma once

#include <string>
#include <vector>

namespace common {

class RepeatedMessages {
 public:
  // Messages of one kind written in full before the others are only counted.
  static constexpr int kShownInFull = 5;

  // Counts a message of `kind` (a plural noun phrase naming what the messages are about,
  // such as "event records without a line in the solution file"). True while it is among
  // the first kShownInFull of its kind: it is to be written in full.
  bool count(const std::string& kind);

  // One closing line for every kind that came more often than it was written in full,
  // in the order the kinds first came: "<kind>: <count> in all, the first 5 shown
  // above". Empty when every message was written.
  std::vector<std::string> summary() const;

 private:
  struct Kind {
    std::string name;
    int count = 0;
  };
  std::vector<Kind> kinds_;  // a handful of kinds per program
};

}  // namespace common
