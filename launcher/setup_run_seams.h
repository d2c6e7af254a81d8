// Points in the run at which a test build of the launcher steps in, to show
// how the run copes with what cannot be brought about from outside: a file
// planted in the very moment between a name's test and its creation, a
// protected descriptor that cannot be given, memory running out while
// unpacking.
//
// The shipped VardeckSetup.exe links setup_run_seams_none.cpp, in which none
// of them does anything: nothing in it reads the environment or can be
// steered by another program. Only the test executable VardeckSetupSeams,
// which is built with the tests and never shipped, links
// tests/launcher/seams/setup_run_seams_test_win32.cpp, where the environment
// variable
// VARDECK_TEST_SEAM chooses seams (a comma-separated list of these names):
//   plant-script              SeamBeforeScriptCreated writes a file under
//                             the script's first candidate name
//   plant-run-folder          SeamBeforeRunFolderCreated creates a folder,
//                             with a file "planted.txt" in it, under the run
//                             folder's first candidate name
//   refuse-script-protection  SeamProtectionRefused is true for the script
//   refuse-folder-protection  SeamProtectionRefused is true for the folder
//   refuse-run-folder-protection
//                             SeamProtectionRefused is true for the run
//                             folder
//   bad-alloc-unpacking       SeamFileUnpacked raises std::bad_alloc
//   fail-entry=NAME           SeamEntryStarted fails the entry whose target
//                             path ends in a backslash and NAME (its name in
//                             the archive, such as Data\a.txt) as a failed
//                             write (FileCodeWriteFailed) once its file is
//                             created; put it last in the list, as NAME may
//                             hold commas
//   not-elevated              SeamNotElevated is true: the run goes as when
//                             not elevated (Wine elevates every process)
//   plant-parking-file        SeamBeforeRunFolderCreated creates a file, or
//   plant-parking-folder      a folder, under the first candidate run
//                             folder's parking name (its path and ".bat")
//   hold-copy                 SeamCopyPiece holds the launcher's copy (on
//                             its thread) before its second piece until the
//                             test releases it (or ends the process there):
//                             the run goes on and waits for the copy before
//                             it hands off
//   copy-on-launcher-thread   SeamCopyThreadRefused is true: the copy is
//                             made on the launcher's thread, as when no
//                             thread of its own can be started
//   hold-sweep                SeamSweepEntry holds the run before the second
//                             entry that the sweep of earlier run folders
//                             removes, until the test releases it (or ends
//                             the process there)
//   mark-sweep                SeamSweepEntry sets the event of a hold
//                             (Held, below) before the first such entry and
//                             goes on at once: the test learns that the
//                             sweep has begun
//   whole-sweep               SeamSweepBudgetMs lifts the sweep's time
//                             budget: the sweep goes on until it is done
//   hold-unpacking            SeamEntryStarted holds the first entry's
//                             worker until the test releases it: the run
//                             stays inside the unpacking, its splash
//                             answering, for as long as the test needs (or
//                             until the session ends)
//   hold-entry=NAME           the same for the entry whose target path ends
//                             in a backslash and NAME (no comma in it)
//   hold-final-wait           SeamFinalWaitEnded keeps the launcher, its
//                             messages serviced, from ending until the test
//                             releases it: the run stays after its hand-off
//   short-final-wait          SeamFinalWaitMs shortens the final wait to
//                             ShortFinalWaitMs, for the runs that need not
//                             show the wait itself
//   withhold-paint            SeamSplashOpened makes the splash window
//                             withhold every WM_PAINT (validated, never
//                             drawn): the splash never paints
// A hold sets the event "Local\VardeckTestSeamHeld<process id>" once it
// holds and ends when "Local\VardeckTestSeamRelease<process id>" is set (or
// after SeamHoldLimitMs, so that a test that died cannot keep it forever).
#ifndef VARDECK_LAUNCHER_SETUP_RUN_SEAMS_H
#define VARDECK_LAUNCHER_SETUP_RUN_SEAMS_H

#include <cstdint>

// The final wait of short-final-wait, and the longest hold, in milliseconds.
constexpr std::uint32_t ShortFinalWaitMs = 500;
constexpr std::uint32_t SeamHoldLimitMs = 120000;

// What is being protected, for SeamProtectionRefused.
enum class SeamTarget { Script, WorkFolder, RunFolder };

// Called with a candidate name of the cleanup script after its test found
// it free and right before the exclusive creation.
void SeamBeforeScriptCreated(const char* scriptPath);

// True when the protected creation of target is to fail as if its
// descriptor could not be given.
bool SeamProtectionRefused(SeamTarget target);

// Called after each unpacked file, before its line is written.
void SeamFileUnpacked(const char* targetPath);

// Called on the thread that writes an entry, once its file is created and
// before its first piece; may raise like a failed write.
void SeamEntryStarted(const char* targetPath);

// Called with a candidate name of the run folder right before its
// exclusive creation.
void SeamBeforeRunFolderCreated(const char* runFolderPath);

// Called before each piece of the launcher's copy (piece counts from 0),
// on the thread that makes the copy.
void SeamCopyPiece(unsigned piece);

// True when the copy is to be made as if no thread of its own could be
// started.
bool SeamCopyThreadRefused();

// Called before each entry that the sweep of earlier run folders removes
// (index counts from 0), on the launcher's thread.
void SeamSweepEntry(unsigned index);

// The longest time the sweep may take, given the launcher's own (budgetMs).
std::uint32_t SeamSweepBudgetMs(std::uint32_t budgetMs);

// True when the run is to go as if the process were not elevated.
bool SeamNotElevated();

// The longest final wait, given the launcher's own (longestMs).
std::uint32_t SeamFinalWaitMs(std::uint32_t longestMs);

// Called once the final wait has ended, right before the launcher returns.
void SeamFinalWaitEnded();

// Called with the splash window (null when none could be created) right
// after it was opened, before the wait for its first paint.
void SeamSplashOpened(void* splashWindow);

// Called when the session ends while the archives are unpacked, before the
// files in flight are closed (a held entry is let go then, as the end of
// the session finds a worker in the middle of its file).
void SeamSessionEnding();

#endif
