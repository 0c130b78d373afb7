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

// Presence predicate of the debris sensor board on the serial SCON link and
// the filter's iButton items: product option 276 (UDRCL), bit 19 of the
// option word "PRDOPT1" (parameter 1103). Off while that parameter is not
// there.
bool PRDCTPUTIL_UdrclPresentGet();

// Sizes of the message trace: records in its ring and command codes in its
// filter list. Returns 0.
u16 PRD_MsgTraceSizesGet(u16* trace_records, u16* filter_codes);

// The main board's (RTL) address: three numbers, shown as "a.b.c".
// Returns 0.
u16 PRD_BoardAddressGet(u16* first, u16* second, u16* third);
