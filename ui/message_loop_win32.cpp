// The launcher's message loop on Windows: the pump, the message boxes that
// hide the splash while they are open, and the input-method switch.
#include "ui/message_loop.h"

#include "platform/rv_windows.h"
#include "ui/splash.h"

namespace {

bool DispatchOneMessage() {
  MSG message;
  if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  TranslateMessage(&message);
  DispatchMessageA(&message);
  return true;
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned style) {
  HWND splash = GetSplashWindow();
  const bool hidden = splash != nullptr && IsWindow(splash) && IsWindowVisible(splash);
  if (hidden) ShowWindow(splash, SW_HIDE);
  const int answer = MessageBoxA(nullptr, text, caption, style);
  if (hidden && SplashAlive && IsWindow(splash)) ShowWindow(splash, SW_SHOWNA);
  return answer;
}

void PumpOneMessage() { DispatchOneMessage(); }

void PumpPendingMessages() {
  for (int i = 0; i < PendingMessagesPerService && !CloseConfirmedToRun(); ++i) {
    if (!DispatchOneMessage()) break;
  }
}

void DisableInputMethod() {
  // Looked up, not imported: only the copy that user32 has loaded from the
  // system folder is used, and none is loaded for it.
  HMODULE imm = GetModuleHandleA("imm32.dll");
  if (imm == nullptr) return;
  using ImmDisableImeFn = BOOL(WINAPI*)(DWORD);
  auto disable = reinterpret_cast<ImmDisableImeFn>(
      reinterpret_cast<void*>(GetProcAddress(imm, "ImmDisableIME")));
  // Thread id -1: every thread of the process, present and future.
  if (disable != nullptr) disable(static_cast<DWORD>(-1));
}
