// The carriage module's shared pieces: what its core operations, its
// plotting operations and this product's carriage operations share.
#pragma once

#include "framework/msg/msg.h"
#include "host/types.h"
#include "plot/crg/crg.h"
#include "plot/mpc/mpc_module.h"

struct MIC_ImageParams;

// Plot control register bits.
inline constexpr u16 MPCCAR_RUN_A = 0x0001;
inline constexpr u16 MPCCAR_RUN_B = 0x0002;
inline constexpr u16 MPCCAR_IMAGING = 0x0004;
inline constexpr u16 MPCCAR_PLOT_SYNC = 0x0200;

// The swath interrupt: data-path source 1.
inline constexpr u16 MPCCAR_SWATH_SOURCE = 1;
inline constexpr u16 MPCCAR_SWATH_BIT = 0x0020;

inline constexpr u16 MPCCAR_SEARCHES_MAX = 5;

// The carriage module's record, writable by its own files.
MPCCAR_Data& MPCCAR_Record();
// The running sequence's plot request; null when it has none.
const MIC_ImageParams* MPCCAR_Request();
// The plot request's plate (from 1), 0 without a request.
u8 MPCCAR_PlateGet();
// Further plots of the head selection follow this one.
bool MPCCAR_FurtherPlots();
bool MPCCAR_IsConsolePlot();
// A slave head takes part in the running plot.
bool MPCCAR_SlavePlotting();
// Sets and clears bits of the plot control register.
void MPCCAR_PlotControlChange(u16 set, u16 clear);
// Prints the traces of the plot engine's trace level: above 0, or 0 and above.
bool MPCCAR_TraceAbove0();
bool MPCCAR_Trace0();

// Moves the carriage to `position` at `speed` (microns, microns per
// second). The answer goes to `callback` with the step data of `event`; no
// callback: no answer. A target outside the carriage's travel is refused
// with 43311 and nothing moves.
u16 MPCCAR_Move(u32 event, s32 position, s32 speed, CrgCallback callback);

// The carriage's answer to a move that a stop may pre-empt: the
// pre-emption (43304) is dropped, every other answer completes the step.
u16 MPCCAR_MoveCallback(MsgRecord* msg, void* context);
// The answer to the move towards the next plot.
u16 MPCCAR_SearchMoveCallback(MsgRecord* msg, void* context);
// The swath interrupt and its HISR "MPCHISR ".
void MPCCAR_SwathLisr();
void MPCCAR_SwathHisr();
// Creates the swath interrupt's HISR and registers the interrupt.
void MPCCAR_SwathInterruptInitialize();

// The edge of a plate `length` microns long (subscan) estimated from the
// media midpoint of the registration (GC record); 38119 when the midpoint
// lies closer to the carriage's start than half the length.
u16 MPCCAR_EdgeEstimate(s32 length, s32* estimate);

// The shared bodies of operations that the core and this product both
// have; `product` selects this product's form.
u16 MPCCAR_EdgeInitializeRun(bool product, u32 event);
u16 MPCCAR_EdgeErrorGet(bool product);
u16 MPCCAR_SearchCountStep(bool product, u32 event);
u16 MPCCAR_PlotSetupRun(bool product, u32 swath_event);
// Sends the carriage to the image start, `start` being where the image
// starts (microns); 38110 when the carriage would start below 0.
u16 MPCCAR_ImageStartMove(u32 event, s32 start);

// The portrait search range of a plate on the pins of `home` and `away`
// (pin numbers), given the drum midpoint (mm): only pins with a range set it.
void MPCCTPCAR_PortraitRange(u8 home, u8 away, u32 drum_midpoint_mm, u32 subscan, bool midpoint,
                             bool workstation_edge, s32* minimum, s32* maximum);
