// Closes the open stand-in front end (the window of class "AfxFrameOrView42"
// titled "Vardeck Setup") as a user would, which makes it run its cleanup
// script, and waits until its process has ended, FOLDER is empty and GONE
// (an elevated run's own folder), when given, is gone.
//
//   final_wait_front_end_closer FOLDER [GONE]
//
// Exit code 0 when that happened, 1 when there was no front end, 2 when the
// folder was still not empty (or GONE still there) after 30 s.
#include <string>

#include "platform/rv_windows.h"
#include "harness/folder_tree_win32.h"
#include "harness/front_end_win32.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 3;
  const std::string folder = argv[1];
  const std::string gone = argc == 3 ? argv[2] : "";
  auto done = [&] {
    return IsEmptyFolder(folder) &&
           (gone.empty() || GetFileAttributesA(gone.c_str()) == INVALID_FILE_ATTRIBUTES);
  };
  if (!CloseFrontEnd()) return 1;
  for (int i = 0; i < 300 && !done(); ++i) Sleep(100);
  return done() ? 0 : 2;
}
