// MDHCTP: the media handler's product layer for the autoloader devices.
//
// For now it holds only the autoloader's status groups, registered with
// empty member tables: the devices' members and the callbacks' reactions
// come with the autoloader itself.
#pragma once

#include "framework/sst/sst.h"
#include "host/types.h"

// Registers "Slipsheet bin", "MCU Motor", "Door", "Picker Slider",
// "Hood panel" and "Lock solenoid", in that order, each with its callback.
// Start-up only.
void MDHCTP_StatusGroupsRegister();

// The groups' change callbacks.
void MDHCTPUTIL_SlipsheetBinStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_McuMotorStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_DoorStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_PickerSliderStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_HoodStatusCallback(SST_StatusGroup* group);
void MDHCTPUTIL_HoodLockStatusCallback(SST_StatusGroup* group);
