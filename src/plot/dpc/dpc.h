// DPC: data-path control and the SCSI target (subsystem id 13).
#pragma once

#include "host/types.h"

// Start-up: `product_name` becomes the product field of the SCSI inquiry
// answer.
void DPC_Initialize(const char* product_name);
