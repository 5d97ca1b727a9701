// The data file: run-parameter cards, then per earthquake its phase cards and the
// instruction card that ends it.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "cards/cards.h"
#include "cards/layouts.h"
#include "common/calendar.h"
#include "common/lines.h"
#include "common/repeated_messages.h"
#include "tools/import/import.h"

namespace cardsimport {

namespace {

// A phase card as written: station, P remark, the time stamp yymmddhhmm, P seconds,
// period, S seconds, S remark, amplitude. The numeric fields are formatted on their own
// (a reading may leave them blank) and placed as text.
const cards::Format PHASE_CARD("(A4,A4,1X,A10,A5,A5,2X,A5,A4,3X,A4)");
const cards::Format SECONDS("(F5.2)");
const cards::Format AMPLITUDE("(F4.2)", cards::Overflow::FewerDecimals);
const cards::Format AMPLITUDE_WHOLE("(I4)");

constexpr std::int64_t CS_PER_MINUTE = 6000, CS_PER_HOUR = 360000;
constexpr int PHASE_CARDS_PER_EVENT = 100;  // the phase list of one earthquake

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Centiseconds of a time, rounded half away from zero: the precision of the cards.
std::int64_t centiseconds(Micros t) { return t >= 0 ? (t + 5000) / 10000 : -((-t + 5000) / 10000); }

std::string seconds_field(std::int64_t cs) {
  std::string s = cards::format(SECONDS, double(cs) / 100.0);
  s.pop_back();
  return s;
}

std::string amplitude_field(double um) {
  std::string s = um < 999.5 ? cards::format(AMPLITUDE, um) : cards::format(AMPLITUDE_WHOLE, int(std::lround(um)));
  s.pop_back();
  return s;
}

struct Reading {
  const Pick* pick = nullptr;
  int code = 0;
};

struct Card {
  std::string station;
  std::optional<Reading> p, s;
  std::int64_t first_cs = 0;  // the time that places the card in the earthquake
};

int weight_code(const Pick& k, const PhaseOptions& options, int& without_uncertainty) {
  if (k.weight_code) return *k.weight_code;
  if (k.uncertainty) return options.classes.code_of(*k.uncertainty);
  ++without_uncertainty;
  return options.default_code;
}

}  // namespace

const char* const DEFAULT_CONTROL_CARD_HELP =
    "ZTR 10 km, XNEAR 50 km, XFAR 200 km, POS 1.73, IQ 4, KMS 0, KFM 0,\n"
    "  IPUN 2 (catalogue records with station records), IMAG 0, IR 0, IPRN 0, CODE 0000,\n"
    "  LATR and LONR 0 (start at the station of the earliest arrival)";

std::string default_header(char layout) {
  std::string h = layout == 'A' ? "1   \n" : "\n";  // no TEST cards: the standard values
  h += cards::format(cards::layouts().control, 10.0, 50.0, 200.0, 1.73, 4, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0, 0.0);
  return h;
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
    const std::string_view card = take("TEST-card list ends");
    const std::string key = std::string(card.substr(0, 4)) + std::string(4 - std::min<std::size_t>(4, card.size()), ' ');
    if (key == "    " || key == "1   ") break;
  }
  const std::string_view control = take("control card");
  float ztr, xnear, xfar, pos, latr_min, lonr_min;
  int iq, kms, kfm, ipun, imag, ir, iprn, c1, c2, c3, c4, latr, lonr;
  try {
    cards::read(cards::layouts().control, control, ztr, xnear, xfar, pos, iq, kms, kfm, ipun, imag, ir, iprn, c1, c2, c3, c4, latr,
                latr_min, lonr, lonr_min);
  } catch (const cards::FieldError& e) {
    throw ImportError(file + ":" + std::to_string(n) + ": columns " + std::to_string(e.first_column) + "-" +
                      std::to_string(e.last_column) + " of the control card: " + e.what() + ": " +
                      std::string(control));
  }
  if (ir > 9)
    throw ImportError(file + ":" + std::to_string(n) + ": the control card asks for " + std::to_string(ir) +
                      " QSPA rows (IR, columns 46-50); at most 9 are read");
  for (int i = 0; i < 2 * ir; ++i) take("QSPA cards");
  return out;
}

std::vector<std::string> station_codes(const std::string& file, std::string_view text, char* layout) {
  std::vector<std::string> codes;
  bool layout_b = true;
  bool first = true;
  int n = 0;
  for (std::string_view card : common::split_lines(text)) {
    ++n;
    if (card.find_first_not_of(' ') == std::string_view::npos) return codes;
    // Layout B leaves column 1 blank and may mark column 2; layout A starts with the code.
    if (first) {
      layout_b = card[0] == ' ' && (card.size() < 2 || card[1] == ' ' || card[1] == '*');
      if (layout) *layout = layout_b ? 'B' : 'A';
    }
    first = false;
    std::string code(layout_b ? card.substr(std::min<std::size_t>(2, card.size()), 4) : card.substr(0, 4));
    while (!code.empty() && code.back() == ' ') code.pop_back();
    if (code.empty()) throw ImportError(file + ":" + std::to_string(n) + ": station card without a code");
    codes.push_back(code);
  }
  if (codes.empty()) throw ImportError(file + ": no station card");
  return codes;
}

std::string phase_cards(std::vector<PickEvent>& events, const PhaseOptions& options, AliasTable& aliases,
                        const std::vector<std::string>* known, Account& account, int* written_picks) {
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
  int without_uncertainty = 0, second_picks = 0, s_before_p = 0, late_s = 0, beyond_minutes = 0, cut = 0,
      broken_intervals = 0,
      empty_events = 0;
  std::map<std::pair<std::string, std::string>, int> unknown;  // (station, event) -> picks
  std::set<std::string> known_set;
  if (known) known_set.insert(known->begin(), known->end());

  struct Built {
    std::int64_t first_cs;
    std::string text;
  };
  std::vector<Built> built;
  for (PickEvent& e : events) {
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
      Reading r{&k, weight_code(k, options, without_uncertainty)};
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
      char stamp[16];
      std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%02d", y % 100, mo, d, hour, int(minute));
      const std::int64_t minute_cs = hour_cs + minute * CS_PER_MINUTE;
      std::string prmk = "   4", p_sec = "     ", s_sec = "     ", srmk = "    ", period = "     ", amx = "    ";
      const Pick* amp = nullptr;
      if (c.p) {
        const Pick& k = *c.p->pick;
        prmk = {char(k.onset), 'P', char(k.polarity), char('0' + c.p->code)};
        p_sec = seconds_field(centiseconds(k.time) - minute_cs);
        if (k.amplitude_um) amp = &k;
      }
      if (c.s) {
        const Pick& k = *c.s->pick;
        srmk = {char(k.onset), 'S', ' ', char('0' + c.s->code)};
        s_sec = seconds_field(centiseconds(k.time) - minute_cs);
        if (!amp && k.amplitude_um && c.p) amp = &k;
      }
      if (amp) {
        ++amplitudes_written;
        amx = amplitude_field(*amp->amplitude_um);
        if (amp->period_s) period = seconds_field(std::llround(*amp->period_s * 100.0));
      }
      std::string card = cards::format(PHASE_CARD, cards::Text4(c.station), cards::Text4(prmk), std::string_view(stamp),
                                       std::string_view(p_sec), std::string_view(period), std::string_view(s_sec),
                                       cards::Text4(srmk), std::string_view(amx));
      card.pop_back();
      while (!card.empty() && card.back() == ' ') card.pop_back();
      text += card + "\n";
      if (known && !known_set.count(c.station)) unknown[{c.station, e.id}] += (c.p ? 1 : 0) + (c.s ? 1 : 0);
    }
    if (written == 0) {
      ++empty_events;
      continue;
    }
    text += options.no_s ? std::string() : std::string(17, ' ') + "10";
    text += "\n";
    built.push_back({cards_of_event.front().first_cs, std::move(text)});
  }
  std::stable_sort(built.begin(), built.end(), [](const Built& a, const Built& b) { return a.first_cs < b.first_cs; });
  std::string out;
  for (const Built& b : built) out += b.text;
  if (written_picks) *written_picks = picks_written;

  auto count = [](int n, const char* what) { return std::to_string(n) + " " + what; };
  if (without_uncertainty)
    account.note(count(without_uncertainty, "pick(s) without time uncertainty: weight code ") +
                 std::to_string(options.default_code) + " (--default-code)");
  if (second_picks) account.note(count(second_picks, "second P or S pick(s) of a station in one event left out (the better weight code, then the earlier pick, is kept)"));
  if (s_before_p) account.note(count(s_before_p, "S pick(s) earlier than the P of their station left out"));
  if (broken_intervals)
    account.note(count(broken_intervals, "pick(s) of S-P intervals left out: the P (weight code above 4) needs its S "
                                         "on the same card, within 99.99 s of the P card's minute"));
  if (late_s) account.note(count(late_s, "S pick(s) too late for the seconds field of their P card: written on a card of their own"));
  if (beyond_minutes) account.note(count(beyond_minutes, "pick(s) more than 99 minutes after the hour of their earthquake's first card left out"));
  if (cut) account.note(count(cut, "pick(s) beyond the 100 phase cards of an earthquake left out (the earliest 100 cards are kept)"));
  if (amplitudes_written) account.note(count(amplitudes_written, "amplitude(s) written"));
  if (amplitudes_attached > amplitudes_written)
    account.note(count(amplitudes_attached - amplitudes_written,
                       "amplitude(s) of picks not written: the pick was left out, or its card holds an "
                       "amplitude already or has no P time"));
  if (empty_events) account.note(count(empty_events, "event(s) without a pick to write left out"));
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
