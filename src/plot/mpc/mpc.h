// MPC: the plot engine (subsystem id 51).
//
// The engine runs one plot sequence at a time in its own task. Callers start
// a sequence on behalf of a client, feed the client's answers into it, cancel
// it or shut it down. The client hears state messages (type 1, a client state
// below, argument 0, no parameters) and at most one final report: state 1 or
// an error message carrying the sequence's error. Every call returns a u16
// status (0 = success) unless noted, and runs in the caller's task.
#pragma once

#include "framework/msg/msg.h"
#include "host/types.h"

inline constexpr u16 MPC_SUBSYSTEM_ID = 51;

// ---- Error codes the callers see ------------------------------------------------------------

inline constexpr u16 MPC_ERR_NO = 38100; // a predicate's "no"; never reported
inline constexpr u16 MPC_ERR_MODE_RANGE = 38102;
inline constexpr u16 MPC_ERR_NO_MODES = 38113;
inline constexpr u16 MPC_ERR_FILTER_MESSAGE = 38115;
inline constexpr u16 MPC_ERR_INVALID_PARAM = 38117;
inline constexpr u16 MPC_ERR_RESOURCE = 38118;
inline constexpr u16 MPC_ERR_IN_PROGRESS = 38122; // parameterized: the running sequence's name
inline constexpr u16 MPC_ERR_UNSUPPORTED = 38129;
inline constexpr u16 MPC_ERR_CANCEL_IGNORED = 38139;
inline constexpr u16 MPC_ERR_FORCED_FAILURE = 38146;
inline constexpr u16 MPC_ERR_INIT_TIMEOUT = 38158;

// ---- Client states --------------------------------------------------------------------------

inline constexpr u16 MPC_STATE_COMPLETE = 1;             // final: the sequence ended
inline constexpr u16 MPC_STATE_PARAMETERS_WANTED = 5101; // send the plot parameters
inline constexpr u16 MPC_STATE_PLOT_INITIALIZED = 5102;  // report media and data path ready
inline constexpr u16 MPC_STATE_EDGE_FOUND = 5103;
inline constexpr u16 MPC_STATE_DATA_WANTED = 5104;
inline constexpr u16 MPC_STATE_IMAGING = 5105;
inline constexpr u16 MPC_STATE_IMAGING_COMPLETE = 5106;
inline constexpr u16 MPC_STATE_INIT_STARTED = 5109;

// ---- Outside events (MPC_EventProcess) ------------------------------------------------------

inline constexpr u32 MPC_EVENT_PLOT_PARAMETERS_READY = 1;
inline constexpr u32 MPC_EVENT_MEDIA_READY = 2;
inline constexpr u32 MPC_EVENT_DATAPATH_READY = 3;

// ---- Sequence ids ---------------------------------------------------------------------------

inline constexpr u32 MPC_SEQ_PLOT = 0;
inline constexpr u32 MPC_SEQ_EDGE_TEST = 1;
inline constexpr u32 MPC_SEQ_STROKE_BALANCE = 2;
inline constexpr u32 MPC_SEQ_HEADTEST = 3;
inline constexpr u32 MPC_SEQ_MEDIA_SET = 4;
inline constexpr u32 MPC_SEQ_COLLISION = 5; // not in the directory
inline constexpr u32 MPC_SEQ_INIT = 11;
inline constexpr u32 MPC_SEQ_MAINSCAN_EDGE_TEST = 13; // not in the directory
inline constexpr u32 MPC_SEQ_POSITION_HEAD = 14;

// A sequence's client: owns (and must release) the message it is given.
// The data word is the caller's own and may carry a pointer.
using MPC_ClientCallback = void (*)(MsgRecord* msg, uword data);

// Caller-owned progress of a plot, updated by the engine.
struct MPC_ProgressRecord {
    u8 percent;
    u32 swaths;
};

// Filled by MPC_ResolutionModesGet.
struct MPC_ResolutionModes {
    u32 reserved; // always 0
    u16 stroke_width;
    u16 mode_count; // distinct (mainscan, subscan) pairs
    u16 mainscan_max;
};

// ---- Start-up and aborts --------------------------------------------------------------------

// Start-up: brings the plot engine's modules and console up, and registers
// the engine's abort functions: "Plot" for the system and user aborts, "Head"
// for the head abort and "Head Collision" for the head-collision abort.
void MPCINIT_Initialize();

// The engine's abort functions, each called with (abort type, code).
void MPCCORE_InterlockCallback(u32 type, u32 code);
void MPCHEAD_Abort(u32 type, u32 code);
void MPCCOLL_Callback(u32 type, u32 code);

// ---- Head selection and sequence starts -----------------------------------------------------

// list: byte 0 unused, then `count` entries of 3 bytes {head id, plate, unused}.
void MPC_HeadSelectionSet(u8 count, const u8* list);
u16 MPC_PlotStart(u8 head, void* image_params, MPC_ProgressRecord* progress, uword data,
                  MPC_ClientCallback cb);
u16 MPC_InitSequenceStart(uword data, MPC_ClientCallback cb);
u16 MPC_HeadtestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
u16 MPC_MediaDataSet(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
u16 MPC_EdgeTestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
u16 MPC_MainscanEdgeTestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
u16 MPC_SequenceStart(u8 head, u32 sequence, void* data, uword cdata, MPC_ClientCallback cb);

// ---- Feeding a running sequence -------------------------------------------------------------

u16 MPC_EventProcess(u8 head, u32 outside_id, void* value);
u16 MPC_InputRasterCrcSet(u8 head, u32 crc);
u16 MPC_OutputPixelsPerStrokeSet(u8 head, u32 value);
u16 MPC_SwathPropertyAccept(u8 head);

// ---- Cancel and shutdown --------------------------------------------------------------------

u16 MPC_PlotCancel(u8 head);
u16 MPC_PlotShutdown(uword data, MPC_ClientCallback cb);

// ---- Getters and notifications --------------------------------------------------------------

u16 MPC_ResolutionModesGet(MPC_ResolutionModes* out);
u16 MPC_ResolutionModeGet(u8 mode, u16* dpi /* mainscan, subscan */);
u16 MPC_PllDrumSpeedGet(u32* speed);
u16 MPC_MediaRecordValueGet(u8 media, u16* value);
u16 MPC_ImagedAreaRead(double* area);
u16 MPC_DrumImagedQuery(u8 plate, u8* imaged);
u16 MPC_MediaLoadedNotify();
u16 MPC_DataPathValueGet(u8 head, u32* value);
u16 MPC_PlotRateCompute(u32 unused, u32* rate);
u16 MPC_EdgePositionGet(u8 plate, s32* position, u8* valid);

// ---- Slave-only operations and the progress record ------------------------------------------

// The client of the local sequence (arg 1) and of the relay (arg 2) while
// only the slave head plots.
void F_SlaveOnlyFilterCallback(MsgRecord* msg, uword arg);
void MPC_ProgressRecordSet(MPC_ProgressRecord* progress);
void MPC_SlaveClientSet(uword data, MPC_ClientCallback cb);

// Chooses the registration pins (1..6) of plate 1 or 2 from the media
// stacks, the sub-scan length (microns) and the orientation; 38174/38175
// for a portrait plate too short or too long for any pair.
u16 MPCCTPGC_RegistrationPinsGet(u8 plate, u8 stacks, u32 subscan_um, u8 portrait, u8* home,
                                 u8* away);
// The stored sub-scan size maximum (mm) of the larger plate size (flag 0);
// any other flag gives 30568.
u16 MPCCTPGC_SscanSizeMaxGet(u8 flag, u16* mm);
