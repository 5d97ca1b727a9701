// The readings of fit-model: the data, station and crustal model files read by a run of
// the location program itself (its readers, run parameters, distance taper and
// linearised locations), the readings of every located earthquake taken as the second
// solution takes them, with the station delays put back.
#include <cstdio>
#include <memory>
#include <sstream>

#include "common/error.h"
#include "locate/driver/driver.h"
#include "locate/solution/solutions_file.h"
#include "tools/fitmodel/gather.h"

namespace fitmodel {

namespace {

class Collector : public locate::LocationObserver {
 public:
  explicit Collector(Gathered& g) : g_(g) {}

  void block_started(locate::RunData& rd) override {
    LayerModel m;
    for (int l = 1; l <= rd.LAYER_COUNT && l <= MAX_LAYERS; ++l) m.add(rd.VELOCITY(l), rd.DEPTH(l));
    if (!started_) {
      started_ = true;
      Problem& p = g_.problem;
      p.model = m;
      p.pos = rd.POS;
      p.trial_depth = rd.ZTR;
      g_.layout_a = rd.per_station_model();
      for (int k = 1; k <= rd.STATION_COUNT; ++k) {
        Station s;
        s.code = std::string(rd.STN(k).view());
        s.lat_min = rd.STATION_LAT_MIN(k);
        s.lon_min = rd.STATION_LONG_MIN(k);
        s.lat_hemisphere = rd.LAT_HEMISPHERE(k);
        s.lon_hemisphere = rd.LONG_HEMISPHERE(k);
        p.stations.push_back(s);
      }
      return;
    }
    skipping_ = m.count != g_.problem.model.count;
    for (int l = 0; !skipping_ && l < m.count; ++l)
      skipping_ = m.velocity[std::size_t(l)] != g_.problem.model.velocity[std::size_t(l)] ||
                  m.top[std::size_t(l)] != g_.problem.model.top[std::size_t(l)];
    if (skipping_) note("the earthquakes of blocks with another crustal model than the first are not used");
  }

  void event_located(locate::RunData& rd) override {
    ++number_;
    if (skipping_) return;
    Problem& p = g_.problem;
    const int model = (rd.MODEL_NUMBER == 1 || rd.MODEL_NUMBER == 2) ? rd.MODEL_NUMBER : 1;
    if (g_.delay_model == 0) {
      g_.delay_model = model;
      for (std::size_t k = 0; k < p.stations.size(); ++k) {
        p.stations[k].delay = rd.DLY(model, int(k) + 1);
        p.stations[k].s_delay = rd.POS * p.stations[k].delay;
      }
    } else if (model != g_.delay_model) {
      note("earthquakes of the other delay model than the first earthquake's are not used");
      return;
    }
    solution::collect_readings(rd, readings_);
    Event e;
    e.first = int(p.picks.size());
    e.number = number_;
    e.date = rd.EVENT_DATE;
    e.hour = rd.EVENT_HOUR;
    e.lat = readings_.lat;
    e.lon = readings_.lon;
    e.z = readings_.z;
    e.origin = readings_.origin;
    for (int i = 0; i < readings_.count; ++i) {
      const solution::Reading& r = readings_.reading[std::size_t(i)];
      if (!(r.prior > 0)) continue;
      Pick pk;
      pk.station = r.station - 1;
      pk.phase = r.phase;
      pk.weight_class = r.weight_class;
      pk.prior = r.prior;
      // The location removed the station delay as it applies it: put it back.
      pk.observed = r.observed + r.factor * double(rd.DLY(model, r.station));
      p.picks.push_back(pk);
    }
    e.count = int(p.picks.size()) - e.first;
    p.events.push_back(e);
  }

  void block_ended(locate::RunData&) override {}
  bool started() const { return started_; }

 private:
  void note(const std::string& m) {
    for (const std::string& x : g_.messages)
      if (x == m) return;
    g_.messages.push_back(m);
  }
  Gathered& g_;
  bool started_ = false, skipping_ = false;
  int number_ = 0;
  solution::EventReadings readings_;
};

}  // namespace

Gathered gather(const std::string& data, const std::string& stations, const std::string& model) {
  Gathered g;
  auto rd = std::make_unique<locate::RunData>();
  std::FILE* null = std::fopen("/dev/null", "w");
  if (!null) throw common::Error("cannot open /dev/null");
  rd->console.attach(null, "/dev/null");
  Collector collector(g);
  rd->observer = &collector;
  const locate::FileNames names{"/dev/null", data, stations, model, "/dev/null"};
  std::istringstream no_answers;
  std::ostringstream errors;
  const int status = locate::run_locate(*rd, no_answers, errors, &names);
  // The console let go before the stream it writes to is closed, not when the run's data
  // go at the return.
  rd->console.close();
  std::fclose(null);
  if (status == locate::EXIT_NOTHING_LOCATED && rd->earthquakes_located == 0 && collector.started()) {
    g.messages.push_back("no earthquake of the data file could be located");
  } else if (status == locate::EXIT_DIALOGUE_ENDED) {
    g.messages.push_back("the data file's runs after its first \" ***\" card are not read");
  } else if (status != locate::EXIT_NORMAL_END) {
    // locate's messages said as ours: without its name before them.
    std::istringstream lines(errors.str());
    std::string why;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("locate: ", 0) == 0) line.erase(0, 8);
      why += (why.empty() ? "" : "\n") + line;
    }
    throw common::Error(why.empty() ? "the files could not be read" : why);
  }
  if (g.delay_model == 0) g.delay_model = 1;
  return g;
}

}  // namespace fitmodel
