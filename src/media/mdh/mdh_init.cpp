// Media-handler start-up. For now no processor runs yet; the autoloader's
// product layer registers its status groups.

#include "autoloader/mdhctp/mdhctp.h"
#include "media/mdh/mdh.h"

void MDHINIT_Initialize() {
    MDHCTP_StatusGroupsRegister();
}

// No plate is ever on the drum until the media handler runs.
bool MDH_DrumPartiallyLoadedGet() {
    return false;
}
