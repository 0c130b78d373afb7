// Named-pipe links to other programs on this computer, each known by three
// names: the peer's (destination), the computer's and our own (source). A
// link connects as a client when the peer already serves its pipe and
// otherwise serves its own; here a pipe is a Unix-domain socket in the
// working directory named "<destination>_<source>" (the peer's) or
// "<source>_<destination>" (ours). The host's receive thread reconnects on
// its own and hands every received byte to the link's callback.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mop/mop.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/utl/utl_private.h"
#include "host/pipe.h"

namespace {

// Name buffer sizes: destination and computer keep at most 199 characters and source at most 55,
// because the copies made at open are truncated to these sizes by snprintf.
constexpr u32 UTLNT_NAME_BYTES = 200;
constexpr u32 UTLNT_SOURCE_BYTES = 56;
constexpr u32 UTLNT_PIPE_NAME_BYTES = 256;
// The largest byte count UTL_NtPipeWrite accepts; a larger write returns UTL_NTPIPE_TOO_MUCH
// before anything is sent.
constexpr u32 UTLNT_WRITE_MAX = 65535;
constexpr u8 UTLNT_ROLE_SERVER = 1;
constexpr u8 UTLNT_ROLE_CLIENT = 2;

// Head of the singly linked list of every link opened. UTLNT_Insert pushes at the head, so walks,
// the status numbering and UTL_NtPipeFirstGet all start at the newest link.
UtlNtPipe* g_links; // newest first

// A link matches only when all three names are equal, compared case-sensitively.
bool UTLNT_Same(const UtlNtPipe* link, const char* destination, const char* computer,
                const char* source) {
    return std::strcmp(link->destination, destination) == 0 &&
           std::strcmp(link->computer, computer) == 0 && std::strcmp(link->source, source) == 0;
}

// Receive callback given to HOST_PipeOpen with the link as `user`. It runs on the host's receive
// thread and hands the bytes over one call per byte, in order, each with the link's
// callback_value.
void UTLNT_Receive(void* user, const char* bytes, std::size_t n) {
    const auto* link = static_cast<const UtlNtPipe*>(user);
    for (std::size_t i = 0; i < n; ++i) {
        link->callback(link->callback_value, static_cast<u8>(bytes[i]));
    }
}

// Opens the link's socket: the peer's when it serves, else our own.
u16 UTLNT_Connect(UtlNtPipe* link) {
    char own[UTLNT_PIPE_NAME_BYTES];
    // Both socket names are the two names joined by one underscore, so they have the same length
    // and this single check covers both. It runs before either name is written.
    if (std::strlen(link->destination) + std::strlen(link->source) + 9 >= sizeof link->pipe_name) {
        return UTL_NTPIPE_NAME_TOO_SMALL;
    }
    // Example: destination "HMI" and source "CTL" give the peer's name "HMI_CTL" here and our own
    // name "CTL_HMI" below.
    std::snprintf(link->pipe_name, sizeof link->pipe_name, "%s_%s", link->destination,
                  link->source);
    std::snprintf(own, sizeof own, "%s_%s", link->source, link->destination);
    // HOST_PipeOpen gets both names and chooses between connecting to the peer's socket and
    // serving our own. A negative handle means neither worked.
    link->host_link = HOST_PipeOpen(own, link->pipe_name, UTLNT_Receive, link);
    if (link->host_link < 0) {
        link->state = UTL_NTPIPE_NOT_CONNECTED;
        return UTL_NTPIPE_CREATE_FAILED;
    }
    // Afterwards pipe_name names the socket actually in use: when this side serves, the peer's
    // name is replaced by our own.
    if (!HOST_PipeIsClient(link->host_link)) {
        link->role = UTLNT_ROLE_SERVER;
        std::snprintf(link->pipe_name, sizeof link->pipe_name, "%s", own);
    } else {
        link->role = UTLNT_ROLE_CLIENT;
    }
    return 0;
}

// The link's state as the host sees it now.
u8 UTLNT_State(const UtlNtPipe* link) {
    // A link whose open failed has no host handle, so it reads as not connected without asking the
    // host.
    if (link->host_link < 0) {
        return UTL_NTPIPE_NOT_CONNECTED;
    }
    return static_cast<u8>(HOST_PipeState(link->host_link));
}

void UTLNT_Insert(UtlNtPipe* link) {
    // During the init phase the list is changed without the semaphore. After it, failing to obtain
    // the semaphore stops the firmware with a boot restart.
    const bool lock = !NUC_InitPhaseQuery();
    if (lock && NU_Obtain_Semaphore(&g_utl_semaphore, NU_SUSPEND) != NU_SUCCESS) {
        ERR_FatalError(0, ERR_RESTART_BOOT, "Internal UTL error");
    }
    link->next = g_links;
    g_links = link;
    if (lock) {
        NU_Release_Semaphore(&g_utl_semaphore);
    }
}

// "ntpipe status": every link, newest first.
u16 UTLNT_StatusPrint(MopCmdContext context) {
    MOP_CommandBegin(context, "ntpipe status", 5, 0);
    static constexpr char RULE[] =
        "-----------------------------------------------------------------\n";
    MOP_Printf(context, 2, "List of registered NT pipes:\n");
    MOP_Printf(context, 2, RULE);
    MOP_Printf(context, 2, "%-8s%-18s%-15s%-15s%-15s\n", "Pipe #", "State", "Source", "Computer",
               "Destination");
    u32 number = 0;
    // Numbering starts at 0, so pipe 0 is the newest link.
    for (const UtlNtPipe* link = g_links; link != nullptr; link = link->next, ++number) {
        const u8 state = UTLNT_State(link);
        const char* text = state == UTL_NTPIPE_CONNECTED       ? "Connected"
                           : state == UTL_NTPIPE_CONNECTING    ? "Connecting"
                           : state == UTL_NTPIPE_NOT_CONNECTED ? "No Connect"
                                                               : nullptr;
        // Any state outside the three known ones prints "Internal Err", with "N/A" in place of the
        // names.
        if (text == nullptr) {
            MOP_Printf(context, 2, "  %-6u%-18s%-15s%-15s%-15s\n", number, "Internal Err", "N/A",
                       "N/A", "N/A");
        } else {
            MOP_Printf(context, 2, "  %-6u%-18s%-15s%-15s%-15s\n", number, text, link->source,
                       link->computer, link->destination);
        }
    }
    MOP_Printf(context, 2, RULE);
    MOP_Printf(context, 2, "End of list\n");
    return MOP_CommandComplete(context, 0);
}

} // namespace

u16 UTL_NtPipeOpen(const char* destination, const char* computer, const char* source,
                   u32 timeout_ms, u32 buffer_size, UtlNtPipeCallback callback, u32 callback_value,
                   const char* log_prefix, UtlNtPipe** handle) {
    // All names, the handle and the callback are required, and log_prefix must be null.
    if (destination == nullptr || computer == nullptr || source == nullptr || handle == nullptr ||
        callback == nullptr || log_prefix != nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    // Opening the same three names again returns UTL_NTPIPE_OPENED and leaves *handle unchanged.
    for (const UtlNtPipe* link = g_links; link != nullptr; link = link->next) {
        if (UTLNT_Same(link, destination, computer, source)) {
            return UTL_NTPIPE_OPENED;
        }
    }
    // The console status hook is installed on every open that passes the duplicate check, before
    // the names are validated.
    UTL_NtPipeStatusHookSet(UTLNT_StatusPrint);
    // The source may hold neither a slash nor a backslash, and the destination no slash, because
    // both become parts of socket file names in the working directory.
    if (std::strchr(source, '\\') != nullptr || std::strchr(source, '/') != nullptr ||
        std::strchr(destination, '/') != nullptr) {
        return UTL_NTPIPE_SOURCE_INVALID;
    }

    void* block = nullptr;
    UTL_BufferAlloc(&block, sizeof(UtlNtPipe), -1);
    auto* link = static_cast<UtlNtPipe*>(block);
    // Zeroing the block terminates the name buffers and nulls next. A host_link of -1 marks that
    // no host pipe exists yet.
    std::memset(link, 0, sizeof *link);
    link->state = UTL_NTPIPE_NOT_CONNECTED;
    link->host_link = -1;
    std::snprintf(link->destination, UTLNT_NAME_BYTES, "%s", destination);
    std::snprintf(link->computer, UTLNT_NAME_BYTES, "%s", computer);
    std::snprintf(link->source, UTLNT_SOURCE_BYTES, "%s", source);
    link->timeout_ms = timeout_ms;
    link->buffer_size = buffer_size;
    link->callback = callback;
    link->callback_value = callback_value;
    // The link joins the list before it connects. When the connect fails, the link stays listed
    // with a negative host_link, the result is UTL_NTPIPE_CREATE_FAILED, and *handle is not set.
    UTLNT_Insert(link);

    const u16 connected = UTLNT_Connect(link);
    if (connected != 0) {
        return UTL_NTPIPE_CREATE_FAILED;
    }
    *handle = link;
    return 0;
}

u16 UTL_NtPipeWrite(UtlNtPipe* link, const void* bytes, u32 count) {
    if (link == nullptr || bytes == nullptr || count == 0) {
        return UTL_INVALID_PARAMETER;
    }
    if (count > UTLNT_WRITE_MAX) {
        return UTL_NTPIPE_TOO_MUCH;
    }
    // A write needs a connected link; in any other state the nonzero state code is returned
    // unchanged.
    const u16 state = UTL_NtPipeStateGet(link);
    if (state != 0) {
        return state;
    }
    const int written = HOST_PipeWrite(link->host_link, static_cast<const char*>(bytes), count);
    // When the peer goes away during the write, the result is the link's current state rather than
    // an I/O failure.
    if (written == HOST_PIPE_NO_PEER) {
        return UTL_NtPipeStateGet(link);
    }
    return written == HOST_PIPE_WRITTEN ? 0 : UTL_NTPIPE_IO_FAILED;
}

u16 UTL_NtPipeStateGet(const UtlNtPipe* link) {
    if (link == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    // Connected maps to 0, and any host state other than the three known ones maps to
    // UTL_NTPIPE_CREATE_FAILED.
    switch (UTLNT_State(link)) {
    case UTL_NTPIPE_CONNECTED:
        return 0;
    case UTL_NTPIPE_CONNECTING:
        return UTL_NTPIPE_CONNECTING_CODE;
    case UTL_NTPIPE_NOT_CONNECTED:
        return UTL_NTPIPE_NOT_CONNECTED_CODE;
    default:
        return UTL_NTPIPE_CREATE_FAILED;
    }
}

// A walk calls FirstGet and then NextGet until UTL_LIST_END, newest link first. At the end of the
// list *link is null.
u16 UTL_NtPipeFirstGet(UtlNtPipe** link) {
    if (link == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *link = g_links;
    return g_links != nullptr ? 0 : UTL_LIST_END;
}

u16 UTL_NtPipeNextGet(UtlNtPipe** link) {
    if (link == nullptr || *link == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *link = (*link)->next;
    return *link != nullptr ? 0 : UTL_LIST_END;
}

// The names come back as pointers into the link record's own buffers.
u16 UTL_NtPipeNamesGet(const UtlNtPipe* link, const char** destination, const char** computer,
                       const char** source) {
    if (link == nullptr || destination == nullptr || computer == nullptr || source == nullptr) {
        return UTL_INVALID_PARAMETER;
    }
    *destination = link->destination;
    *computer = link->computer;
    *source = link->source;
    return 0;
}
