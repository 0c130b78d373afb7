// The autoloader's console: the command block of the media handler's
// devices (mhmedia, mh, one subtree per device, hwconfig), the availability
// checks that the machine's options give its subtrees, and the status
// displays the device root commands print.
#pragma once

#include "autoloader/mdhctp/mdhctp.h"
#include "framework/mop/mop.h"
#include "host/types.h"

// ---- Command block ------------------------------------------------------------------------------

// The block, for tests that walk its records.
extern const MopCmdNode MDHCTPMOP_Commands[];
extern const u32 MDHCTPMOP_CommandCount;

// The handler of every leaf of the block: it finds the leaf by the path the
// line matched and runs it.
u16 MDHCTPMOP_Leaf(MopCmdContext context);
// True when a leaf path ("engine moveto lec", "zstage jog distance") has an
// action.
bool MDHCTPMOP_LeafKnown(const char* path);

// ---- Availability checks ------------------------------------------------------------------------

bool MDHCTPMOP_ZStageAvailable(const char** reason);
bool MDHCTPMOP_DrumVacAvailable(const char** reason);
bool MDHCTPMOP_NoAutoloaderAvailable(const char** reason);
bool MDHCTPMOP_CassetteUnitAvailable(const char** reason);
bool MDHCTPMOP_McuScuAvailable(const char** reason);
bool MDHCTPMOP_NewFloatAvailable(const char** reason);
bool MDHCTPMOP_OldFloatAvailable(const char** reason);
bool MDHCTPMOP_AutoloaderAvailable(const char** reason);

// ---- Status displays ----------------------------------------------------------------------------

using MdhctpDisplay = void (*)(MopCmdContext context);

void MDHCTPMOP_DrumVacShow(MopCmdContext context);
void MDHCTPMOP_ZStageShow(MopCmdContext context);
void MDHCTPMOP_RollerShow(MopCmdContext context);
void MDHCTPMOP_PlateDoorShow(MopCmdContext context);
void MDHCTPMOP_LecShow(MopCmdContext context);
void MDHCTPMOP_TecShow(MopCmdContext context);
void MDHCTPMOP_BackboneShow(MopCmdContext context);
void MDHCTPMOP_BalancerShow(MopCmdContext context);
void MDHCTPMOP_CassetteShow(MopCmdContext context);
void MDHCTPMOP_PickerShow(MopCmdContext context);
void MDHCTPMOP_FetcherShow(MopCmdContext context);
void MDHCTPMOP_PlenumShow(MopCmdContext context);
void MDHCTPMOP_SlipsheetRemoverShow(MopCmdContext context);
void MDHCTPMOP_LoadTableShow(MopCmdContext context);
void MDHCTPMOP_UnloadTableShow(MopCmdContext context);
void MDHCTPMOP_EjectorShow(MopCmdContext context);
// The engine's own display: the load-table plate sensors, then the
// displays of plate door, roller, clamps, backbone and balancer.
void MDHCTPMOP_EngineShow(MopCmdContext context);

// One line of the hardware configuration.
void MDHCTPMOP_HwConfigBitShow(MopCmdContext context, const char* name, u32 bit, u32 config);
// The whole "hwconfig" listing (the command is begun and completed by the
// caller).
void MDHCTPMOP_HwConfigShow(MopCmdContext context);

// The slipsheet vacuum offset the fetcher display subtracts before the
// fetcher has measured one.
inline constexpr u32 MDHCTPMOP_SS_VACUUM_OFFSET_DEFAULT = 237;
