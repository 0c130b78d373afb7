// Event log. For now the log is not set up: nothing is recorded yet.

#include "framework/utl/utl.h"

void UTL_LogInit(void*, u16, u16, const char*) {}
