// Media-handler start-up. For now no processor runs yet; the autoloader's
// product layer registers its status groups.

#include "autoloader/mdhctp/mdhctp.h"
#include "media/mdh/mdh.h"

void MDHINIT_Initialize() {
    MDHCTP_StatusGroupsRegister();
}
