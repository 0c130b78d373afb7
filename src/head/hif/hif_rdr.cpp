// Console redirection to the head's own maintenance console. In mode Enable
// every character typed on the monitor goes to the head; in mode Pass single
// monitor commands are passed ("th2"); in mode Disable the monitor is ours.
// The head's console text comes back through the redirect text handler and
// is printed line by line.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "head/hif/hif.h"

namespace {

constexpr const char* HIFRDR_FILE = "Src\\HIFRDR";
// A head line is closed at this many characters.
constexpr u16 HIFRDR_LINE_MAX = 128;
constexpr u16 HIFRDR_COMMAND_MAX = 127;
// Console characters forwarded in one go in mode Enable.
constexpr u16 HIFRDR_FORWARD_MAX = 128;
constexpr char HIFRDR_PACE = '~';

struct HifRdr {
    u32 mode;
    char line[HIFRDR_LINE_MAX + 2];
    u16 fill;
};

HifRdr g_rdr = {ZEH_REDIRECT_DISABLE, {}, 0};

void HIFRDR_LinePrint() {
    g_rdr.line[g_rdr.fill] = '\0';
    MON_Print(g_rdr.line);
    g_rdr.fill = 0;
}

// The head's answer to a mode change asked for without waiting: the mode is
// taken only when the head accepted it.
void HIFRDR_ModeDone(u16 status, uword user) {
    if (status == 0 && (user == ZEH_REDIRECT_ENABLE || user == ZEH_REDIRECT_PASS)) {
        g_rdr.mode = static_cast<u32>(user);
    }
}

// The mode change a head event asks for. It runs on the head's unsolicited
// task, which must never wait for a head reply, so the change is sent and
// its answer taken by HIFRDR_ModeDone.
void HIFRDR_ModeRequest(u32 mode) {
    if (mode == ZEH_REDIRECT_DISABLE) {
        g_rdr.mode = ZEH_REDIRECT_DISABLE;
    }
    ZEHAPI_RedirectMode(mode, mode, HIFRDR_ModeDone);
}

} // namespace

void HIFRDR_TextReceive(const char* text, u16 length) {
    for (u16 i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r') {
            continue;
        }
        g_rdr.line[g_rdr.fill++] = c;
        if (c == '\n') {
            HIFRDR_LinePrint();
        } else if (g_rdr.fill >= HIFRDR_LINE_MAX) {
            g_rdr.line[g_rdr.fill++] = '\n';
            HIFRDR_LinePrint();
        }
    }
    // The head's pace character must reach the operator without a line end.
    if (g_rdr.fill > 0 && g_rdr.line[g_rdr.fill - 1] == HIFRDR_PACE) {
        HIFRDR_LinePrint();
    }
}

void HIFRDR_EventReceive(u8 event) {
    switch (event) {
    case 0:
        HIFRDR_ModeRequest(ZEH_REDIRECT_ENABLE);
        break;
    case 1:
        HIFRDR_ModeRequest(ZEH_REDIRECT_PASS);
        break;
    case 2:
        HIFRDR_ModeRequest(ZEH_REDIRECT_DISABLE);
        break;
    default:
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFRDR_FILE, __LINE__);
    }
}

u8 HIFRDR_InputForward() {
    if (g_rdr.mode != ZEH_REDIRECT_ENABLE) {
        return 0;
    }
    char text[HIFRDR_FORWARD_MAX];
    u16 count = 0;
    char c = 0;
    while (count < HIFRDR_FORWARD_MAX && MCE_ConsoleCharGet(&c) == 0) {
        text[count++] = c;
    }
    if (count > 0) {
        HIFZEH_RedirectReceive(text, count);
    }
    return 1;
}

void HIFRDR_Initialize() {
    g_rdr = {ZEH_REDIRECT_DISABLE, {}, 0};
    ZEHAPI_RedirectHandler(HIFRDR_TextReceive);
    ZEHAPI_RedirectEvent(HIFRDR_EventReceive);
    MON_InputHookSet(HIFRDR_InputForward);
}

u16 HIFRDR_ModeSet(u32 mode) {
    u16 status = 0;
    switch (mode) {
    case ZEH_REDIRECT_ENABLE:
    case ZEH_REDIRECT_PASS:
        status = HIFZEH_RedirectMode(mode);
        if (status == 0) {
            g_rdr.mode = mode;
        }
        return status;
    case ZEH_REDIRECT_DISABLE:
        g_rdr.mode = ZEH_REDIRECT_DISABLE;
        return HIFZEH_RedirectMode(mode);
    default:
        HIF_FatalError(HIF_ERR_SOFTWARE, HIFRDR_FILE, __LINE__);
    }
}

u32 HIFRDR_ModeGet() {
    return g_rdr.mode;
}

u16 HIFRDR_CommandSend(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length == 0 || length > HIFRDR_COMMAND_MAX) {
        return HIF_ERR_MONITOR_LENGTH;
    }
    if (g_rdr.mode != ZEH_REDIRECT_PASS) {
        if (const u16 status = HIFRDR_ModeSet(ZEH_REDIRECT_PASS)) {
            return status;
        }
    }
    char command[HIFRDR_COMMAND_MAX + 2];
    std::memcpy(command, text, length);
    command[length] = '\r';
    return HIFZEH_RedirectReceive(command, static_cast<u16>(length + 1));
}
