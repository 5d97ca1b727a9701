// The console dialogue of `locate` and the files of a run: five file names, the inputs
// opened and checked first, the outputs created only when the run can start.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "cards/encoding.h"
#include "common/console.h"
#include "common/error.h"
#include "common/files.h"
#include "locate/driver/driver.h"

namespace locate {

namespace {

// The prompts, in the order of the roles; the leading blank is the console line's
// carriage control.
constexpr std::array<std::string_view, FILE_ROLE_COUNT> PROMPTS = {
    " Введите имя файла результатов для вывода на печать: ",
    " Введите имя файла с данными: ",
    " Введите имя файла-справочника станций: ",
    " Введите имя файла скоростных разрезов: ",
    " Введите имя файла каталога ",
};

constexpr std::array<std::string_view, FILE_ROLE_COUNT> ROLE_NAMES = {
    "report", "data", "station", "crustal model", "catalogue",
};

bool is_output_role(int role) { return role == REPORT_FILE || role == CATALOGUE_FILE; }

std::string quoted(int role, const std::string& name) {
  if (name == STREAM_NAME) return is_output_role(role) ? "(standard output)" : "(standard input)";
  return "\"" + name + "\"";
}

// The name typed on a line: the whole answer without its trailing blanks (and the
// carriage return of a CR LF line end).
std::string answer_name(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

cards::Output& output_of(RunData& rd, int role) { return role == REPORT_FILE ? rd.report : rd.catalogue; }

cards::CardReader& input_of(RunData& rd, int role) {
  return role == DATA_FILE ? rd.data : role == STATION_FILE ? rd.stations : rd.models;
}

// The five roles of a run while their names are being given: the inputs already open
// (in readers of their own until the run can start), the outputs checked.
struct Connection {
  FileNames names;
  std::array<bool, FILE_ROLE_COUNT> keep{};  // the role stays on the file it has open
  std::array<cards::CardReader, FILE_ROLE_COUNT> readers;
};

// Whether the role stays on what it has: the same name as the file open in it.
bool same_as_open(RunData& rd, int role, const std::string& name) {
  const bool stream = name == STREAM_NAME;
  if (is_output_role(role)) {
    const cards::Output& out = output_of(rd, role);
    return out.is_open() && (stream ? out.is_stream() : !out.is_stream() && out.name() == name);
  }
  const cards::CardReader& in = input_of(rd, role);
  return in.is_open() && (stream ? in.is_stream() : !in.is_stream() && in.name() == name);
}

// The name of a role as the same-file test takes it: "-" is the stream itself.
std::string identity_name(RunData& rd, int role, const Connection& c) {
  if (c.keep[std::size_t(role)]) {
    const bool stream = is_output_role(role) ? output_of(rd, role).is_stream() : input_of(rd, role).is_stream();
    if (stream) return STREAM_NAME;
  }
  return c.names[std::size_t(role)];
}

// A name that cannot be used: why, and the role whose name is to be given again (the
// output, when an output names the same file as an input).
struct Refusal {
  std::string reason;
  int role = 0;
  bool empty() const { return reason.empty(); }
};

// Refuses an output that is the same file as one of the roles before it, or an input
// that is the same file as the report (the catalogue comes last and is compared with
// all four). Empty when the names are distinct.
Refusal clash(RunData& rd, int role, const Connection& c) {
  const std::string me = identity_name(rd, role, c);
  for (int other = 0; other < role; ++other) {
    if (!is_output_role(role) && !is_output_role(other)) continue;  // two inputs may share a file
    const std::string them = identity_name(rd, other, c);
    // The same-file test takes "-" in its first name as standard input and in its
    // second as standard output.
    bool same = false;
    if (!is_output_role(role))
      same = common::same_file(me, them);  // an input and the report
    else if (!is_output_role(other))
      same = common::same_file(them, me);  // the catalogue and an input
    else if (me == STREAM_NAME && them == STREAM_NAME)
      same = true;  // both outputs on standard output
    else
      same = them == STREAM_NAME ? common::same_file(me, them) : common::same_file(them, me);
    if (same)
      return {"The " + ROLE_FILE(role) + " " + quoted(role, c.names[std::size_t(role)]) + " is the same file as the " +
                  ROLE_FILE(other) + " " + quoted(other, c.names[std::size_t(other)]) + ".",
              is_output_role(role) ? role : other};
  }
  return {};
}

// A new output never overwrites a file that the run before still has open in another
// role (its data, station or model file, or its other output): what that run read or
// wrote is not lost to the next one.
Refusal open_elsewhere(RunData& rd, int role, const std::string& name) {
  if (name == STREAM_NAME) return {};
  for (int other = 0; other < FILE_ROLE_COUNT; ++other) {
    if (other == role) continue;
    std::string open_name;
    if (is_output_role(other)) {
      const cards::Output& out = output_of(rd, other);
      if (out.is_open() && !out.is_stream()) open_name = out.name();
    } else {
      const cards::CardReader& in = input_of(rd, other);
      if (in.is_open() && !in.is_stream()) open_name = in.name();
    }
    if (!open_name.empty() && common::same_file(open_name, name))
      return {"The " + ROLE_FILE(role) + " " + quoted(role, name) + " is the same file as the " + ROLE_FILE(other) +
                  " " + quoted(other, open_name) + " of the run before.",
              role};
  }
  return {};
}

// Takes the name of one role; empty on success, else why it cannot be used.
Refusal take_name(RunData& rd, int role, const std::string& name, Connection& c, bool from_command_line) {
  const std::size_t r = std::size_t(role);
  c.names[r] = name;
  c.keep[r] = false;
  auto refused = [role](std::string reason) { return Refusal{std::move(reason), role}; };
  if (name.empty()) return refused("No file name given.");
  // The solutions file is created as the first block starts: a role that names it would
  // lose what it holds or what the run wrote before.
  for (const RunData::ExtraOutput& extra : rd.extra_outputs)
    if (is_output_role(role) ? common::same_file(extra.name, name) : common::same_file(name, extra.name))
      return refused("The " + extra.what + " \"" + extra.name + "\" is the same file as the " + ROLE_FILE(role) +
                     " " + quoted(role, name) + ".");
  if (same_as_open(rd, role, name)) {
    c.keep[r] = true;
    return clash(rd, role, c);
  }
  if (name == STREAM_NAME && !from_command_line)
    return refused("Standard input or output (-) can be named only on the command line.");
  if (is_output_role(role)) {
    if (name != STREAM_NAME) {
      const std::string why = common::unwritable_reason(name);
      if (!why.empty()) return refused("Cannot create the " + ROLE_FILE(role) + " " + quoted(role, name) + ": " + why + ".");
    }
    const Refusal earlier = open_elsewhere(rd, role, name);
    if (!earlier.empty()) return earlier;
    // Another run that writes the file holds its lock: refused before anything is made.
    std::string busy;
    if (common::RunLock probe; name != STREAM_NAME && !probe.lock(name, busy))
      return refused("Cannot create the " + ROLE_FILE(role) + " " + quoted(role, name) + ": " + busy + ".");
    return clash(rd, role, c);
  }
  cards::CardReader& reader = c.readers[r];
  if (name == STREAM_NAME) {
    reader.attach(STDIN_FILENO, "standard input");
    if (!reader.check_readable())
      return refused("Cannot read the " + ROLE_FILE(role) + " " + quoted(role, name) + ": " + reader.open_error() + ".");
  } else if (!reader.open(name)) {
    return refused("Cannot open the " + ROLE_FILE(role) + " " + quoted(role, name) + ": " + reader.open_error() + ".");
  }
  return clash(rd, role, c);
}

// All five names are good: the new inputs take their roles, the outputs are created
// beside their names (they take the place of yesterday's files once the run has
// started, see PUT_OUTPUTS_IN_PLACE), and an output that stays open holds the new run's
// text until then.
void commit(RunData& rd, Connection& c) {
  for (int role = 0; role < FILE_ROLE_COUNT; ++role) {
    const std::size_t r = std::size_t(role);
    if (is_output_role(role)) continue;
    if (c.keep[r]) {
      input_of(rd, role).set_named_again(true);
      continue;
    }
    input_of(rd, role).swap(c.readers[r]);
    input_of(rd, role).set_named_again(false);
    c.readers[r].close();
    if (role == DATA_FILE) rd.DATA_FILE_ENDED = false;
  }
  for (int role : {int(REPORT_FILE), int(CATALOGUE_FILE)}) {
    const std::size_t r = std::size_t(role);
    cards::Output& out = output_of(rd, role);
    if (c.keep[r]) {
      out.hold();
      continue;
    }
    // What the old file of the role holds is complete before it is let go.
    out.put_in_place();
    if (!out.close()) throw cards::OutputError(out.error());
    if (c.names[r] == STREAM_NAME) {
      out.attach(stdout, "standard output");
    } else if (!out.open_beside(c.names[r])) {
      throw common::Error("Cannot create the " + ROLE_FILE(role) + " " + quoted(role, c.names[r]) + ": " +
                          out.open_error() + ".");
    }
  }
}

const cards::Format& prompt_format() {
  static const cards::Format f("(A,$)");
  return f;
}

}  // namespace

std::string ROLE_FILE(int role) { return std::string(ROLE_NAMES[std::size_t(role)]) + " file"; }

void CONDUCT_DIALOGUE(RunData& rd, Answers& answers) {
  static const std::array<std::string, FILE_ROLE_COUNT> prompts = [] {
    std::array<std::string, FILE_ROLE_COUNT> p;
    for (int i = 0; i < FILE_ROLE_COUNT; ++i) p[std::size_t(i)] = cards::utf8_to_cp866(PROMPTS[std::size_t(i)]);
    return p;
  }();
  // A data file read from standard input leaves no console input for the names.
  if (rd.data.is_stream() || rd.stations.is_stream() || rd.models.is_stream())
    throw common::Error("the file names of the next run (after a \" ***\" card) cannot be asked: standard input "
                        "is one of the files of the run");
  Connection c;
  for (int role = 0; role < FILE_ROLE_COUNT; ++role) {
    for (;;) {
      rd.console.write(prompt_format(), prompts[std::size_t(role)]);
      rd.console.flush();
      rd.console.check();
      std::string line;
      if (!common::console::read_answer(answers.stream, answers.state, line))
        throw DialogueEnded("end of the console input while asking for the name of the " + ROLE_FILE(role));
      // On a terminal the typed answer and its Enter end the prompt's line.
      if (answers.terminal) rd.console.mark_line_start();
      const Refusal refusal = take_name(rd, role, answer_name(std::move(line)), c, false);
      if (refusal.empty()) break;
      if (!answers.terminal) {
        // The prompt waits on its line; the message goes to the error output.
        throw common::Error(refusal.reason);
      }
      rd.console.line_unconverted(" " + refusal.reason + " Please type the name again.");
      rd.console.flush();
      // A report named like an input is asked for again, and the names after it too.
      role = refusal.role;
    }
  }
  commit(rd, c);
}

void PUT_OUTPUTS_IN_PLACE(RunData& rd) {
  rd.report.put_in_place();
  rd.catalogue.put_in_place();
}

bool OUTPUTS_STAGED(const RunData& rd) { return rd.report.staged() || rd.catalogue.staged(); }

bool ABANDON_OUTPUTS(RunData& rd, std::string& report_kept_as) {
  // The side name of the run's report: the report's name with ".rejected", never a file
  // of the run (its inputs, its catalogue, the files written beside them).
  std::string side;
  if (rd.report.is_open() && !rd.report.is_stream()) {
    side = rd.report.name() + ".rejected";
    auto taken = [&rd](const std::string& name) {
      for (const std::string& other : {rd.data.name(), rd.stations.name(), rd.models.name(), rd.catalogue.name()})
        if (!other.empty() && common::same_file(other, name)) return true;
      for (const RunData::ExtraOutput& extra : rd.extra_outputs)
        if (common::same_file(extra.name, name)) return true;
      return false;
    };
    for (int n = 2; taken(side) && n < 10; ++n) side = rd.report.name() + ".rejected." + std::to_string(n);
    if (taken(side)) side.clear();
  }
  const bool report_kept = rd.report.abandon(side);
  const bool catalogue_kept = rd.catalogue.abandon();
  report_kept_as = rd.report.kept_as();
  return report_kept || catalogue_kept;
}

void CONNECT_FILES(RunData& rd, const FileNames& names) {
  Connection c;
  int streams_in = 0;
  for (int role = 0; role < FILE_ROLE_COUNT; ++role) {
    const std::string name = answer_name(names[std::size_t(role)]);
    if (name == STREAM_NAME && !is_output_role(role) && ++streams_in > 1)
      throw common::Error("only one input can be standard input (-)");
    const Refusal refusal = take_name(rd, role, name, c, true);
    if (!refusal.empty()) throw common::Error(refusal.reason);
  }
  commit(rd, c);
}

}  // namespace locate
