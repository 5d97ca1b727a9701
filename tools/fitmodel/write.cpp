// The files fit-model writes: the crustal model cards, the station file with the fitted
// delays, the relocated earthquakes and the report.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cards/records.h"
#include "common/lines.h"
#include "locate/solution/solutions_file.h"
#include "tools/fitmodel/fitmodel.h"

namespace fitmodel {

namespace {

// Turns the problem and the fit's result into the text of the four outputs. The model, events and
// report go to a stream, while the station file is returned as a string, made by patching the
// original text. Stations and events of the problem and the result are matched by index, so both
// must keep the same order. The report can be written without a fit and then stops early; the
// small formatters at the top serve the others.
std::string fixed(double v, int decimals) {
  // Infinity and NaN become an empty string, which leaves a blank field in the events file instead
  // of a word that is no number.
  if (!std::isfinite(v)) return "";
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  std::string s = b;
  // A value that rounds to zero loses its sign: -0.0004 with 3 decimals prints as "-0.000" and
  // becomes "0.000", while "-0.012" holds other digits and keeps it.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// The attribute lets the compiler check the arguments against the format. It sits on a separate
// declaration because GCC does not accept it there on a definition.
std::string line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* fmt, ...) {
  // Anything past 511 characters is cut off, so long sentences of the report are streamed directly
  // and not passed through here.
  char b[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  return b;
}

// Signed degrees of unsigned minutes of arc with a hemisphere letter.
double degrees(double minutes, char hemisphere, char negative) { return (hemisphere == negative ? -1 : 1) * minutes / 60.0; }

}  // namespace

void write_model(const LayerModel& model, std::ostream& out) {
  std::string text;
  for (int l = 0; l < model.count; ++l) {
    cards::ModelCard card;
    card.velocity = cards::card_real(model.velocity[std::size_t(l)], 3);
    card.depth = cards::card_real(model.top[std::size_t(l)], 3);
    // Each card is added to the end of the same string, so the layers come out in the order of the
    // model, from the top down.
    card.write(text);
  }
  text += "\n";  // the blank card that ends the model
  out << text;
}

namespace {

// The columns of a station card that its delay (of delay model 1 or 2) takes, found from
// the shared writer itself: two cards that differ in that delay alone, by values that
// fill the whole field, differ in exactly its columns.
std::pair<std::size_t, std::size_t> delay_columns(cards::StationLayout layout, int delay_model) {
  cards::StationCard a, b;
  // Both cards carry the same code, so that nothing but the delay can make them differ.
  a.stn = b.stn = "XXXX";
  (delay_model == 2 ? a.dly2 : a.dly1) = -88.88f;
  (delay_model == 2 ? b.dly2 : b.dly1) = 11.11f;
  std::string ta, tb;
  a.write(layout, ta);
  b.write(layout, tb);
  std::size_t first = std::string::npos, last = 0;
  for (std::size_t i = 0; i < ta.size() && i < tb.size(); ++i)
    if (ta[i] != tb[i]) {
      // The search starts from npos, the largest value, so the first differing column replaces it
      // and later ones cannot. A column inside the field where both cards agree, such as that of a
      // decimal point, still falls between first and last.
      first = std::min(first, i);
      last = i;
    }
  // Two cards without a difference give npos as the first column, which station_file tests for
  // before it replaces anything.
  return {first, last};
}

}  // namespace

// Cards are matched to stations by position and not by code, so the text must be that of the
// station file the problem was gathered from. Cards beyond the last station are copied unchanged.
std::string station_file(const std::string& original, const Problem& problem, const Result& result, bool layout_a,
                         int delay_model) {
  // Every card as read, but for the delay columns: the card read and written again
  // through the shared station record with the fitted delay, and only those columns
  // taken over.
  const cards::StationLayout layout = layout_a ? cards::StationLayout::A : cards::StationLayout::B;
  // The second delay model counts only in layout A; in layout B the delay goes into the columns of
  // the first, whatever delay_model says.
  const int model = layout_a && delay_model == 2 ? 2 : 1;
  const auto [first, last] = delay_columns(layout, model);
  // The cards split by the line rules of every reader of the system (LF, CR LF or a lone
  // CR, a byte-order mark), and joined again with the file's own line end.
  const std::size_t first_end = original.find_first_of("\r\n");
  // The first line end decides for the whole file. In "AB\r\nCD" it is found at 2, where the two
  // characters match CR LF; a CR followed by anything else gives a lone CR, and a text without
  // line ends gets LF.
  const std::string eol = first_end == std::string::npos        ? "\n"
                          : original[first_end] == '\n'         ? "\n"
                          : original.compare(first_end, 2, "\r\n") == 0 ? "\r\n"
                                                                        : "\r";
  // The mark is no part of the first card, where it would shift the columns, so it is noted here
  // and put back in front of the output.
  const bool bom = original.rfind("\xEF\xBB\xBF", 0) == 0;
  const bool ends_with_eol = !original.empty() && (original.back() == '\n' || original.back() == '\r');
  std::string out = bom ? "\xEF\xBB\xBF" : "";
  std::size_t k = 0;
  const std::vector<std::string_view> cards_read = common::split_lines(original);
  for (std::size_t n = 0; n < cards_read.size(); ++n) {
    std::string card(cards_read[n]);
    if (k < problem.stations.size() && k < result.stations.size()) {
      cards::StationCard station;
      station.read(layout, card);
      (model == 2 ? station.dly2 : station.dly1) = cards::card_real(result.stations[k].delay, 2);
      std::string written;
      station.write(layout, written);
      // The written card has to reach the last delay column, or the piece taken from it would be
      // shorter than the columns it replaces and the rest of the card would move.
      if (first != std::string::npos && written.size() > last) {
        // A card may end before its delay columns. If they were 30 to 34, a card of 20 characters
        // would be filled with blanks to 35; without that, replace would throw for a start beyond
        // the end.
        if (card.size() <= last) card.resize(last + 1, ' ');
        card.replace(first, last - first + 1, written.substr(first, last - first + 1));
      }
      ++k;
    }
    out += card;
    // The last card gets a line end only if the original had one: "A\nB" comes back without it,
    // "A\nB\n" with it.
    if (n + 1 < cards_read.size() || ends_with_eol) out += eol;
  }
  return out;
}

// Writes one row per earthquake, always with the 18 fields of the header. A solution that was not
// located leaves its fields empty but keeps their commas, so the later columns stay in place.
void write_events(const Problem& problem, const Result& result, std::ostream& out) {
  out << "event,origin_time,latitude,longitude,depth_km,h_major_km,depth_err_km,rms_s,used,gap_deg,selected,"
         "start_latitude,start_longitude,start_depth_km,start_rms_s,shift_km,dz_km,flag\n";
  for (std::size_t e = 0; e < problem.events.size() && e < result.events.size(); ++e) {
    const Event& ev = problem.events[e];
    const solution::Solution& f = result.events[e].final;
    const solution::Solution& s = result.events[e].start;
    out << ev.number << ',';
    // The hemisphere letters of the nearest station sign the coordinates, as in the
    // solutions file of the location.
    char ns = 'N', ew = 'W';
    // The index counts from 0 into the problem's stations. If the final solution was not located,
    // the starting one supplies the station, and without a usable index the letters stay N and W.
    const int k = f.located ? f.nearest_station : s.nearest_station;
    if (k >= 0 && std::size_t(k) < problem.stations.size()) {
      ns = problem.stations[std::size_t(k)].lat_hemisphere;
      ew = problem.stations[std::size_t(k)].lon_hemisphere;
    }
    if (f.located) {
      // Coordinates are held in minutes without a sign: a latitude of 2250 with the letter S
      // becomes -37.5 and is written as -37.50000.
      out << solution::iso_time(ev.date, ev.hour, f.origin) << ',' << fixed(degrees(f.lat, ns, 'S'), 5) << ','
          << fixed(degrees(f.lon, ew, 'W'), 5) << ',' << fixed(f.z, 3) << ',' << fixed(f.h_major, 3) << ','
          << fixed(f.depth_err, 3) << ',' << fixed(f.rms, 3) << ',' << f.used << ',' << fixed(f.gap, 1);
    } else {
      // Seven commas pass over the empty fields from origin_time to rms_s. The count of readings
      // follows, and the comma after it leaves gap_deg empty.
      out << ",,,,,,," << f.used << ',';
    }
    out << ',' << (result.events[e].selected ? 1 : 0) << ',';
    if (s.located) {
      out << fixed(degrees(s.lat, ns, 'S'), 5) << ',' << fixed(degrees(s.lon, ew, 'W'), 5) << ',' << fixed(s.z, 3) << ','
          << fixed(s.rms, 3);
    } else {
      // Three commas stand for four empty fields, since the commas on either side are written by
      // the lines before and after this block.
      out << ",,,";
    }
    out << ',';
    if (s.located && f.located) {
      double dx, dy;
      fitmodel::offset(problem.geometry, s.lat, s.lon, f.lat, f.lon, dx, dy);
      // The sideways shift is a length, so the direction in which the minutes grow does not matter
      // here, unlike in the movement section of the report.
      out << fixed(std::hypot(dx, dy), 3) << ',' << fixed(f.z - s.z, 3);
    } else {
      out << ',';
    }
    // An earthquake without a final location is always flagged as having too few readings,
    // whatever flag its solution carries.
    out << ',' << solution::flag_name(f.located ? f.flag : solution::Flag::FewReadings) << '\n';
  }
}

// A fitted layer whose resolution-matrix diagonal is below this owes more of its
// velocity to the given model (the damping) than to the readings: a thin top layer
// crossed only steeply, whose vertical time the station delays take as well.
constexpr double WEAK_RESOLUTION = 0.5;

// The settings, the delay constraint and the notes are written for every run; the tables after
// them need a fit. Figures go through line, longer wording straight to the stream.
void write_report(const Problem& problem, const Options& options, const Result& r, std::ostream& out) {
  out << "fit-model report\n\n";
  out << line("Earthquakes located: %zu; used in the fit: %d (at least %d readings with full weight, gap at most %.0f deg)\n",
              problem.events.size(), r.selected, options.min_readings, options.max_gap);
  out << line("Readings: %zu; stations: %zu; trial depth of the run %.2f km; POS of the run %.3f\n", problem.picks.size(),
              problem.stations.size(), problem.trial_depth, problem.pos);
  out << "Pick sigmas (s), weight classes 0-3";
  // Three cases are told apart: sigmas refined by the fit, refinement allowed but not done (a
  // priori), and sigmas fixed by the user (as given).
  if (r.sigmas_refined)
    out << line(" (refined from the residuals of %d earthquakes, %d readings, in the fitted model)", r.sigma_events,
                r.sigma_readings);
  else
    out << (options.refine_sigmas ? " (a priori)" : " (as given)");
  out << ":";
  for (int ph = 0; ph < solution::PHASE_KINDS; ++ph) {
    out << "  " << solution::phase_name(ph);
    for (int c = 0; c < solution::MAX_CLASSES; ++c) out << ' ' << fixed(r.sigmas.sigma[std::size_t(ph)][std::size_t(c)], 3);
  }
  out << "\n";
  // The reference is an index into the stations; a negative one means that none is held and the
  // zero-mean constraint applies.
  if (r.reference >= 0)
    out << "Delay constraint: reference station " << problem.stations[std::size_t(r.reference)].code
        << " keeps its delay as given\n";
  else
    out << "Delay constraint: the fitted P delays have zero mean" << (options.s_delays ? ", and so have the S delays" : "")
        << " (the readings hardly tell the delays' mean from the vertical time through the top layer: a mean of\n"
           "  the true delays other than zero goes into the top layer's velocity)\n";
  // shift_seen is a fraction, so 0.004 prints as 0.40 %. centroid_held is what the fit did and
  // hold_centroid what was asked: asked for but not done means that the readings were enough by
  // themselves.
  out << line("A common shift of the earthquakes: the readings see %.2f %% of it once each earthquake may move on "
              "its own;\n  ",
              100 * r.shift_seen)
      << (r.centroid_held ? "too little to tell it from station delays: the centroid of the earthquakes of the fit is "
                            "held where\n  the given model puts it\n"
          : options.hold_centroid ? "enough to tell it from station delays: the readings place the earthquakes\n"
                                  : "the readings place the earthquakes (the centroid not held, as asked)\n");
  out << "S delays: "
      << (options.s_delays ? "fitted per station (listed here only: the station file holds the P delays, and locate "
                             "applies POS times them to S readings)"
                           : "the P delay times the Vp/Vs ratio")
      << "\n";
  out << "Interfaces: " << (options.search_interfaces ? "searched" : "fixed as given") << "\n";
  // The notes come before the early return below, so a report without a fit still says why.
  if (!r.messages.empty()) {
    out << "\nNotes:\n";
    for (const std::string& m : r.messages) out << "  " << m << "\n";
  }
  if (!r.fitted) {
    out << "\nNO FIT: the model and delays are not written.\n";
    return;
  }

  for (int k = 0; k < 2; ++k) {
    const std::vector<TradeOff>& scan = k == 0 ? r.tradeoff : r.tradeoff_final;
    // A scan that was not run is empty and gets no heading.
    if (scan.empty()) continue;
    out << "\nTrade-off scan of the " << (k == 0 ? "first" : "last")
        << " step (damping, predicted weighted misfit, model norm in units of 0.1 km/s, 0.1 s, 0.01):\n";
    for (const TradeOff& t : scan)
      out << line("  %12.4e %14.4f %12.4f%s\n", t.damping, t.misfit, t.model_norm, t.chosen ? "   <- chosen" : "");
  }
  out << line("Damping used: %.4e\n", r.damping);

  out << "\nIterations (weighted RMS of the residuals, mean |residual| in pick sigmas, readings, Vp/Vs, largest velocity change):\n";
  for (std::size_t i = 0; i < r.iterations.size(); ++i) {
    // refined_at is the index of the first iteration in the refined sigmas. The remark goes above
    // that row because the column in pick sigmas cannot be compared across it; a negative index
    // matches no row.
    if (int(i) == r.refined_at)
      out << "  (the pick sigmas refined: from here the misfit in pick sigmas is in the refined ones)\n";
    const Iteration& it = r.iterations[i];
    out << line("  %3zu %9.4f s %9.4f %7d %7.4f %8.4f\n", i, it.misfit, it.robust, it.readings, it.vpvs, it.step);
  }

  if (!r.layerings.empty()) {
    out << "\nStarting layerings of the interface search (tops in km: start -> fitted; mean |residual| in pick "
           "sigmas, RMS; the stability check of each; the best stable one by misfit is chosen):\n";
    for (const Layering& l : r.layerings) {
      out << " ";
      // Both lists run to the layer count of the fitted model, so each layering must have as many
      // layers as that model.
      for (int i = 0; i < r.model.count; ++i) out << ' ' << fixed(l.start[std::size_t(i)], 2);
      out << "  ->";
      for (int i = 0; i < r.model.count; ++i) out << ' ' << fixed(l.top[std::size_t(i)], 2);
      out << line("   %9.4f %8.4f s   %s%s\n", l.robust, l.misfit, l.stability.stable ? "stable" : "NOT STABLE",
                  l.chosen ? "   <- chosen" : "");
    }
  }

  out << "\nLayers (velocity in km/s, top in km):\n";
  out << "  layer    top  start  fitted   sigma   rays  resolution" << (options.search_interfaces ? "   top sigma  resolution" : "")
      << "\n";
  for (std::size_t l = 0; l < r.layers.size(); ++l) {
    const LayerResult& lr = r.layers[l];
    out << line("  %5zu %6.2f %6.3f %7.3f", l + 1, lr.top, lr.start_velocity, lr.velocity);
    // Only a fitted layer has a sigma and a resolution. A layer kept as given shows dashes of the
    // same width, but still its rays.
    if (lr.kept == Kept::No)
      out << line(" %7.3f %6d %10.3f", lr.sigma, lr.rays, lr.resolution);
    else
      out << line("       - %6d          -", lr.rays);
    // The top of the first layer is no interface between layers, so it gets no dashes when it was
    // not fitted.
    if (lr.top_fitted) out << line("   %9.3f %10.3f", lr.top_sigma, lr.top_resolution);
    else if (options.search_interfaces && l > 0) out << "           -          -";
    // The reason for keeping a layer goes first. The resolution is judged only for fitted layers:
    // 0.35 brings the remark on weak resolution, 0.5 does not.
    if (lr.kept != Kept::No) out << "   kept as given: " << kept_reason(lr.kept);
    else if (lr.resolution < WEAK_RESOLUTION) out << "   weakly resolved: the velocity is mostly the given one";
    out << "\n";
  }
  out << line("Vp/Vs ratio: %.4f", r.vpvs);
  // The ratio counts as fitted only if that was asked for and a positive sigma came out; otherwise
  // it is shown as held.
  if (options.fit_vpvs && r.vpvs_sigma > 0) out << line(" +- %.4f", r.vpvs_sigma);
  else out << " (held)";
  out << "; put it into POS of the control card to locate with it\n";

  out << "\nStations (delays in s):\n";
  out << "  station  start   delay   sigma  P-read  S-read  resolution" << (options.s_delays ? "  S-delay sigma" : "") << "\n";
  for (std::size_t k = 0; k < r.stations.size() && k < problem.stations.size(); ++k) {
    const StationResult& s = r.stations[k];
    out << line("  %-6s %6.2f %7.3f", problem.stations[k].code.c_str(), problem.stations[k].delay, s.delay);
    if (s.kept == Kept::No)
      out << line(" %7.3f %7d %7d %10.3f", s.sigma, s.p_readings, s.s_readings, s.resolution);
    else
      out << line("       - %7d %7d          -", s.p_readings, s.s_readings);
    // The S columns follow the option alone, so stations whose P delay was kept show them too and
    // the table stays aligned.
    if (options.s_delays) out << line("  %7.3f %5.3f", s.s_delay, s.s_sigma);
    if (s.kept != Kept::No) out << "   kept as given: " << kept_reason(s.kept);
    out << "\n";
  }

  // How the earthquakes moved from their second solutions in the given model: a common
  // shift of a cluster is what station delays can mimic, so it is worth a look.
  {
    // The first three lists take each earthquake located both before and after the fit, the sel_
    // lists only those of them that were used in the fit.
    std::vector<double> east, north, down, sel_east, sel_north;
    // Minutes of arc grow westwards in the west and southwards in the south.
    const double to_east = !problem.stations.empty() && problem.stations[0].lon_hemisphere == 'W' ? -1.0 : 1.0;
    const double to_north = !problem.stations.empty() && problem.stations[0].lat_hemisphere == 'S' ? -1.0 : 1.0;
    for (std::size_t e = 0; e < r.events.size(); ++e) {
      const solution::Solution& a = r.events[e].start;
      const solution::Solution& b = r.events[e].final;
      if (!a.located || !b.located) continue;
      double dx, dy;
      fitmodel::offset(problem.geometry, a.lat, a.lon, b.lat, b.lon, dx, dy);
      east.push_back(to_east * dx);
      north.push_back(to_north * dy);
      down.push_back(b.z - a.z);
      if (r.events[e].selected) {
        // The value just added is taken again, so the sign for the hemisphere is already in it.
        sel_east.push_back(east.back());
        sel_north.push_back(north.back());
      }
    }
    if (!east.empty()) {
      // The list is taken by value because nth_element reorders it. It must not be empty, which
      // the test above ensures. An even count gives the upper of the two middle values: 3 for 1,
      // 2, 3, 4.
      auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
      };
      out << line("\nThe earthquakes moved from their locations in the given model by a median of %.2f km east, "
                  "%.2f km north\n  and %.2f km down (%zu located in both; negative: west, south, up)\n",
                  median(east), median(north), median(down), east.size());
    }
    if (!sel_east.empty()) {
      // The centroid of the earthquakes of the fit: the sideways shift of the cluster.
      double me = 0, mn = 0;
      // This is a mean and not a median, so opposite moves cancel: one earthquake going 1 km east
      // and another 1 km west leave the centroid where it was.
      for (std::size_t i = 0; i < sel_east.size(); ++i) {
        me += sel_east[i] / double(sel_east.size());
        mn += sel_north[i] / double(sel_east.size());
      }
      out << line("The centroid of the %zu earthquakes of the fit moved %.2f km east and %.2f km north (%.2f km "
                  "sideways)\n",
                  sel_east.size(), me, mn, std::hypot(me, mn));
    }
  }

  // The section is left out when the check did not run. The shifts named in the heading are fixed
  // text, so they must be changed along with the check itself.
  if (r.stability.run) {
    out << "\nStability check (the fit again from starting hypocentres shifted by 4 km, 3 km in depth and 0.3 s):\n";
    out << line("  hypocentres back within %.3f km (median), %.3f km (90 %%)\n", r.stability.median_shift_km,
                r.stability.p90_shift_km);
    out << line("  largest change of a velocity %.4f km/s, of a delay %.4f s, of an interface %.3f km: %s\n",
                r.stability.max_velocity_change, r.stability.max_delay_change, r.stability.max_top_change,
                r.stability.stable ? "stable" : "NOT STABLE");
  }
}

}  // namespace fitmodel
