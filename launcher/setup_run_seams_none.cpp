// The seams of the shipped launcher: none of them does anything.
#include "launcher/setup_run_seams.h"

void SeamBeforeScriptCreated(const char*) {}

bool SeamProtectionRefused(SeamTarget) { return false; }

void SeamFileUnpacked(const char*) {}

void SeamEntryStarted(const char*) {}

void SeamBeforeRunFolderCreated(const char*) {}

void SeamCopyPiece(unsigned) {}

bool SeamCopyThreadRefused() { return false; }

void SeamSweepEntry(unsigned) {}

std::uint32_t SeamSweepBudgetMs(std::uint32_t budgetMs) { return budgetMs; }

bool SeamNotElevated() { return false; }

std::uint32_t SeamFinalWaitMs(std::uint32_t longestMs) { return longestMs; }

void SeamFinalWaitEnded() {}

void SeamSplashOpened(void*) {}

void SeamSessionEnding() {}
