#include "harness/window_search_win32.h"

#include <cstring>

#include "platform/clock.h"

namespace {

struct Search {
  const WindowQuery* query;
  std::vector<HWND>* found;
  bool firstOnly;
};

bool Matches(const WindowQuery& query, HWND window) {
  if (query.processId != 0) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != query.processId) return false;
  }
  if (query.visibleOnly && !IsWindowVisible(window)) return false;
  if (query.className != nullptr && ClassOf(window) != query.className) return false;
  if (query.title != nullptr && TitleOf(window) != query.title) return false;
  return !query.accept || query.accept(window);
}

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  if (!Matches(*search->query, window)) return TRUE;
  search->found->push_back(window);
  return search->firstOnly ? FALSE : TRUE;
}

BOOL CALLBACK CollectControl(HWND child, LPARAM param) {
  auto* controls = reinterpret_cast<DialogControls*>(param);
  const std::string className = ClassOf(child);
  if (lstrcmpiA(className.c_str(), "Button") == 0) {
    if (IsWindowVisible(child)) controls->buttons.push_back(child);
  } else if (lstrcmpiA(className.c_str(), "Static") == 0) {
    const LONG style = GetWindowLongA(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON && SendMessageA(child, STM_GETICON, 0, 0) != 0) {
      ++controls->icons;
    }
    const std::string text = TitleOf(child);
    if (!text.empty()) controls->text = text;
  }
  return TRUE;
}

std::vector<HWND> Run(const WindowQuery& query, bool firstOnly) {
  std::vector<HWND> found;
  Search search = {&query, &found, firstOnly};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  return found;
}

}  // namespace

std::vector<HWND> MatchingWindows(const WindowQuery& query) { return Run(query, false); }

HWND FirstMatchingWindow(const WindowQuery& query) {
  const std::vector<HWND> found = Run(query, true);
  return found.empty() ? nullptr : found.front();
}

HWND WaitForMatchingWindow(const WindowQuery& query, DWORD timeoutMs,
                           const std::function<bool()>& between) {
  const DWORD start = MillisecondCounter();
  for (;;) {
    if (HWND window = FirstMatchingWindow(query)) return window;
    if (timeoutMs != INFINITE && MillisecondCounter() - start >= timeoutMs) return nullptr;
    if (!between) {
      Sleep(10);
    } else if (!between()) {
      return FirstMatchingWindow(query);
    }
  }
}

std::string ClassOf(HWND window) {
  char name[256] = "";
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TitleOf(HWND window) {
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::string title(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(window, &title[0], length + 1);
  title.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return title;
}

DialogControls ControlsOf(HWND dialog) {
  DialogControls controls;
  EnumChildWindows(dialog, CollectControl, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

WindowQuery DialogQuery(DWORD processId, bool withButtons) {
  WindowQuery query;
  query.processId = processId;
  query.className = kDialogClass;
  query.accept = [withButtons](HWND window) {
    return ControlsOf(window).buttons.empty() != withButtons;
  };
  return query;
}

WindowQuery FrontEndQuery() {
  WindowQuery query;
  query.className = kFrontEndClass;
  query.title = kFrontEndTitle;
  query.visibleOnly = false;
  return query;
}
