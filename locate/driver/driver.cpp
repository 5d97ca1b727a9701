// The run driver: runs, blocks of earthquakes and the event loop.
#include "locate/driver/driver.h"

#include <cstdio>

#include "locate/input/input.h"
#include "locate/location/location.h"
#include "locate/report/report.h"

namespace locate {

namespace {

// Everything written so far reaches the files, so an interrupted run keeps every
// finished earthquake. A write that failed stops the run (cards::OutputError); the
// file then ends with the last earthquake that was written whole.
void flush_outputs(RunData& rd) {
  if (!rd.report.flush()) {
    // The catalogue records of the earthquake whose report could not be written are
    // let go too, so both files end with the same earthquake.
    rd.catalogue.discard();
    rd.report.check();
  }
  rd.catalogue.flush();
  rd.catalogue.check();
}

// The outputs after a fatal error: what was written reaches the files (with the rule
// of flush_outputs for a report that cannot be written); the first failure of a
// write, if any, is returned.
std::string flush_outputs_quietly(RunData& rd, bool& abandoned, std::string& kept_as) {
  std::string failure;
  // No earthquake of the run was written: yesterday's report and catalogue stay as they were.
  const bool started = !OUTPUTS_STAGED(rd);
  abandoned = !started && ABANDON_OUTPUTS(rd, kept_as);
  // What an observer holds of the block so far is written as well (a no-op when its
  // block has already ended), once the run has started.
  if (rd.observer != nullptr && started) {
    try {
      rd.observer->block_ended(rd);
    } catch (const common::Error& e) {
      failure = e.what();
    }
  }
  if (!rd.report.flush()) {
    rd.catalogue.discard();
    failure = rd.report.error();
  }
  for (cards::Output* out : {&rd.catalogue, &rd.console})
    if (!out->flush() && failure.empty()) failure = out->error();
  return failure;
}

// Block start: the per-station sums and class counts of the new block.
void start_block(RunData& rd) {
  for (int k = 1; k <= rd.STATION_COUNT; ++k) {
    for (int m = 1; m <= MODEL_COUNT; ++m) {
      rd.NRES(m, k) = 0;
      rd.SRWT(m, k) = 0;
      rd.RES_WSUM(m, k) = 0;
      rd.RES_WSQ_SUM(m, k) = 0;
    }
    rd.NXM(k) = 0;
    rd.XMAG_RES_SUM(k) = 0;
    rd.XMAG_RES_SQ_SUM(k) = 0;
    rd.NFM(k) = 0;
    rd.FMAG_RES_SUM(k) = 0;
    rd.FMAG_RES_SQ_SUM(k) = 0;
  }
  for (int i = 1; i <= QUALITY_CLASSES; ++i) rd.CLASS_COUNT(i) = 0;
  rd.DISTANCE_WEIGHT_SPAN = rd.XFAR - rd.XNEAR + 0.000001f;
  rd.PREVIOUS_TIME_KEY = 0;
}

// Magnitude residuals of a located earthquake, per station. Every phase card takes
// part, also one without a magnitude (its no-value 0.1).
void add_magnitude_residuals(RunData& rd) {
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    const int k = rd.PHASE_STATION_INDEX(i);
    if (k < 1 || k > rd.STATION_COUNT) continue;  // every stored card has its station; nothing outside the list
    float r = rd.XMAG(i) - rd.CLAS;
    rd.NXM(k) += 1;
    rd.XMAG_RES_SUM(k) += r;
    rd.XMAG_RES_SQ_SUM(k) += r * r;
    r = rd.FMAG(i) - rd.AVFA;
    rd.NFM(k) += 1;
    rd.FMAG_RES_SUM(k) += r;
    rd.FMAG_RES_SQ_SUM(k) += r * r;
  }
}

enum class BlockEnd { NewRun, NewModel, NewControlCard, DataEnded };

// The event loop of one block, up to its block-end card or the end of the data file.
BlockEnd run_block(RunData& rd) {
  for (;;) {
    INPUT_PHASES(rd);
    if (rd.BLOCK_END_FLAG == 1) break;
    if (rd.NR < 1) {
      ++rd.empty_phase_lists;
      for (int i = 0; i < 3; ++i) rd.report.line("");
      rd.report.line(" ***** EXTRA BLANK CARD ENCOUNTERED *****");
      continue;
    }
    LOCATE_EVENT(rd);
    if (rd.INSUFFICIENT_DATA_FLAG != 1 && rd.QUALITY_INDEX <= rd.IQ) add_magnitude_residuals(rd);
    flush_outputs(rd);
    // The run's first earthquake is written whole: its outputs take the place of
    // yesterday's files (a no-op after that).
    PUT_OUTPUTS_IN_PLACE(rd);
    if (rd.DATA_FILE_ENDED) break;
  }
  if (rd.DATA_FILE_ENDED) return BlockEnd::DataEnded;
  const Text4 key = rd.PHASE_STN(rd.NR + 1);
  if (key == KEY_STARS) return BlockEnd::NewRun;
  if (key == KEY_SSS) return BlockEnd::NewModel;
  if (key == KEY_CCC) return BlockEnd::NewControlCard;
  return BlockEnd::DataEnded;
}

void write_stop(RunData& rd) {
  // The stop line stands on a line of its own, also after a prompt that is still
  // waiting on its line (answers read from a file are not echoed).
  if (!rd.console.at_line_start()) rd.console.line("");
  rd.console.line("Stop - Program terminated.");
  rd.console.flush();
}

void report_error(std::ostream& errors, const std::string& message) {
  errors << "locate: " << message << '\n';
  errors.flush();
}

void report_abandoned(std::ostream& errors, bool abandoned, const std::string& kept_as) {
  if (!abandoned) return;
  std::string line = "the report and catalogue files named for the run are left as they were";
  if (!kept_as.empty()) line += "; the report of the run is kept as \"" + kept_as + "\"";
  report_error(errors, line);
}

// A run that ended without writing an earthquake: yesterday's report and catalogue stay
// as they were. True when the run counts as rejected (a file of one of the names was there).
bool end_without_earthquake(RunData& rd, std::ostream& errors) {
  std::string kept_as;
  const bool abandoned = ABANDON_OUTPUTS(rd, kept_as);
  if (abandoned)
    report_error(errors, "the run wrote no earthquake (data file " + rd.data.name() + ")");
  report_abandoned(errors, abandoned, kept_as);
  const std::string failure = !rd.report.ok() ? rd.report.error() : rd.catalogue.error();
  if (!failure.empty()) throw cards::OutputError(failure);
  return abandoned;
}

std::string count_of(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The closing line on the error output (the console keeps its own lines): how many
// earthquakes were read and located, and what an observer made of them ("locate: 308
// earthquakes read, 306 located, 2 not located; second solutions: 304 ok, 2 airquake").
void write_closing_summary(const RunData& rd, std::ostream& errors) {
  std::string line = count_of(rd.earthquakes_read, "earthquake", "earthquakes") + " read, " +
                     std::to_string(rd.earthquakes_located) + " located, " +
                     std::to_string(rd.earthquakes_read - rd.earthquakes_located) + " not located";
  if (rd.empty_phase_lists > 0)
    line += "; " + count_of(rd.empty_phase_lists, "phase list", "phase lists") +
            " without a usable phase card (\"EXTRA BLANK CARD\" in the report)";
  if (rd.observer != nullptr)
    if (const std::string more = rd.observer->closing_summary(); !more.empty()) line += "; " + more;
  report_error(errors, line);
}

}  // namespace

int run_locate(RunData& rd, std::istream& answers, std::ostream& errors, const FileNames* preset) {
  Answers typed_elsewhere{answers};
  return run_locate(rd, typed_elsewhere, errors, preset);
}

int run_locate(RunData& rd, Answers& answers, std::ostream& errors, const FileNames* preset) {
  COMPUTE_FIXED_TABLES(rd);
  int rejected_runs = 0;  // runs that wrote no earthquake and left yesterday's files
  try {
    for (;;) {  // a run: dialogue, then blocks until " ***" or the end of the data file
      if (preset != nullptr) {
        CONNECT_FILES(rd, *preset);
        preset = nullptr;  // a later " ***" card asks on the console
      } else {
        CONDUCT_DIALOGUE(rd, answers);
      }
      int level = 0;
      BlockEnd end = BlockEnd::DataEnded;
      for (;;) {
        INPUT_PARAMETERS(rd, level);
        start_block(rd);
        if (rd.observer != nullptr) rd.observer->block_started(rd);
        end = run_block(rd);
        if (rd.observer != nullptr) rd.observer->block_ended(rd);
        RUN_SUMMARY(rd);
        flush_outputs(rd);
        if (end == BlockEnd::NewModel) {
          level = 1;
        } else if (end == BlockEnd::NewControlCard) {
          level = 2;
        } else {
          break;
        }
      }
      // A run that wrote no earthquake leaves yesterday's files as they were.
      if (OUTPUTS_STAGED(rd) && end_without_earthquake(rd, errors)) ++rejected_runs;
      if (end == BlockEnd::DataEnded) break;
    }
    // The run is complete only when both files are closed without a failure.
    flush_outputs(rd);
    if (!rd.report.close()) throw cards::OutputError(rd.report.error());
    if (!rd.catalogue.close()) throw cards::OutputError(rd.catalogue.error());
    write_stop(rd);
    rd.console.check();
    if (rd.UNFINISHED_EVENT_LINE > 0) {
      // The run summary is printed as at every end of the data file, but an earthquake
      // was lost: the file was cut (a transfer that stopped early).
      char when[64];
      std::snprintf(when, sizeof when, "%06d, hour %02d", rd.EVENT_DATE, rd.EVENT_HOUR);
      report_error(errors, rd.data.name() + ", line " + std::to_string(rd.UNFINISHED_EVENT_LINE) +
                               ": the data file ends inside the earthquake of " + when +
                               " whose phase cards begin here: it has no instruction card and is not located");
      ++rd.earthquakes_read;
      write_closing_summary(rd, errors);
      return EXIT_STOPPED;
    }
    write_closing_summary(rd, errors);
    // A run that located nothing is finished, but has given nothing.
    return rd.earthquakes_located > 0 && rejected_runs == 0 ? EXIT_NORMAL_END : EXIT_NOTHING_LOCATED;
  } catch (const ProgramStop& e) {
    // A limit or a rejected model: the report holds its error line; the reason is said
    // on the error output as well, since the console shows only the stop line.
    bool abandoned = false;
    std::string kept_as;
    std::string failure = flush_outputs_quietly(rd, abandoned, kept_as);
    if (failure.empty()) {
      write_stop(rd);
      failure = rd.console.error();
    }
    report_error(errors, e.what());
    if (!failure.empty()) report_error(errors, failure);
    report_abandoned(errors, abandoned, kept_as);
    if (rd.earthquakes_read > 0) write_closing_summary(rd, errors);
    return failure.empty() ? EXIT_STOPPED : EXIT_INPUT_ERROR;
  } catch (const DialogueEnded& e) {
    bool abandoned = false;
    std::string kept_as;
    const std::string failure = flush_outputs_quietly(rd, abandoned, kept_as);
    report_error(errors, e.what());
    if (!failure.empty()) report_error(errors, failure);
    report_abandoned(errors, abandoned, kept_as);
    if (rd.earthquakes_read > 0) write_closing_summary(rd, errors);
    return failure.empty() ? EXIT_DIALOGUE_ENDED : EXIT_INPUT_ERROR;
  } catch (const common::Error& e) {
    // An unreadable card, a file that cannot be used, a failed write: what was written
    // whole stays in the files.
    bool abandoned = false;
    std::string kept_as;
    const std::string failure = flush_outputs_quietly(rd, abandoned, kept_as);
    report_error(errors, e.what());
    if (!failure.empty() && failure != e.what()) report_error(errors, failure);
    report_abandoned(errors, abandoned, kept_as);
    if (rd.earthquakes_read > 0) write_closing_summary(rd, errors);
    return EXIT_INPUT_ERROR;
  }
}

}  // namespace locate
