// The monitor task "MONTSK" and its helpers: the banner, the key event (from
// the key poll task "EVNTHLPR" every tick, or from the key HISR "MONEVNT"
// where the console port calls back on input), the inactivity timer
// "MONTIMER" and the line editor.
//
// The editor collects at most 69 characters. A line is complete on carriage
// return; ";" ends the command (what follows is echoed, not run) and as the
// first character makes the line a comment; "/" or "\" takes over the rest
// of the previous line, still in the buffer, which repeats the last command;
// backspace erases; Ctrl-C and Esc drop the line. A line left unfinished for
// about 15 seconds is dropped. A line that still holds keys of the console
// link's peer when the peer leaves is dropped too. A line half typed when a
// script's keys begin is set aside while the script runs and given back,
// shown again, after it.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/prd/prd.h"

namespace {

// The build's number and tool baseline, shown in the banner.
constexpr u32 MONTSK_BUILD_NUMBER = 16147;
constexpr char MONTSK_BASELINE[] = "Baseline #3037 - Mar 15 2004";
constexpr char MONTSK_SERIAL_LABEL[] = "Machine Serial Number:  ";

// The line buffer holds a line of at most LIMIT - 1 characters and its end.
constexpr u32 MONTSK_LINE_LIMIT = 70;
// Seconds without a key before an unfinished line is dropped.
constexpr u32 MONTSK_IDLE_SECONDS = 15;

constexpr char MONTSK_CTRL_C = 3;
constexpr char MONTSK_BACKSPACE = 8;
constexpr char MONTSK_LINE_FEED = 10;
constexpr char MONTSK_RETURN = 13;
constexpr char MONTSK_ESCAPE = 27;

enum class MonEdit { GoOn, Complete, Overflow, Abort };

struct MonLine {
    char buffer[MONTSK_LINE_LIMIT];
    u32 cursor;
    u32 count;
    bool new_line;    // the next character starts a line
    bool comment;     // the line began with ";"
    bool in_progress; // the operator is typing a line
    bool link_keys;   // the link's peer typed keys into the line
    bool dropped;     // the cursor stands after the keys of a dropped line
};

MonLine g_line = {{}, 0, 0, true, false, false, false, false};
// The line set aside while a script runs.
MonLine g_aside;
bool g_aside_held;
// Seconds left before the line times out; 0 = not counting. Counted down by
// the timer routine, set by the editor.
u32 g_idle_countdown;
bool g_serial_monitor;
MonInputHook g_input_hook;
const char* g_prompt = "unknown>> ";
const char* g_build_date = "";
const char* g_build_time = "";

// The console port's receive callback: a character has arrived.
void MONTSK_ReceiveCallback(void*, void*) {
    if (g_serial_monitor) {
        NU_Activate_HISR(&g_mon.key_hisr);
    }
}

void MONTSK_BannerPrint() {
    PRD_FirmwareInfo info{};
    if (PRD_FirmwareInfoGet(&info) != 0 || info.part_number == nullptr) {
        info = PRD_FirmwareInfo{};
        info.part_number = "";
    }
    MON_Print("\r\n");
    MON_Print("NT-");
    if (MONTSK_BUILD_NUMBER != 0) {
        MON_Printf("%s Firmware Diagnostic Monitor\nVersion: %d.%02d.%02d Build No: %05u Date: %s "
                   "%s\n",
                   info.part_number, info.major, info.minor, info.revision, MONTSK_BUILD_NUMBER,
                   g_build_date, g_build_time);
    } else {
        MON_Printf("%s Firmware Diagnostic Monitor Version: %d.%02d.%02d Date: %s %s\n",
                   info.part_number, info.major, info.minor, info.revision, g_build_date,
                   g_build_time);
    }
    MON_Printf("Built using %s\n", MONTSK_BASELINE);

    char* serial = nullptr;
    PRD_SerialNumberGet(&serial);
    if (serial != nullptr && serial[0] != '\0') {
        MON_Printf("%s%s\n", MONTSK_SERIAL_LABEL, serial);
    } else {
        MON_Printf("%s**Not Available**\n", MONTSK_SERIAL_LABEL);
    }
}

// Echoes the rest of the previous line from the cursor on and takes it over.
void MONTSK_Repeat() {
    while (g_line.cursor < MONTSK_LINE_LIMIT - 1 && g_line.buffer[g_line.cursor] != '\0') {
        MON_ConsoleCharPut(g_line.buffer[g_line.cursor]);
        ++g_line.cursor;
        ++g_line.count;
    }
}

// Stores a character over the old text. Where the old text ended, the line
// now ends one place further on.
void MONTSK_Store(char c) {
    const char old = g_line.buffer[g_line.cursor];
    g_line.buffer[g_line.cursor++] = c;
    if (old == '\0' && g_line.cursor < MONTSK_LINE_LIMIT) {
        g_line.buffer[g_line.cursor] = '\0';
    }
    MON_ConsoleCharPut(c);
    ++g_line.count;
}

MonEdit MONTSK_Edit(char c) {
    switch (c) {
    case MONTSK_CTRL_C:
    case MONTSK_ESCAPE:
        g_line.buffer[g_line.cursor] = '\0';
        return MonEdit::Abort;
    case MONTSK_BACKSPACE:
        if (g_line.count > 0) {
            MON_ConsoleOut("\b \b");
            g_line.buffer[--g_line.cursor] = '\0';
            --g_line.count;
        }
        if (g_line.count == 0) {
            g_line.comment = false;
        }
        return MonEdit::GoOn;
    case MONTSK_LINE_FEED:
        return MonEdit::GoOn;
    case MONTSK_RETURN:
        g_line.buffer[g_line.cursor] = '\0';
        g_idle_countdown = 0;
        MON_ConsoleCharPut('\n');
        MON_ConsoleCharPut('\r');
        return MonEdit::Complete;
    case '/':
    case '\\':
        if (g_line.comment) {
            MONTSK_Store(c);
        } else {
            MONTSK_Repeat();
        }
        break;
    case ';':
        if (g_line.count == 0) {
            g_line.comment = true;
        }
        g_line.buffer[g_line.cursor++] = '\0';
        MON_ConsoleCharPut(';');
        ++g_line.count;
        break;
    default:
        MONTSK_Store(c);
        break;
    }
    if (g_line.count >= MONTSK_LINE_LIMIT) {
        g_line.buffer[MONTSK_LINE_LIMIT - 1] = '\0';
        return MonEdit::Overflow;
    }
    return MonEdit::GoOn;
}

// The line has ended one way or another, or is set aside: the next key starts
// a line, and nothing is left to time out.
void MONTSK_LineClose(bool dropped) {
    g_line.comment = false;
    g_idle_countdown = 0;
    g_line.new_line = true;
    g_line.link_keys = false;
    g_line.dropped = dropped;
}

// One typed character, from the link's peer or not.
void MONTSK_CharEdit(char c, bool from_link) {
    if (g_line.new_line && c == MONTSK_LINE_FEED) {
        return; // the second half of a CR LF line end starts no line
    }
    if (g_line.new_line) {
        g_line.cursor = 0;
        g_line.count = 0;
        g_line.new_line = false;
        g_line.in_progress = true;
        g_line.link_keys = false;
        g_line.dropped = false;
        MON_ConsoleOut(g_prompt);
    }
    g_idle_countdown = c == MONTSK_RETURN ? 0 : MONTSK_IDLE_SECONDS;
    // A line feed edits nothing: it is no key of the line.
    if (from_link && c != MONTSK_LINE_FEED) {
        g_line.link_keys = true;
    }

    const MonEdit result = MONTSK_Edit(c);
    if (result == MonEdit::GoOn) {
        return;
    }
    MONTSK_LineClose(result == MonEdit::Abort);
    if (result == MonEdit::Complete) {
        MONCMD_LineRun(g_line.buffer);
    } else if (result == MonEdit::Overflow) {
        MON_ConsoleOut("\n\aKeyboard buffer overflow!\n");
    }
    g_line.in_progress = false;
}

// A script's keys begin: a half-typed line is set aside, so that the
// script's lines start lines of their own, and what comes next starts on a
// line below it.
void MONTSK_LineSetAside() {
    if (g_line.new_line) {
        return;
    }
    g_aside = g_line;
    g_aside_held = true;
    MONTSK_LineClose(false);
    g_line.in_progress = false;
    MON_ConsoleOut("\n");
}

// The script's keys have ended: the line set aside is shown again, and the
// operator goes on typing it; its time-out counts from now.
void MONTSK_LineGiveBack() {
    if (!g_aside_held) {
        return;
    }
    g_aside_held = false;
    g_line = g_aside; // a line being typed, as it was
    g_idle_countdown = MONTSK_IDLE_SECONDS;
    MONTSK_LineShow();
}

// Takes the marks the input holds at this point. The link's peer has left:
// a line that still holds its keys, typed or set aside, is dropped as Esc
// drops it; a line someone else began after the peer's line ended is kept.
void MONTSK_MarksTake() {
    for (MonInputMark mark = MONNT_MarkTake(); mark != MonInputMark::None;
         mark = MONNT_MarkTake()) {
        switch (mark) {
        case MonInputMark::LinkLeft:
            if (!g_line.new_line && g_line.link_keys) {
                MONTSK_CharEdit(MONTSK_ESCAPE, false);
            }
            if (g_aside_held && g_aside.link_keys) {
                g_aside_held = false;
            }
            break;
        case MonInputMark::ScriptBegin:
            MONTSK_LineSetAside();
            break;
        case MonInputMark::ScriptEnd:
            MONTSK_LineGiveBack();
            break;
        case MonInputMark::None:
            break;
        }
    }
}

} // namespace

void MONTSK_Initialize(const char* build_date, const char* build_time) {
    g_build_date = build_date != nullptr ? build_date : "";
    g_build_time = build_time != nullptr ? build_time : "";
    std::memset(g_line.buffer, 0, sizeof g_line.buffer);
}

bool MONTSK_LineInProgress() {
    return g_line.in_progress;
}

bool MONTSK_LineTyping() {
    return g_line.in_progress && !g_line.new_line;
}

void MONTSK_LineShow() {
    // The ";" typed into the line are stored as its ends.
    char shown[MONTSK_LINE_LIMIT];
    const u32 count = g_line.count < MONTSK_LINE_LIMIT ? g_line.count : MONTSK_LINE_LIMIT - 1;
    for (u32 i = 0; i < count; ++i) {
        shown[i] = g_line.buffer[i] != '\0' ? g_line.buffer[i] : ';';
    }
    shown[count] = '\0';
    MON_ConsoleOut(g_prompt);
    MON_ConsoleOut(shown);
}

void MONTSK_OutputLineBegin() {
    if (g_line.dropped) {
        g_line.dropped = false;
        MON_ConsoleOut("\n");
    }
}

void MONTSK_Task(UNSIGNED, VOID*) {
    MONTSK_BannerPrint();
    MON_SerialMonitorSet(1);
    for (;;) {
        UNSIGNED events = 0;
        NU_Retrieve_Events(&g_mon.events, MON_EVENT_KEY | MON_EVENT_TIMEOUT, NU_OR_CONSUME, &events,
                           NU_SUSPEND);
        if ((events & MON_EVENT_KEY) != 0) {
            MONTSK_MarksTake();
            if (g_input_hook != nullptr && g_input_hook() == 1) {
                continue; // the hook's owner takes the characters
            }
            for (s16 c = MON_ConsoleCharGet(); c != -1; c = MON_ConsoleCharGet()) {
                MONTSK_CharEdit(static_cast<char>(c), MONNT_KeyFromLink());
                MONTSK_MarksTake();
            }
        } else if ((events & MON_EVENT_TIMEOUT) != 0) {
            g_line.comment = false;
            g_line.new_line = true;
            g_line.in_progress = false;
            g_line.link_keys = false;
            MON_ConsoleOut("\n\aKeyboard input timeout!\n");
        } else {
            MON_ConsoleOut("\nUnexpected event in monitor thread!\n");
        }
    }
}

// The host console raises no receive interrupt: every tick, waiting
// characters raise the key event, and so does a mark in the input (the
// link's peer left, a script begins or ends).
void MONTSK_KeyPollTask(UNSIGNED, VOID*) {
    for (;;) {
        NU_Sleep(1);
        if (g_serial_monitor && (MON_KeyHit() != 0 || MONNT_MarkWaiting())) {
            NU_Set_Events(&g_mon.events, MON_EVENT_KEY, NU_OR);
        }
    }
}

void MONTSK_KeyHisr() {
    NU_Set_Events(&g_mon.events, MON_EVENT_KEY, NU_OR);
}

// Every second: counts the idle time of an unfinished line down.
void MONTSK_TimerExpire(UNSIGNED) {
    if (g_idle_countdown == 1) {
        NU_Set_Events(&g_mon.events, MON_EVENT_TIMEOUT, NU_OR);
    }
    if (g_idle_countdown > 0) {
        --g_idle_countdown;
    }
}

void MON_InputHookSet(MonInputHook hook) {
    g_input_hook = hook;
}

void MON_SerialMonitorSet(u8 on) {
    g_serial_monitor = on != 0;
    MCE_ConsoleControl(URT_RX_COUNT_CALLBACK, 1, nullptr, nullptr,
                       on != 0 ? reinterpret_cast<UrtControlFunction>(MONTSK_ReceiveCallback)
                               : nullptr);
}

u16 MON_PromptSet(const char* prompt) {
    g_prompt = prompt != nullptr ? prompt : "";
    return 0;
}
