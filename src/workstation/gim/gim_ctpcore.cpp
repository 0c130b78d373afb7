// The platesetter's own workstation commands: the registration of every workstation command of
// the command layer, the option list, the door lock and its "Door Unlocked" prompt, the head
// query, the autoloader's plate bays with their unsolicited bay status, and the error light.

#include <cstdio>
#include <cstring>
#include <iterator>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "host/kernel.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "product/ctp/ctp.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_ctpcore.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Serves the platesetter's own workstation commands and registers the whole command table with the
// command layer. Door commands drive the product's door locks. An unlock also opens a single "Door
// Unlocked" prompt, whose slot is kept in g_gimctpcore_door_slot, and closing that prompt locks
// the doors again. Bay commands read and write the media scheduler's bay records and start bay
// loads and unloads, whose answers come back through F_BayLoadCB and F_BayUnloadCB. Bay changes
// reach the workstation as unsolicited status 259. GIMCTPCORE_LightsInitialize creates the timer
// that steps the error light's pattern.
constexpr VbsMsgId GIMCTPCORE_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMCTPCORE_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMCTPCORE_ALWAYS = VBS_ALWAYS | GIM_SUBSYSTEM_ID;

// One row of the command table: the workstation's command code, the name it is registered under,
// and the handler the command layer calls with the request's handle.
struct GimctpcoreCommand {
    u16 code;
    const char* name;
    WMD_CommandHandler handler;
};

// Every workstation command of the command layer, in groups: image and status, flush and
// latches, device queries, this file's, then the drum, carriage, property, media, plot and SR
// layers. This machine has no bay on-line switch: "Bay Online" and "Bay Offline" answer that
// the command is not supported.
// clang-format off
constexpr GimctpcoreCommand GIMCTPCORE_COMMANDS[] = {
    {0x0004, "Query Status", GIMCORE_CB_QueryStatus},
    {0x0500, "Img Start", GIMCORE_CB_ImageStart},
    {0x0501, "Img End", GIMCORE_CB_ImageEnd},
    {0x0502, "Img Params", GIMCORE_CB_ImageParams},
    {0x0503, "Img Cancel", GIMCORE_CB_ImageCancel},
    {0x0514, "Query Img Err", GIMCORE_CB_QueryImageError},
    {0x0519, "Query Img Avail", GIMCORE_CB_QueryImageAvail},
    {0x0529, "Group Start", GIMCORE_CB_GroupStart},
    {0x052A, "Group End", GIMCORE_CB_GroupEnd},
    {0x0538, "Query Group Avail", GIMCORE_CB_QueryGroupAvail},
    {0x0011, "Flush Start", GIMCORE_CB_FlushStart},
    {0x0012, "Flush End", GIMCORE_CB_FlushEnd},
    {0x0525, "Latch Init.", GIMCORE_CB_LatchInit},
    {0x0002, "Abort", GIMCORE_CB_Abort},
    {0x0005, "Qry Media2", GIMCORE_CB_QueryMedia2},
    {0x0006, "Query Geometry", GIMCORE_CB_QueryGeometry},
    {0x0008, "Qry Resl.", GIMCORE_CB_QueryResolution},
    {0x0018, "Query Stat Data Types", GIMCORE_CB_QueryStatDataTypes},
    {0x0526, "Query Error.", GIMCORE_CB_QueryError},
    {0x0536, "Query Multiple", GIMCORE_CB_QueryMultiple},
    {0x0537, "Query Stacks", GIMCORE_CB_QueryStacks},
    {0x0007, "Query Head", GIMCTPCORE_QueryHead},
    {0x0512, "Query Options", GIMCTPCORE_QueryOptions},
    {0x0518, "Unlock", GIMCTPCORE_Unlock},
    {0x054A, "Lock", GIMCTPCORE_Lock},
    {0x050C, "Bay Open Start", GIMCTPCORE_BayOpenStart},
    {0x050D, "Bay Open End", GIMCTPCORE_BayOpenEnd},
    {0x050E, "Bay Online", GIMCTPCORE_NotSupportedReply},
    {0x050F, "Bay Offline", GIMCTPCORE_NotSupportedReply},
    {0x0510, "Bay Config Set", GIMCTPCORE_BayConfigSet},
    {0x0511, "Bay Config Get", GIMCTPCORE_BayConfigGet},
    {0x051D, "Drum Init", GIMDRUM_CB_Init},
    {0x051E, "Drum Move", GIMDRUM_CB_Move},
    {0x051F, "Drum Spin", GIMDRUM_CB_Spin},
    {0x0520, "Drum Stop", GIMDRUM_CB_Stop},
    {0x0521, "Drum Idle", GIMDRUM_CB_Idle},
    {0x0522, "Drum Cmd End", GIMDRUM_CB_CmdEnd},
    {0x0014, "Car Move", GIMCAR_CB_Move},
    {0x0523, "Car Home", GIMCAR_CB_Home},
    {0x0524, "Car Away", GIMCAR_CB_Away},
    {0x0015, "Car Move End", GIMCAR_CB_MoveEnd},
    {0x0539, "Property Set", GIMPROP_CB_PropertySet},
    {0x053A, "Property Get", GIMPROP_CB_PropertyGet},
    {0x053B, "Media Load Start", GIMMEDIA_CB_LoadStart},
    {0x053C, "Media Load End", GIMMEDIA_CB_LoadEnd},
    {0x053D, "Media Unload Start", GIMMEDIA_CB_UnloadStart},
    {0x053E, "Media Unload End", GIMMEDIA_CB_UnloadEnd},
    {0x053F, "Plot Start", GIMPLOT_CB_PlotStart},
    {0x0540, "Plot End", GIMPLOT_CB_PlotEnd},
    {0x0548, "SR Measure Start", GIMSR_CB_MeasureStart},
    {0x0549, "SR Measure End", GIMSR_CB_MeasureEnd},
};
// clang-format on
static_assert(std::size(GIMCTPCORE_COMMANDS) == 51);

// Option codes of "Query Options": a code for each product option that is on, in this order.
struct GimctpcoreOption {
    // The product option that turns this code on, as read through PRD_OptionGet.
    u16 key;
    // GIMCTPCORE_OptionOn treats key 0 as off, so a 0 here never adds the code.
    u16 alternative; // a second option giving the same code; 0 for none
    // The byte put in the Query Options answer when either option is on.
    u8 code;
};

// clang-format off
constexpr GimctpcoreOption GIMCTPCORE_OPTIONS[] = {
    {PRD_OPT_AUTOLOADER, 0, 7},
    {PRD_OPT_DUAL_HEAD, PRD_OPT_DUAL_PLATE, 6},
    {PRD_OPT_PORTRAIT, 0, 10},
    {PRD_OPT_MEDIA_MANAGER, 0, 13},
    {PRD_OPT_ROTATOR, 0, 5},
};

// Codes every machine answers, then the end mark.
constexpr u8 GIMCTPCORE_OPTIONS_ALWAYS[] = {9, 16, 14, 254};
// clang-format on

constexpr u32 GIMCTPCORE_ALL_DOORS = 3;
// Button id of the door prompt's single "Lock" button.
constexpr u8 GIMCTPCORE_LOCK_BUTTON = 128;

// Bay kinds of "Bay Open Start" and the bay's open states.
constexpr u8 GIMCTPCORE_BAY_OPEN = 1;
constexpr u8 GIMCTPCORE_BAY_LOAD = 2;
constexpr u8 GIMCTPCORE_BAY_UNLOAD = 3;

// The bay record's state word: a bay load or unload runs, has completed.
constexpr u32 GIMCTPCORE_BAY_BUSY = 48;
constexpr u32 GIMCTPCORE_BAY_DONE = 64;

// Length sent with every bay status: byte 0 plus the six bytes GIMCTPCORE_BayStatusFromRecord
// writes.
constexpr u16 GIMCTPCORE_BAY_STATUS_BYTES = 7;
// Size of the Bay Config Get answer; bytes not written there stay zero.
constexpr u16 GIMCTPCORE_BAY_CONFIG_BYTES = 18;
// Shortest request Bay Config Set reads; the fields it takes end at byte 17.
constexpr u16 GIMCTPCORE_BAY_CONFIG_SET_BYTES = 18;
// From this protocol on "Bay Config Get" carries the whole media index in bytes 14..17.
constexpr s16 GIMCTPCORE_PROTOCOL_MEDIA_INDEX = 52;

// The error light's pattern over "UI_LightError", stepped by "GIMTMR" every 5 ticks. No mask is
// set on this machine, so the pattern keeps the output as the status lights leave it.
constexpr UNSIGNED GIMCTPCORE_LIGHT_TICKS = 5;
constexpr u8 GIMCTPCORE_LIGHT_PERIOD = 1;
// The pattern drives the single point "UI_LightError"; the list ends with nullptr.
constexpr const char* GIMCTPCORE_LIGHT_POINTS[] = {"UI_LightError", nullptr};

// The error light's timer and the pattern it steps; the single instance g_gimctpcore_light is set
// up by GIMCTPCORE_LightsInitialize.
struct GimctpcoreLight {
    NU_TIMER timer;
    GimLampPattern pattern;
};

// Slot of the shown "Door Unlocked" prompt, or GIM_PROMPT_SLOT_NONE; GIMCTPCORE_DoorPromptOpen
// returns early while it is set, so repeated unlocks open at most one prompt.
u8 g_gimctpcore_door_slot = GIM_PROMPT_SLOT_NONE;
GimctpcoreLight g_gimctpcore_light;

// Writes value big-endian, high byte first: 0x1234 gives data[0] = 0x12 and data[1] = 0x34. The
// Get functions below read the same order back.
void GIMCTPCORE_Put16(u8* data, u16 value) {
    data[0] = static_cast<u8>(value >> 8);
    data[1] = static_cast<u8>(value);
}

// Four-byte big-endian form: 0x00010203 is written as 00 01 02 03.
void GIMCTPCORE_Put32(u8* data, u32 value) {
    data[0] = static_cast<u8>(value >> 24);
    data[1] = static_cast<u8>(value >> 16);
    data[2] = static_cast<u8>(value >> 8);
    data[3] = static_cast<u8>(value);
}

u16 GIMCTPCORE_Get16(const u8* data) {
    return static_cast<u16>(data[0] << 8 | data[1]);
}

u32 GIMCTPCORE_Get32(const u8* data) {
    return static_cast<u32>(data[0]) << 24 | static_cast<u32>(data[1]) << 16 |
           static_cast<u32>(data[2]) << 8 | data[3];
}

// True only when the key is nonzero, the read succeeds and the option is set. A failed read counts
// as off, so that option's code is left out rather than the query failing.
bool GIMCTPCORE_OptionOn(u16 key) {
    u8 set = 0;
    return key != 0 && PRD_OptionGet(key, &set) == 0 && set != 0;
}

// ---- Door prompt --------------------------------------------------------------------------------

void GIMCTPCORE_DoorPromptOpen();

// Called when the workstation closes the prompt. The slot is cleared first because
// GIMCTPCORE_DoorPromptOpen returns early while a slot is held, and it must be able to open a new
// prompt if the lock fails.
void GIMCTPCORE_DoorPromptClosed(u8) {
    VBS_Printf(GIMCTPCORE_ALWAYS, "Unlock Prompt closed by workstation. Locking doors");
    g_gimctpcore_door_slot = GIM_PROMPT_SLOT_NONE;
    if (PRD_DoorsLock(GIMCTPCORE_ALL_DOORS) != 0) {
        VBS_Printf(GIMCTPCORE_ALWAYS, "Door Lock operation failed. Resubmitting prompt.");
        GIMCTPCORE_DoorPromptOpen();
    }
}

// Returns at once if a prompt is already shown or no slot is free. If setup fails, the error is
// reported, the doors are locked and the slot is given back, so in that case the doors are not
// left unlocked without a prompt.
void GIMCTPCORE_DoorPromptOpen() {
    if (g_gimctpcore_door_slot != GIM_PROMPT_SLOT_NONE)
        return;
    u8 slot = GIM_PROMPT_SLOT_NONE;
    if (WMD_PromptAllocate(&slot) != 0)
        return;
    const u16 status = WMD_PromptSetup(slot, 1, WMD_PROMPT_GENERAL, GIM_ERR_DEVICE_UNLOCKED,
                                       nullptr, GIMCTPCORE_DoorPromptClosed);
    if (status != 0) {
        ERR_ErrorReportArgs(status, ERR_CAT_REGISTERED, nullptr, 0);
        PRD_DoorsLock(GIMCTPCORE_ALL_DOORS);
        WMD_PromptRemove(&slot);
        return;
    }
    g_gimctpcore_door_slot = slot;
    if (WMD_PromptButtonAdd(slot, GIMCTPCORE_LOCK_BUTTON, "Lock", nullptr) != 0 ||
        WMD_PromptActivate(slot) != 0) {
        // The prompt cannot be shown: closing it locks the doors again.
        u8 taken = slot;
        WMD_PromptRemove(&taken);
    }
}

// ---- Bays ---------------------------------------------------------------------------------------

// Fills bytes 1..6 of a bay status message from the bay record of the bay in byte 0.
u16 GIMCTPCORE_BayStatusFromRecord(u8* buffer, const MDH_BayRecord& record) {
    // Byte 0 is left as the caller set it. Both state words are cut to their low byte, and the
    // plate count goes big-endian into bytes 4..5. This always returns 0.
    buffer[1] = static_cast<u8>(record.open_state);
    buffer[2] = static_cast<u8>(record.state);
    buffer[3] = static_cast<u8>(record.second);
    GIMCTPCORE_Put16(buffer + 4, record.plate_count);
    buffer[6] = record.empty;
    return 0;
}

// Sends the status of a bay as unsolicited status 259.
u16 GIMCTPCORE_BayStatusSend(u8 bay) {
    void* buffer = nullptr;
    // The buffer comes from the RIF message pool. It is given back here only when filling fails;
    // otherwise it is passed to WMD_UnsolicitedStatusSend.
    u16 status = RIF_MsgMAlloc(&buffer);
    if (status != 0)
        return status;
    u8* data = static_cast<u8*>(buffer);
    data[0] = bay;
    status = GIMCTPCORE_BayStatusFill(data);
    if (status != 0) {
        RIF_MsgMFree(buffer);
        return status;
    }
    WMD_UnsolicitedStatusSend(GIM_STATUS_BAY, data, GIMCTPCORE_BAY_STATUS_BYTES);
    return 0;
}

// Scheduler states meaning the load or unload still runs: load prompt through loaded-start-plot,
// the two suspend states, and carrier load prompt through the last state. Any other state that is
// not a completion is fatal in GIMCTPCORE_BayCallback.
bool GIMCTPCORE_BayProgress(u16 state) {
    return (state >= MDS_SEQUENCE_LOAD_PROMPT && state <= MDS_SEQUENCE_LOADED_START_PLOT) ||
           state == MDS_SEQUENCE_SUSPENDED || state == MDS_SEQUENCE_SUSPEND_CLEARED ||
           (state >= MDS_SEQUENCE_CARRIER_LOAD_PROMPT && state <= MDS_SEQUENCE_LAST);
}

// Each unexpected answer ends in a warm restart that carries text.
void GIMCTPCORE_BayFatal(const char* text) {
    ERR_FatalError(MDS_ERR_FATAL, ERR_RESTART_WARM, text);
}

// The media scheduler's answers to a bay load or unload. Progress only releases its message:
// the arguments record stays with the scheduler until the final answer.
u16 GIMCTPCORE_BayCallback(MsgRecord* message, void* data, const char* name) {
    // data is the MDS_Arguments record that GIMCTPCORE_BayOpenStart passed to MDS_BayLoad or
    // MDS_BayUnload.
    auto* arguments = static_cast<MDS_Arguments*>(data);
    char text[64];
    u16 type = 0;
    u16 state = 0;
    MSG_TypeGet(message, &type);
    MDH_BayRecord record = {};
    u16 error = 0;
    if (type == MSG_TYPE_STATE) {
        MSG_StateGet(message, &state);
        // State 1 and MDS_SEQUENCE_COMPLETE both end the command: the bay record is marked done
        // and written back. A read or write error becomes the error raised below.
        if (state == 1 || state == MDS_SEQUENCE_COMPLETE) {
            VBS_Printf(GIMCTPCORE_ALWAYS, "Bay command completed successfully\n");
            error = MDS_BayContentsGet(arguments->bay, &record);
            if (error == 0) {
                record.state = GIMCTPCORE_BAY_DONE;
                error = MDS_BayContentsSet(arguments->bay, &record);
            }
        } else if (GIMCTPCORE_BayProgress(state)) {
            if (MSG_Release(message) != 0)
                GIMCTPCORE_BayFatal(name);
            return 0;
        } else {
            std::snprintf(text, sizeof text, "No state message found in %s", name);
            GIMCTPCORE_BayFatal(text);
        }
    } else if (type == MSG_TYPE_ERROR) {
        // An error answer carries the scheduler's error, which is raised to the workstation after
        // the message is released.
        error = MSG_ErrorMessageToError(message);
    } else {
        std::snprintf(text, sizeof text, "Unrecognized message type in %s", name);
        GIMCTPCORE_BayFatal(text);
    }
    if (MSG_Release(message) != 0) {
        std::snprintf(text, sizeof text, "GIM -> %s", name);
        GIMCTPCORE_BayFatal(text);
    }
    // On success the workstation is sent the bay's new status; a failure to send it is raised as
    // an error instead.
    if (error != 0) {
        WMD_ErrorRaise(error);
    } else {
        VBS_Printf(GIMCTPCORE_ALWAYS, "Sending bay status update to workstation\n");
        const u16 sent = GIMCTPCORE_BayStatusSend(arguments->bay);
        if (sent != 0)
            WMD_ErrorRaise(sent);
    }
    // Only final answers reach this point, so this is where the arguments record is given back
    // once scheduling has succeeded.
    MDS_ArgumentsRelease(&arguments);
    return 0;
}

// ---- Error light --------------------------------------------------------------------------------

void GIMCTPCORE_LightStep(UNSIGNED) {
    // Timer expiry routine: each expiry advances the error light's pattern by one step, and the
    // timer argument is unused.
    GIM_LampPatternStep(&g_gimctpcore_light.pattern);
}

} // namespace

// ---- Commands -----------------------------------------------------------------------------------

void GIMCTPCORE_CommandsRegister() {
    // Registers each row in table order; the first refusal ends in a boot restart.
    for (const GimctpcoreCommand& command : GIMCTPCORE_COMMANDS)
        if (WMD_CommandRegister(command.code, command.name, command.handler) != 0)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT,
                           "GIM_Initialize - WMD_CommandRegister");
}

// Answers with RIF_ERR_NOT_SUPPORTED and reads nothing of the request.
void GIMCTPCORE_NotSupportedReply(u8 handle) {
    WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
}

void GIMCTPCORE_QueryOptions(u8 handle) {
    // Sized for every option code plus the fixed codes, 5 + 4 = 9 bytes, so the loops below cannot
    // overrun it. With the autoloader and rotator on, the answer is 7, 5, 9, 16, 14, 254 and
    // length is 6.
    u8 answer[std::size(GIMCTPCORE_OPTIONS) + std::size(GIMCTPCORE_OPTIONS_ALWAYS)];
    u16 length = 0;
    for (const GimctpcoreOption& option : GIMCTPCORE_OPTIONS)
        if (GIMCTPCORE_OptionOn(option.key) || GIMCTPCORE_OptionOn(option.alternative))
            answer[length++] = option.code;
    for (u8 code : GIMCTPCORE_OPTIONS_ALWAYS)
        answer[length++] = code;
    GIMCORE_Answer(handle, answer, length);
}

// Locks both doors. On failure the lock's error is the answer; otherwise an empty response is
// sent. A shown "Door Unlocked" prompt is left as it is.
void GIMCTPCORE_Lock(u8 handle) {
    VBS_Printf(GIMCTPCORE_DEBUG, "Locking all doors\n");
    const u16 status = PRD_DoorsLock(GIMCTPCORE_ALL_DOORS);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    VBS_Printf(GIMCTPCORE_DEBUG, "Doors locked. Sending command response\n");
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// The response goes out before the prompt is opened, so a failure to open the prompt does not
// change the command's answer.
void GIMCTPCORE_Unlock(u8 handle) {
    VBS_Printf(GIMCTPCORE_DEBUG, "Unlocking all doors\n");
    const u16 status = PRD_DoorsUnlock(GIMCTPCORE_ALL_DOORS);
    if (status != 0) {
        VBS_Printf(GIMCTPCORE_DEBUG, "Door unlock FAILED!\n");
        WMD_CommandErrorSend(handle, status);
        return;
    }
    VBS_Printf(GIMCTPCORE_DEBUG, "Doors Unlocked. Sending command response\n");
    WMD_CommandResponseSend(handle, nullptr, 0);
    VBS_Printf(GIMCTPCORE_DEBUG, "Creating \"Door Unlocked\" prompt \n");
    GIMCTPCORE_DoorPromptOpen();
}

// Lets other GIM code tell whether the door prompt is shown; it reads g_gimctpcore_door_slot with
// no lock.
u8 GIMCTPCORE_DoorPromptSlotGet() {
    return g_gimctpcore_door_slot;
}

void GIMCTPCORE_QueryHead(u8 handle) {
    u8 simulated = 0;
    u16 status = HIF_IsHeadSimulated(&simulated);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // Default answer, kept unchanged for a simulated head; a real head overwrites all five bytes.
    u8 answer[5] = {3, 0x10, 0x00, 0x01, 0x00};
    if (simulated == 0) {
        // A real head must be ready; otherwise GIM_ERR_HEAD_NOT_READY is the answer and no head
        // info is read.
        if (!HIF_IsHeadReady()) {
            WMD_CommandErrorSend(handle, GIM_ERR_HEAD_NOT_READY);
            return;
        }
        HifHeadStatus info = {};
        u16 code = 0;
        status = HIF_HeadInfoGet(&info);
        if (status == 0)
            status = HIF_HeadStatusCodeGet(&code);
        if (status != 0) {
            WMD_CommandErrorSend(handle, status);
            return;
        }
        // Byte 0 comes from the head status code: 0 becomes 5, 1 to 3 pass through, and anything
        // above 3 becomes 0, so code 7 answers 0. Bytes 1..4 are the firmware and protocol
        // versions, big-endian.
        answer[0] = code == 0 ? 5 : code <= 3 ? static_cast<u8>(code) : 0;
        GIMCTPCORE_Put16(answer + 1, info.firmware_version);
        GIMCTPCORE_Put16(answer + 3, info.protocol_version);
    }
    GIMCORE_Answer(handle, answer, sizeof answer);
}

// ---- Bay commands -------------------------------------------------------------------------------

u16 GIMCTPCORE_BayStatusFill(u8* buffer) {
    // Reads the record of the bay named in buffer[0]; on a read error nothing past byte 0 is
    // written.
    MDH_BayRecord record = {};
    const u16 status = MDS_BayContentsGet(buffer[0], &record);
    if (status != 0)
        return status;
    return GIMCTPCORE_BayStatusFromRecord(buffer, record);
}

// Called by the bay records when a bay changes. There is no command handle here to answer, so
// errors are only logged.
void GIMCTPCORE_OnBayStatusChange(u8 bay) {
    MDH_BayRecord record = {};
    u16 status = MDS_BayContentsGet(bay, &record);
    if (status == 0) {
        VBS_Printf(GIMCTPCORE_EXPERT, "Bay Status Change(%d), Count=%u, Empty='%s'\n",
                   static_cast<int>(bay), static_cast<unsigned>(record.plate_count),
                   record.empty != 0 ? "True" : "False");
        status = GIMCTPCORE_BayStatusSend(bay);
    }
    if (status != 0)
        VBS_Printf(GIMCTPCORE_ALWAYS,
                   "*** GIMCTPCORE_OnBayStatusChange() reported error (%u) ***\n",
                   static_cast<unsigned>(status));
}

// Hooks GIMCTPCORE_OnBayStatusChange into the bay records, so changes are reported without a
// request.
void GIMCTPCORE_BayStatusCallbackInstall() {
    MDH_BayStatusCallbackSet(GIMCTPCORE_OnBayStatusChange);
}

// Each wrapper passes its own name, which appears in the fatal error texts of
// GIMCTPCORE_BayCallback.
u16 F_BayLoadCB(MsgRecord* message, void* data) {
    return GIMCTPCORE_BayCallback(message, data, "F_BayLoadCB");
}

u16 F_BayUnloadCB(MsgRecord* message, void* data) {
    return GIMCTPCORE_BayCallback(message, data, "F_BayUnloadCB");
}

// Byte 0 of the request is the bay and byte 2 the kind; byte 1 is not read. Open only records the
// open state. Load and unload take an arguments record and a media instance, mark the bay busy and
// hand the job to the scheduler. Its final answer arrives in F_BayLoadCB or F_BayUnloadCB.
void GIMCTPCORE_BayOpenStart(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 3, &data, &length))
        return;
    const u8 bay = data[0];
    const u8 kind = data[2];
    if (kind != GIMCTPCORE_BAY_OPEN && kind != GIMCTPCORE_BAY_LOAD &&
        kind != GIMCTPCORE_BAY_UNLOAD) {
        VBS_Printf(GIMCTPCORE_ALWAYS, "Invalid command type sent with Bay Open Start command\n");
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_CODE);
        return;
    }
    MDH_BayRecord record = {};
    u16 status = MDS_BayContentsGet(bay, &record);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // The record as first read, so a failed scheduling can put back the bay's state and open
    // state.
    const MDH_BayRecord before = record;
    record.open_state = kind;
    if (kind == GIMCTPCORE_BAY_OPEN) {
        status = MDS_BayContentsSet(bay, &record);
    } else {
        MDS_Arguments* arguments = nullptr;
        u16 instance = 0;
        // A workstation that starts bay loads faster than they end is refused
        // rather than growing the scheduler's pool.
        status = MDS_ArgumentsTake(&arguments);
        if (status == 0) {
            // The plates of the bay, taken automatically from it.
            arguments->bay = bay;
            arguments->load_method = MDS_LOAD_AUTOMATIC;
            status = MDS_MediaInstanceAllocate(&instance);
        }
        // The bay is marked busy before the scheduler is called; on success, the final answer in
        // GIMCTPCORE_BayCallback replaces this with GIMCTPCORE_BAY_DONE.
        if (status == 0) {
            record.state = GIMCTPCORE_BAY_BUSY;
            status = MDS_BayContentsSet(bay, &record);
        }
        if (status == 0)
            status = kind == GIMCTPCORE_BAY_LOAD
                         ? MDS_BayLoad(arguments, F_BayLoadCB, instance, arguments)
                         : MDS_BayUnload(arguments, F_BayUnloadCB, instance, arguments);
        if (status != 0) {
            // Nothing was scheduled: the media instance is free again as it was never used,
            // and the bay keeps the state it had.
            if (arguments != nullptr)
                MDS_ArgumentsRelease(&arguments);
            // The bay is read again rather than rewritten from before. It is restored only if it
            // still reads busy, so a change made in the meantime is kept.
            MDH_BayRecord now = {};
            if (MDS_BayContentsGet(bay, &now) == 0 && now.state == GIMCTPCORE_BAY_BUSY) {
                now.state = before.state;
                now.open_state = before.open_state;
                MDS_BayContentsSet(bay, &now);
            }
        }
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    if (kind == GIMCTPCORE_BAY_OPEN) {
        VBS_Printf(GIMCTPCORE_ALWAYS, "Sending Good Response to workstation\n");
        WMD_CommandResponseSend(handle, nullptr, 0);
        return;
    }
    // The status goes out after the answer; a failure to build it is the command's answer.
    void* buffer = nullptr;
    status = RIF_MsgMAlloc(&buffer);
    if (status == 0) {
        static_cast<u8*>(buffer)[0] = bay;
        status = GIMCTPCORE_BayStatusFill(static_cast<u8*>(buffer));
        if (status != 0)
            RIF_MsgMFree(buffer);
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    VBS_Printf(GIMCTPCORE_ALWAYS, "Sending Good Response to workstation\n");
    // The good response goes first, then the unsolicited status with the busy state, from the
    // buffer built above.
    WMD_CommandResponseSend(handle, nullptr, 0);
    VBS_Printf(GIMCTPCORE_ALWAYS, "Sending bay status update to workstation\n");
    WMD_UnsolicitedStatusSend(GIM_STATUS_BAY, buffer, GIMCTPCORE_BAY_STATUS_BYTES);
}

// Clears the open state of the bay in byte 0 of a one-byte request and keeps the rest of its
// record; no bay status is sent.
void GIMCTPCORE_BayOpenEnd(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 1, &data, &length))
        return;
    MDH_BayRecord record = {};
    u16 status = MDS_BayContentsGet(data[0], &record);
    if (status == 0) {
        record.open_state = 0;
        status = MDS_BayContentsSet(data[0], &record);
    }
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    VBS_Printf(GIMCTPCORE_ALWAYS, "Sending Good Response to workstation\n");
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// A bay that cannot be read is answered with the read error, not as an empty bay.
void GIMCTPCORE_BayConfigGet(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, 1, &data, &length))
        return;
    // The bay read is one above the request's byte 0: a request of 2 reads bay 3. A request of 255
    // gives 256, which is refused as a parameter error of MDH_ERR_BAY before any read.
    const u16 number = static_cast<u16>(data[0] + 1);
    MDH_BayRecord record = {};
    const u16 status = number > 0xFF ? ERR_ParamErrorCreate(MDH_ERR_BAY, number)
                                     : MDS_BayContentsGet(static_cast<u8>(number), &record);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // full_index starts false, and the call's status is not checked.
    bool full_index = false;
    WMD_ProtocolVersionAtLeast(GIMCTPCORE_PROTOCOL_MEDIA_INDEX, &full_index);
    u8 answer[GIMCTPCORE_BAY_CONFIG_BYTES] = {};
    // Byte 0 echoes the bay number that was read, not the request's byte.
    answer[0] = static_cast<u8>(number);
    GIMCTPCORE_Put16(answer + 2, record.plate_count);
    GIMCTPCORE_Put16(answer + 4, record.media.mainscan_mm);
    GIMCTPCORE_Put16(answer + 6, record.media.subscan_mm);
    GIMCTPCORE_Put16(answer + 8, static_cast<u16>(record.media.thickness));
    answer[11] = record.media.media_stacks;
    answer[12] = record.spare;
    answer[13] = record.last;
    // Newer protocols get the 32-bit index in bytes 14..17, and byte 10 stays 0. Older ones get
    // only the index's low byte in byte 10, so an index of 0x1234 is sent as 0x34.
    if (full_index)
        GIMCTPCORE_Put32(answer + 14, record.media.media_index);
    else
        answer[10] = static_cast<u8>(record.media.media_index);
    GIMCORE_Answer(handle, answer, sizeof answer);
}

// Overwrites the bay's media and counts from a request laid out like the Bay Config Get answer:
// count at 2..3, sizes at 4..7, thickness at 8..9, stacks at 11, spare at 12 and the 32-bit index
// at 14..17. Bytes 1, 10 and 13 are not read, so last keeps its stored value.
void GIMCTPCORE_BayConfigSet(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (!GIMCORE_RequestGet(handle, GIMCTPCORE_BAY_CONFIG_SET_BYTES, &data, &length))
        return;
    const u8 bay = data[0];
    MDH_BayRecord record = {};
    u16 status = MDS_BayContentsGet(bay, &record);
    if (status == 0) {
        record.media.bay = bay;
        record.media.mainscan_mm = GIMCTPCORE_Get16(data + 4);
        // The micrometre sizes follow from the millimetre ones: 745 mm gives 745000 um.
        record.media.mainscan_um = record.media.mainscan_mm * 1000u;
        record.media.subscan_mm = GIMCTPCORE_Get16(data + 6);
        record.media.subscan_um = record.media.subscan_mm * 1000u;
        record.media.thickness = GIMCTPCORE_Get16(data + 8);
        record.media.media_index = GIMCTPCORE_Get32(data + 14);
        record.media.media_stacks = data[11];
        record.plate_count = GIMCTPCORE_Get16(data + 2);
        record.spare = data[12];
        status = MDS_BayContentsSet(bay, &record);
    }
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

// ---- Error light --------------------------------------------------------------------------------

void GIMCTPCORE_LightsInitialize() {
    // The pattern is set up before the timer is created enabled, with a first expiry and a period
    // of 5 ticks. Either failure ends in a boot restart.
    GimctpcoreLight& light = g_gimctpcore_light;
    if (GIM_LampPatternInit(&light.pattern, GIMCTPCORE_LIGHT_PERIOD, GIMCTPCORE_LIGHT_POINTS) != 0)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIM_Initialize - GIMTMR");
    const STATUS status =
        NU_Create_Timer(&light.timer, "GIMTMR", GIMCTPCORE_LightStep, 0, GIMCTPCORE_LIGHT_TICKS,
                        GIMCTPCORE_LIGHT_TICKS, NU_ENABLE_TIMER);
    if (status != NU_SUCCESS)
        ERR_FatalError(status, ERR_RESTART_BOOT, "GIM_Initialize - GIMTMR");
}

// Only the off and on modes act; any other value leaves the light as it is.
void GIMCTPCORE_ErrorLightSet(u8 mode) {
    if (mode == GIMCTPCORE_LIGHT_ON_MODE)
        CTP_StatusLights_Control(CTP_LIGHT_ERROR, true);
    else if (mode == GIMCTPCORE_LIGHT_OFF_MODE)
        CTP_StatusLights_Control(CTP_LIGHT_ERROR, false);
}

// Head status: {3, 1} for a simulated head, {state, 1} for a ready one, else {0, 2}.
void GIMCTPCORE_HeadStatusReply(u8 handle) {
    // A failed simulation query counts as a real head. For a ready head the status code's read is
    // not checked, so a failed read leaves code 0, which answers 5; the mapping is as in
    // GIMCTPCORE_QueryHead.
    u8 simulated = 0;
    u8 answer[2] = {0, 2};
    if (HIF_IsHeadSimulated(&simulated) == 0 && simulated != 0) {
        answer[0] = 3;
        answer[1] = 1;
    } else if (HIF_IsHeadReady()) {
        u16 code = 0;
        HIF_HeadStatusCodeGet(&code);
        answer[0] = code == 0 ? 5 : code <= 3 ? static_cast<u8>(code) : 0;
        answer[1] = 1;
    }
    GIMCORE_Answer(handle, answer, sizeof answer);
}
