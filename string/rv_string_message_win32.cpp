#include "string/rv_string.h"
