// Summary line and first-motion plot: a new page with a one-line summary of the final
// solution and, below it, the P first motions on an equal-area projection of the lower
// focal hemisphere, so that compressions and dilatations can be told apart by eye.
#include <array>
#include <cmath>
#include <algorithm>
#include <string_view>

#include "cards/cards.h"
#include "locate/report/report.h"

namespace locate {

namespace {

// Geometry of the printed page, in inches: the projection circle, its centre, and the
// width and height of one character cell of the printer.
constexpr float PLOT_RADIUS = 3.937008f;
constexpr float PLOT_CENTRE = 4.75f;
constexpr float CELL_WIDTH = 0.101064f;
constexpr float CELL_HEIGHT = 0.169643f;
constexpr float SQRT2 = 1.414214f;
constexpr float RADIANS_PER_DEGREE = 0.01745329f;

constexpr int PLOT_COLUMNS = 95;  // west to east
constexpr int PLOT_ROWS = 59;     // north to south
constexpr int CENTRE_COLUMN = 48;
constexpr int CENTRE_ROW = 30;

// Summary line: date, origin time, epicentre, depth with its mark, magnitude, number of
// weighted readings, gap, nearest distance, RMS, errors, quality and delay model.
struct Formats {
  cards::Format summary_line{
      "(2X,I6,1X,2I2,F6.2,I3,'-',F5.2,I4,'-',F5.2,A1,F6.2,A1,F6.2,I3,I4,F5.1,F5.2,2F5.1,1X,A1,I1)"};
};

const Formats& formats() {
  static const Formats f;
  return f;
}

using PlotGrid = std::array<std::array<char, PLOT_COLUMNS + 1>, PLOT_ROWS + 1>;  // [row][column], 1-based

// One printed line put together in place, so that the page of every earthquake is
// printed without a heap allocation.
class PrintLine {
 public:
  PrintLine& add(std::string_view text) {
    const std::size_t n = std::min(text.size(), buffer_.size() - size_);
    text.copy(buffer_.data() + size_, n);
    size_ += n;
    return *this;
  }
  PrintLine& add(char c) { return add(std::string_view(&c, 1)); }
  PrintLine& blanks(std::size_t n) {
    for (std::size_t i = 0; i < n && size_ < buffer_.size(); ++i) buffer_[size_++] = ' ';
    return *this;
  }
  std::string_view view() const { return {buffer_.data(), size_}; }

 private:
  std::array<char, 136> buffer_{};  // the widest line of the report and one more
  std::size_t size_ = 0;
};

int plot_column(float x) { return int(x / CELL_WIDTH + 1.5f); }
int plot_row(float y) { return 58 - int(y / CELL_HEIGHT + 0.5f); }

// The cell of a point of the page, or false when the point lies off the grid (it cannot
// for a point inside the circle; the check keeps odd angles from writing elsewhere).
bool cell_of(float x, float y, int& column, int& row) {
  if (!std::isfinite(x) || !std::isfinite(y)) return false;
  const float cf = x / CELL_WIDTH + 1.5f;
  const float rf = y / CELL_HEIGHT + 0.5f;
  if (cf < 1.0f || cf >= float(PLOT_COLUMNS + 1) || rf < 0.0f || rf > 60.0f) return false;
  column = plot_column(x);
  row = plot_row(y);
  return column >= 1 && column <= PLOT_COLUMNS && row >= 1 && row <= PLOT_ROWS;
}

// A first motion m arrives at a cell already holding `cell`: marks of the frame and
// the weak motions give way; equal strong motions are counted (C, B = two, A = three
// or more compressions; D, E, F likewise for dilatations); different kinds give X.
char combine(char cell, char m) {
  if (cell == ' ' || cell == '*' || cell == '+' || cell == '-' || cell == '.') return m;
  if (m == '+' || m == '-') return cell;
  if (m == 'C') {
    if (cell == 'C') return 'B';
    if (cell == 'B' || cell == 'A') return 'A';
    return 'X';
  }
  if (cell == 'D') return 'E';
  if (cell == 'E' || cell == 'F') return 'F';
  return 'X';
}

char letter_or_blank(char c) { return c == '\0' ? ' ' : c; }

// An error without a value is shown as 0.0, like one the regression did not give.
float numeric_or_zero(float v) { return !std::isfinite(v) ? 0.0f : v; }

}  // namespace

void FIRST_MOTION_PLOT(RunData& rd) {
  // "N" (no clear onset) is dropped and "U" (up) is a compression.
  int first_motion_count = 0;
  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    char& fm = rd.FIRST_MOTION(i);
    if (fm == 'N') fm = ' ';
    if (fm == 'U') fm = 'C';
    if (fm != ' ' && fm != '\0') ++first_motion_count;
  }
  if (first_motion_count < rd.KFM) return;

  const char lat_letter = letter_or_blank(rd.LAT_LETTER);
  const char lon_letter = letter_or_blank(rd.LON_LETTER);
  rd.report.line(PrintLine()
                     .add("1  DATE    ORIGIN    LAT")
                     .add(lat_letter)
                     .add("    LONG ")
                     .add(lon_letter)
                     .add("    DEPTH     MAG NO GAP DMIN  RMS  ERH  ERZ Q M")
                     .view());

  const int date = rd.ORIGIN_DATE != 0 ? rd.ORIGIN_DATE : rd.EVENT_DATE;
  rd.report.write(formats().summary_line, date, rd.ORIGIN_HOUR, rd.ORIGIN_MINUTE, rd.ORIGIN_SECOND, rd.LAT_DEG,
                  rd.LAT_MINUTES, rd.LON_DEG, rd.LON_MINUTES, ' ', rd.Z, rd.DEPTH_MARK, rd.MAG,
                  int(rd.WEIGHTED_COUNT), rd.GAP, rd.DMIN, rd.RMS, numeric_or_zero(rd.ERH),
                  numeric_or_zero(rd.ERZ), rd.Q, rd.MODEL_NUMBER);

  PlotGrid grid;
  for (auto& row : grid) row.fill(' ');

  int column = 0, row = 0;
  for (int k = 1; k <= 180; ++k) {
    const float x = rd.COS_2DEG(k) * PLOT_RADIUS + PLOT_CENTRE;
    const float y = rd.SIN_2DEG(k) * PLOT_RADIUS + PLOT_CENTRE;
    if (cell_of(x, y, column, row)) grid[row][column] = '*';
  }

  // East and west ends of the horizontal axis, north and south ends of the vertical.
  grid[CENTRE_ROW][8] = '-';
  grid[CENTRE_ROW][88] = '-';
  grid[5][CENTRE_COLUMN] = 'I';
  grid[55][CENTRE_COLUMN] = 'I';

  for (int i = 1; i <= rd.PHASE_CARD_COUNT; ++i) {
    const char m = rd.FIRST_MOTION(i);
    if (m == ' ' || m == '\0') continue;
    // A ray leaving upwards is plotted at its antipode on the lower hemisphere.
    float incidence = rd.AIN(i);
    float azimuth = rd.AZM(i);
    if (incidence > 90.0f) {
      incidence = 180.0f - incidence;
      azimuth = azimuth + 180.0f;
    }
    const float rho = SQRT2 * PLOT_RADIUS * std::sin(incidence * 0.5f * RADIANS_PER_DEGREE);
    const float x = std::sin(azimuth * RADIANS_PER_DEGREE) * rho + PLOT_CENTRE;
    const float y = std::cos(azimuth * RADIANS_PER_DEGREE) * rho + PLOT_CENTRE;
    if (!cell_of(x, y, column, row)) continue;
    grid[row][column] = combine(grid[row][column], m);
  }

  grid[CENTRE_ROW][CENTRE_COLUMN] = '*';

  // North label over the centre column, then rows 3..57 (row 30 carries the west and
  // east labels), then the south label.
  rd.report.line(PrintLine().add('0').blanks(67).add('0').view());
  for (int r = 3; r <= 57; ++r) {
    PrintLine line;
    line.add(' ');
    if (r == CENTRE_ROW)
      line.blanks(16).add("270 ");
    else
      line.blanks(20);
    line.add(std::string_view(&grid[r][1], PLOT_COLUMNS));
    if (r == CENTRE_ROW) line.add(" 90");
    rd.report.line(line.view());
  }
  rd.report.line(PrintLine().blanks(67).add("180").view());
}

}  // namespace locate
