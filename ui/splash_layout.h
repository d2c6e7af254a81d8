// Where the splash window stands and how large it is: pure arithmetic over
// the screen size, the window's rectangles and the picture's size, so that it
// can be checked without a display.
#ifndef VARDECK_UI_SPLASH_LAYOUT_H
#define VARDECK_UI_SPLASH_LAYOUT_H

#include <cstdint>

// A rectangle in screen pixels, right and bottom exclusive (as RECT).
struct SplashRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

struct SplashPlacement {
  std::int32_t x;
  std::int32_t y;
  std::int32_t width;
  std::int32_t height;
};

// The first placement, made while the dialog initializes. `outer` is the
// window's outer rectangle as the template made it (at the screen's origin,
// so its right and bottom are its width and height), `client` its client
// rectangle (left and top 0).
//
// With a picture, the window is sized so that the client area is exactly the
// picture: width = pictureWidth + outer.right - client.right, height =
// pictureHeight + outer.bottom - client.bottom. Without one (hasPicture
// false) it keeps the template's size.
// The position uses the outer size before the resize: x = (screen width -
// outer width) / 2 and y = ((screen height - outer height) * 3) / 5, integer
// division truncating toward zero (low on the screen, three fifths of the
// free height above it).
SplashPlacement InitialSplashPlacement(std::int32_t screenWidth, std::int32_t screenHeight,
                                       const SplashRect& outer, const SplashRect& client,
                                       bool hasPicture, std::int32_t pictureWidth,
                                       std::int32_t pictureHeight);

// The final placement once the window exists: centred on both axes for its
// current outer rectangle, size unchanged. x = (screen width - width) / 2,
// y = (screen height - height) / 2, truncating toward zero.
SplashPlacement CentredSplashPlacement(std::int32_t screenWidth, std::int32_t screenHeight,
                                       const SplashRect& outer);

#endif
