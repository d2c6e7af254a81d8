// Whether a second start gives way to another run, and the bounds of the
// launcher's waits at its start.
//
// A second start gives way (brings the other run's window forward and
// exits 0, touching nothing) to the open setup window (class
// "AfxFrameOrView42", title "Vardeck Setup": the front end of a run, which
// that run started elevated) or, while the run's mutex is owned, to the
// splash of a launcher that is still preparing (the window property
// "VardeckSetupSplash"). Any program of the user can make a window of that
// class and title, or put that property on one, so a window counts only
// when
//   - its process runs at the launcher's own integrity level or above (a
//     process whose level cannot be read does not count, nor does any
//     window when the launcher cannot read its own level), and
//   - it answers a message within WindowAnswerMs (a window whose thread is
//     blocked, or that is hung, does not count).
// The decision is ChooseRunWindow, over the facts that the Windows side
// gathers (launcher/winmain_win32.cpp); what it cannot tell under Wine,
// where every process runs at one level, is table-tested natively.
#ifndef VARDECK_LAUNCHER_GIVE_WAY_H
#define VARDECK_LAUNCHER_GIVE_WAY_H

#include <cstddef>
#include <cstdint>

// A process's mandatory integrity level: the last sub-authority of its
// token's label (0x1000 low, 0x2000 medium, 0x3000 high, 0x4000 system),
// or IntegrityUnknown when it could not be read.
constexpr std::uint32_t IntegrityUnknown = 0xFFFFFFFFu;

// What the launcher found out about one candidate window.
struct OtherRunWindow {
  std::uint32_t processLevel = IntegrityUnknown;  // of the window's process
  bool answered = false;  // answered a message within WindowAnswerMs
};

// The most windows of one kind that a look checks (the first ones found),
// so that many planted windows cannot make a look long.
constexpr std::size_t MostWindowsChecked = 8;
// How long one window may take to answer, and all windows of one look
// together; a window not asked in time counts as not answering.
constexpr std::uint32_t WindowAnswerMs = 1000;
constexpr std::uint32_t LookAnswerBudgetMs = 2000;

// The window to give way to: the index of the first of `count` candidates
// whose process's level is known and at least ownLevel (itself known) and
// that answered; `count` (none) when no candidate counts.
std::size_t ChooseRunWindow(std::uint32_t ownLevel, const OtherRunWindow* windows, std::size_t count);

// The longest wait for the splash's first paint. A splash that has not
// painted by then (a window that the platform does not ask to paint, or a
// paint that never comes through) is left as it is and the run goes on:
// the window stays serviced while the run unpacks and may paint later.
constexpr std::uint32_t FirstPaintWaitMs = 5000;

#endif
