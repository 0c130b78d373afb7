// The local console's side of the command protocol: the operations MOP calls
// to talk to the operator at the console. Context and output class name the
// requester, and there is only this one, so they are not looked at.

#include <algorithm>
#include <cstring>

#include "framework/mon/mon.h"
#include "framework/mop/mop.h"
#include "host/kernel.h"

namespace {

constexpr u32 MONHOOK_COMPLETE_BYTES = 180;
constexpr UNSIGNED MONHOOK_SECOND = 20;     // ticks
constexpr UNSIGNED MONHOOK_PAGE_WAIT = 120; // ticks, about 6 seconds
constexpr char MONHOOK_ESCAPE = 27;
constexpr char MONHOOK_BELL = 7;

u16 g_yes_no_timeout;
bool g_question_waiting;

u16 MONHOOK_LinePass(const char*) {
    return 0;
}

u16 MONHOOK_RequesterGet(const char*, MopCmdContext*) {
    return 0;
}

u16 MONHOOK_CommandBegin(MopCmdContext, const char*, u16, u16) {
    return 0;
}

u16 MONHOOK_ErrorPrint(MopCmdContext, const char* text) {
    MON_Printf("Error: %s\n", text);
    return 0;
}

u16 MONHOOK_Printf(MopCmdContext, u16, const char* format, va_list args) {
    MON_Vprintf(format, args);
    return 0;
}

// "*** Command Complete", or "*** Command Failed: <code>" and the description
// between brackets. The bracketed line is printed as a format, so that the
// description's conversions take the error's values.
u16 MONHOOK_CommandComplete(MopCmdContext, u16 code, const char* description, va_list* args,
                            const uword* words) {
    if (code == 0) {
        MON_Printf("*** %s\n", "Command Complete");
        return 0;
    }
    MON_Printf("*** %s: %u\n", "Command Failed", static_cast<unsigned>(code));

    static constexpr char PREFIX[] = "   [";
    static constexpr char SUFFIX[] = "]\n";
    char text[MONHOOK_COMPLETE_BYTES];
    const std::size_t room = sizeof text - (sizeof PREFIX - 1) - sizeof SUFFIX;
    const std::size_t n = std::min(std::strlen(description), room);
    std::memcpy(text, PREFIX, sizeof PREFIX - 1);
    std::memcpy(text + sizeof PREFIX - 1, description, n);
    std::memcpy(text + sizeof PREFIX - 1 + n, SUFFIX, sizeof SUFFIX);

    static constexpr uword NO_WORDS[8] = {};
    if (args != nullptr) {
        MON_Vprintf(text, *args);
    } else {
        MON_PrintfArgs(text, words != nullptr ? words : NO_WORDS);
    }
    return 0;
}

u16 MONHOOK_YesNoAsk(MopCmdContext, const char* question, u16 default_answer) {
    return MON_YesNoPrompt(question, static_cast<u8>(default_answer), g_yes_no_timeout, 1);
}

u16 MONHOOK_YesNoTimeoutSet(u16 timeout) {
    g_yes_no_timeout = timeout;
    return 0;
}

u16 MONHOOK_ProgressBegin(const char* text) {
    MON_Printf("*** Progress Begin (%s)\n", text);
    return 0;
}

u16 MONHOOK_ProgressPrintf(MopCmdContext, const char* format, va_list args) {
    MON_Vprintf(format, args);
    return 0;
}

u16 MONHOOK_ProgressEnd() {
    MON_Print("*** Progress End\n");
    return 0;
}

// Waits for a key before the next page: 0 (stop) for no key or Esc, else the
// line count.
u16 MONHOOK_PagePause(u16 lines, u16) {
    if (MON_KeyHit() == 0) {
        MON_Print("-- Hit any key to continue, <Esc> to quit --");
        for (UNSIGNED tick = 0; tick < MONHOOK_PAGE_WAIT && MON_KeyHit() == 0; ++tick) {
            NU_Sleep(1);
        }
        MON_Print("\r\033[K");
    }
    const s16 key = MON_ConsoleCharGet();
    if (key == -1 || key == MONHOOK_ESCAPE) {
        return 0;
    }
    return lines;
}

constexpr MopOutputHooks MONHOOK_CONSOLE = {
    MONHOOK_LinePass,
    MONHOOK_RequesterGet,
    MONHOOK_CommandBegin,
    MONHOOK_ErrorPrint,
    MONHOOK_Printf,
    MONHOOK_CommandComplete,
    MONHOOK_YesNoAsk,
    MONHOOK_YesNoTimeoutSet,
    MONHOOK_ProgressBegin,
    MONHOOK_ProgressPrintf,
    MONHOOK_ProgressEnd,
    nullptr, // YesNoOverride: the console answers its own questions
    MONHOOK_PagePause,
    MON_PromptSet,
};

} // namespace

void MON_MopOutputInit() {
    MOP_OutputHooksSet(&MONHOOK_CONSOLE);
}

// Reads one key a second from the console.
u8 MON_YesNoPrompt(const char* question, u8 default_answer, u16 timeout, u8 echo) {
    MON_Printf("%s(Y/N)", question);
    u8 answer = default_answer;
    g_question_waiting = true;
    for (u16 remaining = timeout; remaining != 0;) {
        NU_Sleep(MONHOOK_SECOND);
        const s16 key = MON_ConsoleCharGet();
        if (key == -1) {
            --remaining;
        } else if (key == 'N' || key == 'n') {
            answer = 0;
            break;
        } else if (key == 'Y' || key == 'y') {
            answer = 1;
            break;
        } else {
            if (echo != 0) {
                MON_Printf("%c", MONHOOK_BELL);
            }
            remaining = timeout;
        }
    }
    if (echo != 0) {
        MON_Print(answer != 0 ? "Yes\n" : "No\n");
    }
    g_question_waiting = false;
    return answer;
}
