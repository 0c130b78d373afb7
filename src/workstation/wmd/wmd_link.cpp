// RCON link: the TCP server task with its single connection, the byte-stuffed framing in both
// directions, the hand-over of received frames to the link task and the link poll.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "host/tcp.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_private.h"

namespace {

constexpr const char* WMDLINK_DEFAULT_HOST = "localhost";
constexpr u16 WMDLINK_DEFAULT_PORT = 5000;
constexpr u16 WMDLINK_PORT_TEXT = 8;
constexpr int WMDLINK_BACKLOG = 1;
constexpr UNSIGNED WMDLINK_STACK_BYTES = 2048;
constexpr OPTION WMDLINK_SERVER_PRIORITY = 5;
constexpr UNSIGNED WMDLINK_ACCEPT_TICKS = 20;
constexpr UNSIGNED WMDLINK_RECEIVE_TICKS = 2;
constexpr u16 WMDLINK_RECEIVE_BYTES = 256;
constexpr UNSIGNED WMDLINK_POLL_TICKS = 200;
// A poll that waits for the poll task gives up after this many ticks.
constexpr UNSIGNED WMDLINK_POLL_WAIT_LIMIT = 200;
// Buffers a received frame leaves free for the answers, so that a handler never waits for one
// while received frames hold the pool.
constexpr u16 WMDLINK_ANSWER_RESERVE = 2;
// Received frames that may wait for the link task at once. The server stops reading the
// connection while they wait (TCP then holds the rest back at the workstation), so that a burst
// never outruns the buffers, the queue or the command handles: the waiting frames and the answers
// of the frames already dispatched stay within the 20 buffers, the 30 queue entries and the 19
// usable handles.
constexpr UNSIGNED WMDLINK_FRAMES_WAITING = 8;
// A received frame that has waited this long for the link task, a buffer or a queue entry is
// dropped: beyond that the link task is stuck, and reading on lets the server see the peer go.
constexpr UNSIGNED WMDLINK_HOLD_TICKS = 1200;

constexpr VbsMsgId WMDLINK_CUSTOMER = VBS_CUSTOMER | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDLINK_EXPERT = VBS_EXPERT | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDLINK_DEBUG = VBS_DEBUG | WMD_SUBSYSTEM_ID;

enum : u8 { WMDLINK_WAIT_FLAG = 0, WMDLINK_IN_FRAME = 1, WMDLINK_ESCAPED = 2 };

[[noreturn]] void WMDLINK_Fatal(u16 code, const char* format, int error) {
    char text[96];
    UTL_Sprintf(text, format, error);
    ERR_FatalError(code, ERR_RESTART_BOOT, text);
}

void WMDLINK_FrameStore(u8 byte) {
    if (g_wmd.decoder_count >= WMD_FRAME_BYTES) {
        g_wmd.decoder_state = WMDLINK_WAIT_FLAG; // too long: the whole frame is dropped
        return;
    }
    g_wmd.frame[g_wmd.decoder_count++] = byte;
}

// Ticks left until `deadline` (a kernel clock value), 0 once it has passed.
UNSIGNED WMDLINK_TicksLeft(UNSIGNED deadline) {
    const auto left = static_cast<std::make_signed_t<UNSIGNED>>(deadline - NU_Retrieve_Clock());
    return left > 0 ? static_cast<UNSIGNED>(left) : 0;
}

// Takes a buffer for a received frame, leaving the answers' reserve free. A task waits for one a
// tick at a time until `deadline`.
bool WMDLINK_FrameBufferTake(void** buffer, bool may_wait, UNSIGNED deadline) {
    for (;;) {
        u16 total = 0;
        u16 available = 0;
        u16 in_use = 0;
        if (RIF_PoolInfoGet(&total, &available, &in_use) == 0 &&
            available > WMDLINK_ANSWER_RESERVE && RIF_MsgMAllocNoWait(buffer) == 0)
            return true;
        if (!may_wait || WMDLINK_TicksLeft(deadline) == 0)
            return false;
        NU_Sleep(1);
    }
}

void WMDLINK_FrameDropped(const char* why) {
    ++g_wmd.frames_dropped;
    VBS_Printf(WMDLINK_CUSTOMER, "Warning: %s, received frame dropped\n", why);
}

} // namespace

u16 WMD_RconServerStart() {
    char port_text[WMDLINK_PORT_TEXT + 1] = {};
    if (NUC_OptionGet("server", g_wmd.host, WMD_HOST_TEXT - 1) != 0 || g_wmd.host[0] == '\0')
        std::strcpy(g_wmd.host, WMDLINK_DEFAULT_HOST);
    g_wmd.port = WMDLINK_DEFAULT_PORT;
    if (NUC_OptionGet("port", port_text, WMDLINK_PORT_TEXT) == 0) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(port_text, &end, 10);
        if (end == port_text || *end != '\0' || port > 0xFFFF)
            ERR_FatalError(WMD_ERR_SOCKET_BIND, ERR_RESTART_BOOT, "Invalid RCON port option");
        g_wmd.port = static_cast<u16>(port);
    }
    int error = 0;
    g_wmd.connection = -1;
    g_wmd.listener = HOST_TcpListen(g_wmd.host, g_wmd.port, WMDLINK_BACKLOG, &g_wmd.bound_address,
                                    &g_wmd.bound_port, &error);
    if (g_wmd.listener == HOST_TCP_UNKNOWN_HOST) {
        // A name that is neither known nor a dotted address stops the firmware rather than
        // opening the link to every network.
        const std::string reason = HOST_TcpHostErrorText(error);
        char line[WMD_HOST_TEXT + 128];
        std::snprintf(line, sizeof line, "\nRCON TCP/IP Server: cannot resolve %s: %s\n",
                      g_wmd.host, reason.c_str());
        MCE_TextPrint(line);
        WMDLINK_Fatal(WMD_ERR_SOCKET_BIND, "Could not resolve the server name, error = %d", error);
    }
    if (g_wmd.listener < 0) {
        // Say where and why before stopping (a port in use is the usual cause). Straight to the
        // console: the monitor does not run before the firmware stops.
        const std::string address = HOST_TcpAddressText(g_wmd.bound_address);
        const std::string reason = HOST_TcpErrorText(error);
        char line[192];
        std::snprintf(line, sizeof line, "\nRCON TCP/IP Server: cannot listen on %s:%u: %s\n",
                      address.c_str(), static_cast<unsigned>(g_wmd.port), reason.c_str());
        MCE_TextPrint(line);
        WMDLINK_Fatal(WMD_ERR_SOCKET_BIND, "Could not bind socket, error = %d", error);
    }
    if (NU_Create_Semaphore(&g_wmd.frames_free, "RCONRECV", WMDLINK_FRAMES_WAITING, NU_FIFO) !=
        NU_SUCCESS)
        ERR_FatalError(WMD_ERR_INTERNAL, ERR_RESTART_BOOT, "Could not create RCONRECV");

    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, WMDLINK_STACK_BYTES, 0, 0xAA) != 0)
        ERR_FatalError(WMD_ERR_INTERNAL, ERR_RESTART_BOOT,
                       "Allocate memory FAILURE Task stack - RCON SERVER");
    const STATUS status =
        NU_Create_Task(&g_wmd.server_task, "RCONSRVR", WMD_RconServerTask, 0, nullptr, stack,
                       WMDLINK_STACK_BYTES, WMDLINK_SERVER_PRIORITY, 0, NU_PREEMPT, NU_START);
    if (status != NU_SUCCESS)
        ERR_NucleusFatal(status);
    return 0;
}

void WMD_RconServerTask(UNSIGNED, VOID*) {
    const std::string bound = HOST_TcpAddressText(g_wmd.bound_address);
    VBS_Printf(WMDLINK_EXPERT, "RCON TCP/IP Server = %s (%s:%d)\n", g_wmd.host, bound.c_str(),
               static_cast<int>(g_wmd.bound_port));
    // A port chosen by the host is known only here: say it, or no workstation can find it.
    if (g_wmd.port == 0)
        VBS_Printf(WMDLINK_CUSTOMER, "RCON TCP/IP Server: listening on %s port %u (-port=0)\n",
                   bound.c_str(), static_cast<unsigned>(g_wmd.bound_port));
    for (;;) {
        g_wmd.connection = -1;
        int error = 0;
        int connection = -1;
        for (;;) {
            connection =
                HOST_TcpAccept(g_wmd.listener, &g_wmd.peer_address, &g_wmd.peer_port, &error);
            if (connection >= 0)
                break;
            if (connection != HOST_TCP_WOULD_BLOCK)
                WMDLINK_Fatal(WMD_ERR_SOCKET_ACCEPT, "Could not accept from socket, error = %d",
                              error);
            NU_Sleep(WMDLINK_ACCEPT_TICKS);
        }
        const std::string peer = HOST_TcpAddressText(g_wmd.peer_address);
        VBS_Printf(WMDLINK_CUSTOMER, "RCON TCP/IP Server: %s:%u Connected\n", peer.c_str(),
                   static_cast<unsigned>(g_wmd.peer_port));
        WMD_RconFrameReceive(nullptr, 0, true);
        g_wmd.connection = connection;
        for (;;) {
            u8 buffer[WMDLINK_RECEIVE_BYTES];
            const int n = HOST_TcpReceive(connection, buffer, sizeof buffer, &error);
            if (n == HOST_TCP_WOULD_BLOCK) {
                NU_Sleep(WMDLINK_RECEIVE_TICKS);
                continue;
            }
            if (n < 0) {
                VBS_Printf(WMDLINK_CUSTOMER,
                           "RCON TCP/IP Server: error code %d from recv() ... closing socket\n",
                           error);
                break;
            }
            if (n == 0) {
                VBS_Printf(WMDLINK_CUSTOMER, "RCON TCP/IP Server: %s:%u Disconnected\n",
                           peer.c_str(), static_cast<unsigned>(g_wmd.peer_port));
                break;
            }
            WMD_RconFrameReceive(buffer, static_cast<u16>(n), false);
        }
        g_wmd.connection = -1;
        HOST_TcpClose(connection);
    }
}

void WMD_RconFrameReceive(const u8* bytes, u16 count, bool reset) {
    if (reset) {
        g_wmd.decoder_state = WMDLINK_WAIT_FLAG;
        g_wmd.decoder_count = 0;
        return;
    }
    for (u16 i = 0; i < count; ++i) {
        const u8 byte = bytes[i];
        switch (g_wmd.decoder_state) {
        case WMDLINK_WAIT_FLAG:
            if (byte == WMD_FRAME_FLAG) {
                g_wmd.decoder_state = WMDLINK_IN_FRAME;
                g_wmd.decoder_count = 0;
            }
            break;
        case WMDLINK_IN_FRAME:
            if (byte == WMD_FRAME_FLAG) {
                g_wmd.decoder_state = WMDLINK_WAIT_FLAG;
                if (g_wmd.decoder_count < WMD_FRAME_MIN) {
                    // Too short to be a message: the flag opens the next frame instead.
                    g_wmd.decoder_state = WMDLINK_IN_FRAME;
                    g_wmd.decoder_count = 0;
                } else {
                    WMD_RconFramePost(g_wmd.frame, g_wmd.decoder_count);
                }
            } else if (byte == WMD_FRAME_ESCAPE) {
                g_wmd.decoder_state = WMDLINK_ESCAPED;
            } else {
                WMDLINK_FrameStore(byte);
            }
            break;
        default:
            g_wmd.decoder_state = WMDLINK_IN_FRAME;
            WMDLINK_FrameStore(static_cast<u8>(byte ^ WMD_FRAME_XOR));
            break;
        }
    }
}

void WMD_RconFramePost(const u8* frame, u16 length) {
    // The server task waits here, not reading the connection, until the link task has room for
    // the frame; TCP holds the workstation's further frames back meanwhile, so a burst loses
    // nothing and is answered in order. Only a frame that cannot be held (its wait passes the
    // limit, or the caller is no task and cannot wait) is dropped, and whatever it had taken
    // goes back to its pool.
    const bool may_wait = HOST_CallerKind() == HostCaller::Task;
    const UNSIGNED deadline = NU_Retrieve_Clock() + WMDLINK_HOLD_TICKS;
    if (NU_Obtain_Semaphore(&g_wmd.frames_free, may_wait ? WMDLINK_HOLD_TICKS : NU_NO_SUSPEND) !=
        NU_SUCCESS) {
        WMDLINK_FrameDropped("workstation link busy");
        return;
    }
    void* buffer = nullptr;
    if (!WMDLINK_FrameBufferTake(&buffer, may_wait, deadline)) {
        NU_Release_Semaphore(&g_wmd.frames_free);
        WMDLINK_FrameDropped("no free RCON buffer");
        return;
    }
    std::memcpy(buffer, frame, length);
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0 || msg == nullptr) {
        RIF_MsgMFree(buffer);
        NU_Release_Semaphore(&g_wmd.frames_free);
        WMDLINK_FrameDropped("no free message record");
        return;
    }
    MSG_CmdSetup(msg, WMD_MSG_COMMAND, nullptr, 0, 3, P_POINTER, buffer, P_INTEGER,
                 NU_Retrieve_Clock(), P_INTEGER, length);
    UNSIGNED word = reinterpret_cast<UNSIGNED>(msg);
    const UNSIGNED left = may_wait ? WMDLINK_TicksLeft(deadline) : NU_NO_SUSPEND;
    if (NU_Send_To_Queue(&g_wmd.queue, &word, 1, left) != NU_SUCCESS) {
        MSG_Release(msg);
        RIF_MsgMFree(buffer);
        NU_Release_Semaphore(&g_wmd.frames_free);
        WMDLINK_FrameDropped("workstation queue full");
    }
}

void WMD_RconFrameDone() {
    // The link task is done with a received frame: the server may hand over the next.
    NU_Release_Semaphore(&g_wmd.frames_free);
}

u16 WMD_RconFrameEncode(const u8* message, u8* frame, u16 length) {
    u16 n = 0;
    frame[n++] = WMD_FRAME_FLAG;
    for (u16 i = 0; i < length; ++i) {
        const u8 byte = message[i];
        if (byte == WMD_FRAME_FLAG || byte == WMD_FRAME_ESCAPE) {
            frame[n++] = WMD_FRAME_ESCAPE;
            frame[n++] = static_cast<u8>(byte ^ WMD_FRAME_XOR);
        } else {
            frame[n++] = byte;
        }
    }
    frame[n++] = WMD_FRAME_FLAG;
    return n;
}

u16 WMD_RconFrameSend(u8* message) {
    const int connection = g_wmd.connection;
    if (connection < 0) {
        u8 destination = 0;
        u8 source = 0;
        u8 type = 0;
        u16 code = 0;
        RIF_MsgHeaderParse(message, &destination, &source, &type, nullptr, &code, nullptr, nullptr);
        if (type == RIF_TYPE_UNSOLICITED)
            return 0;
        VBS_Printf(WMDLINK_EXPERT, "Workstation offline - cannot send response\n");
        VBS_Printf(WMDLINK_DEBUG, "WMD Src=%u Dst=%u Type=%u Code=%u\n",
                   static_cast<unsigned>(source), static_cast<unsigned>(destination),
                   static_cast<unsigned>(type), static_cast<unsigned>(code));
        return WMD_ERR_NOT_DETECTED;
    }
    u8 frame[WMD_ENCODED_MAX];
    const u16 n = WMD_RconFrameEncode(message, frame, static_cast<u16>(message[0] + 1));
    int error = 0;
    if (HOST_TcpSend(connection, frame, n, &error) != 0) {
        VBS_Printf(WMDLINK_EXPERT, "WMD Error sending RIF message to WS [%u]\n",
                   static_cast<unsigned>(error));
        return WMD_ERR_SEND;
    }
    return 0;
}

void WMD_PollTimerExpired(UNSIGNED) {
    WMD_PollTrigger(false);
}

void WMD_PollTrigger(bool wait) {
    g_wmd.poll_done = false;
    NU_Release_Semaphore(&g_wmd.poll_semaphore);
    for (UNSIGNED ticks = 0; wait && !g_wmd.poll_done && ticks < WMDLINK_POLL_WAIT_LIMIT; ++ticks)
        NU_Sleep(1);
}

void WMD_PollTimerRestart() {
    NU_Control_Timer(&g_wmd.poll_timer, NU_DISABLE_TIMER);
    NU_Reset_Timer(&g_wmd.poll_timer, WMD_PollTimerExpired, WMDLINK_POLL_TICKS, WMDLINK_POLL_TICKS,
                   NU_ENABLE_TIMER);
}

void WMD_PollTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Obtain_Semaphore(&g_wmd.poll_semaphore, NU_SUSPEND);
        bool connected = false;
        const u16 status = WMD_LinkCheck(&connected);
        WMD_ConnectionStateSet(connected);
        g_wmd.poll_done = true;
        NU_Reset_Semaphore(&g_wmd.poll_semaphore, 0);
        if (status != 0 && g_wmd.dump_general)
            ERR_ErrorMonitorPrint(status, "WMD Comm Link check failed");
    }
}

void WMD_ConnectionStateSet(bool connected) {
    if (connected && !g_wmd.connected)
        VBS_Printf(WMDLINK_CUSTOMER, "Connection established between MCE and workstation\n");
    else if (!connected && g_wmd.connected)
        VBS_Printf(WMDLINK_CUSTOMER, "Connection lost between MCE and workstation\n");
    g_wmd.connected = connected;
}

u16 WMD_LinkCheck(bool* connected) {
    // Connected while the server holds a workstation's connection, so that the link state
    // shown and the unsolicited messages follow the workstation.
    *connected = g_wmd.connection >= 0;
    return 0;
}
