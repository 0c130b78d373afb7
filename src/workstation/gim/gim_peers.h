// The plot engine, head and media scheduler requests of the surface reflectivity measurement and
// the service move, as tables of calls. The firmware runs with the real peers; tests put fakes in
// their place that call back the way the real ones do.
#pragma once

#include "head/zeh/zeh.h"
#include "host/types.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"

struct GIMSR_Peers {
    u16 (*edge_test)(u8 head, void* data, uword cdata, MPC_ClientCallback cb);
    u16 (*sequence_start)(u8 head, u32 sequence, void* data, uword cdata, MPC_ClientCallback cb);
    u16 (*focus_cal_reflect)(uword user, ZehValueDone done);
};

struct GIMSERVICE_Peers {
    u16 (*service)(void* callback_data, MDS_Callback callback, u16 instance,
                   MDS_Arguments* arguments);
    u16 (*cancel)(u16 instance);
};

extern const GIMSR_Peers GIMSR_REAL_PEERS;
extern GIMSR_Peers g_gimsr_peers;
extern const GIMSERVICE_Peers GIMSERVICE_REAL_PEERS;
extern GIMSERVICE_Peers g_gimservice_peers;

// ---- The service move's entry
// --------------------------------------------------------------------- No workstation command of
// this product starts, cancels or ends a service move; a command that does (and tests) raise the
// machine's events here. `handle` is the command's, or GIMSERVICE_NO_HANDLE when nothing is
// answered; `type` is the service type of a start.
inline constexpr u8 GIMSERVICE_NO_HANDLE = 0xFF;
inline constexpr u8 GIMSERVICE_EV_START = 0;
inline constexpr u8 GIMSERVICE_EV_COMPLETE = 1;
inline constexpr u8 GIMSERVICE_EV_RECEIVED = 2;
inline constexpr u8 GIMSERVICE_EV_ERROR = 3;
inline constexpr u8 GIMSERVICE_EV_CANCEL = 4;
inline constexpr u8 GIMSERVICE_EV_END = 5;
void GIMSERVICE_Event(u8 event, u8 handle, u16 type = 0);
// The scheduler's callback of a service move.
u16 F_ServiceMoveCallback(MsgRecord* message, void* data);
// Meta state (0 ready, 1 busy, 2 complete), RCON state (1 READY .. 5 ERROR) and media instance.
void GIMSERVICE_StateGet(u32* meta, u32* rcon, u16* instance);

// ---- The reflectivity measurement's state, for the console and tests --------------------------
// SR state (0 Ready .. 5 Error) and the last measured reflectivity in thousandths.
void GIMSR_StateGet(s32* state, u16* reflectivity);
