#include "terrain_profile/profile_drawing.h"

#include <gtest/gtest.h>

namespace karvel {
namespace {

TEST(ProfileDrawing, LayerNames) {
  EXPECT_STREQ(profile_layer_name(ProfileLayer::real_relief), "Real_Relief");
  EXPECT_STREQ(profile_layer_name(ProfileLayer::section), "Section");
}

}  // namespace
}  // namespace karvel
