/*
 * Both placements are computed from the sizes passed in and from nothing else: the first may fit
 * the window to a picture, the second only moves it.
 */
#include "ui/splash_layout.h"

SplashPlacement InitialSplashPlacement(std::int32_t screenWidth, std::int32_t screenHeight,
                                       const SplashRect& outer, const SplashRect& client,
                                       bool hasPicture, std::int32_t pictureWidth,
                                       std::int32_t pictureHeight) {
  const std::int32_t outerWidth = outer.right - outer.left;
  const std::int32_t outerHeight = outer.bottom - outer.top;
  SplashPlacement placement;
  placement.x = (screenWidth - outerWidth) / 2;
  // Multiplying before dividing loses less: for a free height of 468, 1404 / 5 gives 280.
  placement.y = ((screenHeight - outerHeight) * 3) / 5;
  if (hasPicture) {
    // Outer minus client is the frame's share: 406 - 400 adds 6 to a picture 320 wide, giving 326.
    placement.width = pictureWidth + outer.right - client.right;
    placement.height = pictureHeight + outer.bottom - client.bottom;
  } else {
    placement.width = outerWidth;
    placement.height = outerHeight;
  }
  return placement;
}

SplashPlacement CentredSplashPlacement(std::int32_t screenWidth, std::int32_t screenHeight,
                                       const SplashRect& outer) {
  SplashPlacement placement;
  placement.width = outer.right - outer.left;
  placement.height = outer.bottom - outer.top;
  placement.x = (screenWidth - placement.width) / 2;
  placement.y = (screenHeight - placement.height) / 2;
  return placement;
}
