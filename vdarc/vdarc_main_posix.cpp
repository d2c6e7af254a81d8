// vdarc's entry point on POSIX: arguments are bytes, and UTF-8 is what the
// file system's names are.
#include "vdarc/vdarc_main.h"

int main(int argc, char** argv) { return VdarcMain(argc, argv); }
