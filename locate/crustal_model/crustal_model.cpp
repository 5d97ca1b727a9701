// A horizontally layered crustal velocity model and the head-wave tables derived from
// it: for a source at the top of layer J and a wave refracted along the top of layer M,
// the intercept time and the critical distance, and per refractor the change of both
// with the thickness of the first two layers.
#include <cmath>
#include <cstdio>
#include <string>

#include "cards/records.h"
#include "locate/crustal_model/crustal_model.h"

namespace locate {

namespace {

// A velocity below this ends the model (a blank card reads as 0).
constexpr float MODEL_END_VELOCITY = 0.01f;

struct Formats {
  cards::Format layer_line{"(3X,2F10.3)"};  // velocity and depth of the top of a layer
};

const Formats& formats() {
  static const Formats f;
  return f;
}

[[noreturn]] void reject_model(RunData& rd, const std::string& reason) {
  for (int i = 0; i < 3; ++i) rd.report.line("");
  rd.report.line(" ***** ERROR: CRUSTAL MODEL REJECTED: " + reason);
  throw ProgramStop("crustal model in " + rd.models.name() + " rejected: " + reason);
}

std::string layer_number(int l) { return std::to_string(l); }

std::string km3(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", double(v));
  return b;
}

// The head-wave formulas divide by the velocity contrast of every refractor with every
// layer above it, and layout A by that of the first two layers: such a model cannot be
// used.
void check_model(RunData& rd) {
  const int n = rd.LAYER_COUNT;
  if (n < 1) reject_model(rd, "NO LAYER BEFORE THE END CARD");
  if (rd.per_station_model() && n < 2) reject_model(rd, "STATION DELAYS NEED AT LEAST TWO LAYERS");
  for (int m = 2; m <= n; ++m)
    for (int l = 1; l < m; ++l)
      if (std::fabs(rd.VELOCITY(m) * rd.VELOCITY(m) - rd.VELOCITY(l) * rd.VELOCITY(l)) == 0.0f)
        reject_model(rd, "LAYER " + layer_number(m) + " HAS THE VELOCITY OF LAYER " + layer_number(l));
}

// A layer card that cannot belong to a layered model ends the run as an unreadable card
// does, before anything is located in it: a velocity or depth that is not a finite
// number, or a layer top that is not below the top of the layer above (a model typed in
// free format, "5.8 0", reads every top as 0). A slower layer below a faster one is a
// low-velocity layer and stays allowed.
void check_layer_card(const RunData& rd, int l) {
  if (!std::isfinite(rd.VELOCITY(l)))
    throw rd.models.error("crustal model card " + layer_number(l) + ": the velocity is not a finite number", 1, 7);
  if (rd.VELOCITY(l) < MODEL_END_VELOCITY) return;
  if (!std::isfinite(rd.DEPTH(l)))
    throw rd.models.error("crustal model card " + layer_number(l) + ": the depth is not a finite number", 8, 14);
  if (l > 1 && !(rd.DEPTH(l) > rd.DEPTH(l - 1)))
    throw rd.models.error("crustal model card " + layer_number(l) + ": the top of layer " + layer_number(l) + " (" +
                              km3(rd.DEPTH(l)) + " km) is not below the top of layer " +
                              layer_number(l - 1) + " (" + km3(rd.DEPTH(l - 1)) +
                              " km); the depths of the tops must increase (F7.3 in columns 8-14)",
                          8, 14);
}

}  // namespace

void COMPUTE_MODEL_TABLES(RunData& rd) {
  const int n = rd.LAYER_COUNT;
  for (int l = 1; l <= n; ++l) {
    rd.DEPTH_AS_READ(l) = rd.DEPTH(l);
    rd.VELOCITY_SQ(l) = rd.VELOCITY(l) * rd.VELOCITY(l);
  }
  for (int l = 1; l <= n - 1; ++l) {
    rd.THICKNESS(l) = rd.DEPTH(l + 1) - rd.DEPTH(l);
    rd.THICKNESS_AS_READ(l) = rd.THICKNESS(l);
  }

  auto v = [&](int l) { return rd.VELOCITY(l); };
  auto vsq = [&](int l) { return rd.VELOCITY_SQ(l); };
  for (int j = 1; j <= n; ++j) {
    // Refractor j: change of intercept time and critical distance per km of layer 1
    // and of layer 2 (zero when the refractor is that layer or above it).
    rd.THICKNESS_TERMS(1, j) = j == 1 ? 0.0f : std::sqrt(std::fabs(vsq(j) - vsq(1))) / (v(j) * v(1));
    rd.THICKNESS_TERMS(2, j) = j <= 2 ? 0.0f : std::sqrt(std::fabs(vsq(j) - vsq(2))) / (v(j) * v(2));
    rd.THICKNESS_TERMS(3, j) = j == 1 ? 0.0f : v(1) / std::sqrt(std::fabs(vsq(j) - vsq(1)) + 0.000001f);
    rd.THICKNESS_TERMS(4, j) = j <= 2 ? 0.0f : v(2) / std::sqrt(std::fabs(vsq(j) - vsq(2)) + 0.000001f);
    // Source layer j: a ray from it crosses the layers above it once, on the way up,
    // and its own layer and those below twice, down to the refractor and back.
    for (int l = 1; l <= n; ++l) rd.PATH_FACTOR(l, j) = l < j ? 1.0f : 2.0f;
  }

  for (int j = 1; j <= n; ++j)
    for (int m = 1; m <= n; ++m) {
      rd.INTERCEPT_TIME(j, m) = 0;
      rd.CRITICAL_DISTANCE(j, m) = 0;
    }
  for (int j = 1; j <= n; ++j)
    for (int m = j < 2 ? 2 : j; m <= n; ++m)
      for (int l = 1; l <= m - 1; ++l) {
        const float s = std::sqrt(std::fabs(vsq(m) - vsq(l)));
        rd.INTERCEPT_TIME(j, m) += rd.PATH_FACTOR(l, j) * rd.THICKNESS(l) * s / (v(m) * v(l));
        rd.CRITICAL_DISTANCE(j, m) += rd.PATH_FACTOR(l, j) * rd.THICKNESS(l) * v(l) / s;
      }

  // Layout A: a station's delay read as extra thickness of layer 1 for the wave
  // refracted along layer 2 gives the depth of the first interface under it.
  if (rd.per_station_model()) {
    const float q = v(1) * v(2) / std::sqrt(std::fabs(vsq(2) - vsq(1)));
    for (int k = 1; k <= rd.STATION_COUNT; ++k) {
      rd.FIRST_INTERFACE_DEPTH(1, k) = rd.DLY(1, k) * q + rd.DEPTH(2);
      rd.FIRST_INTERFACE_DEPTH(2, k) = rd.DLY(2, k) * q + rd.DEPTH(2);
    }
  }
}

void READ_CRUSTAL_MODEL(RunData& rd) {
  for (int i = 0; i < 3; ++i) rd.report.line("");
  rd.report.line("       CRUSTAL MODEL 1");
  rd.report.line("     VELOCITY      DEPTH");
  for (int l = 1;; ++l) {
    if (l > LAYER_LIMIT) {
      for (int i = 0; i < 3; ++i) rd.report.line("");
      rd.report.line(" ***** ERROR: CRUSTAL MODEL EXEEDS ARRAY DIMENSION");
      throw ProgramStop("more than 20 layers in the crustal model of " + rd.models.name());
    }
    if (!rd.models.next())
      throw rd.models.end_of_file_error("a crustal model (ended by a card with velocity below 0.01)");
    cards::refuse_xml_document(rd.models, "a crustal model file");
    cards::ModelCard card;
    cards::read_card(rd.models, card);
    rd.VELOCITY(l) = card.velocity;
    rd.DEPTH(l) = card.depth;
    check_layer_card(rd, l);
    if (rd.VELOCITY(l) < MODEL_END_VELOCITY) {
      rd.LAYER_COUNT = l - 1;
      break;
    }
    rd.report.write(formats().layer_line, rd.VELOCITY(l), rd.DEPTH(l));
  }
  check_model(rd);
  COMPUTE_MODEL_TABLES(rd);
}

}  // namespace locate
