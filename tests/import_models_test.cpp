// cards-import model: the real model files of the shared data (NonLinLoc LAYER lines,
// TauP .tvel and .nd) and a plain table turned into crustal model cards, checked against
// layers worked out by hand from the files; the gradient rule against the closed-form
// vertical travel time; bad files refused naming the line; the cards accepted by locate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/import_fixture.h"
#include "tools/import/import.h"

namespace {

namespace fs = std::filesystem;

const fs::path MODELS = fs::path(QL_SOURCE_DIR) / ".." / "shared" / "data" / "models";

std::vector<cardsimport::ModelLayer> import(const fs::path& file, cardsimport::ModelOptions o = {}) {
  const std::string text = scratch::read_file(file.string());
  cardsimport::Account account;
  return cardsimport::constant_layers(cardsimport::read_velocity_profile(file.string(), text, o.format), o, account);
}

void expect_layers(const std::vector<cardsimport::ModelLayer>& got, const std::vector<cardsimport::ModelLayer>& want,
                   double tolerance = 1e-9) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("layer " + std::to_string(i + 1));
    EXPECT_NEAR(got[i].top, want[i].top, 1e-9);
    EXPECT_NEAR(got[i].velocity, want[i].velocity, tolerance);
  }
}

TEST(ImportModels, RealFilesGiveTheLayersReadByHand) {
  // nlloc_sample.in: nine LAYER lines among the other statements, gradients 0; the one at
  // 66 km lies below the default depth of 60 km, so the layer at 49 km is the half-space.
  expect_layers(import(MODELS / "nlloc_sample.in"),
                {{0, 5.3}, {4, 5.6}, {9, 6.2}, {14, 6.9}, {19, 7.4}, {24, 7.7}, {33, 7.9}, {49, 8.1}});
  // mycrust.nd: two constant layers and the mantle named by its line.
  expect_layers(import(MODELS / "mycrust.nd"), {{0, 5.8}, {15, 6.8}, {39, 8.1}});
  // ak135favg.nd: ocean, sediment, two crustal layers, and the mantle, whose gradient
  // (8.0355 at 18 km to 8.0400 at 80 km) changes by less than 0.02 km/s: one half-space.
  const auto ak = import(MODELS / "ak135favg.nd");
  ASSERT_EQ(ak.size(), 5u);
  expect_layers({ak.begin(), ak.begin() + 4}, {{0, 1.45}, {3, 1.65}, {3.3, 5.8}, {10, 6.8}});
  EXPECT_EQ(ak[4].top, 18);
  EXPECT_NEAR(ak[4].velocity, 8.037, 0.002);
  // gil7.tvel: linear between its points. 0-1 km runs from 3.2 to 4.5 km/s: one layer of
  // the logarithmic mean 1.3 / ln(4.5/3.2); 5-17 km (6.21 to 6.89) in six layers of 2 km.
  const auto gil = import(MODELS / "gil7.tvel");
  ASSERT_EQ(gil.size(), 20u);
  EXPECT_NEAR(gil[0].velocity, 1.3 / std::log(4.5 / 3.2), 1e-9);
  EXPECT_EQ(gil[4].top, 5);
  EXPECT_EQ(gil[5].top, 7);
  const double v5 = 6.21 + 0.68 * 2 / 12;
  EXPECT_NEAR(gil[4].velocity, (v5 - 6.21) / std::log(v5 / 6.21), 1e-9);
}

// A gradient is cut into layers of at most --step km whose vertical travel time is that
// of the gradient: the integral of dz/v, h/g ln(v1/v0).
TEST(ImportModels, GradientLayersKeepTheVerticalTravelTime) {
  scratch::Dir dir;
  const std::string path = dir.write("gradient.tvel", "p\ns\n0 5.0 2.9 2.6\n10 6.0 3.5 2.7\n");
  for (double step : {1.0, 2.0, 3.0}) {
    cardsimport::ModelOptions o;
    o.step = step;
    const auto layers = import(path, o);
    ASSERT_EQ(layers.size(), std::size_t(std::ceil(10 / step - 1e-9)) + 1);  // and the half-space at 10 km
    double t = 0;
    for (std::size_t i = 0; i + 1 < layers.size(); ++i) {
      EXPECT_LE(layers[i + 1].top - layers[i].top, step + 1e-12);
      t += (layers[i + 1].top - layers[i].top) / layers[i].velocity;
    }
    EXPECT_NEAR(t, 10.0 / 1.0 * std::log(6.0 / 5.0), 1e-12) << step;
    EXPECT_EQ(layers.back().top, 10);
    EXPECT_EQ(layers.back().velocity, 6.0);
  }
  // A model cut at --max-depth ends with the layer above it as the half-space, and one of
  // more than 20 layers below its 20th.
  cardsimport::ModelOptions deep;
  deep.step = 0.25;
  deep.max_depth = 8;
  const auto cut = import(path, deep);
  EXPECT_EQ(cut.size(), 20u);
  EXPECT_NEAR(cut.back().top, 4.75, 1e-12);
}

TEST(ImportModels, TableAndBadFiles) {
  scratch::Dir dir;
  expect_layers(import(dir.write("hk.txt", "# velocity top\n5.5 0\n6.3 5.5\n6.7 16   // lower crust\n7.8 32\n")),
                {{0, 5.5}, {5.5, 6.3}, {16, 6.7}, {32, 7.8}});
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    const char* part;  // of the message
  } cases[] = {
      {"a table line of three numbers", "three.txt", "5.5 0\n6.3 5 1\n", "three.txt:2"},
      {"a velocity that is not a number", "word.txt", "5.5 0\nfast 5\n", "word.txt:2"},
      {"a velocity of zero", "zero.txt", "5.5 0\n0 5\n", "zero.txt:2"},
      {"depths that decrease", "up.nd", "0 5.8 3.2 2.6\n10 6.0 3.4 2.7\n5 6.5 3.7 2.8\n", "up.nd:3"},
      {"no velocities at all", "empty.nd", "# nothing but a comment\n\n", "no velocities"},
      {"a control file without LAYER lines is no table", "control.in", "TRANS NONE\n# LAYER 0 5 0 3 0 2 0\n",
       "control.in:1"},
      {"a LAYER line cut short", "short.in", "LAYER 0.0 5.3 0\n", "short.in:1"},
      {"every layer below --max-depth", "deep.nd", "210 8.30 4.52 3.43\n260 8.48 4.61 3.37\n", "no layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(c.file, c.text);
    try {
      import(path);
      ADD_FAILURE() << "accepted";
    } catch (const cardsimport::ImportError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(c.part), std::string::npos) << what;
    }
  }
  // A layer as fast as one above it would be refused by locate: refused here, naming both.
  try {
    cardsimport::model_cards({{0, 5.5}, {5, 6.3}, {10, 5.5}});
    ADD_FAILURE() << "accepted";
  } catch (const cardsimport::ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("layer 3"), std::string::npos) << e.what();
  }
}

// The program writes cards that locate reads and locates with.
TEST(ImportModels, ProgramWritesCardsThatLocateUses) {
  scratch::Dir dir;
  const fs::path example = fs::path(QL_SOURCE_DIR) / "examples" / "network";
  for (const char* f : {"data.dat", "stations.dat"}) fs::copy_file(example / f, dir.path() / f);
  const importtest::Result r = importtest::run(dir, "cards-import", {"model", (MODELS / "mycrust.nd").string(), "-o", dir.file("model.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(scratch::read_file(dir.file("model.dat")), "  5.800  0.000\n  6.800 15.000\n  8.100 39.000\n\n");
  EXPECT_NE(r.err.find("3 layer(s) written"), std::string::npos) << r.err;
  const importtest::Result l =
      importtest::run(dir, "locate", {dir.file("report.txt"), dir.file("data.dat"), dir.file("stations.dat"),
                                      dir.file("model.dat"), dir.file("catalog.dat")});
  EXPECT_EQ(l.status, 0) << l.err;
  // An output that names the input is refused before anything is written.
  const importtest::Result same = importtest::run(dir, "cards-import", {"model", dir.file("model.dat"), "-o", dir.file("model.dat")});
  EXPECT_EQ(same.status, 2);
}

}  // namespace
