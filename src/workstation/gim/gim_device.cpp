// What the workstation's device machines (media, drum, carriage and service move) share: their
// locks, the byte order of their records and the keeping of their last errors.

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"

namespace {

// Events come from the link task (commands) and from the servers' tasks (callbacks): each
// machine applies one event whole under its own lock.
NU_SEMAPHORE g_gimdev_locks[GIMDEV_LOCKS];
constexpr const char* GIMDEV_LOCK_NAMES[GIMDEV_LOCKS] = {"GIMMEDSM", "GIMDRMSM", "GIMCARSM",
                                                         "GIMSVCSM"};

} // namespace

void GIMDEV_Initialize() {
    for (u8 i = 0; i < GIMDEV_LOCKS; ++i)
        if (NU_Create_Semaphore(&g_gimdev_locks[i], GIMDEV_LOCK_NAMES[i], 1, NU_FIFO) != NU_SUCCESS)
            ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIM_Initialize");
}

void GIMDEV_Lock(u8 lock) {
    if (NU_Obtain_Semaphore(&g_gimdev_locks[lock], NU_SUSPEND) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()");
}

void GIMDEV_Unlock(u8 lock) {
    if (NU_Release_Semaphore(&g_gimdev_locks[lock]) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NUC_NOFAIL()");
}

void GIMDEV_Put16(u8* data, u16 value) {
    data[0] = static_cast<u8>(value >> 8);
    data[1] = static_cast<u8>(value);
}

void GIMDEV_Put32(u8* data, u32 value) {
    data[0] = static_cast<u8>(value >> 24);
    data[1] = static_cast<u8>(value >> 16);
    data[2] = static_cast<u8>(value >> 8);
    data[3] = static_cast<u8>(value);
}

u16 GIMDEV_Get16(const u8* data) {
    return static_cast<u16>(data[0] << 8 | data[1]);
}

u32 GIMDEV_Get32(const u8* data) {
    return static_cast<u32>(data[0]) << 24 | static_cast<u32>(data[1]) << 16 |
           static_cast<u32>(data[2]) << 8 | data[3];
}

void GIMDEV_ErrorStore(GimErrorRecord* record, u16 value) {
    ERR_ErrorDetails details{};
    ERR_ErrorDetailsGet(value, &details);
    record->received = value;
    record->code = details.code;
    for (u16 i = 0; i < MSG_PARAMS_MAX && i < ERR_ARG_WORDS; ++i)
        record->words[i] = details.words[i];
}

u16 GIMDEV_ErrorFromMessage(MsgRecord* message, GimErrorRecord* record) {
    const u16 value = MSG_ErrorMessageToError(message);
    GIMDEV_ErrorStore(record, value);
    return value;
}
