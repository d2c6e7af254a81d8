/*
 * Checks the splash's placement arithmetic on plain numbers, without opening a window. Each table
 * row goes through two steps: the initial placement is computed and compared, then its rectangle
 * is fed to the centring step, so an error in the first can also show up in the second.
 */
#include "ui/splash_layout.h"

#include <gtest/gtest.h>

namespace {

// Failures are reported at these lines, so `what` is needed to tell which row failed.
void ExpectPlacement(const SplashPlacement& got, const SplashPlacement& want, const char* what) {
  EXPECT_EQ(got.x, want.x) << what;
  EXPECT_EQ(got.y, want.y) << what;
  EXPECT_EQ(got.width, want.width) << what;
  EXPECT_EQ(got.height, want.height) << what;
}

TEST(SplashLayout, SizesToThePictureThenCentres) {
  struct Case {
    const char* what;
    std::int32_t screenWidth, screenHeight;
    SplashRect outer, client;
    bool hasPicture;
    std::int32_t pictureWidth, pictureHeight;
    // The position still comes from the old outer size: (1024 - 486) / 2 = 269 and (768 - 348) * 3
    // / 5 = 252.
    SplashPlacement initial;  // after the dialog's initialization
    // Centring uses the new size: (1024 - 482) / 2 = 271.
    SplashPlacement centred;  // after OpenSplash
  };
  const SplashRect outer{0, 0, 486, 348};
  // Two less than outer each way, so a 480 x 350 picture needs 482 x 352.
  const SplashRect client{0, 0, 484, 346};
  const Case cases[] = {
      {"1024 x 768", 1024, 768, outer, client, true, 480, 350, {269, 252, 482, 352}, {271, 208, 482, 352}},
      // Negative free room truncates toward zero: -144 / 5 is -28.
      {"400 x 300", 400, 300, outer, client, true, 480, 350, {-43, -28, 482, 352}, {-41, -26, 482, 352}},
      {"without picture the template's size stays", 1024, 768, outer, client, false, 0, 0,
       {269, 252, 486, 348}, {269, 210, 486, 348}},
      {"odd free room", 1025, 769, outer, client, true, 480, 350, {269, 252, 482, 352}, {271, 208, 482, 352}},
      // A thicker frame: the client area still becomes exactly the picture.
      {"frame of 4", 1024, 768, {0, 0, 331, 355}, {0, 0, 323, 347}, true, 480, 350,
       {346, 247, 488, 358}, {268, 205, 488, 358}},
  };
  for (const Case& c : cases) {
    const SplashPlacement initial = InitialSplashPlacement(
        c.screenWidth, c.screenHeight, c.outer, c.client, c.hasPicture, c.pictureWidth, c.pictureHeight);
    ExpectPlacement(initial, c.initial, c.what);
    // SplashRect holds edges, not sizes, hence the sums.
    const SplashRect moved{initial.x, initial.y, initial.x + initial.width, initial.y + initial.height};
    ExpectPlacement(CentredSplashPlacement(c.screenWidth, c.screenHeight, moved), c.centred, c.what);
  }
}

}  // namespace
