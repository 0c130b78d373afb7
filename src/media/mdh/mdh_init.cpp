// Media-handler start-up. For now it only returns: no processor runs yet.

#include "media/mdh/mdh.h"

void MDHINIT_Initialize() {}

bool MDH_DrumPartiallyLoadedGet() {
    return false;
}
