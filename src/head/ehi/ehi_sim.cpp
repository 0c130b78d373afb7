// The simulated head's task "EHISMT" on "EHISMQ": it answers the simulated
// head's requests and runs the deferred local answers of protocols 0 and 1,
// one at a time in posting order.

#include <cstring>

#include "framework/nuc/nuc.h"
#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

constexpr const char* EHISIM_FILE = "Src\\EHISIM";
constexpr UNSIGNED EHISIM_STACK = 2048;
constexpr UNSIGNED EHISIM_WORDS = 4;
constexpr UNSIGNED EHISIM_ENTRIES = 8;
constexpr UNSIGNED EHISIM_POST_WAIT = 100;

struct EhisimState {
    NU_QUEUE queue;
    NU_TASK task;
    u16 write_laser_state;
    u16 stroke_state;
    u16 focus_state;
    u32 stroke_time[EHI_MEDIA_SLOTS]; // tick of the slot's last calibration, 0 none
};

EhisimState g_sim;

using EhisimCallback = void (*)(u16 status, uword context);

void EHISIM_Task(UNSIGNED, VOID*) {
    for (;;) {
        UNSIGNED message[EHISIM_WORDS] = {};
        UNSIGNED size = 0;
        EHI_KernelCheck(
            NU_Receive_From_Queue(&g_sim.queue, message, EHISIM_WORDS, &size, NU_SUSPEND),
            EHISIM_FILE, __LINE__);
        const EhiSimAnswer answer = reinterpret_cast<EhiSimAnswer>(message[3]);
        if (answer != nullptr) {
            answer(message[0], message[1], message[2]);
        } else if (message[2] != 0) {
            reinterpret_cast<EhisimCallback>(message[2])(0, message[1]);
        }
    }
}

u16 EHISIM_Post(uword record, uword context, uword callback, EhiSimAnswer answer,
                UNSIGNED suspend) {
    UNSIGNED message[EHISIM_WORDS] = {record, context, callback, reinterpret_cast<uword>(answer)};
    const STATUS status = NU_Send_To_Queue(&g_sim.queue, message, EHISIM_WORDS, suspend);
    // A queue still full after the wait is the caller's error, not a reason
    // to stop the firmware: answers pile up only while callers flood it.
    if (status == NU_QUEUE_FULL || status == NU_TIMEOUT) {
        return EHI_ERR_TRANSACTION_OVERFLOW;
    }
    EHI_KernelCheck(status, EHISIM_FILE, __LINE__);
    return 0;
}

} // namespace

void EHISIM_Initialize() {
    void* area = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &area,
                                       EHISIM_ENTRIES * EHISIM_WORDS * sizeof(UNSIGNED),
                                       NU_NO_SUSPEND),
                    EHISIM_FILE, __LINE__);
    EHI_KernelCheck(NU_Create_Queue(&g_sim.queue, "EHISMQ", area, EHISIM_ENTRIES * EHISIM_WORDS,
                                    NU_FIXED_SIZE, EHISIM_WORDS, NU_FIFO),
                    EHISIM_FILE, __LINE__);
    void* stack = nullptr;
    EHI_KernelCheck(NU_Allocate_Memory(NUC_SystemPoolGet(), &stack, EHISIM_STACK, NU_NO_SUSPEND),
                    EHISIM_FILE, __LINE__);
    std::memset(stack, 0xAA, EHISIM_STACK);
    EHI_KernelCheck(NU_Create_Task(&g_sim.task, "EHISMT", EHISIM_Task, 0, nullptr, stack,
                                   EHISIM_STACK, 100, 0, NU_PREEMPT, NU_START),
                    EHISIM_FILE, __LINE__);
}

void EHISIM_Reset() {
    g_sim.write_laser_state = 0;
    g_sim.stroke_state = 0;
    g_sim.focus_state = 0;
    for (u32& time : g_sim.stroke_time) {
        time = 0;
    }
}

u16 EHISIM_RequestPost(uword record, uword context, uword callback, EhiSimAnswer answer) {
    return EHISIM_Post(record, context, callback, answer, EHISIM_POST_WAIT);
}

u16 EHISIM_RequestPostNoWait(uword record, uword context, uword callback, EhiSimAnswer answer) {
    return EHISIM_Post(record, context, callback, answer, NU_NO_SUSPEND);
}
