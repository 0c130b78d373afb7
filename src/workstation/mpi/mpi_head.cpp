// The head media link: MPI's bridge to the exposure head's own media table, media data blocks
// and media properties. Every head operation completes later through a callback on a head
// task; each one is turned into a blocking call that waits at most 600 ticks.
//
// Each call keeps a record that the caller and the head's completion share: whichever of the
// two is done with it last frees it. A completion that comes after its caller timed out
// therefore writes into live memory, touches neither the caller's buffer nor the shared flags,
// and is dropped.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "head/hif/hif.h"
#include "head/zeh/zeh.h"
#include "host/kernel.h"
#include "workstation/mpi/mpi_private.h"

namespace {

// Each head request here is a ZEHAPI start call plus a completion. MPIHEAD_CallNew makes the
// shared MpiheadCall record, MPIHEAD_Run passes the record's address to the start call as the user
// word, and MPIHEAD_Wait takes the completion's flag from the record's event group. Info, media
// and update queries share the "MPIZEH" group. Block reads and writes each get a group made on
// first use, and all five of these entry points hold MpiheadLock. Property reads and writes take
// no lock and wait on a semaphore of their own instead. MPIHEAD_Init must run first, since it
// creates the group, the lock and the task that selects media when the head comes online.
constexpr const char* MPIHEAD_SOURCE = "Src\\MPIHEAD";
constexpr UNSIGNED MPIHEAD_TICKS = 600;
// Stack size for MPIHDTSK, allocated in MPIHEAD_Init.
constexpr UNSIGNED MPIHEAD_STACK_BYTES = 2048;
constexpr OPTION MPIHEAD_PRIORITY = 100;

// Flags of "MPIZEH" (and of the block groups).
constexpr UNSIGNED MPIHEAD_ERROR = 1;
constexpr UNSIGNED MPIHEAD_INFO = 2;
constexpr UNSIGNED MPIHEAD_BLOCK_READ = 4;
constexpr UNSIGNED MPIHEAD_BLOCK_WRITE = 8;
constexpr UNSIGNED MPIHEAD_FOUND = 16;
constexpr UNSIGNED MPIHEAD_UPDATE = 32;
constexpr UNSIGNED MPIHEAD_READY = 64;
// Mask used by MPIHEAD_Clear to consume whatever flags a group holds.
constexpr UNSIGNED MPIHEAD_ALL = 0xFFFFFFFFu;

// Copies `from` into a fixed text field, cut to fit and always terminated.
template <std::size_t N> void MPIHEAD_TextCopy(char (&to)[N], const char* from) {
    // The scan stops at N - 1 so the terminator always fits: with N = 8 and a 10-character source,
    // 7 characters are copied. `from` must not be null.
    const std::size_t n = strnlen(from, N - 1);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

// One blocking call, shared with the head's completion.
struct MpiheadCall {
    u8 users;       // 2 while both the caller and the completion hold it
    bool abandoned; // the caller has given up waiting
    // Event group the completion signals; the caller waits on the same group.
    NU_EVENT_GROUP* group;
    // Flag bit set on success; 0 for property calls, which signal through the semaphore instead.
    UNSIGNED success;
    // Status left by a property completion, read once the semaphore is obtained.
    u16 status;
    // Block read: the caller's buffer; block write: the data handed to the head.
    u8* buffer;
    // Size of the caller's buffer, taken from *length; a longer read is rejected rather than cut.
    u16 capacity;
    // Bytes the block read completion actually copied.
    u16 length;
    // Answer of the update-required query, stored by MPIHEAD_FlagDone.
    u8 flag;
    // Property access.
    NU_SEMAPHORE semaphore;
    // Tells MPIHEAD_CallDrop to delete the semaphore before freeing the record.
    bool has_semaphore;
    // Property value; for reads, the head is given this buffer directly.
    char text[MPI_PARAM_TEXT_BYTES];
};

// Module state, held in the single g_mpihead and reset wholesale by MPIHEAD_Init.
struct MpiheadState {
    NU_EVENT_GROUP events; // "MPIZEH"
    NU_EVENT_GROUP block_read;
    NU_EVENT_GROUP block_write;
    // The block groups are created lazily by MPIHEAD_BlockGroup, not in MPIHEAD_Init.
    bool block_read_made;
    bool block_write_made;
    NU_SEMAPHORE lock; // one "MPIZEH" operation at a time
    NU_TASK task;      // "MPIHDTSK"
    u16 error;         // the head status of the last failing completion
    // Last head info written by MPIHEAD_InfoDone and read by MPIHEAD_HeadInfoGet under the lock.
    HeadInfoRecord info;
    u8 update_required;
    // Last status report, so the "initialized" message prints only on entering that state.
    u32 previous_mode;
    u32 previous_state;
    // Set by MPIHEAD_Init once the task exists; online reports before then raise no selection.
    bool ready;
    bool selection_pending; // a head-online report waits for the task
};

MpiheadState g_mpihead;

// Any kernel status other than NU_SUCCESS ends in a fatal warm-restart error carrying `text`.
void MPIHEAD_Kernel(STATUS status, const char* text = "ERR_NUC_NOFAIL()") {
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, text, MPIHEAD_SOURCE, __LINE__);
}

// Allocates the record plus `extra` trailing bytes from the system pool, suspending until memory
// is free. The whole block is zeroed, so abandoned, has_semaphore and the counts all start false
// or 0. With extra = 100 the block is sizeof(MpiheadCall) + 100 bytes, and buffer points just past
// the struct. users starts at 1 for the caller.
MpiheadCall* MPIHEAD_CallNew(NU_EVENT_GROUP* group, UNSIGNED success, u16 extra = 0) {
    void* area = nullptr;
    MPIHEAD_Kernel(
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, sizeof(MpiheadCall) + extra, NU_SUSPEND));
    auto* call = static_cast<MpiheadCall*>(area);
    std::memset(call, 0, sizeof(MpiheadCall) + extra);
    call->users = 1;
    call->group = group;
    call->success = success;
    if (extra != 0)
        call->buffer = reinterpret_cast<u8*>(call + 1);
    return call;
}

// Every holder calls this exactly once; the last one deletes the semaphore, if any, and frees the
// block.
void MPIHEAD_CallDrop(MpiheadCall* call) {
    if (--call->users != 0)
        return;
    if (call->has_semaphore)
        MPIHEAD_Kernel(NU_Delete_Semaphore(&call->semaphore));
    MPIHEAD_Kernel(NU_Deallocate_Memory(call));
}

// A completion's end: a caller still waiting gets the flag.
void MPIHEAD_Complete(MpiheadCall* call, u16 status, UNSIGNED success) {
    if (!call->abandoned) {
        // The error is stored before the flag is set, so the waiter that wakes on the flag reads
        // it.
        if (status != 0)
            g_mpihead.error = status;
        MPIHEAD_Kernel(NU_Set_Events(call->group, status != 0 ? MPIHEAD_ERROR : success, NU_OR));
    }
    MPIHEAD_CallDrop(call);
}

// Consumes leftover flags without waiting, so an old flag cannot satisfy the next wait. The status
// is ignored, so an empty group is fine.
void MPIHEAD_Clear(NU_EVENT_GROUP* group) {
    UNSIGNED flags = 0;
    NU_Retrieve_Events(group, MPIHEAD_ALL, NU_OR_CONSUME, &flags, NU_NO_SUSPEND);
}

// Waits for the call's flags. 0 on success; 44611, the head's status or 44609.
u16 MPIHEAD_Wait(MpiheadCall* call, const char* failure) {
    // The flags are consumed as they are taken. Only ERROR or this call's success bit can wake the
    // wait.
    UNSIGNED flags = 0;
    const STATUS status = NU_Retrieve_Events(call->group, MPIHEAD_ERROR | call->success,
                                             NU_OR_CONSUME, &flags, MPIHEAD_TICKS);
    if (status == NU_TIMEOUT) {
        // Marks the record so a late completion sets no flags. The caller still drops its own
        // reference, and the completion frees the record later.
        call->abandoned = true;
        return MPI_ERR_HEAD_TIMEOUT;
    }
    MPIHEAD_Kernel(status, failure);
    if ((flags & MPIHEAD_ERROR) != 0)
        return g_mpihead.error != 0 ? g_mpihead.error : MPI_ERR_NO_HEAD;
    // Cannot happen given the wait mask; treated as fatal.
    if ((flags & call->success) == 0)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "Unknown event flag detected",
                         MPIHEAD_SOURCE, __LINE__);
    return 0;
}

// Starts a call (the completion then holds the record too) and waits for it.
template <class Start> u16 MPIHEAD_Run(MpiheadCall* call, const char* failure, Start start) {
    // Clearing the shared error and the group first means only this request's outcome is seen.
    g_mpihead.error = 0;
    MPIHEAD_Clear(call->group);
    // The completion's reference is taken before the start call, because the completion may run
    // and drop it as soon as the request is in flight.
    ++call->users;
    const u16 started = start(reinterpret_cast<uword>(call));
    // A refused start never completes, so its reference is undone and the start status is returned
    // without waiting.
    if (started != 0) {
        --call->users;
        return started;
    }
    return MPIHEAD_Wait(call, failure);
}

// ---- Completions --------------------------------------------------------------------------------

void MPIHEAD_InfoDone(u16 status, uword user, const HeadInfoRecord* info) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    // The info is copied only on success, with the caller still waiting and a record supplied;
    // otherwise g_mpihead.info keeps its previous contents.
    if (status == 0 && !call->abandoned && info != nullptr)
        g_mpihead.info = *info;
    MPIHEAD_Complete(call, status, MPIHEAD_INFO);
}

void MPIHEAD_Done(u16 status, uword user) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    // Uses the record's own success bit, so one completion serves media set, slot set and block
    // write.
    MPIHEAD_Complete(call, status, call->success);
}

void MPIHEAD_FlagDone(u16 status, uword user, u8 flag) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    // Stored before the reference is dropped, so the caller reads it after a successful wait.
    call->flag = flag;
    MPIHEAD_Complete(call, status, MPIHEAD_UPDATE);
}

void MPIHEAD_BlockReadDone(u16 status, uword user, const char*, const u8* data, u16 length) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    if (status == 0 && !call->abandoned) {
        // A missing caller buffer, or null data with a nonzero length, is fatal. Null data with
        // length 0 just sets length to 0.
        if (call->buffer == nullptr || (data == nullptr && length != 0))
            ERR_FatalErrorAt(MPI_ERR_CORRUPTED, ERR_RESTART_WARM, "NULL pointer detected.",
                             MPIHEAD_SOURCE, __LINE__);
        // A read longer than the buffer becomes an error: with capacity 64 and 80 bytes read, the
        // caller gets MPI_ERR_BUFFER_OVERFLOW and *length stays 64.
        if (length > call->capacity) {
            status = MPI_ERR_BUFFER_OVERFLOW;
        } else {
            if (length != 0)
                std::memcpy(call->buffer, data, length);
            call->length = length;
        }
    }
    MPIHEAD_Complete(call, status, MPIHEAD_BLOCK_READ);
}

void MPIHEAD_PropertyReadDone(u16 status, uword user, u32, u16, const char* value) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    call->status = status;
    // When the head wrote straight into call->text, nothing is copied. Otherwise the value is cut
    // to the field and terminated; memmove tolerates overlap.
    if (status == 0 && value != nullptr && value != call->text) {
        std::size_t n = 0;
        while (n < sizeof call->text - 1 && value[n] != '\0')
            ++n;
        std::memmove(call->text, value, n);
        call->text[n] = '\0';
    }
    // The semaphore is released before the drop, while the record is still alive. After a timeout,
    // the drop here is the one that frees it.
    MPIHEAD_Kernel(NU_Release_Semaphore(&call->semaphore));
    MPIHEAD_CallDrop(call);
}

void MPIHEAD_PropertyWriteDone(u16 status, uword user) {
    auto* call = reinterpret_cast<MpiheadCall*>(user);
    call->status = status;
    MPIHEAD_Kernel(NU_Release_Semaphore(&call->semaphore));
    MPIHEAD_CallDrop(call);
}

// ---- The default media task ---------------------------------------------------------------------

void MPIHEAD_Task(UNSIGNED, void*) {
    // Sleeps until an online report sets READY. It then allocates a media descriptor, calls
    // MPI_MediaSet with 1 and frees the descriptor; a failure is only printed.
    for (;;) {
        UNSIGNED flags = 0;
        MPIHEAD_Kernel(
            NU_Retrieve_Events(&g_mpihead.events, MPIHEAD_READY, NU_OR_CONSUME, &flags, NU_SUSPEND),
            "Event Flag retrieval failure");
        if ((flags & MPIHEAD_READY) == 0)
            ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "Unknown event flag detected",
                             MPIHEAD_SOURCE, __LINE__);
        // Cleared before selecting, so an online report arriving during the selection queues one
        // more run.
        g_mpihead.selection_pending = false;
        MPI_MediaDescriptor* media = nullptr;
        u16 status = MPI_MediaDescriptorAlloc(&media);
        if (status == 0) {
            VBS_Printf(MPI_DEBUG, "Selecting default media\n");
            status = MPI_MediaSet(1, media);
            MPI_MediaDescriptorFree(&media);
        }
        if (status != 0)
            VBS_Printf(MPI_CUSTOMER, "Could not select media, error code = %lu\n",
                       static_cast<unsigned long>(status));
    }
}

// Holds the "MPIZEH" operations apart.
struct MpiheadLock {
    // Suspends until no other locked operation runs; the destructor releases on every return path.
    MpiheadLock() { MPIHEAD_Kernel(NU_Obtain_Semaphore(&g_mpihead.lock, NU_SUSPEND)); }
    ~MpiheadLock() { MPIHEAD_Kernel(NU_Release_Semaphore(&g_mpihead.lock)); }
    MpiheadLock(const MpiheadLock&) = delete;
    MpiheadLock& operator=(const MpiheadLock&) = delete;
};

// Called only while MpiheadLock is held, so a group cannot be created twice.
NU_EVENT_GROUP* MPIHEAD_BlockGroup(bool read) {
    NU_EVENT_GROUP* group = read ? &g_mpihead.block_read : &g_mpihead.block_write;
    bool& made = read ? g_mpihead.block_read_made : g_mpihead.block_write_made;
    if (!made) {
        MPIHEAD_Kernel(NU_Create_Event_Group(group, read ? "MPIBLKRD" : "MPIBLKWR"));
        made = true;
    }
    return group;
}

} // namespace

void MPIHEAD_HeadStatusCallback(u32 mode, u32 state, u32 type) {
    // The head interface keeps its own watch on the head: it is told first.
    HIF_HeadStateHandler(mode, state, type);
    // Only binary-mode reports act. Every report, whatever its mode, updates the previous mode and
    // state.
    VBS_Printf(MPI_DEBUG, "Head Status Change, mode=%lu, state=%lu, type=%lu\n",
               static_cast<unsigned long>(mode), static_cast<unsigned long>(state),
               static_cast<unsigned long>(type));
    if (mode == ZEH_MODE_BINARY) {
        // Two initialize reports in a row print the message once.
        if (state == ZEH_STATE_INITIALIZE && !(g_mpihead.previous_mode == ZEH_MODE_BINARY &&
                                               g_mpihead.previous_state == ZEH_STATE_INITIALIZE))
            VBS_Printf(MPI_CUSTOMER, "Head initialized successfully\n");
        // Reports that come before the task has run merge into one selection.
        if (state == ZEH_STATE_ONLINE && g_mpihead.ready && !g_mpihead.selection_pending) {
            g_mpihead.selection_pending = true;
            MPIHEAD_Kernel(NU_Set_Events(&g_mpihead.events, MPIHEAD_READY, NU_OR));
        }
    }
    g_mpihead.previous_mode = mode;
    g_mpihead.previous_state = state;
}

void MPIHEAD_Init() {
    // Previous mode and state start as disabled, so the first initialize report prints.
    g_mpihead = {};
    g_mpihead.previous_mode = ZEH_MODE_DISABLE;
    g_mpihead.previous_state = ZEH_STATE_DISABLE;
    MPIHEAD_Kernel(NU_Create_Event_Group(&g_mpihead.events, "MPIZEH"));
    MPIHEAD_Kernel(NU_Create_Semaphore(&g_mpihead.lock, "MPIHDLK", 1, NU_PRIORITY));
    void* stack = nullptr;
    // A failed stack allocation is mapped to -1 so MPIHEAD_Kernel treats it as fatal.
    MPIHEAD_Kernel(UTL_BufferFalloc(&stack, MPIHEAD_STACK_BYTES, 0, 0xAA) == 0 ? NU_SUCCESS : -1);
    MPIHEAD_Kernel(NU_Create_Task(&g_mpihead.task, "MPIHDTSK", MPIHEAD_Task, 0, nullptr, stack,
                                  MPIHEAD_STACK_BYTES, MPIHEAD_PRIORITY, 0, NU_PREEMPT, NU_START));
    // Set before the handler is registered, so the first online report can already select media.
    g_mpihead.ready = true;
    if (ZEHAPI_HeadHandler(MPIHEAD_HeadStatusCallback) != 0)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NOFAIL()", MPIHEAD_SOURCE,
                         __LINE__);
}

u16 MPIHEAD_HeadInfoGet(char* serial, u32* head_type, u32* block_size) {
    MpiheadLock lock;
    MpiheadCall* call = MPIHEAD_CallNew(&g_mpihead.events, MPIHEAD_INFO);
    const u16 status = MPIHEAD_Run(call, "Event Flag retrieval failure", [](uword user) {
        return ZEHAPI_HeadInfo(user, MPIHEAD_InfoDone);
    });
    // The caller's reference goes right after the wait; the result already sits in g_mpihead.info.
    MPIHEAD_CallDrop(call);
    if (status != 0)
        return status;
    if (serial != nullptr) {
        // `serial` must hold MPI_TEXT_BYTES. It is zeroed first and at most MPI_TEXT_BYTES - 1
        // bytes are copied, so it always ends terminated. For example, a 16-byte field into 32
        // bytes copies all 16.
        const std::size_t n = sizeof g_mpihead.info.serial_number;
        std::memset(serial, 0, MPI_TEXT_BYTES);
        std::memcpy(serial, g_mpihead.info.serial_number,
                    n < MPI_TEXT_BYTES ? n : MPI_TEXT_BYTES - 1);
    }
    if (head_type != nullptr)
        *head_type = g_mpihead.info.head_type;
    if (block_size != nullptr)
        *block_size = g_mpihead.info.media_block_size;
    return 0;
}

u16 MPIHEAD_MediaFind(u16 slot, const char* name, const char* colour, u8 image_mode,
                      MPI_HeadMediaParams* params) {
    u32 mode = 0;
    u32 state = 0;
    u32 type = 0;
    u16 protocol = 0;
    u16 status = ZEHAPI_HeadState(&mode, &state, &type, &protocol);
    if (status != 0)
        return status;
    // A head neither online nor simulating returns success with params untouched.
    if (state != ZEH_STATE_ONLINE && state != ZEH_STATE_SIMULATE) {
        VBS_Printf(MPI_CUSTOMER, "Head is not ready.  Media settings are not available\n");
        return 0;
    }
    MsgString* text = nullptr;
    // The pooled string holds the media specifier; it is released on every later path.
    if (MSG_RequestString(&text) != 0 || text == nullptr)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NOFAIL()", MPIHEAD_SOURCE,
                         __LINE__);
    status = ZEHAPI_MediaSpecifierMake(text->text, sizeof text->text, name != nullptr ? name : "",
                                       colour != nullptr ? colour : "", image_mode);
    if (status == 0) {
        MpiheadLock lock;
        MpiheadCall* call = MPIHEAD_CallNew(&g_mpihead.events, MPIHEAD_FOUND);
        const char* specifier = text->text;
        if (MPI_OptionMediaManager) {
            VBS_Printf(MPI_DEBUG, "Looking for media:  '%s' at slot %lu\n", specifier,
                       static_cast<unsigned long>(slot + 1));
            status = MPIHEAD_Run(call, "Event Flag retrieval failure", [&](uword user) {
                return ZEHAPI_MediaSlotSet(static_cast<u8>(slot), specifier, user, MPIHEAD_Done);
            });
        } else {
            VBS_Printf(MPI_DEBUG, "Looking for media:  '%s'\n", specifier);
            status = MPIHEAD_Run(call, "Event Flag retrieval failure", [&](uword user) {
                return ZEHAPI_MediaSet(specifier, user, MPIHEAD_Done);
            });
        }
        MPIHEAD_CallDrop(call);
        // A timeout prints no warning; its code is still returned.
        if (status != 0 && status != MPI_ERR_HEAD_TIMEOUT) {
            VBS_Printf(MPI_CUSTOMER, "\aWARNING! Head media not found\n");
        } else if (status == 0) {
            VBS_Printf(MPI_DEBUG, "Head media found for '%s'\n", specifier);
            HifMediaRecord media = {};
            status = HIF_HeadParametersRead(&media, 0);
            if (status == 0 && params != nullptr) {
                params->laser_power = media.laser_power;
                // focus_learn_enable is 1 exactly when the head's focus_mode is 0.
                params->focus_learn_enable = media.focus_mode == 0 ? 1 : 0;
                params->drum_speed = media.drum_speed;
                params->surface_velocity = media.surface_velocity;
                params->surface_reflectivity = media.reflectivity;
                params->surface_depth = media.depth;
                params->sensitivity = media.sensitivity;
                MPIHEAD_TextCopy(params->text1, media.name);
                MPIHEAD_TextCopy(params->text2, media.colour);
            }
        }
    }
    if (MSG_ReleaseString(text) != 0)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NOFAIL()", MPIHEAD_SOURCE,
                         __LINE__);
    return status;
}

u16 MPIHEAD_DataBlockRead(u16 slot, u8* buffer, u16* length) {
    VBS_Printf(MPI_DEBUG, "Creating Head media data block section\n");
    MpiheadLock lock;
    MpiheadCall* call = MPIHEAD_CallNew(MPIHEAD_BlockGroup(true), MPIHEAD_BLOCK_READ);
    call->buffer = buffer;
    // *length is the buffer size on entry and the bytes read on success; it is unchanged on any
    // failure.
    call->capacity = *length;
    const u16 status = MPIHEAD_Run(call, "Failure retrieving event flags", [&](uword user) {
        const u16 started =
            ZEHAPI_MediaDataBlockRead(static_cast<u8>(slot), user, MPIHEAD_BlockReadDone);
        if (started == 0)
            VBS_Printf(MPI_DEBUG, "Waiting for head data block read to complete\n");
        return started;
    });
    if (status == MPI_ERR_HEAD_TIMEOUT)
        VBS_Printf(MPI_DEBUG, "Timed out waiting for head data block read to complete\n");
    else if (status == 0)
        VBS_Printf(MPI_DEBUG, "Head data block read completed\n");
    if (status == 0)
        *length = call->length;
    MPIHEAD_CallDrop(call);
    return status;
}

u16 MPIHEAD_DataBlockWrite(const MPI_MediaDescriptor* descriptor, const u8* data, u16 length) {
    MsgString* text = nullptr;
    if (MSG_RequestString(&text) != 0 || text == nullptr)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NOFAIL()", MPIHEAD_SOURCE,
                         __LINE__);
    u16 status = ZEHAPI_MediaSpecifierMake(
        text->text, sizeof text->text, descriptor->name != nullptr ? descriptor->name : "",
        descriptor->colour != nullptr ? descriptor->colour : "", descriptor->image_mode);
    if (status == 0) {
        MpiheadLock lock;
        // The head gets its own copy of the data, which stays with the call until it completes.
        MpiheadCall* call = MPIHEAD_CallNew(MPIHEAD_BlockGroup(false), MPIHEAD_BLOCK_WRITE, length);
        if (length != 0)
            std::memcpy(call->buffer, data, length);
        const char* specifier = text->text;
        // media_number is 1-based: number 1 goes to slot 0.
        const u8 slot = static_cast<u8>(descriptor->media_number - 1);
        status = MPIHEAD_Run(call, "Failure retrieving event flags", [&](uword user) {
            const u16 started = ZEHAPI_MediaDataBlockWrite(slot, specifier, call->buffer, length,
                                                           user, MPIHEAD_Done);
            if (started == 0)
                VBS_Printf(MPI_DEBUG, "Waiting for head data block write to complete\n");
            return started;
        });
        if (status == MPI_ERR_HEAD_TIMEOUT)
            VBS_Printf(MPI_DEBUG, "Timed out waiting for head data block write to complete\n");
        else if (status == MPI_ERR_NO_HEAD)
            VBS_Printf(MPI_DEBUG, "Error waiting for head data block write to complete\n");
        else if (status == 0)
            VBS_Printf(MPI_DEBUG, "Head data block write completed\n");
        MPIHEAD_CallDrop(call);
    }
    if (MSG_ReleaseString(text) != 0)
        ERR_FatalErrorAt(MPI_ERR_INTERNAL, ERR_RESTART_WARM, "ERR_NOFAIL()", MPIHEAD_SOURCE,
                         __LINE__);
    return status;
}

bool MPIHEAD_UpdateRequired(u16 slot) {
    MpiheadLock lock;
    MpiheadCall* call = MPIHEAD_CallNew(&g_mpihead.events, MPIHEAD_UPDATE);
    bool start_failed = false;
    const u16 status = MPIHEAD_Run(call, "Event Flag retrieval failure", [&](uword user) {
        const u16 started =
            ZEHAPI_MediaDataBlockUpdateRequired(static_cast<u8>(slot), user, MPIHEAD_FlagDone);
        if (started != 0) {
            VBS_Printf(MPI_SERVICE, "Could not query for slot update, Status = %lu\n",
                       static_cast<unsigned long>(started));
            start_failed = true;
        }
        return started;
    });
    // Any failure, whether refused start, timeout or head error, counts as an update being
    // required. Only a successful answer of 0 means none.
    const bool required = start_failed || status != 0 || call->flag != 0;
    MPIHEAD_CallDrop(call);
    return required;
}

u16 MPIHEAD_ParamGet(u16 property, u16 slot, char* text, u16* length) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    // A success bit of 0 is enough, since this call waits on the semaphore rather than the group.
    MpiheadCall* call = MPIHEAD_CallNew(&g_mpihead.events, 0);
    // A count of 0 makes the obtain below wait until the completion releases it.
    MPIHEAD_Kernel(NU_Create_Semaphore(&call->semaphore, "MPIHDPR", 0, NU_FIFO));
    call->has_semaphore = true;
    // The completion's reference, taken before the request starts and undone if the start is
    // refused.
    ++call->users;
    u16 status = ZEHAPI_PropertyRead(property, slot, call->text, sizeof call->text,
                                     reinterpret_cast<uword>(call), MPIHEAD_PropertyReadDone);
    if (status != 0) {
        --call->users;
    } else {
        const STATUS waited = NU_Obtain_Semaphore(&call->semaphore, MPIHEAD_TICKS);
        // On timeout the record stays alive through the completion's reference, and it frees the
        // record when it runs.
        if (waited == NU_TIMEOUT) {
            status = MPI_ERR_HEAD_TIMEOUT;
        } else {
            MPIHEAD_Kernel(waited);
            status = call->status;
        }
    }
    if (status == 0) {
        const u16 capacity = *length;
        std::size_t n = 0;
        while (n < sizeof call->text - 1 && call->text[n] != '\0')
            ++n;
        // At most capacity - 1 characters are copied: with capacity 5 and value "ABCDEFG", text
        // gets "ABCD" and *length 4.
        if (capacity == 0)
            n = 0;
        else if (n > capacity - 1u)
            n = capacity - 1u;
        std::memcpy(text, call->text, n);
        text[n] = '\0';
        *length = static_cast<u16>(n);
    }
    MPIHEAD_CallDrop(call);
    return status;
}

u16 MPIHEAD_ParamSet(u16 property, u16 slot, const char* text, u16 length) {
    if (slot >= MPI_SLOTS)
        return MPI_ERR_MIMID_RANGE;
    MpiheadCall* call = MPIHEAD_CallNew(&g_mpihead.events, 0);
    MPIHEAD_Kernel(NU_Create_Semaphore(&call->semaphore, "MPIHDPR", 0, NU_FIFO));
    call->has_semaphore = true;
    // Longer input is cut to the field. The bytes go out as given, with no terminator added.
    const u16 n = length < sizeof call->text ? length : sizeof call->text;
    std::memcpy(call->text, text, n);
    ++call->users;
    // The record's copy is what the head gets, so `text` is not needed after the start call.
    u16 status = ZEHAPI_PropertyWrite(property, slot, call->text, n, reinterpret_cast<uword>(call),
                                      MPIHEAD_PropertyWriteDone);
    if (status != 0) {
        --call->users;
    } else {
        const STATUS waited = NU_Obtain_Semaphore(&call->semaphore, MPIHEAD_TICKS);
        if (waited == NU_TIMEOUT) {
            status = MPI_ERR_HEAD_TIMEOUT;
        } else {
            MPIHEAD_Kernel(waited);
            status = call->status;
        }
    }
    MPIHEAD_CallDrop(call);
    return status;
}
