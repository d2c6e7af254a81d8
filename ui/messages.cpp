#include "ui/messages.h"
