// The public headers of the launcher and of the platform's services name
// the Win32 types they need through platform/rv_windows_types.h, so that
// including them does not pull <windows.h> into the caller. Compiled into
// hand_off_test: a header that includes rv_windows.h again stops the build
// here. Then <windows.h> follows, so that every type declared without it
// meets its own declaration and must agree with it.
#include "launcher/final_wait.h"
#include "launcher/hand_off.h"
#include "launcher/process_facts.h"
#include "launcher/run_folder.h"
#include "launcher/setup_run.h"
#include "launcher/temporary_folder.h"
#include "platform/scoped_handle.h"
#include "ui/dib.h"
#include "ui/splash.h"

#if defined(_WINDOWS_) || defined(_WINDOWS_H)
#error "a public header pulls in windows.h"
#endif

#include "platform/rv_windows.h"

#include <type_traits>

static_assert(std::is_same<NativeHandle, HANDLE>::value, "ScopedHandle holds a HANDLE");
static_assert(std::is_same<HMODULE, HINSTANCE>::value, "HMODULE is HINSTANCE");
static_assert(sizeof(DWORD) == 4, "DWORD is 32 bits wide on both widths");
