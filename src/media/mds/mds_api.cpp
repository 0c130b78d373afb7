// The scheduler's client requests: each is checked, then queued to the
// scheduler task as a command message.

#include "media/mdh/mdh.h"
#include "media/mds/mds_private.h"

namespace {

// Packs the four request values into one command message in this order: data pointer, callback
// pointer, instance as an integer, arguments pointer. It then queues the message to the scheduler
// task and returns the first non-zero status.
u16 F_CommandSend(u16 code, void* data, MDS_Callback callback, u16 instance,
                  MDS_Arguments* arguments) {
    MsgRecord* msg = nullptr;
    u16 status = MSG_Request(&msg);
    if (status != 0)
        return status;
    status = MSG_CmdSetup(msg, code, nullptr, 0, 4, P_POINTER, data, P_POINTER, callback, P_INTEGER,
                          static_cast<u32>(instance), P_POINTER, arguments);
    if (status == 0)
        status = MSG_Send(msg, &MDS_CommandQueue);
    // A message whose setup or send failed is handed back here, so a refused request leaves no
    // message taken from the pool.
    if (status != 0)
        MSG_Release(msg);
    return status;
}

// The arguments, then the instance, then the command.
u16 F_CheckedSend(u16 code, void* data, MDS_Callback callback, u16 instance,
                  MDS_Arguments* arguments) {
    // The arguments are checked before the instance, so a record that is out of range is refused
    // whatever the instance is.
    u16 status = MDS_ArgumentsLimitCheck(arguments);
    if (status == 0)
        status = MDS_MediaInstanceCheck(instance);
    if (status == 0)
        status = F_CommandSend(code, data, callback, instance, arguments);
    return status;
}

} // namespace

u16 MDS_Init(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_INIT, data, callback, instance, arguments);
}

u16 MDS_Load(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_LOAD, data, callback, instance, arguments);
}

// An unload checks its instance against the media recorded on the drum rather than with the
// general instance check.
u16 MDS_Unload(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    u16 status = MDS_ArgumentsLimitCheck(arguments);
    if (status == 0)
        status = MDS_DrumMediaInstanceCheck(instance);
    if (status == 0)
        status = F_CommandSend(MDS_CMD_UNLOAD, data, callback, instance, arguments);
    return status;
}

u16 MDS_BayOpen(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_BAY_OPEN, data, callback, instance, arguments);
}

u16 MDS_BayLoad(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_BAY_LOAD, data, callback, instance, arguments);
}

u16 MDS_BayUnload(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_BAY_UNLOAD, data, callback, instance, arguments);
}

u16 MDS_Service(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CheckedSend(MDS_CMD_SERVICE, data, callback, instance, arguments);
}

// Load calibrate and auto calibrate queue the command without the limit check or the instance
// check.
u16 MDS_LoadCalibrate(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CommandSend(MDS_CMD_LOAD_CALIBRATE, data, callback, instance, arguments);
}

u16 MDS_AutoCalibrate(void* data, MDS_Callback callback, u16 instance, MDS_Arguments* arguments) {
    return F_CommandSend(MDS_CMD_AUTO_CALIBRATE, data, callback, instance, arguments);
}

u16 MDS_Cancel(u16 instance) {
    if (instance == MDS_INSTANCE_NONE)
        return MDS_ERR_INSTANCE_ZERO;
    // Stays 38315 when no scheduled media has the instance; nothing is then sent.
    u16 status = MDS_ERR_NOTHING_TO_CANCEL;
    // The list is walked under the lock and unlocked before any message is requested, as the
    // header requires.
    MDSCORE_ListsLock();
    for (const MDS_MediaStruct* m = MDS_ScheduledMedia; m != nullptr; m = m->next) {
        if (m->media_instance != instance)
            continue;
        // Only the first matching media decides. For example, a scheduled unload of instance
        // 0x8001 returns 38324 and an init returns 38325; any other scheduler type gives 0 and the
        // cancel is queued.
        status = m->scheduler_type == MDS_SCHEDULER_TYPE_INIT     ? MDS_ERR_CANCEL_INIT
                 : m->scheduler_type == MDS_SCHEDULER_TYPE_UNLOAD ? MDS_ERR_CANCEL_UNLOAD
                                                                  : 0;
        break;
    }
    MDSCORE_ListsUnlock();
    if (status != 0)
        return status;
    MsgRecord* msg = nullptr;
    status = MSG_Request(&msg);
    if (status != 0)
        return status;
    // The cancel command carries just one parameter, the instance.
    status =
        MSG_CmdSetup(msg, MDS_CMD_CANCEL, nullptr, 0, 1, P_INTEGER, static_cast<u32>(instance));
    if (status == 0)
        status = MSG_Send(msg, &MDS_CommandQueue);
    if (status != 0)
        MSG_Release(msg);
    return status;
}

// Passes straight through to the media handler's bay record read.
u16 MDS_BayContentsGet(u8 bay, MDH_BayRecord* record) {
    return MDH_BayRecordGet(bay, record);
}

// Passes straight through to the media handler's bay configuration write.
u16 MDS_BayContentsSet(u8 bay, const MDH_BayRecord* record) {
    return MDH_BayConfigSet(bay, record);
}
