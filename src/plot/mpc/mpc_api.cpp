// The plot API: sequence starts on behalf of a client, local or through the
// master/slave relay, the client's answers, cancel and shutdown, and the
// getters on the modules' records. Everything runs in the caller's task; the
// sequence itself runs in the engine's task.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mpi/mpi.h"

namespace {

constexpr uword MPCAPI_FILTER_LOCAL = 1; // the filter as the local sequence's client
constexpr uword MPCAPI_FILTER_RELAY = 2; // the filter as the relay's client

unsigned long UL(uword value) {
    return static_cast<unsigned long>(value);
}

// Sends SEQUENCE_START with the sequence's data to the engine. The selection
// is ended when the message cannot be sent, so no sequence waits for a start
// that never comes.
u16 MPCAPI_StartSend(void* data) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        MSG_CmdSetup(msg, SEQUENCE_START, nullptr, 0, 1, P_POINTER, data);
        status = MSG_Send(msg, &MPCCORE_Objects.queue);
        if (status != 0) {
            MSG_Release(msg);
        }
    }
    if (status != 0) {
        MPCCORE_SequenceReset(nullptr, 0);
    }
    return status;
}

// A sequence of the local head: select (its error is the answer), register
// the client, start.
u16 MPCAPI_LocalStart(u32 sequence, void* data, uword cdata, MPC_ClientCallback cb) {
    MPCCTPMS_MasterSelect();
    const u16 status = MPCCORE_SequenceSelect(sequence);
    if (status != 0) {
        return status;
    }
    MPCCORE_ClientRegister(cdata, cb);
    return MPCAPI_StartSend(data);
}

// Selects the local sequence that drives drum and carriage for a plot of the
// slave head alone, with the filter as its client. A selection error is the
// answer before the relay is asked.
u16 MPCAPI_SlaveOnlySelect(u32 sequence, uword cdata, MPC_ClientCallback cb) {
    const u16 status = MPCCORE_SequenceSelect(sequence);
    if (status != 0) {
        return status;
    }
    MPCCORE_ClientRegister(MPCAPI_FILTER_LOCAL, F_SlaveOnlyFilterCallback);
    MPC_SlaveClientSet(cdata, cb);
    return 0;
}

// After the relay answered a slave-only start: its failure ends the local
// selection; its success starts the local sequence.
u16 MPCAPI_SlaveOnlyFinish(u16 relay, void* data) {
    if (relay != 0) {
        MPCCORE_SequenceReset(nullptr, 0);
        return relay;
    }
    return MPCAPI_StartSend(data);
}

u16 MPCAPI_SequenceStart(u8 head, u32 sequence, void* data, uword cdata, MPC_ClientCallback cb) {
    if (MPCCTPMS_IsMasterHead(head)) {
        return MPCAPI_LocalStart(sequence, data, cdata, cb);
    }
    if (MPCCTPMS_IsMasterSelected()) {
        return MPCCTPMS_SlaveSequenceStart(head, sequence, data, cdata, cb);
    }
    const u16 status = MPCAPI_SlaveOnlySelect(sequence, cdata, cb);
    if (status != 0) {
        return status;
    }
    return MPCAPI_SlaveOnlyFinish(MPCCTPMS_SlaveSequenceStart(head, sequence, data,
                                                              MPCAPI_FILTER_RELAY,
                                                              F_SlaveOnlyFilterCallback),
                                  data);
}

// Cancel of the local sequence: 0 when a cancel was posted or an abort is
// already under way, 38139 when nothing was in progress.
u16 MPCAPI_LocalCancel() {
    if (MPCCORE_AbortCheck(nullptr, 0) != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Plot Cancel ignored - abort already in progress\n");
        return 0;
    }
    if (MPCCORE_SequenceSelect(MPC_SEQ_PLOT) == 0) {
        MPCCORE_SequenceReset(nullptr, 0);
        return MPC_ERR_CANCEL_IGNORED;
    }
    MPCCORE_EventPost(CANCEL, 0);
    return 0;
}

} // namespace

// ---- Head selection and sequence starts -----------------------------------------------------

void MPC_HeadSelectionSet(u8 count, const u8* list) {
    MPCCTPMS_HeadSelectionClear();
    MPCCORE_Data.series_count = 0;
    for (u8 i = 0; i < count; ++i) {
        const u8 head = list[1 + 3 * i];
        const u8 plate = list[2 + 3 * i];
        if (MPCCTPMS_IsMasterHead(head)) {
            // The master listed again queues one more plot of a series.
            if (MPCCTPMS_IsMasterSelected()) {
                ++MPCCORE_Data.series_count;
            }
            MPCCTPMS_MasterSelect();
        } else {
            MPCCTPMS_SlaveSelect(head, plate);
        }
    }
}

u16 MPC_PlotStart(u8 head, void* image_params, MPC_ProgressRecord* progress, uword data,
                  MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Plot Start\n");
    if (MPCCTPMS_IsMasterHead(head)) {
        MPCCTPMS_MasterSelect();
        const u16 status = MPCCORE_SequenceSelect(MPC_SEQ_PLOT);
        if (status != 0) {
            return status;
        }
        MPCCORE_EventTimerStart(PLOT_PARAMETERS_READY);
        MPCCORE_EventTimerStart(PLOT_MEDIA_READY);
        MPCCORE_EventTimerStart(PLOT_DATAPATH_READY);
        MPCCORE_ClientRegister(data, cb);
        MPC_ProgressRecordSet(progress);
        return MPCAPI_StartSend(image_params);
    }
    if (MPCCTPMS_IsMasterSelected()) {
        return MPCCTPMS_SlavePlotStart(head, image_params, MPCCORE_Data.progress, data, cb);
    }
    const u16 status = MPCAPI_SlaveOnlySelect(MPC_SEQ_PLOT, data, cb);
    if (status != 0) {
        return status;
    }
    MPCCORE_EventTimerStart(PLOT_MEDIA_READY);
    MPC_ProgressRecordSet(progress);
    return MPCAPI_SlaveOnlyFinish(MPCCTPMS_SlavePlotStart(head, image_params, progress,
                                                          MPCAPI_FILTER_RELAY,
                                                          F_SlaveOnlyFilterCallback),
                                  image_params);
}

u16 MPC_InitSequenceStart(uword data, MPC_ClientCallback cb) {
    const u16 status = MPCCORE_SequenceSelect(MPC_SEQ_INIT);
    if (status != 0) {
        return status;
    }
    MPCCORE_ClientRegister(data, cb);
    return MPCAPI_StartSend(nullptr);
}

u16 MPC_HeadtestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Plot Headtest\n");
    return MPCAPI_SequenceStart(head, MPC_SEQ_HEADTEST, data, cdata, cb);
}

u16 MPC_MediaDataSet(u8 head, void* data, uword cdata, MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Media Data Set\n");
    return MPCAPI_SequenceStart(head, MPC_SEQ_MEDIA_SET, data, cdata, cb);
}

u16 MPC_EdgeTestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Edge Test\n");
    return MPCAPI_SequenceStart(head, MPC_SEQ_EDGE_TEST, data, cdata, cb);
}

u16 MPC_MainscanEdgeTestStart(u8 head, void* data, uword cdata, MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Edge Test\n");
    return MPCAPI_SequenceStart(head, MPC_SEQ_MAINSCAN_EDGE_TEST, data, cdata, cb);
}

u16 MPC_SequenceStart(u8 head, u32 sequence, void* data, uword cdata, MPC_ClientCallback cb) {
    VBS_Printf(MPC_VBS_DEBUG, "API Sequence Start\n");
    return MPCAPI_SequenceStart(head, sequence, data, cdata, cb);
}

// ---- Feeding a running sequence -------------------------------------------------------------

u16 MPC_EventProcess(u8 head, u32 outside_id, void* value) {
    VBS_Printf(MPC_VBS_DEBUG, "API Event Process\n");
    const MPC_ApiEvent* entry = MPC_ApiEventMap;
    while (entry->outside_id != 0 && entry->outside_id != outside_id) {
        ++entry;
    }
    if (entry->outside_id == 0) {
        return 0;
    }
    if (!MPCCTPMS_IsMasterHead(head)) {
        MPCCTPMS_SlaveCommandSend(head, entry->event, uword_of(value));
        return 0;
    }
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) == 0) {
        MSG_CmdSetup(msg, static_cast<u16>(entry->event), nullptr, 0, 1, P_POINTER, value);
        if (MSG_Send(msg, &MPCCORE_Objects.queue) != 0) {
            MSG_Release(msg);
        }
    }
    return 0;
}

u16 MPC_InputRasterCrcSet(u8 head, u32 crc) {
    if (MPCCTPMS_IsMasterHead(head)) {
        MPCDP_WorkstationCrcSet(crc);
    } else {
        MPCCTPMS_SlaveCommandSend(head, DATA_CRC_CHECK, crc & 0xFFFF);
    }
    return 0;
}

u16 MPC_OutputPixelsPerStrokeSet(u8 head, u32 value) {
    if (MPCCTPMS_IsMasterHead(head)) {
        MPCGC_OutputPixelsPerStrokeSet(value);
    }
    return 0;
}

u16 MPC_SwathPropertyAccept(u8) {
    return 0;
}

// ---- Cancel and shutdown --------------------------------------------------------------------

u16 MPC_PlotCancel(u8 head) {
    VBS_Printf(MPC_VBS_DEBUG, "API Plot Cancel\n");
    if (MPCCTPMS_IsMasterHead(head)) {
        return MPCAPI_LocalCancel();
    }
    if (MPCCTPMS_IsMasterSelected()) {
        return MPCCTPMS_SlavePlotCancel(head);
    }
    const u16 status = MPCAPI_LocalCancel();
    if (status != 0) {
        return status;
    }
    return MPCCTPMS_SlavePlotCancel(head);
}

u16 MPC_PlotShutdown(uword data, MPC_ClientCallback cb) {
    if (MPCCORE_Data.abort_in_progress != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "Plot Shutdown ignored - abort already in progress\n");
    } else {
        MPCCORE_ShutdownClientRegister(data, cb);
        if (MPCCORE_SequenceSelect(MPC_SEQ_PLOT) != 0) {
            // The second client hears the end of the running sequence.
            MPCCORE_EventPost(CANCEL, 0);
        } else {
            MPCCORE_ClientStatusNotify(nullptr, COMMAND_COMPLETE);
            MPCCORE_SequenceReset(nullptr, 0);
        }
    }
    MPCCTPMS_SlavePlotCancel(MPCCTPMS_SlaveHeadIdGet());
    return 0;
}

// ---- Getters and notifications --------------------------------------------------------------

u16 MPC_ResolutionModesGet(MPC_ResolutionModes* out) {
    u16 count = 0;
    u16 mainscan_max = 0;
    MPCIMAGE_ResolutionModesSummary(&count, &mainscan_max);
    if (count == 0) {
        return MPC_ERR_NO_MODES;
    }
    const MPCHEAD_Data* head = MPCHEAD_DataGet();
    out->reserved = 0;
    out->stroke_width = static_cast<u16>(head != nullptr ? head->stroke_width : 0);
    out->mode_count = count;
    out->mainscan_max = mainscan_max;
    return 0;
}

u16 MPC_ResolutionModeGet(u8 mode, u16* dpi) {
    if (mode >= MPCIMAGE_MODES) {
        return MPC_ERR_MODE_RANGE;
    }
    return MPCIMAGE_ResolutionModeGet(mode, &dpi[0], &dpi[1]);
}

u16 MPC_PllDrumSpeedGet(u32* speed) {
    const MPCPLL_Data* pll = MPCPLL_DataGet();
    *speed = pll != nullptr ? static_cast<u32>(pll->drum_speed) : 0;
    return 0;
}

u16 MPC_MediaRecordValueGet(u8 media, u16* value) {
    MPI_MediaDescriptor* descriptor = nullptr;
    u16 status = MPI_MediaDescriptorAlloc(&descriptor);
    if (status != 0) {
        return status;
    }
    status = MPI_MediaSlotInfoGet(media, descriptor);
    if (status == 0) {
        *value = descriptor->density;
    }
    const u16 freed = MPI_MediaDescriptorFree(&descriptor);
    return status != 0 ? status : freed;
}

u16 MPC_ImagedAreaRead(double* area) {
    return MPCDP_ImagedAreaGet(area);
}

u16 MPC_DrumImagedQuery(u8 plate, u8* imaged) {
    return MPCMEDIA_IsPlotted(plate, imaged);
}

u16 MPC_MediaLoadedNotify() {
    MPCMEDIA_PlottedClear();
    MPCCAR_PlateEdgesForget();
    return 0;
}

// The data path's record has no value for the workstation to read yet.
// The data path's 16-bit value: the input raster CRC it captured (1 while
// none is captured).
u16 MPC_DataPathValueGet(u8 head, u32* value) {
    if (MPCCTPMS_IsMasterHead(head)) {
        *value = static_cast<u16>(MPCDP_DataGet()->input_crc);
    }
    return 0;
}

// Thousandths of the drum's pixels around, scaled by the mainscan over the
// subscan scaling factor.
u16 MPC_PlotRateCompute(u32, u32* rate) {
    const MPCGC_Data* gc = MPCGC_DataGet();
    const double subscan = gc->subscan_scaling_factor;
    const double value = subscan != 0.0 ? static_cast<double>(gc->mainscan_scaling_factor) *
                                              MPCDRUM_DataGet()->pixels_around * 1000.0 / subscan
                                        : 0.0;
    *rate = static_cast<u32>(value);
    return 0;
}

u16 MPC_EdgePositionGet(u8 plate, s32* position, u8* valid) {
    return MPCCAR_PlateEdgeGet(plate, position, valid);
}

// ---- Slave-only operations and the progress record ------------------------------------------

void F_SlaveOnlyFilterCallback(MsgRecord* msg, uword arg) {
    u16 type = 0;
    MSG_TypeGet(msg, &type);
    u16 state = 0;
    if (type == MSG_TYPE_STATE) {
        MSG_StateGet(msg, &state);
        VBS_Printf(MPC_VBS_DEBUG, "Slave-Only Filter Callback state code = %u, arg = %lu\n",
                   static_cast<unsigned>(state), UL(arg));
    } else if (type == MSG_TYPE_ERROR) {
        const u16 code = MSG_ErrorMessageToError(msg);
        VBS_Printf(MPC_VBS_DEBUG, "Slave-Only Filter Callback error code = %u, arg = %lu\n",
                   static_cast<unsigned>(code), UL(arg));
        state = MPC_STATE_COMPLETE;
    } else {
        ERR_FatalErrorAt(MPC_ERR_FILTER_MESSAGE, ERR_RESTART_WARM,
                         "Invalid message type in F_SlaveOnlyFilterCallback", "Src\\MPCAPI",
                         __LINE__);
    }
    const bool local_final = arg == MPCAPI_FILTER_LOCAL &&
                             (state == MPC_STATE_COMPLETE || state == MPC_STATE_EDGE_FOUND);
    const bool slave_progress = arg == MPCAPI_FILTER_RELAY &&
                                state >= MPC_STATE_PARAMETERS_WANTED &&
                                state <= MPC_STATE_INIT_STARTED;
    const MPC_CoreData& d = MPCCORE_Data;
    if ((local_final || slave_progress) && d.slave_client != nullptr) {
        d.slave_client(msg, d.slave_client_data);
    } else {
        MSG_Release(msg);
    }
}

void MPC_ProgressRecordSet(MPC_ProgressRecord* progress) {
    if (progress != nullptr) {
        progress->percent = 0;
        progress->swaths = 0;
    }
    MPCCORE_Data.progress = progress;
}

void MPC_SlaveClientSet(uword data, MPC_ClientCallback cb) {
    MPCCORE_Data.slave_client = cb;
    MPCCORE_Data.slave_client_data = data;
}
