// PRDCTP: the platesetter's product layer behind PRD: product constants
// and options.
#pragma once

#include "host/types.h"

// The CAN bus bit rate in kbit/s. Returns 0.
u16 PRD_CanBaudRateGet(u16* rate);

// The product layer's start-up, called from PRD's second stage.
void PRDCTPCORE_Initialize();
// Sets the console prompt from the product's name.
void PRD_ConsolePromptSet();

// Steps of the product start-up list run by PRD's start-up task.
void PRDCTPUTIL_StartupIosTaskFind();
void PRDCTPUTIL_StartupOutputsEnable();
void PRDCTPUTIL_StartupSimulationApply();
void PRDCTPUTIL_StartupComplete();
// True while the start-up steps may wait between them.
bool PRDCTPUTIL_StartupDelaysEnabledGet();
// Sizes of the message trace: records in its ring and command codes in its
// filter list. Returns 0.
u16 PRD_MsgTraceSizesGet(u16* trace_records, u16* filter_codes);

// The main board's (RTL) address: three numbers, shown as "a.b.c".
// Returns 0.
u16 PRD_BoardAddressGet(u16* first, u16* second, u16* third);

// Presence of the debris sensor board on the serial SCON link and of the
// filter's iButton items: product option 276 (UDRCL), bit 19 of the option
// word "PRDOPT1" (parameter 1103); off while that parameter is not there.
bool PRDCTPUTIL_UdrclPresentGet();
// Presence of optional boards, asked by the I/O scanner at start-up and by
// the steppers (the autoloader's boards 0x31 and 0x32, and board 0x30: MCU,
// SCU or Z-stage). Until the product's options and flags exist, none of
// these boards is fitted.
bool PRDCTPUTIL_AutoloaderPresentGet();
bool PRDCTPUTIL_McuPowerBoardPresentGet();
bool PRDCTPUTIL_AutoloaderBoardPresentGet();
