#include "launcher/run_constants.h"

const char SetupWindowClass[] = "AfxFrameOrView42";
const char SetupWindowTitle[] = "Vardeck Setup";
const char ResourceCopyName[] = "VardeckSetup.exe";
