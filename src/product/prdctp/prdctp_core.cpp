// Product layer start-up. For now it registers PRD's console records and
// creates PRD's start-up task; the product's own objects come later.

#include "framework/prd/prd.h"
#include "product/prdctp/prdctp.h"

void PRDCTPCORE_Initialize() {
    PRDMOP_CommandsRegister();
    PRD_StartTaskCreate();
}

void PRD_ConsolePromptSet() {}
