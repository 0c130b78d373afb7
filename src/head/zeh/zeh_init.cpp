// Head API start-up: installs the head's line of the version listing. The
// head reports nothing yet, so the line says so.

#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "head/zeh/zeh.h"

void ZEH_Initialize() {
    MON_VersionPrintHookSet(ZEH_HeadInfoPrint);
}

void ZEH_HeadInfoPrint(MopCmdContext context) {
    MOP_Printf(context, 2, "Head Information: Not Available\n");
}
