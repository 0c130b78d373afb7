// Head interface core start-up: the error lists and the transporter.

#include "head/ehi/ehi.h"

void EHI_Initialize() {
    EHI_ErrorListsRegister();
    EHITRAN_Initialize();
}
