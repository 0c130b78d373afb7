// Data-path module: its record, start-up, its data task, start and step
// actions. Each plot starts a real transfer through data path control: a
// test pattern, or the workstation's raster. The raster counts as arrived
// as soon as its transfer starts.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/dpc/dpc.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"
#include "workstation/mic/mic.h"

namespace {

// A CRC not captured yet.
constexpr u32 MPCDP_CRC_NONE = 1;

// The data task's commands: a message with the event to post and the
// sequence tag it belongs to.
constexpr u16 MPCDP_CMD_TRANSFER_START = 0;
constexpr u16 MPCDP_CMD_TRANSFER_STOP = 1;
constexpr u16 MPCDP_CMD_CRC_CHECK = 2;

constexpr UNSIGNED MPCDP_QUEUE_ENTRIES = 10;
constexpr u32 MPCDP_STACK_BYTES = 2048;
constexpr OPTION MPCDP_PRIORITY = 100;
// Ticks an aborted workstation transfer is given before it ends.
constexpr UNSIGNED MPCDP_STOP_DELAY_TICKS = 100;

// Fields of the console's transfer that a plot does not set yet.
constexpr u8 MPCDP_ORTHO_DISABLE = 1;
constexpr u32 MPCDP_ORTHO_PARAMETER_C = 258772;

struct MPCDP_Objects {
    NU_QUEUE queue;
    NU_TASK task;
    u8 created;
};

MPCDP_Data s_dp;
MPCDP_Objects s_objects;
// The record of the running transfer; data path control copies it at start.
DPC_TransferRecord s_record;
// The sequence tag of the running transfer.
u32 s_transfer_tag;

void MPCDP_Kernel(STATUS status) {
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}

void MPCDP_Post(u32 event, u32 tag) {
    if (event != 0) {
        MPCCORE_EventPostTagged(event, 0, tag);
    }
}

// Starts the transfer of the record built at DATA_TRANSFER_START's request.
void MPCDP_TaskTransferStart(u32 event, u32 tag) {
    u32 swaths = 0;
    s_transfer_tag = tag;
    const u8 source = s_dp.test_plot != 0 ? 0 : 1;
    const u16 status = DPC_TransferStart(&s_record, s_dp.test_pattern, source,
                                         MPCUTIL_ErrorAbortCallback, &swaths);
    if (status != 0) {
        VBS_Printf(MPC_VBS_DEBUG, "ABORT, status=%lu, file=%s, line=%u\n",
                   static_cast<unsigned long>(status), "Src\\MPCDP",
                   static_cast<unsigned>(__LINE__));
        MPCCORE_EventPostTagged(ABORT, status, tag);
        return;
    }
    s_dp.transfer_active = 1;
    s_dp.total_swaths = swaths;
    MPCDP_Post(event, tag);
}

void MPCDP_TaskTransferStop(u32 event, u32 tag) {
    if (s_dp.transfer_active != 0) {
        s_dp.total_swaths = 0;
        if (s_dp.stop_delay != 0) {
            NU_Sleep(MPCDP_STOP_DELAY_TICKS);
        }
        if (DPC_TransferEnd() != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "\aWARNING! Could not stop data transfer\n");
        }
        s_dp.transfer_active = 0;
    }
    MPCDP_Post(event, tag);
}

// No raster CRC check is requested yet: the event follows the stop.
void MPCDP_TaskCrcCheck(u32 event, u32 tag) {
    MPCDP_Post(event, tag);
}

void MPCDP_Task(UNSIGNED, VOID*) {
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        const u16 status = MSG_CheckForCmd(&cmd, &answer, &s_objects.queue, MPC_SUBSYSTEM_ID, -1);
        if (status != 0) {
            VBS_Printf(MPC_VBS_SERVICE, "%s: waiting for message! Error code = %lu\n", "Error",
                       static_cast<unsigned long>(status));
            continue;
        }
        MsgRecord* msg = cmd != nullptr ? cmd : answer;
        u16 code = 0;
        uword event = 0;
        uword tag = 0;
        MSG_CmdCodeGet(msg, &code);
        MSG_CmdParamGet(msg, 0, &event);
        MSG_CmdParamGet(msg, 1, &tag);
        MSG_Release(msg);
        switch (code) {
        case MPCDP_CMD_TRANSFER_START:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_TRANSFER_START\n");
            MPCDP_TaskTransferStart(static_cast<u32>(event), static_cast<u32>(tag));
            break;
        case MPCDP_CMD_TRANSFER_STOP:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_TRANSFER_STOP\n");
            MPCDP_TaskTransferStop(static_cast<u32>(event), static_cast<u32>(tag));
            break;
        case MPCDP_CMD_CRC_CHECK:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: DATA_CRC_CHECK\n");
            MPCDP_TaskCrcCheck(static_cast<u32>(event), static_cast<u32>(tag));
            break;
        default:
            VBS_Printf(MPC_VBS_DEBUG, "DATATASK: invalid command code %lu\n",
                       static_cast<unsigned long>(code));
            break;
        }
    }
}

// Sends command `code` with `event` to the data task; a failed send aborts
// the plot with its code.
u16 MPCDP_CommandSend(u16 code, u32 event) {
    if (event != 0) {
        MPCCORE_EventTimerStart(event);
    }
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status == 0) {
        MSG_CmdSetup(msg, code, nullptr, 0, 2, P_INTEGER, event, P_INTEGER,
                     MPCCORE_SequenceTagGet());
        status = MSG_Send(msg, &s_objects.queue);
        if (status != 0) {
            MSG_Release(msg);
        }
    }
    return status;
}

} // namespace

MPCDP_Data* MPCDP_DataGet() {
    return &s_dp;
}

u16 MPCDP_Initialize() {
    if (const MPC_InitFn hook = MPCDP_Hooks[0].init) {
        return hook();
    }
    void* area = nullptr;
    MPCDP_Kernel(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                    MPCDP_QUEUE_ENTRIES * sizeof(UNSIGNED), NU_NO_SUSPEND));
    MPCDP_Kernel(NU_Create_Queue(&s_objects.queue, "MPCDPCRQ", area, MPCDP_QUEUE_ENTRIES,
                                 NU_FIXED_SIZE, 1, NU_FIFO));
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, MPCDP_STACK_BYTES, 0, 0xAA) != 0 || stack == nullptr) {
        ERR_NucleusFatal(NU_NO_MEMORY);
    }
    MPCDP_Kernel(NU_Create_Task(&s_objects.task, "MPCDPTSK", MPCDP_Task, 0, nullptr, stack,
                                MPCDP_STACK_BYTES, MPCDP_PRIORITY, 0, NU_PREEMPT, NU_START));
    s_objects.created = 1;
    return 0;
}

u32 MPCDP_TransferTagGet() {
    return s_transfer_tag;
}

bool MPCDP_IsTaskRunning() {
    return s_objects.created != 0;
}

u16 MPCDP_Start() {
    s_dp = MPCDP_Data{};
    s_dp.hotlink_crc = MPCDP_CRC_NONE;
    s_dp.input_crc = MPCDP_CRC_NONE;
    s_dp.workstation_crc = MPCDP_CRC_NONE;
    MPC_ModuleDirectory[MPC_DIR_DATAPATH] = &s_dp;
    return 0;
}

void MPCDP_TransferRecordBuild(const MIC_ImageParams* params, const MPCHEAD_Data* head,
                               DPC_TransferRecord* record) {
    std::memset(record, 0, sizeof(*record));
    record->MainScanLength = params->ImageLengthMscan;
    record->DataScanLines = params->ScanLines;
    record->InputMainscanResolution = params->MscanResolution;
    record->InputSubscanResolution = params->SscanResolution;
    record->PixelsPerStroke = static_cast<u16>(head->stroke_width);
    record->SubscanDuplicate = 1;
    record->MainscanDuplicate = 1;
    record->OrthoDisable = MPCDP_ORTHO_DISABLE;
    record->InvertB = params->Invert != 0 ? 1 : 0;
    record->TspChannels = params->DataSource;
    record->OrthoParameterC = MPCDP_ORTHO_PARAMETER_C;
}

u16 MPCDP_BytesTransferredGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[11].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_BytesTransferredGet", event);
}

u16 MPCDP_DataCRCGet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[12].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_DataCRCGet", event);
}

u16 MPCDP_DataTransferCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[8].action) {
        return hook(msg, event);
    }
    // The raster flows as soon as the transfer starts.
    MPCUTIL_ActionTrace("MPCDP_DataTransferCheck");
    return MPC_ERR_NO;
}

u16 MPCDP_DataTransferStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[6].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataTransferStart");
    const auto* params = static_cast<const MIC_ImageParams*>(MPC_ModuleDirectory[MPC_DIR_REQUEST]);
    if (!MPCDP_IsTaskRunning() || params == nullptr) {
        // The engine runs without its data path: nothing to transfer.
        return MPCUTIL_EventPost(event);
    }
    s_dp.test_plot = params->TestPlot;
    s_dp.test_pattern = params->TestPatternNum;
    if (s_dp.test_plot != 0) {
        VBS_Printf(MPC_VBS_SERVICE, "Generating test plot using pattern %lu\n",
                   static_cast<unsigned long>(s_dp.test_pattern));
    }
    MPCDP_TransferRecordBuild(params, MPCHEAD_DataGet(), &s_record);
    return MPCDP_CommandSend(MPCDP_CMD_TRANSFER_START, event);
}

u16 MPCDP_DataTransferStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[10].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_DataTransferStop");
    if (!MPCDP_IsTaskRunning()) {
        return MPCUTIL_EventPost(event);
    }
    // An aborted workstation transfer is given time before it ends.
    s_dp.stop_delay = MPCCORE_AbortCheck(nullptr, 0) != 0 && s_dp.test_plot == 0 ? 1 : 0;
    return MPCDP_CommandSend(MPCDP_CMD_TRANSFER_STOP, event);
}

u16 MPCDP_InputCRCCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[13].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCDP_InputCRCCheck");
    if (!MPCDP_IsTaskRunning()) {
        return MPCUTIL_EventPost(event);
    }
    // Behind the stop in the data task's queue: the check ends once the
    // transfer has ended.
    return MPCDP_CommandSend(MPCDP_CMD_CRC_CHECK, event);
}

u16 MPCDP_IsDataTransferWait(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[7].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_IsDataTransferWait", event);
}

u16 MPCDP_MetricsSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_MetricsSet", event);
}

u16 MPCDP_OCCTInitialize(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_OCCTInitialize", event);
}

u16 MPCDP_OCCTReset(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[1].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_OCCTReset", event);
}

u16 MPCDP_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[2].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_ParametersSet", event);
}

u16 MPCDP_SCSITerminationSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[5].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_SCSITerminationSet", event);
}

u16 MPCDP_TransferTimeoutCheck(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDP_Hooks[9].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDP_TransferTimeoutCheck", event);
}

void MPCDP_WorkstationCrcSet(u32 crc) {
    MPCDP_DataGet()->workstation_crc = crc;
}

// Nothing is imaged by the least transfer.
u16 MPCDP_ImagedAreaGet(double* area) {
    *area = 0;
    return 0;
}
