// The table of scheduler and plot engine requests the image control makes.

#include "workstation/mic/mic_peers.h"

const MIC_Peers MIC_REAL_PEERS = {
    MDS_Init,         MDS_Load,       MDS_Unload,
    MDS_Cancel,       MPC_PlotStart,  MPC_InitSequenceStart,
    MPC_PlotShutdown, MPC_PlotCancel, MPC_EventProcess,
};

MIC_Peers g_mic_peers = MIC_REAL_PEERS;
