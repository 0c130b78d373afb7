// The scheduler's console commands.

#include "media/mds/mds.h"

void MDSMOP_CommandsRegister() {}
