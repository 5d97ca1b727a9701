/*
 * Turns fixed-column cards into typed records and back. Most read and write methods only list a
 * record's fields in the order of a Layout from layouts(), and cards::read and format_into do the
 * conversion, so the two lists and the layout must change together. Phase and instruction cards
 * are written another way, by placing text at columns taken from the phase layout. Writers to an
 * Output go through write_line, which calls the string writer first. A station card can be read
 * only once its layout, A or B, is known: from the end of the TEST list, or from the columns of
 * the card itself. The tests on catalogue records look at a few columns to tell the kind before a
 * full read.
 */
#include "cards/records.h"

#include <cmath>
#include <cstdio>

#include "common/file_kind.h"

namespace cards {

namespace {

// A record written to an Output through its text writer: the text is made in a scratch
// string whose capacity is kept, so writing a record allocates nothing after the first.
template <class Write>
void write_line(Output& out, Write write) {
  // Each lambda passed in has its own type, so each calling writer gets its own scratch string,
  // one per thread.
  thread_local std::string scratch;
  scratch.clear();
  write(scratch);
  // The string writers end a record with a line end; one is taken off here so that line() receives
  // the bare card.
  if (!scratch.empty() && scratch.back() == '\n') scratch.pop_back();
  out.line(scratch);
}

const Layout& station_layout(StationLayout layout) {
  return layout == StationLayout::A ? layouts().station_a : layouts().station_b;
}

// Columns count from 1, so c must be at least 1. A column past the end of a short card reads as a
// blank, as if the card were padded: column 3 of "AB" is ' '.
char column(std::string_view card, int c) { return std::size_t(c) <= card.size() ? card[std::size_t(c - 1)] : ' '; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One field of a written card: text placed at its columns.
void put(std::string& card, Columns at, std::string_view text) {
  // Text is placed from the left of the field and cut at its last column, so it can't run into the
  // next one; a shorter text leaves the remaining columns as they were. The card must already
  // reach the field, since nothing here lengthens it.
  for (std::size_t i = 0; i < text.size() && int(i) <= at.last - at.first; ++i) card[std::size_t(at.first - 1) + i] = text[i];
}

std::string formatted(const Format& f, double v) {
  std::string s = format(f, v);
  s.pop_back();  // its line end
  return s;
}

// A number through a printf form (the whole counts of the amplitude columns).
std::string printed(const char* form, double v) {
  // The buffer bounds the text at 31 characters. The form must take exactly one double.
  char buf[32];
  std::snprintf(buf, sizeof buf, form, v);
  return buf;
}

}  // namespace

float card_real(double value, int decimals) {
  static const Format formats[] = {Format("(F24.0)"), Format("(F24.1)"), Format("(F24.2)"), Format("(F24.3)")};
  // The index is the number of decimals, held to 0 to 3: a request for 5 decimals uses F24.3.
  const Format& f = formats[decimals < 0 ? 0 : decimals > 3 ? 3 : decimals];
  // The double is rounded to decimals before it becomes a float, because the other order can
  // change the last digit. The double 1.115 lies just below 1.115 and is written with two decimals
  // as 1.11, while float(1.115) is about 1.11500001 and would be written as 1.12.
  const std::string written = format(f, value);
  float v = 0;
  try {
    cards::read(f, written, v);
  } catch (const FieldError&) {
    return float(value);  // beyond any field: the card shows asterisks either way
  }
  return v;
}

// ---- Layout of the station file ----------------------------------------------------

StationLayout station_layout_of_run(const Text4& test_list_end_key) {
  return test_list_end_key == Text4("1   ") ? StationLayout::A : StationLayout::B;
}

std::string_view test_list_end_card(StationLayout layout) { return layout == StationLayout::A ? "1   " : ""; }

StationLayout station_layout_of_data_file(std::string_view text) {
  std::size_t pos = 0;
  // Only the first 16 lines are looked at, so a text that is no data file is not searched to its
  // end.
  for (int n = 0; n < 16 && pos < text.size(); ++n) {
    std::size_t end = text.find('\n', pos);
    // A last line without a line end runs to the end of the text; pos then passes the size and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view card = text.substr(pos, end - pos);
    // Without this a blank line ending in CR LF would have a carriage return in its key and not
    // count as blank.
    if (!card.empty() && card.back() == '\r') card.remove_suffix(1);
    const Text4 key(card.substr(0, 4));
    // The first blank or "1   " key decides and the scan stops there. A blank key comes out as
    // layout B, since only "1   " selects A.
    if (key.blank() || key == Text4("1   ")) return station_layout_of_run(key);
    pos = end + 1;
  }
  return StationLayout::B;
}

StationLayout recognise_station_layout(std::string_view card) {
  const char c23 = column(card, 23), c24 = column(card, 24);
  // A digit in column 23 is the end of the layout A minutes. If column 23 is blank, a letter in
  // column 24 still shows layout A; in layout B the elevation starts there, so a blank hemisphere
  // does not pass for A. A card too short for these columns gives B.
  return is_digit(c23) || (c23 == ' ' && is_letter(c24)) ? StationLayout::A : StationLayout::B;
}

// ---- Station card and model card ---------------------------------------------------

void StationCard::read(StationLayout layout, std::string_view card) {
  // The layouts differ in order as well as in content: B has the mark before the station and FMGC
  // before XMGC. Fields the layout lacks are not assigned, so M, DLY2 or PRR is 0 only if the
  // record was fresh. The cards:: prefix is needed because the member read hides the free
  // function.
  if (layout == StationLayout::A)
    cards::read(layouts().station_a, card, stn, mark, lat_degrees, lat_minutes, lat_hemisphere, long_degrees,
                long_minutes, long_hemisphere, elv, m, dly1, dly2, xmgc, fmgc, kl, calr, ic, date, hrmn);
  else
    cards::read(layouts().station_b, card, mark, stn, lat_degrees, lat_minutes, lat_hemisphere, long_degrees,
                long_minutes, long_hemisphere, elv, dly1, fmgc, xmgc, kl, prr, calr, ic, date, hrmn);
}

// Only the leading text fields are bound, so a bad number further along the card cannot raise a
// FieldError. In layout B the mark has to be read first to reach the station.
Text4 StationCard::code(StationLayout layout, std::string_view card) {
  StationCard c;
  if (layout == StationLayout::A)
    cards::read(layouts().station_a, card, c.stn);
  else
    cards::read(layouts().station_b, card, c.mark, c.stn);
  return c.stn;
}


void StationCard::write(StationLayout layout, std::string& out) const {
  // Each list repeats the order of the matching read(); swapping two values of the same type would
  // still compile and put them in each other's columns.
  if (layout == StationLayout::A)
    format_into(out, station_layout(layout),
                {stn, mark, lat_degrees, lat_minutes, lat_hemisphere, long_degrees, long_minutes, long_hemisphere, elv, m,
                 dly1, dly2, xmgc, fmgc, kl, calr, ic, date, hrmn});
  else
    format_into(out, station_layout(layout),
                {mark, stn, lat_degrees, lat_minutes, lat_hemisphere, long_degrees, long_minutes, long_hemisphere, elv,
                 dly1, fmgc, xmgc, kl, prr, calr, ic, date, hrmn});
}

void ModelCard::read(std::string_view card) { cards::read(layouts().model, card, velocity, depth); }
void ModelCard::write(std::string& out) const { format_into(out, layouts().model, {velocity, depth}); }

// ---- Run parameters ----------------------------------------------------------------

void TestCard::read(std::string_view card) { cards::read(layouts().test_list, card, key, index, value, words<4>(heading)); }
void TestCard::write(std::string& out) const {
  format_into(out, layouts().test_list, {key, index, value, words<4>(heading)});
}

void ControlCard::read(std::string_view card) {
  // The span hands the four elements of CODE over as four successive fields, between IPRN and
  // LATR_DEG.
  cards::read(layouts().control, card, ZTR, XNEAR, XFAR, POS, IQ, KMS, KFM, IPUN, IMAG, IR, IPRN, std::span<int>(CODE),
              LATR_DEG, LATR_MINUTES, LONR_DEG, LONR_MINUTES);
}

void ControlCard::write(std::string& out) const {
  format_into(out, layouts().control,
              {ZTR, XNEAR, XFAR, POS, IQ, KMS, KFM, IPUN, IMAG, IR, IPRN, std::span<const int>(CODE), LATR_DEG,
               LATR_MINUTES, LONR_DEG, LONR_MINUTES});
}
void ControlCard::write(Output& out) const {
  // The string argument selects the string overload, so this does not call itself.
  write_line(out, [&](std::string& s) { write(s); });
}

void QspaCard::read(std::string_view card) { cards::read(layouts().qspa, card, std::span<float>(values)); }
void QspaCard::write(std::string& out) const { format_into(out, layouts().qspa, {std::span<const float>(values)}); }

// ---- Cards of an earthquake --------------------------------------------------------

void PhaseCard::read(std::string_view card) {
  // The fields from the image on go over columns already read as numbers or remarks; p_sec_text,
  // for one, is columns 21-24 of the P seconds. They have to stay in the layout's order, after the
  // time correction.
  cards::read(layouts().phase, card, stn, prmk, p_weight, date_hour, minute, p_sec, period, s_sec, srmk, s_weight, amx, prx,
              calx, time_correction, words<4>(image), col63, instruction_code, p_sec_text, first_motion, s_text);
}

std::string PhaseCard::amplitude_field(double a, AmplitudeForm form) {
  static const Format decimals("(F4.2)", Overflow::FewerDecimals);
  static const Format whole("(I4)");
  // The limits lie where rounding would add a digit. 9.96 with one decimal would become "10.0", so
  // from 9.95 it is written whole as "  10"; 0.996 with two decimals would become "1.00", so from
  // 0.995 it is written " 1.0".
  if (form == AmplitudeForm::Counts) return printed(a >= 9.95 ? "%4.0f" : a >= 0.995 ? "%4.1f" : "%4.2f", a);
  // Below 999.5 the whole part has at most three digits, which leaves room for the point: 12.34
  // gives "12.3" and 999.4 gives "999.". From 999.5 the value rounds to 1000, which fills the four
  // columns, so it is written without a point.
  if (a < 999.5) return formatted(decimals, a);
  // The I4 form is given an int, so formatted(), which passes a double, does not serve here and
  // the line end is removed by hand.
  std::string text = format(whole, int(std::lround(a)));
  text.pop_back();
  return text;
}

void PhaseCard::write(std::string& out, const Text4& stn, const Text4& prmk, int date, int hour, int minute,
                      const Text4& srmk, const Readings& r) {
  // The fields of the phase layout: 1 station, 2 P remark, 4 yymmddhh, 5 minute, 6 P
  // seconds, 7 period, 8 S seconds, 9 S remark, 11-13 amplitude, period value and CALX.
  static const Format seconds("(F5.2)");
  const Layout& l = layouts().phase;
  // The card starts blank at full width, which gives put() its columns to write in and leaves
  // fields without a reading blank.
  std::string card(std::size_t(l.width()), ' ');
  put(card, l.field(1), stn.view());
  // The P weight of column 8 needs no put of its own, because it is the fourth character of this
  // remark.
  put(card, l.field(2), prmk.view());
  char stamp[32];
  // The remainders keep each part to its width: date 19710309, hour 5, minute 7 give "7103090507".
  // The zero filling matters, since a lost digit would shift those after it.
  std::snprintf(stamp, sizeof stamp, "%06d%02d%02d", date % 1000000, hour % 100, minute % 100);
  // The stamp is placed in one piece from the start of the date field to the end of the minute
  // field, which relies on the two being adjacent.
  put(card, {l.field(4).first, l.field(5).last}, stamp);
  // The test is for presence, not for zero: a reading of 0 is written as 0.00, and only nullopt
  // leaves the field blank.
  if (r.p_sec) put(card, l.field(6), formatted(seconds, *r.p_sec));
  if (r.period) put(card, l.field(7), formatted(seconds, *r.period));
  if (r.s_sec) put(card, l.field(8), formatted(seconds, *r.s_sec));
  put(card, l.field(9), srmk.view());
  if (r.amx) put(card, l.field(11), amplitude_field(*r.amx, r.amplitude_form));
  if (r.prx) put(card, l.field(12), printed("%4.0f", *r.prx));
  if (r.calx) put(card, l.field(13), printed("%4.0f", *r.calx));
  while (!card.empty() && card.back() == ' ') card.pop_back();
  out += card;
  out += '\n';
}

void InstructionCard::write(std::string& out, std::string_view digits) {
  // Columns 18-19: the minute field of the phase layout.
  if (!digits.empty()) {
    const Columns minute = layouts().phase.field(5);
    // Blanks fill the columns before the minute field, 17 of them as it starts in column 18. The
    // digits are then cut to the width of the field; " 9" must keep its blank so that the 9 falls
    // in column 19.
    out.append(std::size_t(minute.first - 1), ' ');
    out += digits.substr(0, std::size_t(minute.last - minute.first + 1));
  }
  // With empty digits this line end is the whole record, a blank card.
  out += '\n';
}

void TrialHypocentreCard::read(std::string_view card) {
  cards::read(layouts().trial_hypocentre, card, minute, seconds, lat_degrees, lat_minutes, long_degrees, long_minutes,
              depth);
}
void TrialHypocentreCard::write(std::string& out) const {
  format_into(out, layouts().trial_hypocentre,
              {minute, seconds, lat_degrees, lat_minutes, long_degrees, long_minutes, depth});
}

void RunAgainCard::read(std::string_view card) {
  cards::read(layouts().run_again, card, leading_word, code, digit_18, digit_19, depth, lat_degrees, lat_minutes,
              long_degrees, long_minutes, depth_text);
}
// Changing depth_text alone has no effect on the card written; set depth instead.
void RunAgainCard::write(std::string& out) const {
  // The columns 21-24 read again as text are written as the depth.
  format_into(out, layouts().run_again,
              {leading_word, code, digit_18, digit_19, depth, lat_degrees, lat_minutes, long_degrees, long_minutes});
}

// ---- Catalogue record file ---------------------------------------------------------

bool EventRecord::is(std::string_view card) {
  if (card.size() < 46) return false;
  // Blanks pass in columns 1-5 because a date may have lost its leading zeros. Letters fail, which
  // keeps out " SSS" and station codes with letters. Only the shape is tested, so read() can still
  // throw on another column.
  for (int c = 1; c <= 6; ++c)
    if (!(is_digit(column(card, c)) || column(card, c) == ' ')) return false;
  return is_digit(column(card, 6)) && column(card, 14) == '.' && column(card, 22) == '.' && column(card, 30) == '.';
}

void EventRecord::read(std::string_view card) {
  cards::read(layouts().event_record, card, date, hour, minute, seconds, lat_degrees, lat_minutes, long_degrees,
              long_minutes, depth, mag, clas, weighted_readings, gap, dmin, rms, erh, erz);
}

void EventRecord::write(std::string& out) const {
  format_into(out, layouts().event_record,
              {date, hour, minute, seconds, lat_degrees, lat_minutes, long_degrees, long_minutes, depth, mag, clas,
               weighted_readings, gap, dmin, rms, erh, erz});
}
void EventRecord::write(Output& out) const {
  write_line(out, [&](std::string& s) { write(s); });
}

bool StationRecord::is(std::string_view card) {
  // Only the distance may be asterisks. An azimuth or P seconds without its point in the expected
  // column fails the test.
  return card.size() >= 47 && (column(card, 12) == '.' || column(card, 12) == '*') && column(card, 17) == '.' &&
         column(card, 45) == '.';
}

void StationRecord::read(std::string_view card) {
  cards::read(layouts().station_record, card, stn, delta, azm, xmag, fmag, prmk, hour, minute, p_sec, p_residual, srmk,
              s_sec, s_residual);
}

void StationRecord::write(std::string& out) const {
  format_into(out, layouts().station_record,
              {stn, delta, azm, xmag, fmag, prmk, hour, minute, p_sec, p_residual, srmk, s_sec, s_residual});
}
void StationRecord::write(Output& out) const {
  write_line(out, [&](std::string& s) { write(s); });
}

// Only the code is compared; whatever follows column 4 is ignored.
bool Terminator::is(std::string_view card) { return record_code(card) == Text4(KEY); }
// No values are passed, so the text of the record comes from the layout itself.
void Terminator::write(std::string& out) { format_into(out, layouts().terminator, {}); }
void Terminator::write(Output& out) {
  write_line(out, [](std::string& s) { write(s); });
}

void StationListRecord::read(StationLayout layout, std::string_view card) {
  StationCard& s = station;
  // Unlike the station card, both layouts start with the station code, and the mark is not
  // assigned: station.mark keeps the value it had.
  if (layout == StationLayout::A)
    cards::read(layouts().station_list_a, card, s.stn, s.lat_degrees, s.lat_minutes, s.lat_hemisphere, s.long_degrees,
                s.long_minutes, s.long_hemisphere, s.elv, s.m, s.dly1, s.dly2, s.xmgc, s.fmgc, s.kl, s.calr, s.ic, s.date,
                s.hrmn);
  else
    cards::read(layouts().station_list_b, card, s.stn, s.lat_degrees, s.lat_minutes, s.lat_hemisphere, s.long_degrees,
                s.long_minutes, s.long_hemisphere, s.elv, s.dly1, s.fmgc, s.xmgc, s.kl, s.prr, s.calr, s.ic, s.date,
                s.hrmn);
}

void StationListRecord::write(StationLayout layout, std::string& out) const {
  const StationCard& s = station;
  if (layout == StationLayout::A)
    format_into(out, layouts().station_list_a,
                {s.stn, s.lat_degrees, s.lat_minutes, s.lat_hemisphere, s.long_degrees, s.long_minutes,
                 s.long_hemisphere, s.elv, s.m, s.dly1, s.dly2, s.xmgc, s.fmgc, s.kl, s.calr, s.ic, s.date, s.hrmn});
  else
    format_into(out, layouts().station_list_b,
                {s.stn, s.lat_degrees, s.lat_minutes, s.lat_hemisphere, s.long_degrees, s.long_minutes,
                 s.long_hemisphere, s.elv, s.dly1, s.fmgc, s.xmgc, s.kl, s.prr, s.calr, s.ic, s.date, s.hrmn});
}
std::optional<StationLayout> StationListRecord::layout_of(std::string_view card) {
  const bool a = column(card, 8) == '-' && column(card, 18) == '-' && column(card, 11) == '.' && column(card, 21) == '.';
  // A hemisphere may be blank on the card, so columns 14 and 23 are required only not to hold
  // digits; asking for letters would refuse such a record.
  const bool b = column(card, 1) == ' ' && column(card, 2) == ' ' && column(card, 11) == '.' && column(card, 20) == '.' &&
                 !is_digit(column(card, 14)) && !is_digit(column(card, 23));
  // If both patterns fit, A is chosen below. A card too short for the points fails both, as its
  // missing columns count as blanks.
  if (!a && !b) return std::nullopt;
  const StationLayout layout = a ? StationLayout::A : StationLayout::B;
  // Punctuation can agree by chance, so the card must also read in full. The record is discarded,
  // and a field that is no number means "not a station-list record" here, not an error for the
  // caller.
  try {
    StationListRecord r;
    r.read(layout, card);
  } catch (const FieldError&) {
    return std::nullopt;
  }
  return layout;
}

void StationListRecord::write(StationLayout layout, Output& out) const {
  write_line(out, [&](std::string& s) { write(layout, s); });
}

void CompiledEventRecord::read(std::string_view card) {
  // Each span takes two one-digit fields, so an hour of " 5" arrives as 0 and 5.
  cards::read(layouts().catalog_event, card, date, std::span<int>(hour), std::span<int>(minute), seconds, lat_degrees,
              lat_minutes, long_degrees, long_minutes, depth, magnitude, energy_class, weighted_readings, gap, dmin, rms,
              erh, erz);
}

void refuse_xml_document(CardReader& in, std::string_view expected) {
  // Call this while the first card is current; on any later line it does nothing.
  if (in.line_number() != 1) return;
  const std::string message = common::xml_document_message(
      std::string(in.card()),
      [&in](std::string& text) {
        // Supplies one more card each time more text is wanted, and false at the end of the file.
        // This moves the reader on, so its current card may no longer be the first afterwards.
        if (!in.next()) return false;
        text += '\n';
        text += in.card();
        return true;
      },
      expected);
  if (!message.empty()) throw InputError(in.name() + ", line 1: " + message);
}

Text4 record_code(std::string_view card) {
  Text4 code;
  // Binds only the first field of the layout, so the code can be taken from a record of another
  // kind too; Terminator::is relies on this.
  cards::read(layouts().catalog_station, card, code);  // a text field always reads
  return code;
}

}  // namespace cards
