// CTP's helpers shared between its source files.
#pragma once

#include "product/ctp/ctp.h"

// The state shown now (read without the lock: one word).
CTP_StatusLightState CTP_StatusLights_StateGet();
// Registers the status lights' console records.
void CTPMOP_CommandsRegister();
