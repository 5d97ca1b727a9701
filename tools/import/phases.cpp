// The data file: run-parameter cards, then per earthquake its phase cards and the
// instruction card that ends it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "cards/cards.h"
#include "cards/records.h"
#include "common/calendar.h"
#include "common/lines.h"
#include "common/repeated_messages.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

constexpr std::int64_t CS_PER_MINUTE = 6000, CS_PER_HOUR = 360000;
constexpr int PHASE_CARDS_PER_EVENT = 100;  // the phase list of one earthquake

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Centiseconds of a time, rounded half away from zero: the precision of the cards.
std::int64_t centiseconds(Instant t) { return t >= 0 ? (t + 5000) / 10000 : -((-t + 5000) / 10000); }

// Seconds of a count of centiseconds.
double seconds_of(std::int64_t cs) { return double(cs) / 100.0; }

struct Reading {
  const Pick* pick = nullptr;
  int code = 0;
};

struct Card {
  std::string station;
  std::optional<Reading> p, s;
  std::int64_t first_cs = 0;  // the time that places the card in the earthquake
};

// The farthest a pick may lie from the middle of its event's picks: the cards of one
// earthquake hold 100 minutes after its hour.
constexpr Instant FARTHEST_FROM_MIDDLE = 100LL * 60 * common::calendar::MICROS_PER_SECOND;

int year_of(Instant t) {
  std::int64_t micros_of_day = 0;
  int y, mo, d;
  common::calendar::civil_from_days(common::calendar::day_of(t, micros_of_day), y, mo, d);
  return y;
}

// Leaves out the picks that cannot be written on cards of the event: those of years a
// two-digit year does not stand for (they would read back in another century), and
// those more than 100 minutes from the middle of the event's picks (a clock or typing
// error such as year 0001, which would move the event's hour away from all its other
// picks). The middle is the median pick time, which one absurd pick does not move.
void leave_out_implausible_picks(PickEvent& e, int& outside_years, int& far_from_event) {
  std::vector<Pick>& picks = e.picks;
  std::size_t before = picks.size();
  std::erase_if(picks, [](const Pick& k) { return !common::calendar::card_year(year_of(k.time)); });
  outside_years += int(before - picks.size());
  if (picks.size() < 2) return;
  std::vector<Instant> times;
  times.reserve(picks.size());
  for (const Pick& k : picks) times.push_back(k.time);
  const auto middle = times.begin() + long(times.size() - 1) / 2;
  std::nth_element(times.begin(), middle, times.end());
  const Instant median = *middle;
  before = picks.size();
  std::erase_if(picks, [median](const Pick& k) {
    return k.time - median > FARTHEST_FROM_MIDDLE || median - k.time > FARTHEST_FROM_MIDDLE;
  });
  far_from_event += int(before - picks.size());
}

// Picks whose weight codes came from their uncertainties: how many fell into each code,
// and the uncertainties seen, for the warning on classes that do not fit the data.
struct ClassUse {
  std::array<int, 5> codes{};
  std::vector<double> uncertainties;
};

// An uncertainty of 0 is no measured uncertainty (some writers put 0 for "unknown"): it
// takes the default code like a pick without one, never the best class.
int weight_code(const Pick& k, const PhaseOptions& options, int& without_uncertainty, ClassUse& use) {
  if (k.weight_code) return *k.weight_code;
  if (k.uncertainty && *k.uncertainty > 0) {
    const int code = options.classes.code_of(*k.uncertainty);
    ++use.codes[std::size_t(code)];
    use.uncertainties.push_back(*k.uncertainty);
    return code;
  }
  ++without_uncertainty;
  return options.default_code;
}

// The trial-hypocentre card of an origin: its minute and seconds counted from the hour
// of the earthquake's cards, unsigned degrees and minutes (the hemispheres are the
// station file's) and the depth; empty when a field does not fit its columns. A depth
// above the model top (below 0: above sea level) becomes 0, where the location's travel
// times start and where it would put it itself; `above_top` tells.
std::string trial_card(const SourceOrigin& o, std::int64_t hour_cs, bool& above_top) {
  const std::int64_t cs = centiseconds(o.time) - hour_cs;
  const std::int64_t minute = floor_div(cs, CS_PER_MINUTE);
  const double seconds = seconds_of(cs - minute * CS_PER_MINUTE);
  const long lat_c = std::lround(std::fabs(o.latitude) * 6000), lon_c = std::lround(std::fabs(o.longitude) * 6000);
  if (minute < -99 || minute > 999 || o.depth_km > 99.99 || lat_c > 90 * 6000 || lon_c > 180 * 6000) return {};
  above_top = o.depth_km < 0;
  const cards::TrialHypocentreCard trial{float(minute),           float(seconds), int(lat_c / 6000),
                                         float(lat_c % 6000) / 100, int(lon_c / 6000), float(lon_c % 6000) / 100,
                                         above_top ? 0.0f : cards::card_real(o.depth_km, 2)};
  std::string card;
  trial.write(card);
  if (card.find('*') != std::string::npos) return {};
  return card;
}

}  // namespace

std::string suggested_classes(std::vector<double> u) {
  u.erase(std::remove_if(u.begin(), u.end(), [](double v) { return !(v > 0); }), u.end());
  if (u.empty()) return {};
  const auto [lo_it, hi_it] = std::minmax_element(u.begin(), u.end());
  const double hi = *hi_it, lo = *lo_it < hi ? *lo_it : hi / 8;
  std::array<double, 4> b{};
  for (int i = 0; i < 4; ++i) b[std::size_t(i)] = lo * std::pow(hi / lo, i / 3.0);
  std::string out;
  double last = 0;
  for (int i = 0; i < 4; ++i) {
    char buf[32];
    // Three significant digits, the last bound rounded up so that the largest
    // uncertainty stays below it, each bound above the one before.
    double v = b[std::size_t(i)];
    const double scale = std::pow(10.0, std::floor(std::log10(v)) - 2);
    v = (i == 3 ? std::ceil(v / scale - 1e-9) : std::round(v / scale)) * scale;
    if (v <= last) v = last + scale;
    last = v;
    std::snprintf(buf, sizeof buf, "%.3g", v);
    if (i) out += ",";
    out += buf;
  }
  return out;
}

namespace {

// The control card of a data file made without --header: the run parameters given, IQ 4,
// IPUN 2 (catalogue records with station records), everything else 0; without a start
// epicentre LATR and LONR are 0 (the location starts at the station of the earliest
// arrival).
cards::ControlCard default_control_card(const RunParameters& run) {
  cards::ControlCard c;
  c.ZTR = float(run.ztr);
  c.XNEAR = float(run.xnear);
  c.XFAR = float(run.xfar);
  c.POS = cards::card_real(run.pos, 2);
  c.IQ = 4;
  c.IPUN = 2;
  // The start epicentre in unsigned degrees and minutes, as the card holds it.
  if (run.start_latitude && run.start_longitude) {
    const double lat = std::fabs(*run.start_latitude) * 60, lon = std::fabs(*run.start_longitude) * 60;
    const long lat_c = std::lround(lat * 100), lon_c = std::lround(lon * 100);  // 0.01 minute
    c.LATR_DEG = int(lat_c / 6000);
    c.LATR_MINUTES = float(lat_c % 6000) / 100;
    c.LONR_DEG = int(lon_c / 6000);
    c.LONR_MINUTES = float(lon_c % 6000) / 100;
  }
  return c;
}

}  // namespace

std::string default_control_card_help() {
  const cards::ControlCard c = default_control_card(RunParameters{});
  char text[512];
  std::snprintf(text, sizeof text,
                "ZTR %g km, XNEAR %g km, XFAR %g km, POS %g, IQ %d, KMS %d, KFM %d,\n"
                "  IPUN %d (catalogue records with station records), IMAG %d, IR %d, IPRN %d, CODE %d%d%d%d,\n"
                "  LATR and LONR %g (start at the station of the earliest arrival)",
                double(c.ZTR), double(c.XNEAR), double(c.XFAR), double(c.POS), c.IQ, c.KMS, c.KFM, c.IPUN, c.IMAG, c.IR,
                c.IPRN, c.CODE[0], c.CODE[1], c.CODE[2], c.CODE[3], double(c.LATR_DEG * 60 + c.LATR_MINUTES));
  return text;
}

std::string default_header(char layout, const RunParameters& run) {
  // No TEST cards: the standard values.
  std::string h(cards::test_list_end_card(cards::StationLayout(layout)));
  h += '\n';
  std::string card;
  default_control_card(run).write(card);
  // ZTR, XNEAR and XFAR are F5.0 fields: a value with a fraction is punched with its point.
  const double fields[3] = {run.ztr, run.xnear, run.xfar};
  for (int i = 0; i < 3; ++i) {
    if (fields[i] == std::floor(fields[i])) continue;
    std::string f = cards::format(fields[i] < 99.995 ? cards::Format("(F5.2)") : cards::Format("(F5.1)"), fields[i]);
    card.replace(std::size_t(5 * i), 5, f.substr(0, 5));
  }
  return h + card;
}

std::string read_header(const std::string& file, std::string_view text) {
  const std::vector<std::string_view> lines = common::split_lines(text);
  std::size_t n = 0;
  std::string out;
  auto take = [&](const char* what) {
    if (n >= lines.size())
      throw ImportError(file + ":" + std::to_string(n + 1) + ": the data file ends before its " + what);
    out += std::string(lines[n]) + "\n";
    return lines[n++];
  };
  // The TEST-card list: up to 16 cards, ended by a card whose key is blank or "1   ".
  for (int i = 0; i < 16; ++i) {
    const cards::Text4 key(take("TEST-card list ends").substr(0, 4));
    if (key.blank() || key == cards::Text4("1   ")) break;
  }
  const std::string_view control = take("control card");
  cards::ControlCard card;
  try {
    card.read(control);
  } catch (const cards::FieldError& e) {
    throw ImportError(file + ":" + std::to_string(n) + ": columns " + std::to_string(e.first_column) + "-" +
                      std::to_string(e.last_column) + " of the control card: " + e.what() + ": " +
                      std::string(control));
  }
  const int ir = card.IR;
  if (ir > 9)
    throw ImportError(file + ":" + std::to_string(n) + ": the control card asks for " + std::to_string(ir) +
                      " QSPA rows (IR, columns 46-50); at most 9 are read");
  for (int i = 0; i < 2 * ir; ++i) take("QSPA cards");
  return out;
}

std::vector<std::string> station_codes(const std::string& file, std::string_view text, char* layout) {
  std::vector<std::string> codes;
  cards::StationLayout card_layout = cards::StationLayout::B;
  bool first = true;
  int n = 0;
  for (std::string_view card : common::split_lines(text)) {
    ++n;
    if (card.find_first_not_of(' ') == std::string_view::npos) return codes;
    if (first) {
      card_layout = cards::recognise_station_layout(card);
      if (layout) *layout = char(card_layout);
    }
    first = false;
    const cards::Text4 stn = cards::StationCard::code(card_layout, card);
    std::string code(stn.view());
    while (!code.empty() && code.back() == ' ') code.pop_back();
    if (code.empty()) throw ImportError(file + ":" + std::to_string(n) + ": station card without a code");
    codes.push_back(code);
  }
  if (codes.empty()) throw ImportError(file + ": no station card");
  return codes;
}

std::string phase_cards(std::vector<PickEvent>& events, const PhaseOptions& options, AliasTable& aliases,
                        const std::vector<std::string>* known, Account& account, int* written_picks,
                        std::vector<common::PickMetadata>* metadata) {
  // Codes of the stations: the alias table, else the code when it fits, else a new alias.
  std::vector<std::string> taken;
  if (known) taken = *known;
  for (const PickEvent& e : events)
    for (const Pick& k : e.picks)
      if (k.station.size() <= 4 && !aliases.find(k.network, k.station)) taken.push_back(k.station);
  // Once per code, not once per pick: every alias made is checked against the whole list.
  std::sort(taken.begin(), taken.end());
  taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
  std::map<std::string, std::string> code_of;  // NET.STATION -> card code
  // A code kept as it stands belongs to the first network seen with it (a reading without
  // network code goes with any); as in the station import, the same code of another
  // network, or a code that the table gives to another station, gets an alias, so two
  // stations never share a card code.
  std::map<std::string, std::string> network_of;  // kept code -> its network
  auto card_code = [&](const Pick& k) {
    const std::string key = k.network + "." + k.station;
    const auto it = code_of.find(key);
    if (it != code_of.end()) return it->second;
    std::string code;
    if (const auto a = aliases.find(k.network, k.station)) {
      code = *a;
    } else {
      bool own = k.station.size() <= 4 && !aliases.find_alias(k.station);
      if (own) {
        auto [owner, fresh] = network_of.try_emplace(k.station, k.network);
        if (!fresh && owner->second.empty()) owner->second = k.network;
        else if (!fresh && !k.network.empty() && owner->second != k.network) own = false;
      }
      if (own) {
        code = k.station;
      } else {
        code = aliases.make(k.network, k.station, taken);
        account.note("alias " + code + " made for station " + key);
      }
    }
    code_of[key] = code;
    return code;
  };

  int amplitudes_attached = 0, amplitudes_written = 0, picks_written = 0;
  for (const PickEvent& e : events)
    for (const Pick& k : e.picks) amplitudes_attached += k.amplitude_um ? 1 : 0;
  ClassUse class_use;
  int with_trial = 0, without_trial = 0, trial_above_top = 0;
  double highest_trial_km = 0;  // the least depth among those above the model top
  int without_uncertainty = 0, second_picks = 0, s_before_p = 0, late_s = 0, beyond_minutes = 0, cut = 0,
      broken_intervals = 0,
      empty_events = 0, outside_years = 0, far_from_event = 0;
  std::map<std::pair<std::string, std::string>, int> unknown;  // (station, event) -> picks
  std::set<std::string> known_set;
  if (known) known_set.insert(known->begin(), known->end());

  struct Built {
    std::int64_t first_cs;
    std::string text;
    std::vector<common::PickMetadata> metadata;
  };
  std::vector<Built> built;
  for (PickEvent& e : events) {
    leave_out_implausible_picks(e, outside_years, far_from_event);
    // One P and one S per station: the better weight code, then the earlier pick. Picks
    // that carry the weight code of the card they were read from (written by
    // catalog-export) are readings of cards of their own, and a second reading of a
    // station gets a card again, so that a data file comes back with every card.
    std::map<std::string, std::vector<Card>> by_station;
    std::vector<std::string> order;
    for (const Pick& k : e.picks) {
      const std::string code = card_code(k);
      std::vector<Card>& cards = by_station[code];
      if (cards.empty()) {
        cards.emplace_back().station = code;
        order.push_back(code);
      }
      auto slot_of = [&](Card& c) -> std::optional<Reading>& { return k.phase == 'P' ? c.p : c.s; };
      Reading r{&k, weight_code(k, options, without_uncertainty, class_use)};
      Card* free = nullptr;
      for (Card& c : cards)
        if (!slot_of(c)) {
          free = &c;
          break;
        }
      if (free) {
        slot_of(*free) = r;
        continue;
      }
      std::optional<Reading>& taken_slot = slot_of(cards.back());
      if (k.weight_code && taken_slot->pick->weight_code) {
        Card& again = cards.emplace_back();
        again.station = code;
        slot_of(again) = r;
        continue;
      }
      std::optional<Reading>& slot = slot_of(cards.front());
      ++second_picks;
      const bool better = r.code < slot->code || (r.code == slot->code && k.time < slot->pick->time);
      if (better) slot = r;
    }
    std::vector<Card> cards_of_event;
    for (const std::string& code : order) {
      for (Card c : by_station[code]) {
        if (c.p && c.s && c.s->pick->time < c.p->pick->time) {
          ++s_before_p;
          c.s.reset();
        }
        // The P of an S-P interval (weight code above 4) is read with the S of its card; the
        // two keep a clock error of their own, so neither stands without the other.
        if (c.p && c.p->code > 4) {
          const std::int64_t p_minute = floor_div(centiseconds(c.p->pick->time), CS_PER_MINUTE) * CS_PER_MINUTE;
          if (!c.s || centiseconds(c.s->pick->time) - p_minute > 9999) {
            broken_intervals += 1 + (c.s ? 1 : 0);
            continue;
          }
        }
        c.first_cs = centiseconds((c.p ? c.p : c.s)->pick->time);
        cards_of_event.push_back(c);
      }
    }
    if (cards_of_event.empty()) {
      ++empty_events;
      continue;
    }
    std::stable_sort(cards_of_event.begin(), cards_of_event.end(),
                     [](const Card& a, const Card& b) { return a.first_cs < b.first_cs; });
    // An S too late for the seconds field of its P card goes on a card of its own.
    const std::int64_t hour_cs = floor_div(cards_of_event.front().first_cs, CS_PER_HOUR) * CS_PER_HOUR;
    for (std::size_t i = 0; i < cards_of_event.size(); ++i) {
      Card& c = cards_of_event[i];
      if (!c.p || !c.s) continue;
      const std::int64_t minute = floor_div(centiseconds(c.p->pick->time) - hour_cs, CS_PER_MINUTE);
      if (centiseconds(c.s->pick->time) - hour_cs - minute * CS_PER_MINUTE <= 9999) continue;
      ++late_s;
      Card s_card;
      s_card.station = c.station;
      s_card.s = c.s;
      s_card.first_cs = centiseconds(c.s->pick->time);
      c.s.reset();
      cards_of_event.push_back(s_card);
    }
    std::stable_sort(cards_of_event.begin(), cards_of_event.end(),
                     [](const Card& a, const Card& b) { return a.first_cs < b.first_cs; });

    int y, mo, d;
    common::calendar::civil_from_days(floor_div(hour_cs, CS_PER_HOUR * 24), y, mo, d);
    const int hour = int(floor_div(hour_cs, CS_PER_HOUR) - floor_div(hour_cs, CS_PER_HOUR * 24) * 24);
    std::string text;
    std::vector<common::PickMetadata> event_metadata;
    int written = 0;
    for (const Card& c : cards_of_event) {
      const std::int64_t minute = floor_div(c.first_cs - hour_cs, CS_PER_MINUTE);
      if (minute > 99) {
        beyond_minutes += (c.p ? 1 : 0) + (c.s ? 1 : 0);
        continue;
      }
      if (written == PHASE_CARDS_PER_EVENT) {
        cut += (c.p ? 1 : 0) + (c.s ? 1 : 0);
        continue;
      }
      ++written;
      picks_written += (c.p ? 1 : 0) + (c.s ? 1 : 0);
      const std::int64_t minute_cs = hour_cs + minute * CS_PER_MINUTE;
      cards::Text4 prmk("   4"), srmk;
      cards::PhaseCard::Readings readings;
      const Pick* amp = nullptr;
      if (c.p) {
        const Pick& k = *c.p->pick;
        const char p_remark[4] = {char(k.onset), 'P', char(k.polarity), char('0' + c.p->code)};
        prmk = cards::Text4(std::string_view(p_remark, 4));
        readings.p_sec = seconds_of(centiseconds(k.time) - minute_cs);
        if (k.amplitude_um) amp = &k;
      }
      if (c.s) {
        const Pick& k = *c.s->pick;
        const char s_remark[4] = {char(k.onset), 'S', ' ', char('0' + c.s->code)};
        srmk = cards::Text4(std::string_view(s_remark, 4));
        readings.s_sec = seconds_of(centiseconds(k.time) - minute_cs);
        if (!amp && k.amplitude_um && c.p) amp = &k;
      }
      if (amp) {
        ++amplitudes_written;
        readings.amx = *amp->amplitude_um;
        if (amp->period_s) readings.period = seconds_of(std::llround(*amp->period_s * 100.0));
      }
      cards::PhaseCard::write(text, cards::Text4(c.station), prmk, (y % 100) * 10000 + mo * 100 + d, hour, int(minute),
                              srmk, readings);
      if (metadata)
        for (const std::optional<Reading>* r : {&c.p, &c.s}) {
          if (!*r) continue;
          common::PickMetadata m = (*r)->pick->source;
          m.card_station = c.station;
          m.phase = (*r)->pick->phase;
          m.time_cs = centiseconds((*r)->pick->time);
          if (e.id_from_source) m.event_id = e.id;
          if (amp != (*r)->pick) {  // its amplitude is not on the card
            m.amplitude_id.clear();
            m.amplitude_type.clear();
            m.amplitude_m.reset();
            m.period_s.reset();
          }
          event_metadata.push_back(std::move(m));
        }
      if (known && !known_set.count(c.station)) unknown[{c.station, e.id}] += (c.p ? 1 : 0) + (c.s ? 1 : 0);
    }
    if (written == 0) {
      ++empty_events;
      continue;
    }
    bool above_top = false;
    const std::string trial =
        options.trial_origins && e.origin ? trial_card(*e.origin, hour_cs, above_top) : std::string();
    if (options.trial_origins) ++(trial.empty() ? without_trial : with_trial);
    if (!trial.empty() && above_top) {
      ++trial_above_top;
      highest_trial_km = std::min(highest_trial_km, e.origin->depth_km);
    }
    // The instruction card: 1 in column 18 weights the S readings, 9 in column 19 asks
    // for the trial hypocentre on the card after it.
    if (trial.empty())
      cards::InstructionCard::write(text, options.no_s ? "" : "10");
    else
      cards::InstructionCard::write(text, options.no_s ? " 9" : "19");
    text += trial;
    built.push_back({cards_of_event.front().first_cs, std::move(text), std::move(event_metadata)});
  }
  std::stable_sort(built.begin(), built.end(), [](const Built& a, const Built& b) { return a.first_cs < b.first_cs; });
  std::string out;
  for (Built& b : built) {
    out += b.text;
    if (metadata)
      for (common::PickMetadata& m : b.metadata) metadata->push_back(std::move(m));
  }
  if (written_picks) *written_picks = picks_written;

  auto count = [](int n, const char* what) { return std::to_string(n) + " " + what; };
  if (without_uncertainty)
    account.note(count(without_uncertainty, "pick(s) without time uncertainty: weight code ") +
                 std::to_string(options.default_code) + " (--default-code)");
  // Classes that put a fifth of the picks out of use (code 4), or nearly all of them into
  // one class although their uncertainties differ, do not fit the uncertainties of the source.
  const int classed = class_use.codes[0] + class_use.codes[1] + class_use.codes[2] + class_use.codes[3] +
                      class_use.codes[4];
  const int crowded = *std::max_element(class_use.codes.begin(), class_use.codes.end());
  const auto [least, most] = std::minmax_element(class_use.uncertainties.begin(), class_use.uncertainties.end());
  const bool spread = classed > 0 && *least < *most;
  if (classed > 0 && (5 * class_use.codes[4] >= classed || (spread && classed >= 5 && 5 * crowded >= 4 * classed))) {
    std::string by_code;
    for (int c = 0; c < 5; ++c)
      by_code += (c ? ", " : "") + std::string("code ") + char('0' + c) + ": " + std::to_string(class_use.codes[std::size_t(c)]);
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "%g,%g,%g,%g", options.classes.bounds[0], options.classes.bounds[1],
                  options.classes.bounds[2], options.classes.bounds[3]);
    const std::string suggestion = suggested_classes(class_use.uncertainties);
    account.note("warning: the class bounds " + std::string(bounds) + " s (--classes) do not fit the " +
                 std::to_string(classed) + " pick(s) weighted by their uncertainty (" + by_code + ")" +
                 (class_use.codes[4] ? "; code 4 readings are not used" : "") +
                 (suggestion.empty() ? std::string() : "; the uncertainties seen suggest --classes " + suggestion));
  }
  if (second_picks) account.note(count(second_picks, "second P or S pick(s) of a station in one event left out (the better weight code, then the earlier pick, is kept)"));
  if (s_before_p) account.note(count(s_before_p, "S pick(s) earlier than the P of their station left out"));
  if (broken_intervals)
    account.note(count(broken_intervals, "pick(s) of S-P intervals left out: the P (weight code above 4) needs its S "
                                         "on the same card, within 99.99 s of the P card's minute"));
  if (late_s) account.note(count(late_s, "S pick(s) too late for the seconds field of their P card: written on a card of their own"));
  if (outside_years)
    account.note(count(outside_years, "pick(s) of years the cards cannot hold left out (two-digit years stand for ") +
                 std::to_string(common::calendar::FIRST_CARD_YEAR) + "-" +
                 std::to_string(common::calendar::LAST_CARD_YEAR) + ")");
  if (far_from_event)
    account.note(count(far_from_event, "pick(s) more than 100 minutes from the middle of their event's picks left out"));
  if (beyond_minutes) account.note(count(beyond_minutes, "pick(s) more than 99 minutes after the hour of their earthquake's first card left out"));
  if (cut) account.note(count(cut, "pick(s) beyond the 100 phase cards of an earthquake left out (the earliest 100 cards are kept)"));
  if (amplitudes_written) account.note(count(amplitudes_written, "amplitude(s) written"));
  if (amplitudes_attached > amplitudes_written)
    account.note(count(amplitudes_attached - amplitudes_written,
                       "amplitude(s) of picks not written: the pick was left out, or its card holds an "
                       "amplitude already or has no P time"));
  if (empty_events) account.note(count(empty_events, "event(s) without a pick to write left out"));
  if (with_trial) account.note(count(with_trial, "event(s) with the source's preferred origin as trial hypocentre (held)"));
  if (without_trial)
    account.note(count(without_trial, "event(s) without a preferred origin the trial-hypocentre card can hold "
                                      "(time, latitude, longitude, depth to 99.99 km): located freely"));
  if (trial_above_top) {
    char least[32];
    std::snprintf(least, sizeof least, "%.2f", highest_trial_km);
    const std::string what = std::string("trial hypocentre(s) above the model top (source depth below 0, the least ") +
                             least + " km) held at depth 0, where the travel times start";
    account.note(count(trial_above_top, what.c_str()));
  }
  // A station missing from the station file is named for each event it has picks in: the
  // first few in full, then counted.
  common::RepeatedMessages repeats;
  const std::string missing = "stations not in the station file (one message per station and event)";
  for (const auto& [key, n] : unknown)
    if (repeats.count(missing))
      account.note("station " + key.first + " is not in the station file: " + std::to_string(n) + " pick(s) in event " +
                   key.second + " (written; locate reports them)");
  for (const std::string& line : repeats.summary()) account.note(line);
  return out;
}

}  // namespace cardsimport
