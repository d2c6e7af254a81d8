#include "launcher/work_folder.h"
