// The platesetter's own workstation commands (gim_ctpcore.cpp) and the property table
// (gim_property.cpp): what GIM's other files and the tests call.
#pragma once

#include "framework/mop/mop.h"
#include "framework/msg/msg.h"
#include "host/types.h"

// Unsolicited status of a plate bay: [0] bay, [1] open state, [2] state word, [3] second word,
// [4..5] plate count, [6] bay empty.
inline constexpr u16 GIM_STATUS_BAY = 259;

// Modes of the error light.
inline constexpr u8 GIMCTPCORE_LIGHT_OFF_MODE = 0;
inline constexpr u8 GIMCTPCORE_LIGHT_ON_MODE = 2;

void GIMCTPCORE_NotSupportedReply(u8 handle);
void GIMCTPCORE_QueryOptions(u8 handle);
void GIMCTPCORE_Lock(u8 handle);
void GIMCTPCORE_Unlock(u8 handle);
void GIMCTPCORE_QueryHead(u8 handle);
void GIMCTPCORE_BayOpenStart(u8 handle);
void GIMCTPCORE_BayOpenEnd(u8 handle);
void GIMCTPCORE_BayConfigGet(u8 handle);
void GIMCTPCORE_BayConfigSet(u8 handle);

// The slot of the "Door Unlocked" prompt; 0xFF when none is shown.
u8 GIMCTPCORE_DoorPromptSlotGet();

// Fills bytes 1..6 of a bay status message whose byte 0 holds the bay number.
u16 GIMCTPCORE_BayStatusFill(u8* buffer);
// The bay records' change callback: sends the bay's status as unsolicited status 259.
void GIMCTPCORE_OnBayStatusChange(u8 bay);
// The media scheduler's callbacks of a bay load and a bay unload.
u16 F_BayLoadCB(MsgRecord* message, void* data);
u16 F_BayUnloadCB(MsgRecord* message, void* data);

// ---- Properties (gim_property.cpp) --------------------------------------------------------------
void GIMPROP_CB_PropertyGet(u8 handle);
void GIMPROP_CB_PropertySet(u8 handle);
// The console's access to the same table, without the workstation's request checks: a read
// writes the value length-prefixed into `buffer`.
u16 GIMPROPERTY_Read(u32 id, s32 index, u8* buffer, u16 size);
u16 GIMPROPERTY_Write(u32 id, s32 index, const u8* value, u16 length);
// The name of a property and whether it takes an index; none for an unknown id.
const char* GIMPROPERTY_NameGet(u32 id, bool* indexed);
// The console's listing of the table.
void GIMPROPERTY_ListPrint(MopCmdContext context);
// The imaged area as its property answers it: "%3lu.%.8lu", the fraction truncated.
u16 GIMPROP_ImagedAreaText(double area, u8* buffer, u16 size);
