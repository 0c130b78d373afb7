// ZEH: the exposure head's API (subsystem id 113).
#pragma once

#include "framework/mop/mop.h"
#include "host/types.h"

// Start-up: registers the subsystem, creates the "HEADINFO" event group and
// installs the head line of the version listing.
void ZEH_Initialize();
// The version listing's head line ("list version all").
void ZEH_HeadInfoPrint(MopCmdContext context);
