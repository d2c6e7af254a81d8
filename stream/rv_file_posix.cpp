#include "stream/rv_stream.h"
