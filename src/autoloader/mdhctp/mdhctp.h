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
#include "media/mdh/mdh.h"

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

// Maps a media index to the number of the media-handling media record that
// describes it.
u16 MDHCTPUTIL_LocalMediaIndexGet(u32 media_index, u8* local_number);
inline constexpr u16 MDHCTP_ERR_MEDIA_NOT_CONFIGURED = 40738;

// Reads the machine options that choose the media routes (autoloader, MCU,
// SCU, front SCU, right-to-left, rotator). Called once by the start-up.
void MDHCTPROUTE_OptionsRead();

// ---- Command senders: each sends one command code to its processor --------------------------

using MDHCTP_Sender = u16 (*)(void* callback_data, MDH_Callback callback, MDS_Arguments* arguments);

u16 MDHCTPENGINE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoInitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadMiddleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoLoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoUnloadPrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoUnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_AutoCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPENGINE_PlateLengthSensorCalibrateSend(void* data, MDH_Callback callback,
                                                MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffPrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffCupsNeutralSend(void* data, MDH_Callback callback,
                                           MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_HandoffEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_GrabManualSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadRegisterSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_LoadEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_RemoveSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_CalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPLOADTABLE_ReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadStartSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadHandoffSend(void* data, MDH_Callback callback,
                                        MDS_Arguments* arguments);
u16 MDHCTPUNLOADTABLE_UnloadRotateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_CenterPlateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPEJECTOR_EjectAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_InitCalibrateSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_PrepareSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_PlateCheckSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_GrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_SsGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_SsDisposalSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchReleaseSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndSingleSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndHomeSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_FetchEndAwaySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPFETCHER_RetraceSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_DummySend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickNextSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_ReGrabSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_ReGrabCheckedSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPPICKER_PickEndSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_InitSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_PositionSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_LoadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);
u16 MDHCTPCASSETTE_UnloadSend(void* data, MDH_Callback callback, MDS_Arguments* arguments);

// ---- Cassette bays ----------------------------------------------------------------------------

// Puts every bay record to its start values. Start-up only.
void MDHCTPCASSETTE_BaysInitialize();
// Takes over a bay's contents record (bay 1..bays maximum): 40301 for
// another bay, 40625/40626 for lengths outside the plate size range.
u16 MDHCTPCASSETTE_BayConfigSet(u8 bay, const MDH_BayRecord* record);
u16 MDHCTPCASSETTE_BayRecordGet(u8 bay, MDH_BayRecord* record);
void MDHCTPCASSETTE_BayStatusCallbackSet(MDH_BayStatusCallback callback);
