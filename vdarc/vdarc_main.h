// vdarc's command line, once each platform's entry point has it as UTF-8
// (vdarc_main_posix.cpp: as given; vdarc_main_win32.cpp: from the UTF-16
// command line). Returns the exit code (vdarc/vdarc_command.h).
#ifndef VARDECK_VDARC_VDARC_MAIN_H
#define VARDECK_VDARC_VDARC_MAIN_H

int VdarcMain(int argc, char** argv);

#endif
