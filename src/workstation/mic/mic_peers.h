// The media scheduler and plot engine requests of the image control, as one table of calls. The
// firmware runs with the real scheduler and plot engine; tests put fakes in their place that call
// back the way the real ones do.
#pragma once

#include "host/types.h"
#include "media/mds/mds.h"
#include "plot/mpc/mpc.h"

struct MIC_Peers {
    // Media scheduler.
    u16 (*media_init)(void* callback_data, MDS_Callback callback, u16 instance,
                      MDS_Arguments* arguments);
    u16 (*media_load)(void* callback_data, MDS_Callback callback, u16 instance,
                      MDS_Arguments* arguments);
    u16 (*media_unload)(void* callback_data, MDS_Callback callback, u16 instance,
                        MDS_Arguments* arguments);
    u16 (*media_cancel)(u16 instance);
    // Plot engine.
    u16 (*plot_start)(u8 head, void* image_params, MPC_ProgressRecord* progress, uword data,
                      MPC_ClientCallback callback);
    u16 (*plot_init)(uword data, MPC_ClientCallback callback);
    u16 (*plot_shutdown)(uword data, MPC_ClientCallback callback);
    u16 (*plot_cancel)(u8 head);
    u16 (*plot_event)(u8 head, u32 outside_id, void* value);
};

// The calls of the real scheduler and plot engine.
extern const MIC_Peers MIC_REAL_PEERS;

// The calls in use (the real ones unless a test replaced them).
extern MIC_Peers g_mic_peers;
