// Takeoff angles of the second solutions' arrivals against closed forms: in a uniform
// half-space the direct ray leaves at 180 - atan(distance / depth) from the downward
// vertical; a head wave leaves downwards at the critical angle asin(v1 / v2).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/scratch.h"
#include "tools/export/export.h"

namespace {

constexpr double DEG = 180.0 / 3.14159265358979323846;

TEST(ExportModel, TakeoffAnglesOfDirectAndHeadWaves) {
  traveltime::LayerModel uniform;
  uniform.add(6.0, 0.0);
  for (const auto& [z, d] : {std::pair{10.0, 0.0}, {10.0, 10.0}, {5.0, 40.0}, {20.0, 3.0}})
    EXPECT_NEAR(*catexport::takeoff_angle(uniform, z, d), 180.0 - std::atan2(d, z) * DEG, 1e-6) << z << " " << d;

  // 5 km/s over 8 km/s at 30 km: far from a source at 10 km the head wave comes first.
  traveltime::LayerModel two;
  two.add(5.0, 0.0);
  two.add(8.0, 30.0);
  EXPECT_NEAR(*catexport::takeoff_angle(two, 10.0, 300.0), std::asin(5.0 / 8.0) * DEG, 1e-6);
  EXPECT_NEAR(*catexport::takeoff_angle(two, 10.0, 5.0), 180.0 - std::atan2(5.0, 10.0) * DEG, 1e-6);
}

TEST(ExportModel, ModelFileReadToItsEndCard) {
  scratch::Dir dir;
  const traveltime::LayerModel m = catexport::read_model(dir.write("m.dat", "  5.000  0.000\n  8.000 30.000\n  0.000\n  9.000  0.000\n"));
  EXPECT_EQ(m.count, 2);
  EXPECT_DOUBLE_EQ(m.velocity[1], 8.0);
  EXPECT_DOUBLE_EQ(m.top[1], 30.0);
  EXPECT_THROW(catexport::read_model(dir.write("bad.dat", "  5.000 10.000\n  6.000  5.000\n  0.000\n")),
               catexport::FatalError);  // tops that do not increase
  try {
    catexport::read_model(dir.write("text.dat", "  5.0x0  0.000\n"));
    ADD_FAILURE() << "a card without its numbers read";
  } catch (const catexport::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("text.dat:1: columns 1-7"), std::string::npos) << e.what();
  }
}

}  // namespace
