#include "ui/splash.h"

volatile std::int32_t WaitingForFirstPaint = 1;
volatile std::int32_t SplashAlive = 1;
volatile std::uint8_t HandOffStarted = 0;
HINSTANCE SplashModule = nullptr;

// Until the splash window exists, no window is created and both waits end at once.
HWND OpenSplash() {
  WaitingForFirstPaint = 0;
  SplashAlive = 0;
  return nullptr;
}

void PumpOneMessage() {
  MSG message;
  if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}
