// The console dialogue of `locate`: five file names, each file connected as soon as
// its name is read.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <filesystem>
#include <string>
#include <string_view>

#include "cards/encoding.h"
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

// The name typed on a line: the whole answer without its trailing blanks (and the
// carriage return of a CR LF line end).
std::string answer_name(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

bool is_directory(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_directory(name, ec);
}

cards::Output& output_of(RunData& rd, int role) { return role == REPORT_FILE ? rd.report : rd.catalogue; }

cards::CardReader& input_of(RunData& rd, int role) {
  return role == DATA_FILE ? rd.data : role == STATION_FILE ? rd.stations : rd.models;
}

// Connect a role to the named file. The file already open under the same name stays
// at its position; another file is closed only once the new one is known to open.
// Returns an empty text on success, else the reason.
std::string connect(RunData& rd, int role, const std::string& name) {
  if (name.empty()) return "No file name given.";
  if (is_directory(name)) return "\"" + name + "\" is a directory, not a file.";
  if (is_output_role(role)) {
    cards::Output& out = output_of(rd, role);
    if (out.is_open() && out.name() == name) return {};
    std::FILE* probe = std::fopen(name.c_str(), "ab");
    if (probe == nullptr) return "Cannot create the " + std::string(ROLE_NAMES[role]) + " file \"" + name + "\".";
    std::fclose(probe);
    if (!out.open(name)) return "Cannot create the " + std::string(ROLE_NAMES[role]) + " file \"" + name + "\".";
    return {};
  }
  cards::CardReader& in = input_of(rd, role);
  if (in.is_open() && in.name() == name) return {};
  std::FILE* probe = std::fopen(name.c_str(), "rb");
  if (probe == nullptr) return "Cannot open the " + std::string(ROLE_NAMES[role]) + " file \"" + name + "\".";
  std::fclose(probe);
  if (!in.open(name)) return "Cannot open the " + std::string(ROLE_NAMES[role]) + " file \"" + name + "\".";
  if (role == DATA_FILE) rd.DATA_FILE_ENDED = false;
  return {};
}

const cards::Format& prompt_format() {
  static const cards::Format f("(A,$)");
  return f;
}

}  // namespace

void CONDUCT_DIALOGUE(RunData& rd, std::istream& answers) {
  static const std::array<std::string, FILE_ROLE_COUNT> prompts = [] {
    std::array<std::string, FILE_ROLE_COUNT> p;
    for (int i = 0; i < FILE_ROLE_COUNT; ++i) p[std::size_t(i)] = cards::utf8_to_cp866(PROMPTS[std::size_t(i)]);
    return p;
  }();
  for (int role = 0; role < FILE_ROLE_COUNT; ++role) {
    for (;;) {
      rd.console.write(prompt_format(), prompts[std::size_t(role)]);
      rd.console.flush();
      rd.console.check();
      std::string line;
      if (!std::getline(answers, line))
        throw DialogueEnded("end of the console input while asking for the name of the " +
                            std::string(ROLE_NAMES[std::size_t(role)]) + " file");
      // On a terminal the typed answer and its Enter end the prompt's line.
      if (&answers == &std::cin && isatty(STDIN_FILENO)) rd.console.mark_line_start();
      const std::string reason = connect(rd, role, answer_name(std::move(line)));
      if (reason.empty()) break;
      rd.console.line(" " + reason + " Please type the name again.");
      rd.console.flush();
    }
  }
}

void CONNECT_FILES(RunData& rd, const FileNames& names) {
  for (int role = 0; role < FILE_ROLE_COUNT; ++role) {
    const std::string reason = connect(rd, role, answer_name(names[std::size_t(role)]));
    if (!reason.empty()) throw cards::InputError(reason);
  }
}

}  // namespace locate
