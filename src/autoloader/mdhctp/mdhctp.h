// MDHCTP: the media handler's product layer for the autoloader devices.
//
// For now it holds the seven processors with their names and sizes, whose
// handlers run a short step table of their own for each command code the
// media scheduler's routes send, and the autoloader's status groups,
// registered with empty member tables: the devices' members, step tables
// and the callbacks' reactions come with the autoloader itself.
#pragma once

#include "framework/sst/sst.h"
#include "host/types.h"

// The media in the engine: nothing, a plate partly on the drum, a plate
// fully on the drum.
inline constexpr u8 MDHCTP_MEDIA_NONE = 0;
inline constexpr u8 MDHCTP_MEDIA_PARTLY_ON_DRUM = 3;
inline constexpr u8 MDHCTP_MEDIA_ON_DRUM = 4;

// The product's media-handler start-up, called last by the media
// handler's own.
void MDHCTPINIT_Initialize();
// The abort hook, called with every abort given to the media handler.
void MDHCTPUTIL_SafetyStatusCallback(u32 type, u32 code);
u8 MDHCTPUTIL_MediaInEngineGet();
u16 MDHCTPUTIL_MediaInEngineSet(u8 value);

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
