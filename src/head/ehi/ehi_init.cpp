// Head interface core start-up: the error lists.

#include "head/ehi/ehi.h"

void EHI_Initialize() {
    EHI_ErrorListsRegister();
}
